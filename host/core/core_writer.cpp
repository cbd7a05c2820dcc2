// Writing a dump: the ELF header, the program headers, the notes, then every
// memory segment's bytes, each at a multiple of four bytes.
#include "byte_fields.h"
#include "core_dump.h"
#include "elf_core.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kDumpFileMode = S_IRUSR | S_IWUSR; // a dump holds whatever the target's RAM held
// mkostemp needs the six X's at the end of the name and replaces them in place.
constexpr char kTemporarySuffix[] = ".XXXXXX";

// The stored sizes leave out the padding, while the owner's size includes its NUL: "CORE" is
// stored as 5 and takes 8 bytes. Align counts from the start of the writer, which is right in the
// file too because the note segment starts at a multiple of four.
void Note(ByteWriter& out, const char* owner, uint32_t type, const std::vector<uint8_t>& description) {
    size_t ownerBytes = std::strlen(owner) + 1;
    out.U32(static_cast<uint32_t>(ownerBytes));
    out.U32(static_cast<uint32_t>(description.size()));
    out.U32(type);
    out.Bytes(owner, ownerBytes);
    out.Align(elf_core::kNoteAlignment);
    out.Bytes(description.data(), description.size());
    out.Align(elf_core::kNoteAlignment);
}

// Starts from a zeroed block of the structure's full size, so a field not set here reads as zero.
std::vector<uint8_t> ThreadStatus(const DumpThread& thread, unsigned signal) {
    namespace ps = elf_core::prstatus;
    ByteWriter out;
    out.Zeros(ps::kSize);
    out.Le(ps::kSignal, signal, sizeof(uint32_t));
    out.Le(ps::kCurrentSignal, signal, sizeof(uint16_t));
    out.Le(ps::kPid, thread.id, sizeof(uint32_t));
    const CoreRegisters& core = thread.registers;
    // Each register takes four bytes from offset 72, so slot 13 lies at 72 + 13 * 4 = 124. The
    // status register and the r0 copy follow the loop, at 136 and 140.
    for (unsigned r = 0; r < CoreRegisters::kXpsr; ++r) {
        out.Le(ps::kRegisters + r * sizeof(uint32_t), core.value[r], sizeof(uint32_t));
    }
    out.Le(ps::kRegisters + ps::kCpsr * sizeof(uint32_t), core.value[CoreRegisters::kXpsr], sizeof(uint32_t));
    out.Le(ps::kRegisters + ps::kOrigR0 * sizeof(uint32_t), core.value[0], sizeof(uint32_t));
    return out.Data();
}

std::string BaseName(const std::string& path) {
    // Without a slash, rfind gives npos, and adding one wraps it to 0, so the whole path is the
    // name. A path that ends in a slash gives an empty name.
    return path.substr(path.rfind('/') + 1);
}

// Core readers take the program's name for the executable's: a name cut to
// pr_fname's size would not match it, and is left out with its note.
bool NamesProgram(const CoreDump& dump) {
    std::string name = BaseName(dump.program.file);
    return !name.empty() && name.size() < elf_core::prpsinfo::kFileNameSize;
}

// Call it only when NamesProgram holds: the name is copied without a bound of its own. At most 15
// characters then go into the 16-byte field, and the zeroed block supplies the NUL.
std::vector<uint8_t> ProgramInfo(const CoreDump& dump) {
    namespace pi = elf_core::prpsinfo;
    ByteWriter out;
    out.Zeros(pi::kSize);
    if (!dump.threads.empty()) {
        out.Le(pi::kPid, dump.threads.front().id, sizeof(uint32_t));
    }
    std::string name = BaseName(dump.program.file);
    // Unlike the name, the path may be cut: 79 characters at most, which leaves the last of the 80
    // bytes as the NUL.
    std::string arguments = dump.program.file.substr(0, pi::kArgumentsSize - 1);
    std::memcpy(out.Data().data() + pi::kFileName, name.data(), name.size());
    std::memcpy(out.Data().data() + pi::kArguments, arguments.data(), arguments.size());
    return out.Data();
}

