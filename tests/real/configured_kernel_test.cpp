// A kernel whose tables are declared the way configurators declare them
// (const and volatile objects of typedef'd structures, an array of a
// structure named through a typedef of a typedef), built for Cortex-M3 with
// 1-byte and with 2-byte IDs: the host's type records follow the DWARF types
// one by one, discovery finds every member through them, and corvane-host
// shows the kernel from the ELF file.
#include "host_runner.h"
#include "real_fixture.h"

namespace {

constexpr unsigned kLimitSeconds = 30;
constexpr unsigned kMemberCount = kTcbCount + kSysCount + kCnsCount;
constexpr int kDerived = symrec::kKindDerived;
constexpr int kStruct = symrec::kKindStructure;

class ConfiguredKernel : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        elf = kConfiguredKernelElfs[GetParam() - 1];
        if (elf.empty()) {
            GTEST_SKIP() << "arm-none-eabi-gcc is not installed: the configured kernel was not built";
        }
    }
    std::string elf;
};

TEST_P(ConfiguredKernel, EachDwarfTypeIsOneTypeRecord) {
    RealWorld world({elf, {}, "", 0});
    ASSERT_NE(world.source, nullptr) << world.error;
    struct Case {
        const char* symbol;
        std::vector<int> kinds;
    } cases[] = {
        {"_kernel_cnstbl", {kDerived, kDerived, kStruct}},        // const -> typedef -> struct
        {"_kernel_systbl", {kDerived, kDerived, kStruct}},        // volatile -> typedef -> struct
        {"_kernel_tcb", {kDerived, kDerived, kDerived, kStruct}}, // array -> typedef -> typedef -> struct
        {"_kernel_sem", {kDerived, kDerived, kStruct}},           // array -> typedef -> struct
        {"_kernel_ver", {kDerived, kDerived, kStruct}},           // const -> typedef -> struct
    };
    for (const Case& c : cases) {
        EXPECT_EQ(world.KindChain(c.symbol), c.kinds) << c.symbol;
    }
}

TEST_P(ConfiguredKernel, DiscoveryFindsEveryMemberThroughTheTypedefs) {
    RealWorld world({elf, {}, "", 0});
    ASSERT_NE(world.source, nullptr) << world.error;
    ASSERT_TRUE(world.Discover());
    const KernelLayout& layout = world.model.layout;
    const uint32_t table = world.Address("configured_member_offsets");
    ASSERT_NE(table, 0u);
    std::vector<uint16_t> expected;
    for (unsigned i = 0; i < kMemberCount; ++i) {
        expected.push_back(static_cast<uint16_t>(world.Read16(table + 2 * i)));
    }
    std::vector<uint16_t> found(layout.tcbOffsets, layout.tcbOffsets + kTcbCount);
    found.insert(found.end(), layout.systblOffsets, layout.systblOffsets + kSysCount);
    found.insert(found.end(), layout.cnstblOffsets, layout.cnstblOffsets + kCnsCount);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(layout.idSize, GetParam());
    EXPECT_EQ(layout.idMax, 4u);
    EXPECT_EQ(layout.tskCount, 3);
    EXPECT_EQ(layout.semCount, 1);
}

TEST_P(ConfiguredKernel, CorvaneHostShowsTheKernelFromTheElfFile) {
    HostRun run = RunCorvaneHost({"--elf", elf, "--view", "Tasks", "--view", "System"}, kLimitSeconds);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    struct Line {
        const char* why;
        std::vector<std::string> words;
    } lines[] = {
        {"the running task, beside the scheduler's state", {"> 2", "beta_task", "RUNNING"}},
        {"a ready task", {"1 ", "alpha_task", "READY", "128 Bytes"}},
        {"a task waiting on the semaphore", {"3 ", "gamma_task", "WAITING", "SEM ID:4", "TMO_FEVR"}},
        {"census", {"TSK = 3, SEM = 1, FLG = 0, DTQ = 0, MBX = 0, MPF = 0, CYC = 0"}},
        {"clock", {"System Clock", "00h:00m:01s:234ms"}},
    };
    for (const Line& line : lines) {
        EXPECT_EQ(LinesWith(run.out, line.words).size(), 1u) << line.why << "\n" << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(IdWidths, ConfiguredKernel, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<unsigned>& width) {
                             return std::to_string(width.param) + "ByteIds";
                         });

} // namespace
