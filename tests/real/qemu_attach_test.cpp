// corvane-host attaching to a board that already runs: QEMU started without
// -S (its server stops the target when we connect), and QEMU after a real
// GDB session detached from it. On exit, and on Ctrl-C (also of a GDB
// server), the board is left running unless --halt-on-exit; the proof is its system clock, which must
// have moved on between two attachments exactly when it was left running.
// Each test starts and ends its own emulator and is skipped when QEMU or the
// cross compiler is missing.
#include "host_runner.h"
#include "qemu_emulator.h"
#include "real_fixture.h"
#include "support/child_process.h"

#include <csignal>
#include <memory>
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
        return RunCorvaneHostOn(args, kLimitSeconds, interruptAfter);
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

// corvane-host serving GDB, ended by Ctrl-C before a debugger came and while
// GDB had the board running: the server stops at once, says so in one line
// and leaves the board running, as it found it.
TEST_F(QemuAttach, CtrlCEndsAGdbServerAndLeavesTheBoardRunning) {
    if (kGdb.empty()) {
        GTEST_SKIP() << "gdb-multiarch is not installed";
    }
    constexpr char kWaiting[] = "waiting for GDB on ";
    constexpr unsigned kLineLimitMs = 10000;
    constexpr auto kRunning = std::chrono::milliseconds(800); // GDB's continue reaches the board
    StartBoard(Emulator::Start::kRunning);
    for (bool withGdb : {false, true}) {
        SCOPED_TRACE(withGdb ? "while GDB had the board running" : "before a debugger came");
        std::unique_ptr<ChildProcess> server;
        std::string served;
        for (int attempt = 0; attempt < kConnectAttempts && served.empty(); ++attempt) {
            server = std::make_unique<ChildProcess>(
                std::vector<std::string>{CORVANE_HOST_PATH, "--elf", kFirmwareElf, "--gdb", address,
                                         "--serve-gdb", "0", "--view", "System"});
            std::string line = server->AwaitErrorLine(kWaiting, kLineLimitMs);
            size_t at = line.find(kWaiting);
            if (at == std::string::npos) {
                server->Finish(kLineLimitMs);
                std::this_thread::sleep_for(kConnectPause);
                continue;
            }
            at += sizeof kWaiting - 1;
            served = line.substr(at, line.find(' ', at) - at);
        }
        ASSERT_FALSE(served.empty()) << server->Err();
        std::unique_ptr<ChildProcess> gdb;
        if (withGdb) {
            gdb = std::make_unique<ChildProcess>(
                std::vector<std::string>{kGdb, "-q", "-nx", "-batch", kFirmwareElf, "-ex",
                                         "target extended-remote " + served, "-ex", "continue"},
                true);
            // The frame where the attach halted the board, in whichever source file.
            ASSERT_NE(gdb->AwaitOutputLine(".c:", kLineLimitMs), "") << gdb->Out();
            std::this_thread::sleep_for(kRunning);
        }
        server->Signal(SIGINT);
        ASSERT_EQ(server->Finish(kLineLimitMs), 130) << server->Err();
        std::vector<std::string> lines = LinesWith(server->Err(), {"corvane-host: "});
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "corvane-host: interrupted, the target left running as it was found");
        if (gdb != nullptr) {
            gdb->Finish(kLineLimitMs);
            EXPECT_FALSE(gdb->TimedOut());
            EXPECT_NE(gdb->Out().find("Remote connection closed"), std::string::npos) << gdb->Out();
        }
        HostRun after = Attach({"--stops", "1"});
        ASSERT_EQ(after.status, 0) << after.err;
        EXPECT_GE(MovedWhileAway(after), int64_t{kMovedOnMs}) << "left running";
    }
}

// SIGTERM, SIGHUP and an output that was closed end a run on a running board
// as Ctrl-C does, the GDB server's too: one line, their status, and the board
// left running as it was found.
TEST_F(QemuAttach, TerminatingSignalsAndAClosedOutputLeaveTheBoardRunning) {
    constexpr unsigned kLineLimitMs = 10000;
    StartBoard(Emulator::Start::kRunning);
    ASSERT_EQ(Attach({"--stops", "1"}).status, 0) << "the board is up";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int signal; // 0: the output is closed instead
        int status;
        const char* line;
    } cases[] = {
        {"--gdb, SIGTERM",
         {"--run-ms", kRunMs, "--stops", "100000"},
         SIGTERM,
         143,
         "interrupted by SIGTERM after"},
        {"--gdb, output closed",
         {"--run-ms", kRunMs, "--stops", "100000"},
         0,
         1,
         "cannot be written: Broken pipe"},
        {"--serve-gdb, SIGHUP",
         {"--serve-gdb", "0"},
         SIGHUP,
         129,
         "interrupted by SIGHUP, the target left running as it was found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {CORVANE_HOST_PATH, "--elf",  kFirmwareElf, "--gdb",
                                         address,           "--view", "System"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess host(argv);
        bool serving = c.args.front() == "--serve-gdb";
        ASSERT_FALSE((serving ? host.AwaitErrorLine("waiting for GDB on ", kLineLimitMs)
                              : host.AwaitOutputLine("######## target stop 2 ", kLineLimitMs))
                         .empty())
            << host.Err();
        HostRun run;
        run.out = host.Out(); // what was shown, up to the last clock read
        if (c.signal != 0) {
            host.Signal(c.signal);
        } else {
            host.CloseOutput();
        }
        EXPECT_EQ(host.Finish(kLineLimitMs), c.status) << host.Err();
        std::vector<std::string> lines = LinesWith(host.Err(), {"corvane-host: "});
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(c.line), std::string::npos) << lines.back();
        EXPECT_GE(MovedWhileAway(run), int64_t{kMovedOnMs}) << "left running";
    }
}

} // namespace