// The order of fields and padding must stay in step with ReadRegisters.
std::vector<uint8_t> Registers(const CoreDump& dump) {
    ByteWriter out;
    out.U32(dump.signal);
    out.U32(static_cast<uint32_t>(dump.registers.size()));
    for (const DumpRegister& reg : dump.registers) {
        out.U32(reg.number);
        out.U32(reg.bytes);
        out.U32(reg.value ? elf_core::kRegisterKnown : 0);
        out.U32(static_cast<uint32_t>(reg.name.size()));
        out.Text(reg.name);
        out.Align(elf_core::kNoteAlignment);
        // An entry holds exactly reg.bytes bytes of value, whatever the target gave: a longer
        // value is cut, a shorter or unknown one filled up with zeros. The flag above tells an
        // unknown value from zeros.
        size_t known = reg.value ? std::min<size_t>(reg.value->size(), reg.bytes) : 0;
        if (reg.value) {
            out.Bytes(reg.value->data(), known);
        }
        out.Zeros(reg.bytes - known);
        out.Align(elf_core::kNoteAlignment);
    }
    return out.Data();
}

std::vector<uint8_t> Document(const DescriptionDocument& document) {
    ByteWriter out;
    out.U32(static_cast<uint32_t>(document.name.size()));
    out.Text(document.name);
    out.Align(elf_core::kNoteAlignment);
    // Not padded here: the text has no length of its own, so padding would be read back as part of
    // it. Note pads after the size is taken.
    out.Text(document.text);
    return out.Data();
}

std::vector<uint8_t> Program(const ProgramMark& program) {
    ByteWriter out;
    out.U64(program.digest);
    out.Text(program.file);
    return out.Data();
}

// The threads keep the dump's order, which matters because core readers such as GDB take the first
// status note for the current thread.
std::vector<uint8_t> Notes(const CoreDump& dump) {
    ByteWriter out;
    for (const DumpThread& thread : dump.threads) {
        Note(out, elf_core::kCoreOwner, NT_PRSTATUS, ThreadStatus(thread, dump.signal));
    }
    if (NamesProgram(dump)) {
        Note(out, elf_core::kCoreOwner, NT_PRPSINFO, ProgramInfo(dump));
    }
    Note(out, elf_core::kOwner, elf_core::kRegisters, Registers(dump));
    for (const DescriptionDocument& document : dump.description) {
        Note(out, elf_core::kOwner, elf_core::kDescriptionDocument, Document(document));
    }
    Note(out, elf_core::kOwner, elf_core::kProgram, Program(dump.program));
    return out.Data();
}

uint32_t Aligned(uint64_t size) {
    // Rounds up to a multiple of four: 5 gives (5 + 3) / 4 * 4 = 8, and 8 stays 8.
    return static_cast<uint32_t>((size + elf_core::kSegmentAlignment - 1) / elf_core::kSegmentAlignment *
                                 elf_core::kSegmentAlignment);
}

// The size serves for both file and memory, so a segment written here has no part without bytes.
// The order is ELF32's, with the flags after the sizes.
void SegmentHeader(ByteWriter& out, uint32_t type, uint32_t offset, uint32_t address, uint32_t size,
                   uint32_t flags) {
    out.U32(type);
    out.U32(offset);
    out.U32(address); // p_vaddr
    out.U32(address); // p_paddr
    out.U32(size);    // p_filesz
    out.U32(size);    // p_memsz
    out.U32(flags);
    out.U32(elf_core::kSegmentAlignment);
}

// Everything before the first segment's bytes.
std::vector<uint8_t> Head(const CoreDump& dump) {
    std::vector<uint8_t> notes = Notes(dump);
    // One more than the memory ranges, for the note segment.
    uint32_t segments = static_cast<uint32_t>(dump.segments.size()) + 1;
    ByteWriter out;
    // The eight bytes not listed are zero, as the rest of the identification must be.
    const uint8_t ident[EI_NIDENT] = {ELFMAG0,    ELFMAG1,     ELFMAG2,    ELFMAG3,
                                      ELFCLASS32, ELFDATA2LSB, EV_CURRENT, ELFOSABI_NONE};
    out.Bytes(ident, sizeof ident);
    out.U16(ET_CORE);
    out.U16(EM_ARM);
    out.U32(EV_CURRENT);
    out.U32(0); // e_entry
    out.U32(elf_core::kHeaderSize);
    out.U32(0); // e_shoff: no section headers
    out.U32(0); // e_flags
    out.U16(elf_core::kHeaderSize);
    out.U16(elf_core::kSegmentHeaderSize);
    out.U16(static_cast<uint16_t>(segments));
    out.U16(0); // e_shentsize
    out.U16(0); // e_shnum
    out.U16(SHN_UNDEF);

    // With two memory ranges there are three headers, so the notes start at 52 + 3 * 32 = 148.
    uint32_t notesAt = elf_core::kHeaderSize + segments * elf_core::kSegmentHeaderSize;
    SegmentHeader(out, PT_NOTE, notesAt, 0, static_cast<uint32_t>(notes.size()), PF_R);
    uint32_t at = Aligned(notesAt + notes.size());
    for (const DumpSegment& segment : dump.segments) {
        uint32_t size = static_cast<uint32_t>(segment.bytes.size());
        SegmentHeader(out, PT_LOAD, at, segment.address, size, PF_R | (segment.writable ? PF_W : 0));
        // Offsets are settled here, before any memory is written. WriteFile and EncodeCoreDump
        // must pad each segment in the same way, or the later offsets point at the wrong bytes.
        at += Aligned(size);
    }
    out.Bytes(notes.data(), notes.size());
    out.Align(elf_core::kSegmentAlignment);
    return out.Data();
}

