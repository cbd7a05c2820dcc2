// corvane-host attaching to a board that already runs: QEMU started without
// -S (its server stops the target when we connect), and QEMU after a real
// GDB session detached from it. On exit, and on Ctrl-C, the board is left
// running unless --halt-on-exit; the proof is its system clock, which must
// have moved on between two attachments exactly when it was left running.
// Each test starts and ends its own emulator and is skipped when QEMU or the
// cross compiler is missing.
#include "host_runner.h"
#include "qemu_emulator.h"
#include "real_fixture.h"

#include <thread>

namespace {

constexpr unsigned kLimitSeconds = 60;
constexpr int kConnectAttempts = 50;
constexpr auto kConnectPause = std::chrono::milliseconds(100);
constexpr char kRunMs[] = "100";
// Between two attachments nobody is attached for kAwayMs: a board left
// running moves its clock on by about that much, a halted one not at all
// (each attachment runs it for kRunMs per stop).
constexpr auto kAway = std::chrono::milliseconds(1500);
constexpr uint64_t kMovedOnMs = 750;

const std::string kGdb = CORVANE_GDB;

// "00h:00m:01s:840ms" in milliseconds, or -1.
int64_t ClockMs(const std::string& line) {
    unsigned h = 0, m = 0, s = 0, ms = 0;
    size_t at = line.find("System Clock");
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at, "System Clock %uh:%um:%us:%ums", &h, &m, &s, &ms) != 4) {
        return -1;
    }
    return ((int64_t{h} * 60 + m) * 60 + s) * 1000 + ms;
}

class QemuAttach : public ::testing::Test {
protected:
    void SetUp() override {
        if (kQemu.empty() || kFirmwareElf.empty()) {
            GTEST_SKIP() << "qemu-system-arm or arm-none-eabi-gcc is not installed";
        }
    }

    void StartBoard(Emulator::Start start) {
        emulator = std::make_unique<Emulator>(kFirmwareElf, start);
        ASSERT_TRUE(emulator->Started());
        address = emulator->Address();
    }

    // corvane-host on the board's System pane, once QEMU listens.
    HostRun Attach(std::vector<std::string> more, const std::string& interruptAfter = "") {
        std::vector<std::string> args = {"--elf",    kFirmwareElf, "--gdb",  address,
                                         "--run-ms", kRunMs,       "--view", "System"};
        args.insert(args.end(), more.begin(), more.end());
        HostRun run;
        for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
            run = RunCorvaneHost(args, kLimitSeconds, interruptAfter);
            if (run.err.find("cannot connect") == std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(kConnectPause);
        }
        return run;
    }

    // The system clock of the run's last stop.
    static int64_t LastClock(const HostRun& run) {
        std::vector<std::string> clocks = LinesWith(run.out, {"System Clock"});
        return clocks.empty() ? -1 : ClockMs(clocks.back());
    }

    // How far the clock moved while nobody was attached, after `run`.
    int64_t MovedWhileAway(const HostRun& run) {
        int64_t left = LastClock(run);
        std::this_thread::sleep_for(kAway);
        HostRun next = Attach({"--stops", "1"});
        EXPECT_EQ(next.status, 0) << next.err;
        return LastClock(next) - left;
    }

    std::string address;
    std::unique_ptr<Emulator> emulator;
};

TEST_F(QemuAttach, ARunningBoardIsShownAndLeftRunningUnlessAskedToStayHalted) {
    StartBoard(Emulator::Start::kRunning);
    HostRun run = Attach({"--stops", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> clocks = LinesWith(run.out, {"System Clock"});
    ASSERT_EQ(clocks.size(), 2u) << run.out;
    EXPECT_GT(ClockMs(clocks[1]), ClockMs(clocks[0])) << run.out;
    EXPECT_GE(MovedWhileAway(run), int64_t{kMovedOnMs}) << "left running";

    run = Attach({"--stops", "1", "--halt-on-exit"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(MovedWhileAway(run), int64_t{kMovedOnMs}) << "left halted";
}

TEST_F(QemuAttach, CtrlCEndsTheRunCleanlyAndLeavesTheBoardRunning) {
    StartBoard(Emulator::Start::kRunning);
    HostRun run = Attach({"--stops", "100000"}, "######## target stop 2 ");
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 130) << run.err;
    std::vector<std::string> lines = LinesWith(run.err, {""});
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("corvane-host: interrupted after stop "), std::string::npos) << lines[0];
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n') << "the last line is whole";
    EXPECT_GE(MovedWhileAway(run), int64_t{kMovedOnMs}) << "left running";
}

// A GDB session on a board halted at reset, detached: QEMU lets the board
// run, and corvane-host then finds it running.
TEST_F(QemuAttach, AfterAGdbSessionDetachedTheBoardIsAttachedToAndLeftRunning) {
    if (kGdb.empty()) {
        GTEST_SKIP() << "gdb-multiarch is not installed";
    }
    StartBoard(Emulator::Start::kHalted);
    std::vector<std::string> gdb = {kGdb,  "-nx",   "-batch", kFirmwareElf, "-ex", "target remote " + address,
                                    "-ex", "detach"};
    int status = -1;
    for (int attempt = 0; attempt < kConnectAttempts && status != 0; ++attempt) {
        status = RunQuiet(gdb);
        if (status != 0) {
            std::this_thread::sleep_for(kConnectPause);
        }
    }
    ASSERT_EQ(status, 0) << "gdb could not attach and detach";

    HostRun run = Attach({"--stops", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LinesWith(run.out, {"System Clock"}).size(), 2u) << run.out;
    EXPECT_GE(MovedWhileAway(run), int64_t{kMovedOnMs}) << "left running";
}

} // namespace
