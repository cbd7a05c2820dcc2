// corvane-host attaching to a board that already runs: QEMU started without
// -S (its server stops the target when we connect), and QEMU after a real
// GDB session detached from it. On exit, and on Ctrl-C (also of a GDB
// server), the board is left running unless --halt-on-exit, as QEMU says
// once corvane-host is gone. Each test starts and ends its own emulator and
// is skipped when QEMU or the cross compiler is missing.
#include "host_runner.h"
#include "qemu_emulator.h"
#include "real_fixture.h"
#include "support/child_process.h"

#include <csignal>
#include <memory>

namespace {

constexpr unsigned kLimitSeconds = 60;
constexpr unsigned kLimitMs = 1000 * kLimitSeconds;
constexpr unsigned kSettleMs = 10000;
constexpr char kRunMs[] = "100";
constexpr char kGdbReplyLimit[] = "set remotetimeout 20"; // QEMU on a loaded host answers late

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

    // corvane-host on the board's System pane.
    HostRun Attach(std::vector<std::string> more, const std::string& interruptAfter = "") {
        std::vector<std::string> args = {"--elf",    kFirmwareElf, "--gdb",  address,
                                         "--run-ms", kRunMs,       "--view", "System"};
        args.insert(args.end(), more.begin(), more.end());
        return RunCorvaneHost(args, kLimitSeconds, interruptAfter);
    }

    // Whether the board was left running by a program that ended: QEMU
    // says it runs, at the latest once it took the program's detach.
    bool LeftRunning() { return emulator->AwaitRunning(true, kSettleMs); }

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
    EXPECT_TRUE(LeftRunning());

    run = Attach({"--stops", "1", "--halt-on-exit"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(emulator->Running()) << "left running";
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
    EXPECT_TRUE(LeftRunning());
}

// A GDB session on a board halted at reset, detached: QEMU lets the board
// run, and corvane-host then finds it running.
TEST_F(QemuAttach, AfterAGdbSessionDetachedTheBoardIsAttachedToAndLeftRunning) {
    if (kGdb.empty()) {
        GTEST_SKIP() << "gdb-multiarch is not installed";
    }
    StartBoard(Emulator::Start::kHalted);
    ASSERT_EQ(RunQuiet({kGdb, "-nx", "-batch", kFirmwareElf, "-ex", kGdbReplyLimit, "-ex",
                        "target remote " + address, "-ex", "detach"}),
              0)
        << "gdb could not attach and detach";
    ASSERT_TRUE(emulator->AwaitRunning(true, kLimitMs)) << "GDB's detach lets the board run";

    HostRun run = Attach({"--stops", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LinesWith(run.out, {"System Clock"}).size(), 2u) << run.out;
    EXPECT_TRUE(LeftRunning());
}

// corvane-host serving GDB, ended by Ctrl-C before a debugger came and while
// GDB had the board running: the server stops at once, says so in one line
// and leaves the board running, as it found it.
TEST_F(QemuAttach, CtrlCEndsAGdbServerAndLeavesTheBoardRunning) {
    if (kGdb.empty()) {
        GTEST_SKIP() << "gdb-multiarch is not installed";
    }
    constexpr char kWaiting[] = "waiting for GDB on ";
    StartBoard(Emulator::Start::kRunning);
    for (bool withGdb : {false, true}) {
        SCOPED_TRACE(withGdb ? "while GDB had the board running" : "before a debugger came");
        ChildProcess server({CORVANE_HOST_PATH, "--elf", kFirmwareElf, "--gdb", address, "--serve-gdb", "0",
                             "--view", "System"});
        std::string line = server.AwaitErrorLine(kWaiting, kLimitMs);
        size_t at = line.find(kWaiting);
        ASSERT_NE(at, std::string::npos) << server.Err();
        at += sizeof kWaiting - 1;
        std::string served = line.substr(at, line.find(' ', at) - at);
        ASSERT_FALSE(emulator->Running()) << "the server halts the board it attaches to";
        std::unique_ptr<ChildProcess> gdb;
        if (withGdb) {
            gdb = std::make_unique<ChildProcess>(
                std::vector<std::string>{kGdb, "-q", "-nx", "-batch", kFirmwareElf, "-ex", kGdbReplyLimit,
                                         "-ex", "target extended-remote " + served, "-ex", "continue"},
                true);
            ASSERT_TRUE(emulator->AwaitRunning(true, kLimitMs)) << "GDB's continue reaches the board\n"
                                                                << gdb->Out();
        }
        server.Signal(SIGINT);
        ASSERT_EQ(server.Finish(kLimitMs), 130) << server.Err();
        std::vector<std::string> lines = LinesWith(server.Err(), {"corvane-host: "});
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "corvane-host: interrupted, the target left running as it was found");
        if (gdb != nullptr) {
            gdb->Finish(kLimitMs);
            EXPECT_FALSE(gdb->TimedOut());
            EXPECT_NE(gdb->Out().find("Remote connection closed"), std::string::npos) << gdb->Out();
        }
        EXPECT_TRUE(LeftRunning());
    }
}

// SIGTERM, SIGHUP and an output that was closed end a run on a running board
// as Ctrl-C does, the GDB server's too: one line, their status, and the board
// left running as it was found.
TEST_F(QemuAttach, TerminatingSignalsAndAClosedOutputLeaveTheBoardRunning) {
    constexpr unsigned kLineLimitMs = 10000;
    StartBoard(Emulator::Start::kRunning);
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
        if (c.signal != 0) {
            host.Signal(c.signal);
        } else {
            host.CloseOutput();
        }
        EXPECT_EQ(host.Finish(kLineLimitMs), c.status) << host.Err();
        std::vector<std::string> lines = LinesWith(host.Err(), {"corvane-host: "});
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(c.line), std::string::npos) << lines.back();
        EXPECT_TRUE(LeftRunning());
    }
}

} // namespace
