// Reading a dump: every header, note and segment checked against the file's
// size and the format's bounds before it is used.
#include "byte_fields.h"
#include "core_dump.h"
#include "elf_core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One past the last 32-bit address, hence held in 64 bits: a segment may end exactly here.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint32_t kMaxFileNameBytes = 4096;

// Pads to eight digits, so 0x20 prints as 0x00000020. The buffer has room for the longest result:
// "0x", sixteen digits and the NUL.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// The owner of a note: its name without the NUL that ends it.
std::string Owner(const uint8_t* name, uint32_t size) {
    // Built from the stated size, as nothing has shown that the name ends in a NUL. One trailing
    // NUL is dropped, so an owner matches with or without it.
    std::string owner(reinterpret_cast<const char*>(name), size);
    if (!owner.empty() && owner.back() == '\0') {
        owner.pop_back();
    }
    return owner;
}

// Works on its own copy of the reader, whose end is the end of the note's description. The count
// and both sizes of an entry are held to their limits before they are used. An entry is four
// words, the name padded to four bytes, then the value padded likewise: a 4-byte register named
// "r0" takes 16 + 4 + 4 = 24 bytes.
bool ReadRegisters(ByteReader in, CoreDumpView& view, std::string& error) {
    view.signal = in.U32();
    uint32_t count = in.U32();
    if (count > core_dump::kMaxRegisters) {
        error = "lists " + std::to_string(count) + " registers, more than the " +
                std::to_string(core_dump::kMaxRegisters) + " a target describes";
        return false;
    }
    // A failed reader yields zeros, which would pass the limits below, so the loop stops at the
    // first failure instead of running on to the stated count.
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        DumpRegister reg;
        reg.number = in.U32();
        reg.bytes = in.U32();
        uint32_t flags = in.U32();
        uint32_t nameBytes = in.U32();
        if (reg.bytes > core_dump::kMaxRegisterBytes || nameBytes > core_dump::kMaxNameBytes) {
            error = "has a register entry of " + std::to_string(reg.bytes) + " bytes named in " +
                    std::to_string(nameBytes) + ": no register is that large";
            return false;
        }
        reg.name = in.Text(nameBytes);
        in.Align(elf_core::kNoteAlignment);
        const uint8_t* value = in.Bytes(reg.bytes);
        in.Align(elf_core::kNoteAlignment);
        // A register without the flag still has its bytes in the note, stepped over above. Leaving
        // its value unset keeps "not known" apart from a value of zero.
        if (value != nullptr && (flags & elf_core::kRegisterKnown) != 0) {
            reg.value = std::vector<uint8_t>(value, value + reg.bytes);
        }
        view.registers.push_back(std::move(reg));
    }
    if (!in.Ok()) {
        error = "has a register note cut short";
        return false;
    }
    return true;
}

// Only the name carries a length. The text is whatever follows the padded name up to the end of
// the note, so its size is known from Left() alone.
bool ReadDocument(ByteReader in, CoreDumpView& view, std::string& error) {
    uint32_t nameBytes = in.U32();
    if (nameBytes > core_dump::kMaxNameBytes) {
        error = "has a target description document with a name of " + std::to_string(nameBytes) + " bytes";
        return false;
    }
    DescriptionDocument document;
    document.name = in.Text(nameBytes);
    in.Align(elf_core::kNoteAlignment);
    if (!in.Ok()) {
        error = "has a target description note cut short";
        return false;
    }
    // Checked before the text is copied. The documents already in the view count too, so the limit
    // holds across note segments.
    if (in.Left() > core_dump::kMaxDocumentBytes || view.description.size() >= core_dump::kMaxDocuments) {
        error = "has more target description than a target gives (" +
                std::to_string(core_dump::kMaxDocuments) + " documents of up to " +
                std::to_string(core_dump::kMaxDocumentBytes) + " bytes)";
        return false;
    }
    document.text = in.Text(in.Left());
    view.description.push_back(std::move(document));
    return true;
}

// An eight-byte digest, then the file name without a length or NUL, up to the note's end.
bool ReadProgram(ByteReader in, CoreDumpView& view, std::string& error) {
    view.program.digest = in.U64();
    if (!in.Ok() || in.Left() > kMaxFileNameBytes) {
        error = "has a program note that is not one";
        return false;
    }
    view.program.file = in.Text(in.Left());
    return true;
}

// Lives in DecodeCoreDump for the whole file, so that a second register or program note is caught
// even when it lies in another note segment.
struct SeenNotes {
    bool registers = false;
    bool program = false;
};