// 0, or the errno of the write that failed.
int WriteAll(int fd, const uint8_t* data, size_t size) {
    // write may take fewer bytes than asked, so the rest is tried again, as is a call that a
    // signal interrupted. A result of 0 sets no errno and counts as EIO, which keeps the loop from
    // running forever.
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

// Yields the same bytes as EncodeCoreDump, but writes the segments straight from the dump instead
// of joining them in memory first.
int WriteFile(int fd, const CoreDump& dump) {
    std::vector<uint8_t> head = Head(dump);
    int failure = WriteAll(fd, head.data(), head.size());
    const uint8_t padding[elf_core::kSegmentAlignment] = {};
    for (size_t i = 0; i < dump.segments.size() && failure == 0; ++i) {
        const std::vector<uint8_t>& bytes = dump.segments[i].bytes;
        failure = WriteAll(fd, bytes.data(), bytes.size());
        if (failure == 0) {
            // A segment of 6 bytes gets 8 - 6 = 2 bytes of padding. At most 3 are needed, so the
            // array suffices, and for 0 WriteAll returns at once.
            failure = WriteAll(fd, padding, Aligned(bytes.size()) - bytes.size());
        }
    }
    return failure;
}

// False with the reason when the dump does not fit the format.
bool Fits(const CoreDump& dump, std::string& error) {
    // Summed in 64 bits, so that many large ranges cannot wrap to a small total.
    uint64_t memory = 0;
    for (const DumpSegment& segment : dump.segments) {
        memory += segment.bytes.size();
    }
    if (dump.segments.size() > elf_core::kMaxSegments || memory > core_dump::kMaxMemoryBytes) {
        error = "more memory to save than a dump holds (" + std::to_string(dump.segments.size()) +
                " ranges, " + std::to_string(memory) + " bytes)";
        return false;
    }
    return true;
}

} // namespace

std::vector<uint8_t> EncodeCoreDump(const CoreDump& dump) {
    ByteWriter out;
    std::vector<uint8_t> head = Head(dump);
    out.Bytes(head.data(), head.size());
    // Head ends on a multiple of four, so aligning after each segment puts the next one at the
    // offset in its header.
    for (const DumpSegment& segment : dump.segments) {
        out.Bytes(segment.bytes.data(), segment.bytes.size());
        out.Align(elf_core::kSegmentAlignment);
    }
    return out.Data();
}

bool WriteCoreDump(const std::string& path, const CoreDump& dump, WriteMode mode, std::string& error) {
    if (!Fits(dump, error)) {
        return false;
    }
    const std::string name = "dump '" + path + "'";
    std::string written = path;
    int fd = -1;
    if (mode == WriteMode::kCreateNew) {
        // O_EXCL makes the test for an existing file and the creation one step, so a file that
        // appears in between is not overwritten.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kDumpFileMode);
        if (fd < 0 && errno == EEXIST) {
            error = name + " exists already: a dump is never written over a file from here";
            return false;
        }
    } else {
        // The temporary lies in the same directory as the target, since rename does not work
        // across file systems. Until the rename, a file already at the path stays as it was.
        written = path + kTemporarySuffix;
        fd = mkostemp(&written[0], O_CLOEXEC);
    }
    if (fd < 0) {
        error = "cannot write " + name + ": " + std::strerror(errno);
        return false;
    }
    int failure = WriteFile(fd, dump);
    // close can report a write error that came late, so its result counts, but an earlier failure
    // keeps its own reason.
    if (close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    // Reached with the whole dump written and the file closed. In the create mode both names are
    // equal and nothing is renamed.
    if (failure == 0 && written != path && rename(written.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        // In both modes this names a file that this call created, so no earlier dump is removed.
        // The reason was kept in `failure`, as unlink may change errno.
        unlink(written.c_str());
        error = "cannot write " + name + ": " + std::strerror(failure);
        return false;
    }
    return true;
}
