// corvane-host given bad input, through the real program (also in the
// sanitizer build): every case ends in its exit status and a line with its
// key words, never in an abort, a fault or a huge allocation.
#include "elf_patch.h"
#include "elf_program.h"
#include "host_runner.h"
#include "real_fixture.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// This is the hard bound on a run. Expect also wants it over within kQuickSeconds, so a run of 20
// s fails as slow but still has its output to show.
constexpr unsigned kLimitSeconds = 60;
constexpr double kQuickSeconds = 10;
constexpr uint64_t kMiB = uint64_t{1} << 20;

// TempDir() ends in a separator, so the name follows directly. The paths are fixed: using a name
// twice overwrites the first file.
std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "bad_inputs_" + name;
}

// fputs ends at the first NUL, so the text cannot hold one. An empty text still creates the file,
// which the empty ELF case relies on.
std::string WriteText(const std::string& name, const std::string& text) {
    std::string path = Temp(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    return path;
}

// A file of `size` bytes that takes no room on the disk.
std::string Sparse(const std::string& name, uint64_t size) {
    std::string path = Temp(name);
    // O_TRUNC drops what an earlier run left, so the whole length that ftruncate then sets reads
    // as zeros.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << path;
    close(fd);
    return path;
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> words; // on standard error
};

void Expect(const Case& c) {
    HostRun run = RunCorvaneHost(c.args, kLimitSeconds);
    EXPECT_FALSE(run.timedOut) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
    EXPECT_LT(run.seconds, kQuickSeconds) << c.what;
    // Each word is looked up on its own and must be on exactly one line, so a message printed
    // twice fails too. Unless the status is 3, the check below allows a single line, which must
    // then hold all the words.
    for (const std::string& word : c.words) {
        EXPECT_EQ(LinesWith(run.err, {word}).size(), 1u) << c.what << ": '" << word << "' in\n" << run.err;
    }
    if (c.status != 3) {
        // The empty word is part of any line, so this counts the lines.
        EXPECT_EQ(LinesWith(run.err, {""}).size(), 1u) << c.what << ": one line\n" << run.err;
    }
}

TEST(BadInputs, UsageErrorsEndWithStatusTwo) {
    std::string image = WriteText("four.bin", "abcd");
    const std::string& elf = kFixtureElf;
    // The image file exists, so a refusal must come from its address. 4294967296 is 2^32, one past
    // the last 32-bit address, and 70000 is above 65535, the highest TCP port. "0x1zz" begins as a
    // valid number, so a parser that stopped at the first bad character would take it as 1.
    Case cases[] = {
        {"an empty ELF name", {"--elf", ""}, 2, {"--elf"}},
        {"GDB port 0", {"--elf", elf, "--gdb", "localhost:0"}, 2, {"bad --gdb address", "port"}},
        {"GDB port 70000", {"--elf", elf, "--gdb", "localhost:70000"}, 2, {"bad --gdb address", "port"}},
        {"GDB port abc", {"--elf", elf, "--gdb", "localhost:abc"}, 2, {"bad --gdb address", "port"}},
        {"GDB host of shell text", {"--elf", elf, "--gdb", "$(touch /tmp/x):1"}, 2, {"bad --gdb address"}},
        {"memory address", {"--elf", elf, "--memory", image + "@0x1zz"}, 2, {"ADDRESS must be"}},
        {"memory address past 4 GiB",
         {"--elf", elf, "--memory", image + "@4294967296"},
         2,
         {"ADDRESS must be"}},
        {"memory without ELF", {"--memory", image + "@0x0"}, 2, {"--memory requires --elf"}},
        {"GDB without ELF", {"--gdb", "localhost:1234"}, 2, {"--gdb requires --elf"}},
        {"run time without GDB", {"--elf", elf, "--run-ms", "10"}, 2, {"--run-ms requires --gdb"}},
        {"built-in target with ELF", {"--elf", elf, "--target", "reference"}, 2, {"--target excludes --elf"}},
        {"memory over a live target",
         {"--elf", elf, "--gdb", "h:1", "--memory", image + "@0"},
         2,
         {"excludes"}},
    };
    for (const Case& c : cases) {
        Expect(c);
    }
}

TEST(BadInputs, FilesThatCannotBeReadEndWithStatusOne) {
    const std::string& elf = kFixtureElf;
    std::string fifo = Temp("fifo");
    // mkfifo fails on a path that exists, such as one left by a run that stopped before the unlink
    // at the end.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    uint32_t bss = SectionAddress(elf, ".bss");
    ASSERT_NE(bss, 0u) << "the fixture needs zero-initialised data";
    std::string bigBss = Temp("big_bss.elf");
    std::string hugeBss = Temp("huge_bss.elf");
    std::string wrapBss = Temp("wrap_bss.elf");
    // The first two keep the address and grow the size to 2.5 GiB and 1.5 GiB, on either side of
    // 2^31. The third is only 8 KiB, but 0xFFFFF000 + 0x2000 is 0x100001000, which 32-bit
    // arithmetic would wrap to 0x1000.
    ASSERT_TRUE(PatchSection(elf, bigBss, ".bss", bss, 0xA0000000));
    ASSERT_TRUE(PatchSection(elf, hugeBss, ".bss", bss, 0x60000000));
    ASSERT_TRUE(PatchSection(elf, wrapBss, ".bss", 0xFFFFF000, 0x2000));
    std::string truncated = Temp("truncated.elf");
    struct stat status {};
    ASSERT_EQ(stat(elf.c_str(), &status), 0);
    // The first half keeps the ELF header, so the file must be refused as truncated and not as
    // something other than ELF.
    ASSERT_TRUE(CopyPrefix(elf, truncated, static_cast<uint64_t>(status.st_size) / 2));
    std::string image = WriteText("image.bin", "abcd");
    std::string directory = ::testing::TempDir();
    // Opening a FIFO for reading blocks while it has no writer, and /dev/zero never ends, so a
    // host that simply read them would run into the time limit. The two images of 768 MiB each
    // stay below 1024 MiB and do not overlap, since the first ends at 0x30000000; only their sum
    // of 1536 MiB is too much.
    Case cases[] = {
        {"image is a directory", {"--elf", elf, "--memory", directory + "@0x0"}, 1, {"is a directory"}},
        {"image is /dev/zero", {"--elf", elf, "--memory", "/dev/zero@0x0"}, 1, {"is not a regular file"}},
        {"image is a FIFO", {"--elf", elf, "--memory", fifo + "@0x0"}, 1, {"is not a regular file"}},
        {"image of 3 GiB",
         {"--elf", elf, "--memory", Sparse("3g.bin", 3072 * kMiB) + "@0x0"},
         1,
         {"3072 MiB, more than the 1024 MiB"}},
        {"images of 1.5 GiB together",
         {"--elf", elf, "--memory", Sparse("768m_a.bin", 768 * kMiB) + "@0x0", "--memory",
          Sparse("768m_b.bin", 768 * kMiB) + "@0x40000000"},
         1,
         {"more than the 1024 MiB that images may hold together"}},
        {"image missing",
         {"--elf", elf, "--memory", Temp("none.bin") + "@0x0"},
         1,
         {"cannot read memory image"}},
        {"ELF is a directory", {"--elf", directory}, 1, {"is a directory"}},
        {"ELF is /dev/zero", {"--elf", "/dev/zero"}, 1, {"is not a regular file"}},
        {"ELF is a FIFO", {"--elf", fifo}, 1, {"is not a regular file"}},
        {"ELF is empty", {"--elf", WriteText("empty.elf", "")}, 1, {"is empty"}},
        {"ELF is text",
         {"--elf", WriteText("text.elf", "\x7f"
                                         "ELF and then text")},
         1,
         {"not an ELF file"}},
        {"ELF cut in half", {"--elf", truncated}, 1, {"is truncated"}},
        {".bss of 0xA0000000 bytes", {"--elf", bigBss}, 1, {"section .bss of 0xA0000000 bytes", "256 MiB"}},
        {".bss of 0x60000000 bytes", {"--elf", hugeBss}, 1, {"section .bss of 0x60000000 bytes", "256 MiB"}},
        {".bss past 4 GiB",
         {"--elf", wrapBss},
         1,
         {".bss at 0xFFFFF000 reaching past the 32-bit address space"}},
        {"live target that is not there",
         {"--elf", elf, "--gdb", "127.0.0.1:1", "--connect-ms", "0"},
         1,
         {"127.0.0.1:1: cannot connect to 127.0.0.1:1: Connection refused"}},
    };
    for (const Case& c : cases) {
        Expect(c);
    }
    unlink(fifo.c_str());
}

TEST(BadInputs, DebugInformationThatWouldRunAwayFindsNoKernel) {
    std::string cutStrings = Temp("cut_debug_str.elf");
    std::string selfMember = Temp("self_member.elf");
    ASSERT_TRUE(CutDebugStrAfterName(kFixtureElf, cutStrings, "fixture_offsets"));
    // Members of an unnamed member count as the enclosing structure's own, so a structure that
    // holds itself this way would be unfolded without end.
    ASSERT_TRUE(PointUnnamedMemberAtItsStructure(kFixtureElf, selfMember, "outer"));
    std::string image = WriteText("far.bin", "abcd");
    Case cases[] = {
        {".debug_str whose last string has no NUL", {"--elf", cutStrings}, 3, {"no Corvane kernel found"}},
        {"unnamed member of its own structure", {"--elf", selfMember}, 3, {"no Corvane kernel found"}},
        {"image over no section",
         {"--elf", kFixtureElf, "--memory", image + "@0x70000000"},
         3,
         {"memory image '" + image + "' at 0x70000000 covers no loadable section"}},
    };
    for (const Case& c : cases) {
        Expect(c);
    }
}

// A name whose string runs to the end of .debug_str is read no further.
TEST(BadInputs, ANameWithoutItsNulIsNotReadPastItsSection) {
    std::string cutStrings = Temp("cut_debug_str_names.elf");
    ASSERT_TRUE(CutDebugStrAfterName(kFixtureElf, cutStrings, "fixture_offsets"));
    ProgramTarget target;
    ElfProgramInfo info;
    std::string error;
    ASSERT_TRUE(LoadElfProgram(cutStrings, target, info, error)) << error;
    EXPECT_TRUE(info.facts.hasDwarf);
    for (const std::string& name : info.facts.dwarfVariables) {
        // rfind with position 0 finds only a prefix, so this catches the cut name alone as well as
        // with stray bytes after it.
        EXPECT_NE(name.rfind("fixture_offsets", 0), 0u) << "a name read past its section: " << name;
    }
    // Without this check an empty list would pass the loop above.
    EXPECT_FALSE(info.facts.dwarfVariables.empty()) << "the other names are still read";
}

TEST(BadInputs, AHalfGibImageIsMappedNotCopied) {
    std::string image = Sparse("512m.bin", 512 * kMiB);
    HostRun run = RunCorvaneHost({"--elf", kFixtureElf, "--memory", image + "@0x40000000"}, kLimitSeconds);
    EXPECT_EQ(run.status, 3) << run.err; // the fixture has no kernel
    EXPECT_LT(run.seconds, kQuickSeconds);
    // The limit is 131072 kB, or 128 MiB, a quarter of the image. A copy would exceed it even
    // though the file is sparse, because the copied zeros take up real memory.
    EXPECT_LT(run.maxResidentKb, static_cast<long>(128 * 1024)) << "kB held at once";
}

} // namespace
