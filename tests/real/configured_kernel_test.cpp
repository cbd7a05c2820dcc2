// A kernel whose tables are declared the way configurators declare them
// (const and volatile objects of typedef'd structures, an array of a
// structure named through a typedef of a typedef), built for Cortex-M3 with
// 1-byte and with 2-byte IDs: the host's type records follow the DWARF types
// one by one, discovery finds every member through them, and corvane-host
// shows the kernel from the ELF file.
#include "host_runner.h"
#include "real_fixture.h"

#include <cstdio>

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

// A kernel written elsewhere fills its stacks with a byte of its own:
// corvane-host finds it at the stacks' bases, or takes it as named; a wrong
// name makes every stack look overflowed, and changes no exit status.
TEST_P(ConfiguredKernel, StackPeaksComeFromTheKernelsOwnFillFoundByItselfOrNamed) {
    RealWorld world({elf, {}, "", 0});
    ASSERT_NE(world.source, nullptr) << world.error;
    const uint32_t peaks = world.Address("configured_stack_peaks");
    ASSERT_NE(peaks, 0u);
    const char* names[] = {"alpha_task", "beta_task", "gamma_task"};
    constexpr uint32_t kStackBytes = 128;
    for (const char* fill : {"", "0x5C", "92"}) {
        std::vector<std::string> args = {"--elf", elf, "--view", "Stacks"};
        if (*fill != '\0') {
            args.insert(args.end(), {"--stack-fill", fill});
        }
        HostRun run = RunCorvaneHost(args, kLimitSeconds);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << fill;
        for (uint32_t task = 0; task < 3; ++task) {
            uint32_t peak = world.Read32(peaks + 4 * task);
            std::string shown =
                std::to_string(peak) + " Bytes (" + std::to_string(peak * 100 / kStackBytes) + "%)";
            EXPECT_EQ(LinesWith(run.out, {names[task], shown, "0x5C"}).size(), 1u)
                << "fill '" << fill << "'\n"
                << run.out;
        }
    }
    HostRun wrong = RunCorvaneHost({"--elf", elf, "--view", "Stacks", "--stack-fill", "0xA5"}, kLimitSeconds);
    EXPECT_EQ(wrong.status, 0) << wrong.err;
    EXPECT_EQ(
        LinesWith(wrong.out, {"128 Bytes (100%)", "0xA5", "STACK OVERFLOW: fill gone at the base"}).size(),
        3u)
        << wrong.out;
    EXPECT_EQ(LinesWith(wrong.err, {"corvane-host: stop 1: task ", "STACK OVERFLOW"}).size(), 3u)
        << wrong.err;
}

// The semaphore's queue as the kernel keeps it, and corrupt in a memory image:
// the walk ends at the first bad link and says why.
TEST_P(ConfiguredKernel, AWaiterWalkEndsAtTheFirstBadLinkOfACorruptQueue) {
    RealWorld world({elf, {}, "", 0});
    ASSERT_NE(world.source, nullptr) << world.error;
    const uint32_t tcbs = world.Address("_kernel_tcb");
    const uint32_t offsets = world.Address("configured_member_offsets");
    uint32_t size = 0;
    ASSERT_TRUE(world.Evaluate("sizeof (_kernel_tcb)", size));
    const uint32_t gammaLink = tcbs + 2 * (size / 3) + world.Read16(offsets + 2 * kTcbNid);
    std::vector<uint8_t> image(size);
    world.Services().ReadMemory(tcbs, size, image.data());
    struct Case {
        const char* what;
        uint32_t link; // gamma's, the queue's only task
        std::string note;
    } cases[] = {
        {"the kernel's queue", 4, ""},
        {"a loop", 3, "task 3 links back to task 3: the queue loops; the walk stops"},
        {"an ID beyond the tasks", 9, "task 3 links to ID 9, which is no task: the walk stops"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> corrupt = image;
        for (unsigned byte = 0; byte < GetParam(); ++byte) {
            corrupt[gammaLink - tcbs + byte] = static_cast<uint8_t>(c.link >> (8 * byte));
        }
        std::string path = WriteTempFile("tcbs-" + std::to_string(GetParam()) + ".bin", corrupt);
        char at[16];
        std::snprintf(at, sizeof at, "@0x%X", tcbs);
        HostRun run =
            RunCorvaneHost({"--elf", elf, "--memory", path + at, "--view", "Waiters"}, kLimitSeconds);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> words = {"SEM ID:4", " 1 ", " 3 ", "gamma_task"};
        if (!c.note.empty()) {
            words.push_back(c.note);
        }
        EXPECT_EQ(LinesWith(run.out, words).size(), 1u) << c.what << "\n" << run.out;
        EXPECT_EQ(LinesWith(run.out, {"SEM ID:4"}).size(), 1u) << c.what << ": gamma once\n" << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(IdWidths, ConfiguredKernel, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<unsigned>& width) {
                             return std::to_string(width.param) + "ByteIds";
                         });

} // namespace