// Walks the notes of one segment: three words, the padded name, the padded description. The
// padding of the last note is read as well, so a segment that ends before it is refused.
bool ReadNotes(ByteReader in, CoreDumpView& view, SeenNotes& seen, std::string& error) {
    while (in.Left() > 0) {
        uint32_t nameBytes = in.U32();
        uint32_t descriptionBytes = in.U32();
        uint32_t type = in.U32();
        const uint8_t* name = in.Bytes(nameBytes);
        in.Align(elf_core::kNoteAlignment);
        const uint8_t* description = in.Bytes(descriptionBytes);
        in.Align(elf_core::kNoteAlignment);
        // One check covers all the reads above, as a failed reader stays failed. It must come
        // before the name is used, which is null after a failure.
        if (!in.Ok()) {
            error = "has a note that reaches past the end of its segment";
            return false;
        }
        if (Owner(name, nameBytes) != elf_core::kOwner) {
            continue; // another tool's, or the threads of core readers: rebuilt from memory here
        }
        // Bounded by this note's description, so a wrong length inside it cannot run on into the
        // next note. The outer reader already stands at that next note.
        ByteReader body(description, descriptionBytes);
        bool ok = true;
        switch (type) {
        case elf_core::kRegisters:
            if (seen.registers) {
                error = "has two register notes";
                return false;
            }
            seen.registers = true;
            ok = ReadRegisters(body, view, error);
            break;
        case elf_core::kDescriptionDocument:
            ok = ReadDocument(body, view, error);
            break;
        case elf_core::kProgram:
            if (seen.program) {
                error = "has two program notes";
                return false;
            }
            seen.program = true;
            ok = ReadProgram(body, view, error);
            break;
        // A note of this owner with an unknown type is skipped, not refused.
        default:
            break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

struct Segment {
    uint32_t type = 0;
    uint32_t offset = 0;
    uint32_t address = 0;
    uint32_t fileBytes = 0;
    uint32_t memoryBytes = 0;
};

// Fewer bytes in the file than in memory is allowed; more is not.
bool CheckLoad(const Segment& segment, std::string& error) {
    if (segment.fileBytes > segment.memoryBytes) {
        error = "has a segment at " + Hex(segment.address) + " with more bytes in the file than in memory";
        return false;
    }
    // Added in 64 bits, as a 32-bit sum would wrap. 0xFFFFFF00 with 0x100 bytes ends exactly at
    // the limit and passes; with 0x101 it is refused.
    if (uint64_t{segment.address} + segment.memoryBytes > kAddressSpace) {
        error = "has a segment at " + Hex(segment.address) + " reaching past the 32-bit address space";
        return false;
    }
    return true;
}

// Sorts the caller's list by address, after which comparing neighbours is enough: if each ends no
// later than the next begins, no two overlap. A segment of 0x100 bytes at 0x20000000 may be
// followed by one at 0x20000100, but not by one at 0x200000F0.
bool CheckDisjoint(std::vector<Segment>& loads, std::string& error) {
    std::sort(loads.begin(), loads.end(),
              [](const Segment& a, const Segment& b) { return a.address < b.address; });
    for (size_t i = 1; i < loads.size(); ++i) {
        if (uint64_t{loads[i - 1].address} + loads[i - 1].memoryBytes > loads[i].address) {
            error = "has segments at " + Hex(loads[i - 1].address) + " and " + Hex(loads[i].address) +
                    " that overlap";
            return false;
        }
    }
    return true;
}

} // namespace

// Goes from the ELF header to the program headers and from each of these to its bytes, every step
// relying on the bounds checked before it. After a failure the view may be partly filled and is
// not to be used.
bool DecodeCoreDump(const uint8_t* data, size_t size, CoreDumpView& view, std::string& error) {
    view = CoreDumpView{};
    if (size > core_dump::kMaxFileBytes) {
        error = "holds " + std::to_string(size / kMiB) + " MiB, more than the " +
                std::to_string(core_dump::kMaxFileBytes / kMiB) + " MiB a dump may hold";
        return false;
    }
    ByteReader header(data, size);
    const uint8_t* ident = header.Bytes(EI_NIDENT);
    // Comes before the check for a complete header, so that a short file of another kind is
    // reported as not ELF rather than as truncated.
    if (size < SELFMAG || std::memcmp(data, ELFMAG, SELFMAG) != 0) {
        error = "is not an ELF file";
        return false;
    }
    uint16_t type = header.U16();
    uint16_t machine = header.U16();
    // The reads follow the ELF32 header's order, so a skip must match the fields it stands for: 16
    // bytes of identification, two halfwords and these 8 bytes put e_phoff at byte 28.
    header.Skip(sizeof(uint32_t) * 2); // e_version, e_entry
    uint32_t segmentsAt = header.U32();
    header.Skip(sizeof(uint32_t) * 2 + sizeof(uint16_t)); // e_shoff, e_flags, e_ehsize
    uint16_t segmentHeaderSize = header.U16();
    uint16_t segmentCount = header.U16();
    if (ident == nullptr || !header.Ok()) {
        error = "is truncated: its ELF header is incomplete";
        return false;
    }
    if (ident[EI_CLASS] != ELFCLASS32 || ident[EI_DATA] != ELFDATA2LSB) {
        error = "is not a 32-bit little-endian ELF file";
        return false;
    }
    if (type != ET_CORE) {
        error = "is an ELF file of type " + std::to_string(type) + ", not a core dump (ET_CORE)";
        return false;
    }
    if (machine != EM_ARM) {
        error = "is a core dump of machine " + std::to_string(machine) + ", not of an ARM processor";
        return false;
    }
    if (segmentHeaderSize != elf_core::kSegmentHeaderSize || segmentCount > elf_core::kMaxSegments) {
        error = "has program headers that are not ELF32's (" + std::to_string(segmentCount) + " of " +
                std::to_string(segmentHeaderSize) + " bytes)";
        return false;
    }
    // Computed in 64 bits so that a large offset cannot wrap. Three headers at offset 52 need 52 +
    // 3 * 32 = 148 bytes of file.
    if (uint64_t{segmentsAt} + uint64_t{segmentCount} * elf_core::kSegmentHeaderSize > size) {
        error = "is truncated: its program headers reach past the end of the file";
        return false;
    }

    // The check above keeps this subtraction from wrapping and places the whole table inside the
    // file, so the reads in the loop need no check of their own.
    ByteReader headers(data + segmentsAt, size - segmentsAt);
    std::vector<Segment> loads;
    SeenNotes seen;
    for (uint16_t i = 0; i < segmentCount; ++i) {
        Segment segment;
        segment.type = headers.U32();
        segment.offset = headers.U32();
        segment.address = headers.U32();
        headers.Skip(sizeof(uint32_t)); // p_paddr
        segment.fileBytes = headers.U32();
        segment.memoryBytes = headers.U32();
        headers.Skip(sizeof(uint32_t) * 2); // p_flags, p_align
        // Holds for a segment of any type, also one that is then ignored, and must precede the use
        // of its offset.
        if (uint64_t{segment.offset} + segment.fileBytes > size) {
            error = "is truncated: segment " + std::to_string(i) + " ends past the end of the file";
            return false;
        }
        const uint8_t* bytes = data + segment.offset;
        if (segment.type == PT_LOAD) {
            if (!CheckLoad(segment, error)) {
                return false;
            }
            // Listed even without bytes in the file, so that its memory range still counts when
            // overlaps are looked for.
            loads.push_back(segment);
            if (segment.fileBytes > 0) {
                // The span covers the bytes in the file only. Memory beyond them is left out of
                // the view rather than shown as zeros.
                view.segments.push_back({segment.address, bytes, segment.fileBytes});
            }
        } else if (segment.type == PT_NOTE) {
            if (segment.fileBytes > core_dump::kMaxNoteBytes) {
                error = "has a note segment of " + std::to_string(segment.fileBytes / kMiB) + " MiB";
                return false;
            }
            if (!ReadNotes(ByteReader(bytes, segment.fileBytes), view, seen, error)) {
                return false;
            }
        }
    }
    if (!CheckDisjoint(loads, error)) {
        return false;
    }
    // CheckDisjoint sorted its own list, not this one. The spans are not empty and do not overlap,
    // so no two share an address and the order is definite.
    std::sort(view.segments.begin(), view.segments.end(),
              [](const MemorySpan& a, const MemorySpan& b) { return a.address < b.address; });
    // The register and program notes are required; a dump without description documents is
    // accepted.
    if (!seen.registers) {
        error = "holds no registers (no CORVANE register note): it is not a dump that corvane-host saved";
        return false;
    }
    if (!seen.program) {
        error = "does not say which program it is of (no CORVANE program note)";
        return false;
    }
    return true;
}
