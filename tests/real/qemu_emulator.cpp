#include "qemu_emulator.h"

#include "elf_program.h"

#include "real_fixture.h"

#include <arpa/inet.h>
#include <chrono>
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
constexpr int kConnectAttempts = 50;
constexpr auto kConnectPause = std::chrono::milliseconds(100);
} // namespace

HostRun RunCorvaneHostOn(const std::vector<std::string>& args, unsigned limitSeconds,
                         const std::string& interruptAfter) {
    HostRun run;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        run = RunCorvaneHost(args, limitSeconds, interruptAfter);
        if (run.err.find("cannot connect") == std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(kConnectPause);
    }
    return run;
}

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

pid_t SpawnQuiet(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? pid : 0;
}

int RunQuiet(const std::vector<std::string>& args) {
    pid_t pid = SpawnQuiet(args);
    int raw = 0;
    if (pid == 0 || waitpid(pid, &raw, 0) != pid) {
        return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

Emulator::Emulator(const std::string& elf, Start start, std::vector<std::string> extra)
    : Emulator(DefaultBoard().machine, elf, start, std::move(extra)) {}

Emulator::Emulator(const QemuBoard& board, Start start, std::vector<std::string> extra)
    : Emulator(board.machine, board.elf, start, std::move(extra)) {}

Emulator::Emulator(const std::string& machine, const std::string& elf, Start start,
                   std::vector<std::string> extra)
    : elf_(elf), port_(FreeLoopbackPort()) {
    if (port_ == 0) {
        return;
    }
    std::vector<std::string> args = {
        kQemu,     "-M",   machine, "-display",         "none",    "-monitor", "none",
        "-serial", "null", "-gdb",  "tcp:" + Address(), "-kernel", elf};
    if (start == Start::kHalted) {
        args.push_back("-S");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = SpawnQuiet(args);
    started_ = pid_ != 0;
}

Emulator::~Emulator() {
    if (started_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Emulator::Exited(unsigned waitMs) {
    constexpr auto kPoll = std::chrono::milliseconds(10);
    for (unsigned waited = 0; started_; waited += static_cast<unsigned>(kPoll.count())) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            started_ = false;
        } else if (waited >= waitMs) {
            break;
        } else {
            std::this_thread::sleep_for(kPoll);
        }
    }
    return !started_;
}

namespace {
// QEMU opens its port at once, but not before it has started: a few attempts.
template <typename Opened, typename Open> Opened Attempts(Open open) {
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        Opened opened = open();
        if (opened != nullptr) {
            return opened;
        }
        std::this_thread::sleep_for(kConnectPause);
    }
    return nullptr;
}
} // namespace

std::unique_ptr<TargetSource> Emulator::Connect(unsigned runMs, std::string& error) const {
    RealTargetConfig config{elf_, {}, Address(), runMs};
    return Attempts<std::unique_ptr<TargetSource>>([&] { return OpenRealTarget(config, error); });
}

std::unique_ptr<LiveTarget> Emulator::ConnectLive(std::string& error) const {
    HostPort address;
    if (!ParseHostPort(Address(), address, error)) {
        return nullptr;
    }
    return Attempts<std::unique_ptr<LiveTarget>>([&]() -> std::unique_ptr<LiveTarget> {
        auto target = std::make_unique<LiveTarget>(LiveTargetOptions{});
        ElfProgramInfo info;
        if (!LoadElfProgram(elf_, *target, info, error) || !target->Open(address, error)) {
            return nullptr;
        }
        return target;
    });
}
