// The ELF core file a dump is saved as: a 32-bit little-endian ET_CORE file
// of machine EM_ARM with program headers only. The first is a PT_NOTE
// segment, then one PT_LOAD segment per memory range, its bytes in the file
// (p_filesz = p_memsz). The notes:
//
//   "CORE"    NT_PRSTATUS  one per thread, the thread that ran first: the
//                          32-bit ARM Linux layout (pr_pid = thread id, the
//                          core registers r0..r15 and xPSR in pr_reg), which
//                          GDB, readelf and other core readers know
//   "CORE"    NT_PRPSINFO  the program's file name (pr_fname), when it fits
//   "CORVANE" REGS         the processor's registers as the target's server
//                          gave them, every one of its target description
//   "CORVANE" TDOC         one per target description document
//   "CORVANE" PROG         which program the target ran
//
// The README ("After a crash") documents the CORVANE notes' layout.
#pragma once

#include <elf.h>

#include <cstdint>

namespace elf_core {

static_assert(sizeof(Elf32_Ehdr) == 52 && sizeof(Elf32_Phdr) == 32 && sizeof(Elf32_Nhdr) == 12,
              "the ELF32 header sizes");
constexpr uint32_t kHeaderSize = sizeof(Elf32_Ehdr);
constexpr uint32_t kSegmentHeaderSize = sizeof(Elf32_Phdr);
constexpr uint32_t kNoteHeaderSize = sizeof(Elf32_Nhdr);
constexpr uint32_t kNoteAlignment = 4;    // of a note's name and description in a 32-bit file
constexpr uint32_t kSegmentAlignment = 4; // of every segment's bytes in the file
constexpr uint32_t kMaxSegments = PN_XNUM - 1;

// Notes every core reader knows.
constexpr char kCoreOwner[] = "CORE";
// struct elf_prstatus of 32-bit ARM Linux.
namespace prstatus {
constexpr uint32_t kSize = 148;
constexpr uint32_t kSignal = 0;         // pr_info.si_signo
constexpr uint32_t kCurrentSignal = 12; // pr_cursig (16 bits)
constexpr uint32_t kPid = 24;
constexpr uint32_t kRegisters = 72; // pr_reg: r0..r15, cpsr, orig_r0
constexpr uint32_t kRegisterCount = 18;
constexpr uint32_t kCpsr = 16;
constexpr uint32_t kOrigR0 = 17;
} // namespace prstatus
// struct elf_prpsinfo of 32-bit ARM Linux.
namespace prpsinfo {
constexpr uint32_t kSize = 124;
constexpr uint32_t kPid = 12;
constexpr uint32_t kFileName = 28; // pr_fname
constexpr uint32_t kFileNameSize = 16;
constexpr uint32_t kArguments = 44; // pr_psargs
constexpr uint32_t kArgumentsSize = 80;
} // namespace prpsinfo

// corvane-host's own notes, their types four letters (as Linux's NT_FILE is
// "FILE"), so that readers that go by the type alone take them for none of
// theirs.
constexpr char kOwner[] = "CORVANE";
enum NoteType : uint32_t {
    kRegisters = 0x52454753,           // "REGS"
    kDescriptionDocument = 0x54444f43, // "TDOC"
    kProgram = 0x50524f47,             // "PROG"
};
constexpr uint32_t kRegisterKnown = 1; // a register entry's flag: the value is the target's

} // namespace elf_core
