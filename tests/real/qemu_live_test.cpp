// The sample firmware on QEMU's lm3s6965evb board behind QEMU's own GDB stub:
// the live back end connects over loopback, and from stop to stop the system
// clock advances and the running task changes. The test starts and ends its
// own emulator and is skipped when QEMU or the cross compiler is missing.
#include "host_runner.h"
#include "real_fixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The firmware moves the running task on every 250 ms: six stops 155 ms apart
// cross at least one such step, and no two stops are a whole cycle apart.
constexpr unsigned kRunMs = 155;
constexpr unsigned kStops = 6;
constexpr int kConnectAttempts = 50;
constexpr auto kConnectPause = std::chrono::milliseconds(100);
constexpr uint32_t kRamStart = 0x20000000;
constexpr uint32_t kRamEnd = 0x20010000;
constexpr unsigned kLimitSeconds = 60;

uint16_t FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// QEMU halted at reset with its GDB stub on a loopback port; killed at the end.
class Emulator {
public:
    Emulator(const std::string& elf, uint16_t port) {
        std::string gdb = "tcp:127.0.0.1:" + std::to_string(port);
        std::vector<std::string> args = {kQemu,      "-M",   "lm3s6965evb", "-display", "none",
                                         "-monitor", "none", "-serial",     "null",     "-S",
                                         "-gdb",     gdb,    "-kernel",     elf};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        started_ = posix_spawn(&pid_, kQemu.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Emulator() {
        if (started_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return started_; }

private:
    pid_t pid_ = 0;
    bool started_ = false;
};

#define SKIP_WITHOUT_QEMU()                                                                                  \
    if (kQemu.empty() || kFirmwareElf.empty()) {                                                             \
        GTEST_SKIP() << "qemu-system-arm or arm-none-eabi-gcc is not installed";                             \
    }

TEST(QemuLive, TheClockAdvancesAndTheRunningTaskChangesBetweenStops) {
    SKIP_WITHOUT_QEMU();
    uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    Emulator emulator(kFirmwareElf, port);
    ASSERT_TRUE(emulator.Started());

    RealTargetConfig config{kFirmwareElf, {}, "127.0.0.1:" + std::to_string(port), kRunMs};
    std::unique_ptr<RealWorld> world;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        world = std::make_unique<RealWorld>(config);
        if (world->source != nullptr) {
            break;
        }
        std::this_thread::sleep_for(kConnectPause);
    }
    ASSERT_NE(world->source, nullptr) << world->error;

    // Halted at reset, before the startup code copied the kernel's initialised
    // tables to RAM: no kernel yet, so discovery fails and is tried again later.
    EXPECT_FALSE(world->Discover());

    std::vector<uint32_t> clock;
    std::vector<uint32_t> running;
    for (unsigned stop = 1; stop <= kStops; ++stop) {
        std::string error;
        ASSERT_TRUE(world->source->NextStop(stop, error)) << "stop " << stop << ": " << error;
        ASSERT_TRUE(world->Discover()) << "stop " << stop;
        const KernelLayout& layout = world->model.layout;
        clock.push_back(world->Read32(layout.systimAddr + layout.sysTimeLowOffset));
        running.push_back(world->Read16(layout.systblAddr + layout.systblOffsets[kSysRun]));
        uint32_t sp = 0;
        EXPECT_TRUE(world->Evaluate("`SP", sp));
        EXPECT_GE(sp, kRamStart) << "stop " << stop;
        EXPECT_LT(sp, kRamEnd) << "stop " << stop;
    }
    EXPECT_EQ(world->model.layout.tskCount, 5);
    EXPECT_EQ(world->source->Notice(), "");

    bool runningChanged = false;
    for (unsigned i = 1; i < kStops; ++i) {
        EXPECT_GT(clock[i], clock[i - 1]) << "stop " << i + 1 << ": the system clock must advance";
        EXPECT_EQ(clock[i] % 10, 0u) << "the clock counts whole ticks of 10 ms";
        EXPECT_TRUE(running[i] == 1 || running[i] == 2 || running[i] == 4) << running[i];
        runningChanged = runningChanged || running[i] != running[i - 1];
    }
    EXPECT_TRUE(runningChanged) << "the running task never changed over " << kStops << " stops";
}

// The same through corvane-host: every stop's Tasks and System panes.
TEST(QemuLive, CorvaneHostShowsTheTargetMovingFromStopToStop) {
    SKIP_WITHOUT_QEMU();
    uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    Emulator emulator(kFirmwareElf, port);
    ASSERT_TRUE(emulator.Started());
    std::string address = "127.0.0.1:" + std::to_string(port);
    // QEMU opens its port at once, but not before it has started.
    HostRun run;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        run = RunCorvaneHost({"--elf", kFirmwareElf, "--gdb", address, "--run-ms", std::to_string(kRunMs),
                              "--stops", std::to_string(kStops), "--view", "Tasks", "--view", "System"},
                             kLimitSeconds);
        if (run.err.find("cannot connect") == std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(kConnectPause);
    }
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> clocks = LinesWith(run.out, {"System Clock"});
    std::vector<std::string> running = LinesWith(run.out, {"RUNNING"});
    ASSERT_EQ(clocks.size(), kStops) << run.out;
    ASSERT_EQ(running.size(), kStops) << run.out;
    bool runningChanged = false;
    for (unsigned i = 1; i < kStops; ++i) {
        // "00h:00m:00s:310ms" compares as a number would.
        EXPECT_GT(clocks[i], clocks[i - 1]) << "stop " << i + 1;
        runningChanged = runningChanged || running[i] != running[i - 1];
    }
    EXPECT_TRUE(runningChanged) << run.out;
}

} // namespace
