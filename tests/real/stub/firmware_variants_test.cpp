// What corvane-host says about firmware built in the ways that hide its kernel
// from the plug-in: each variant is the firmware's own sources built with the
// flags named (see tests/real/CMakeLists.txt); and about live targets that
// have not run their start-up code, or run another program than the ELF.
#include "real/host_runner.h"
#include "real/real_fixture.h"
#include "real/stub/program_stub.h"

namespace {

constexpr unsigned kLimitSeconds = 60;
const std::string kVariants = CORVANE_FIRMWARE_VARIANTS;
constexpr const char* kKernelSymbols[] = {"_kernel_cnstbl", "_kernel_version", "_kernel_ver",
                                          "_kernel_systbl", "_kernel_tcb"};

std::string Variant(const std::string& name) {
    return kVariants + "/" + name + ".elf";
}

#define SKIP_WITHOUT_VARIANTS()                                                                              \
    if (kVariants.empty()) {                                                                                 \
        GTEST_SKIP() << "arm-none-eabi-gcc is not installed: the firmware variants were not built";          \
    }

// The line of a stop that found no kernel (none when it did).
std::vector<std::string> NotFound(const HostRun& run) {
    return LinesWith(run.out, {"no kernel found: "});
}

// --gc-sections and LTO remove what no code refers to. Which of the kernel's
// symbols that is depends on the kernel's code: the variant's own symbol
// table says which are gone, and the line must name one of them and the
// remedy, which the *_kept variants apply.
TEST(FirmwareVariants, SymbolsTheLinkerRemovedAreNamedWithTheRemedy) {
    SKIP_WITHOUT_VARIANTS();
    for (const char* name : {"gc_sections", "lto"}) {
        RealWorld variant({Variant(name), {}, "", 0});
        ASSERT_NE(variant.source, nullptr) << variant.error;
        std::vector<std::string> removed;
        for (const char* symbol : kKernelSymbols) {
            if (variant.Services().FindSymbol(symbol) == nullptr) {
                removed.push_back(symbol);
            }
        }
        HostRun run = RunCorvaneHost({"--elf", Variant(name), "--view", "System"}, kLimitSeconds);
        if (removed.empty()) {
            EXPECT_EQ(run.status, 0) << name << ": the kernel kept every symbol\n" << run.out << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 3) << name << ": " << run.err;
        std::vector<std::string> lines = NotFound(run);
        ASSERT_EQ(lines.size(), 1u) << name << "\n" << run.out;
        bool namesOne = false;
        for (const std::string& symbol : removed) {
            namesOne =
                namesOne || lines[0].find("the symbol table has no " + symbol + ";") != std::string::npos;
        }
        EXPECT_TRUE(namesOne) << name << ": " << lines[0];
        EXPECT_NE(lines[0].find("the linker removed it (--gc-sections or LTO)"), std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("-Wl,--undefined=_kernel_"), std::string::npos) << lines[0];
    }
    for (const char* kept : {"gc_sections_kept", "lto_kept"}) {
        HostRun run = RunCorvaneHost({"--elf", Variant(kept), "--view", "System"}, kLimitSeconds);
        EXPECT_EQ(run.status, 0) << kept << ": " << run.err;
        EXPECT_EQ(NotFound(run).size(), 0u) << kept << "\n" << run.out;
        EXPECT_EQ(LinesWith(run.out, {"Version Information", "Version: 0x"}).size(), 1u) << kept << "\n"
                                                                                         << run.out;
    }
}

TEST(FirmwareVariants, DebugInformationThatIsNotReadIsNamed) {
    SKIP_WITHOUT_VARIANTS();
    struct Case {
        const char* variant;
        const char* words;
    } cases[] = {
        {"split_dwarf", "its DWARF is split into .dwo files (-gsplit-dwarf), which are not read"},
        {"g1", "without its type, as -g1 builds it: build with -g"},
    };
    for (const Case& c : cases) {
        HostRun run = RunCorvaneHost({"--elf", Variant(c.variant)}, kLimitSeconds);
        EXPECT_EQ(run.status, 3) << c.variant << ": " << run.err;
        std::vector<std::string> lines = NotFound(run);
        ASSERT_EQ(lines.size(), 1u) << c.variant << "\n" << run.out;
        EXPECT_NE(lines[0].find(c.words), std::string::npos) << c.variant << ": " << lines[0];
        EXPECT_EQ(LinesWith(run.err, {"no Corvane kernel found in 1 stop: "}).size(), 1u) << run.err;
    }
}

// Type units (-fdebug-types-section) are followed by their signatures, from a
// declaration that stands for the type and from a reference in either DWARF
// version: the kernel is found as in the usual build.
TEST(FirmwareVariants, TypeUnitsAreRead) {
    SKIP_WITHOUT_VARIANTS();
    for (const char* variant : {"type_units_dwarf4", "type_units_dwarf5"}) {
        HostRun run = RunCorvaneHost({"--elf", Variant(variant), "--view", "System"}, kLimitSeconds);
        EXPECT_EQ(run.status, 0) << variant << ": " << run.err;
        EXPECT_EQ(NotFound(run).size(), 0u) << variant << "\n" << run.out;
        EXPECT_EQ(LinesWith(run.out, {"Version Information", "Version: 0x"}).size(), 1u) << variant << "\n"
                                                                                         << run.out;
    }
}

// The kernel's version pointer reads 0 at the first stop, as one in
// initialised data does before the start-up code ran: the line says that
// waiting helps, and the second stop finds the kernel.
TEST(FirmwareVariants, ALiveTargetBeforeItsStartUpCodeIsWaitedFor) {
    SKIP_WITHOUT_FIRMWARE();
    ProgramStub stub;
    std::string error;
    ASSERT_TRUE(stub.Load(kFirmwareElf, error)) << error;
    RealWorld file({kFirmwareElf, {}, "", 0});
    ASSERT_NE(file.source, nullptr) << file.error;
    uint32_t version = file.Address("_kernel_version");
    ASSERT_NE(version, 0u);
    stub.ZeroUntilRun(version, sizeof(uint32_t), 2);
    stub.Start();
    HostRun run = RunCorvaneHost({"--elf", kFirmwareElf, "--gdb", stub.Address(), "--stops", "2", "--run-ms",
                                  "10", "--view", "System"},
                                 kLimitSeconds);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = NotFound(run);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_NE(lines[0].find("not set up yet"), std::string::npos) << lines[0];
    size_t second = run.out.find("target stop 2 of 2");
    ASSERT_NE(second, std::string::npos) << run.out;
    EXPECT_LT(run.out.find("no kernel found: "), second);
    EXPECT_NE(run.out.find("Version Information", second), std::string::npos) << run.out;
}

TEST(FirmwareVariants, ALiveTargetRunningAnotherProgramIsNamed) {
    SKIP_WITHOUT_VARIANTS();
    ProgramStub stub;
    std::string error;
    ASSERT_TRUE(stub.Load(kFirmwareElf, error)) << error;
    stub.Start();
    std::string other = Variant("o0");
    HostRun run = RunCorvaneHost({"--elf", other, "--gdb", stub.Address(), "--stops", "1", "--run-ms", "10"},
                                 kLimitSeconds);
    EXPECT_EQ(run.status, 3) << run.err;
    std::vector<std::string> lines = NotFound(run);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_NE(
        lines[0].find("the target holds other values there than '" + other + "': does it run that program?"),
        std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("yet"), std::string::npos) << lines[0];
}

} // namespace
