// The demo firmware on QEMU's lm3s6965evb board behind QEMU's own GDB stub:
// the live back end connects over loopback, the plug-in's discovery finds the
// kernel, and from stop to stop the system clock advances. The test starts
// and ends its own emulator and is skipped when QEMU or the cross compiler is
// missing. (qemu_kernel_test.cpp checks the panes against the kernel itself.)
#include "host_runner.h"
#include "qemu_emulator.h"
#include "real_fixture.h"

namespace {

constexpr unsigned kRunMs = 155;
constexpr unsigned kStops = 6;
constexpr uint32_t kRamStart = 0x20000000;
constexpr uint32_t kRamEnd = 0x20010000;
constexpr unsigned kLimitSeconds = 60;

TEST(QemuLive, TheKernelIsFoundAtResetAndItsClockAdvancesFromStopToStop) {
    SKIP_WITHOUT_QEMU();
    Emulator emulator(kFirmwareElf);
    ASSERT_TRUE(emulator.Started());
    std::string error;
    RealWorld world(emulator.Connect(kRunMs, error));
    ASSERT_NE(world.source, nullptr) << error;

    // Halted at reset: the configuration's tables are in flash already, the
    // kernel's state in RAM not yet.
    ASSERT_TRUE(world.Discover());
    const KernelLayout& layout = world.model.layout;
    EXPECT_EQ(layout.tskCount, 13);
    uint32_t clockAddress = layout.systimAddr + layout.sysTimeLowOffset;
    EXPECT_EQ(world.Read16(layout.systblAddr + layout.systblOffsets[kSysRun]), 0u) << "no task runs yet";

    std::vector<uint32_t> clock;
    for (unsigned stop = 1; stop <= kStops; ++stop) {
        ASSERT_TRUE(world.source->NextStop(stop, error)) << "stop " << stop << ": " << error;
        clock.push_back(world.Read32(clockAddress));
        uint32_t run = world.Read16(layout.systblAddr + layout.systblOffsets[kSysRun]);
        EXPECT_GE(run, 1u) << "stop " << stop << ": a task runs";
        EXPECT_LE(run, layout.tskCount) << "stop " << stop;
        uint32_t sp = 0;
        EXPECT_TRUE(world.Evaluate("`SP", sp));
        EXPECT_GE(sp, kRamStart) << "stop " << stop;
        EXPECT_LT(sp, kRamEnd) << "stop " << stop;
    }
    EXPECT_EQ(world.source->Notice(), "");
    for (unsigned i = 1; i < kStops; ++i) {
        EXPECT_GT(clock[i], clock[i - 1]) << "stop " << i + 1 << ": the system clock must advance";
    }
}

// The same through corvane-host: every stop's Tasks and System panes.
TEST(QemuLive, CorvaneHostShowsTheTargetMovingFromStopToStop) {
    SKIP_WITHOUT_QEMU();
    Emulator emulator(kFirmwareElf);
    ASSERT_TRUE(emulator.Started());
    HostRun run = RunCorvaneHost({"--elf", kFirmwareElf, "--gdb", emulator.Address(), "--run-ms",
                                  std::to_string(kRunMs), "--stops", std::to_string(kStops), "--view",
                                  "Tasks", "--view", "System"},
                                 kLimitSeconds);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> clocks = LinesWith(run.out, {"System Clock"});
    std::vector<std::string> running = LinesWith(run.out, {"RUNNING"});
    std::vector<std::string> timeouts = LinesWith(run.out, {"WAITING", " ms "});
    ASSERT_EQ(clocks.size(), kStops) << run.out;
    EXPECT_EQ(running.size(), kStops) << "one running task at every stop\n" << run.out;
    EXPECT_GE(timeouts.size(), kStops) << "waits with a timeout, counting down\n" << run.out;
    for (unsigned i = 1; i < kStops; ++i) {
        // "00h:00m:00s:310ms" compares as a number would.
        EXPECT_GT(clocks[i], clocks[i - 1]) << "stop " << i + 1;
    }
}

} // namespace
