// corvane-host given bad dumps, through the real program (also in the
// sanitizer build): every one ends with exit status 1 and one line that says
// what is wrong with it, never in an abort, a fault or a huge allocation.
// Each case spoils a good dump of the fixture program in one way.
#include "dump_fixture.h"
#include "elf_core.h"
#include "program_mark.h"
#include "real/host_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>

namespace {

constexpr unsigned kLimitSeconds = 30;
// The program headers follow the ELF header: the notes' first, then one per
// memory range. A note's description follows its type and its owner's name.
constexpr size_t kSegmentHeaders = elf_core::kHeaderSize;
constexpr size_t kNoteDescription = sizeof(uint32_t) + sizeof elf_core::kOwner;
constexpr uint32_t kUnknownNote = 0x78787878;                          // "xxxx": a note of no one
constexpr size_t kRegisterCount = kNoteDescription + sizeof(uint32_t); // after the signal

void SetLe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
void Set32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    SetLe(bytes, at, value, sizeof(uint32_t));
}
void Set16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    SetLe(bytes, at, value, sizeof(uint16_t));
}
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}
// A field of program header `index`.
size_t Segment(size_t index, size_t field) {
    return kSegmentHeaders + index * elf_core::kSegmentHeaderSize + field;
}
constexpr size_t kOffset = offsetof(Elf32_Phdr, p_offset);
constexpr size_t kAddress = offsetof(Elf32_Phdr, p_vaddr);
constexpr size_t kFileBytes = offsetof(Elf32_Phdr, p_filesz);
constexpr size_t kMemoryBytes = offsetof(Elf32_Phdr, p_memsz);
// The offset of the type field of the first CORVANE note of `type`.
size_t NoteType(const std::vector<uint8_t>& bytes, uint32_t type) {
    std::vector<uint8_t> pattern(4);
    Set32(pattern, 0, type);
    pattern.insert(pattern.end(), elf_core::kOwner, elf_core::kOwner + sizeof elf_core::kOwner);
    auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    return at == bytes.end() ? 0 : static_cast<size_t>(at - bytes.begin());
}

struct Spoil {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* says;
};

TEST(BadDumps, EndWithStatusOneAndALineThatSaysWhatIsWrong) {
    LoadedProgram program(kFixtureElf);
    ASSERT_TRUE(program.ok) << program.error;
    CoreDump good = SampleDump();
    good.program = MarkOf(program.info.facts);
    const std::vector<uint8_t> bytes = EncodeCoreDump(good);
    const size_t lastSegment = good.segments.size();
    const Spoil spoils[] = {
        {"text",
         [](std::vector<uint8_t>& b) {
             b.assign({'h', 'e', 'l', 'l', 'o', '\n'});
         },
         "is not an ELF file"},
        {"a cut ELF header", [](std::vector<uint8_t>& b) { b.resize(30); }, "is truncated: its ELF header"},
        {"cut program headers", [](std::vector<uint8_t>& b) { b.resize(Segment(1, kOffset)); },
         "is truncated: its program"},
        {"cut notes", [](std::vector<uint8_t>& b) { b.resize(Get32(b, Segment(0, kOffset)) + 40); },
         "segment 0 ends past"},
        {"a cut last range",
         [lastSegment](std::vector<uint8_t>& b) { b.resize(Get32(b, Segment(lastSegment, kOffset)) + 8); },
         "ends past the end of the file"},
        {"64-bit", [](std::vector<uint8_t>& b) { b[EI_CLASS] = ELFCLASS64; }, "not a 32-bit little-endian"},
        {"big-endian", [](std::vector<uint8_t>& b) { b[EI_DATA] = ELFDATA2MSB; },
         "not a 32-bit little-endian"},
        {"a program, not a core",
         [](std::vector<uint8_t>& b) { Set16(b, offsetof(Elf32_Ehdr, e_type), ET_EXEC); }, "not a core dump"},
        {"another machine",
         [](std::vector<uint8_t>& b) { Set16(b, offsetof(Elf32_Ehdr, e_machine), EM_X86_64); }, "machine 62"},
        {"odd program headers",
         [](std::vector<uint8_t>& b) { Set16(b, offsetof(Elf32_Ehdr, e_phentsize), 56); }, "not ELF32's"},
        {"overlapping ranges",
         [](std::vector<uint8_t>& b) { Set32(b, Segment(2, kAddress), Get32(b, Segment(1, kAddress)) + 2); },
         "that overlap"},
        {"more in the file than in memory",
         [](std::vector<uint8_t>& b) { Set32(b, Segment(1, kMemoryBytes), 1); },
         "more bytes in the file than in memory"},
        {"a range past 4 GiB", [](std::vector<uint8_t>& b) { Set32(b, Segment(2, kAddress), 0xFFFFFFF0); },
         "past the 32-bit address space"},
        {"no register note",
         [](std::vector<uint8_t>& b) { Set32(b, NoteType(b, elf_core::kRegisters), kUnknownNote); },
         "holds no registers"},
        {"a short register note",
         [](std::vector<uint8_t>& b) { Set32(b, NoteType(b, elf_core::kRegisters) - sizeof(uint32_t), 20); },
         "register note cut short"},
        {"a register note that lists too many",
         [](std::vector<uint8_t>& b) { Set32(b, NoteType(b, elf_core::kRegisters) + kRegisterCount, 5000); },
         "lists 5000 registers"},
        {"a register note without sp and pc",
         [](std::vector<uint8_t>& b) { Set32(b, NoteType(b, elf_core::kRegisters) + kRegisterCount, 0); },
         "has no stack pointer and pc among its 0 registers"},
        {"two register notes",
         [](std::vector<uint8_t>& b) {
             Set32(b, NoteType(b, elf_core::kDescriptionDocument), elf_core::kRegisters);
         },
         "two register notes"},
        {"no program note",
         [](std::vector<uint8_t>& b) { Set32(b, NoteType(b, elf_core::kProgram), kUnknownNote); },
         "does not say which program"},
        {"a note past its segment",
         [](std::vector<uint8_t>& b) {
             Set32(b, Segment(0, kFileBytes), Get32(b, Segment(0, kFileBytes)) - 4);
         },
         "reaches past the end of its segment"},
        {"a dump of another program",
         [](std::vector<uint8_t>& b) {
             Set32(b, NoteType(b, elf_core::kProgram) + kNoteDescription, 0x12345678);
         },
         "is of another program than"},
    };
    HostRun opened =
        RunCorvaneHost({"--elf", kFixtureElf, "--core", WriteTemporary("good.core", bytes)}, kLimitSeconds);
    EXPECT_EQ(opened.status, 3) << "the good dump opens (the fixture has no kernel)\n" << opened.err;
    for (const Spoil& spoil : spoils) {
        std::vector<uint8_t> bad = bytes;
        spoil.change(bad);
        std::string path = WriteTemporary("bad.core", bad);
        HostRun run = RunCorvaneHost({"--elf", kFixtureElf, "--core", path}, kLimitSeconds);
        EXPECT_EQ(run.status, 1) << spoil.what << ": " << run.err;
        EXPECT_EQ(LinesWith(run.err, {""}).size(), 1u) << spoil.what << ": one line\n" << run.err;
        EXPECT_EQ(LinesWith(run.err, {"corvane-host: dump '" + path + "' ", spoil.says}).size(), 1u)
            << spoil.what << ":\n"
            << run.err;
    }
}

} // namespace
