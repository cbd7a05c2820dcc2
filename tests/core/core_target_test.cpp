// A dump reopened over its program's ELF file: memory from the dump, the
// program's code and constants from the file, and nothing else (a read of
// memory the dump left out fails); the stack pointer and the registers are
// the dump's.
#include "core_target.h"
#include "dump_fixture.h"
#include "program_mark.h"
#include "register_file.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRodata = 0x0804a000; // the fixture's constants
constexpr uint32_t kBss = 0x0804c000;    // and its zeros, 0x3C bytes
constexpr uint32_t kElsewhere = 0x20000000;
constexpr uint32_t kDumpedZeros = 0x20;

TEST(CoreTarget, MemoryFromTheDumpAndTheProgramsConstantsAndNothingElse) {
    LoadedProgram program(kFixtureElf);
    ASSERT_TRUE(program.ok) << program.error;
    CoreDump dump = SampleDump();
    dump.program = MarkOf(program.info.facts);
    std::vector<uint8_t> zeros(kDumpedZeros);
    for (size_t i = 0; i < zeros.size(); ++i) {
        zeros[i] = static_cast<uint8_t>(0xA0 + i);
    }
    std::vector<uint8_t> elsewhere = {1, 2, 3, 4, 5, 6, 7, 8};
    dump.segments = {{kBss, zeros, true}, {kElsewhere, elsewhere, true}};
    OpenedDump opened = OpenDump(dump, "fixture.core");
    ASSERT_NE(opened.source, nullptr) << opened.error;
    TargetServices& services = opened.source->Services();

    std::vector<uint8_t> rodata(16);
    ASSERT_TRUE(program.target.Memory().Read(kRodata, 16, rodata.data()));
    struct Read {
        const char* what;
        uint32_t address;
        uint32_t length;
        std::vector<uint8_t> expected; // empty: the read fails
    };
    const Read reads[] = {
        {"the dump's zeros", kBss, kDumpedZeros, zeros},
        {"memory outside the program", kElsewhere + 4, 4, {5, 6, 7, 8}},
        {"the program's constants", kRodata, 16, rodata},
        {"zeros the dump left out", kBss + kDumpedZeros, 4, {}},
        {"across the end of what the dump holds", kBss + kDumpedZeros - 2, 4, {}},
        {"past the memory outside the program", kElsewhere + 6, 4, {}},
        {"peripherals", 0x40000000, 4, {}},
    };
    for (const Read& read : reads) {
        std::vector<uint8_t> got(read.length, 0xEE);
        uint32_t result = services.ReadMemory(read.address, read.length, got.data());
        if (read.expected.empty()) {
            EXPECT_EQ(result, 0u) << read.what;
            EXPECT_EQ(got, std::vector<uint8_t>(read.length, 0xEE)) << read.what << ": left untouched";
        } else {
            EXPECT_EQ(result, 1u) << read.what;
            EXPECT_EQ(got, read.expected) << read.what;
        }
    }

    uint32_t sp = 0;
    ASSERT_TRUE(opened.source->Target().Evaluate("`SP", sp));
    EXPECT_EQ(sp, 0x20000F00u);
    StopRegisters registers;
    std::string error;
    ASSERT_TRUE(opened.source->ReadStopRegisters(registers, error));
    EXPECT_EQ(registers.packet, CortexM3Packet() + "xxxxxxxx") << "fpscr, which the target had not";
    EXPECT_EQ(registers.signal, 5u);
    EXPECT_EQ(registers.description.size(), 2u);
    EXPECT_TRUE(opened.source->NextStop(2, error)) << "the stop stays as it is";
    EXPECT_EQ(opened.source->Facts()->file, kFixtureElf);
}

} // namespace

// The mark names the program by its code and constants as the loaded file
// holds them: not by the file's name, nor by data the program changes.
TEST(ProgramMark, FollowsTheCodeAndConstantsOfTheLoadedFile) {
    LoadedProgram program(kFixtureElf);
    ASSERT_TRUE(program.ok) << program.error;
    const ProgramMark mark = MarkOf(program.info.facts);
    EXPECT_EQ(mark.file, kFixtureElf);

    ProgramFacts renamed = program.info.facts;
    renamed.file = "elsewhere/fixture.elf";
    EXPECT_EQ(MarkOf(renamed).digest, mark.digest);
    ASSERT_TRUE(program.target.Memory().WriteU8(kBss, 0x5A));
    EXPECT_EQ(MarkOf(program.info.facts).digest, mark.digest) << "zeros the program changes";
    uint8_t constant = static_cast<uint8_t>(program.target.Memory().ReadLe(kRodata, 1));
    ASSERT_TRUE(program.target.Memory().WriteU8(kRodata, static_cast<uint8_t>(constant ^ 1)));
    EXPECT_NE(MarkOf(program.info.facts).digest, mark.digest) << "one bit of a constant";
}
