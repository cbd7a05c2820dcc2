/*
 * Runs QEMU as a child process and talks to it over two channels: its control socket, held open
 * here, and its GDB server, whose port is passed on to the targets that connect. Launch spawns the
 * process, connects to the control socket, negotiates and asks for the port; if a step fails, the
 * constructor calls Stop and Started() stays false. Later state queries send one command and wait
 * for one reply, so they share the socket and pending_ and must not run at the same time.
 */
#include "real/qemu/qemu_emulator.h"

#include "real/elf_program.h"

#include "real/real_fixture.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// How long QEMU may take to start, and to answer on its control socket.
constexpr unsigned kStartLimitMs = 30000;
constexpr unsigned kReplyLimitMs = 10000;
constexpr auto kPollPause = std::chrono::milliseconds(10);
constexpr char kGdbListener[] = "tcp:127.0.0.1:";
constexpr char kRunning[] = "\"running\": true";
constexpr char kHalted[] = "\"running\": false";

// The steady clock does not jump when the system's time is set, so deadlines computed from it
// hold.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A control socket path of its own for each emulator of the process, in the
// system's temporary folder (a socket's path is short).
std::string ControlPath() {
    static unsigned made = 0;
    return (std::filesystem::temp_directory_path() /
            ("corvane-qemu-" + std::to_string(getpid()) + "-" + std::to_string(++made) + ".qmp"))
        .string();
}

bool SendLine(int fd, const std::string& line) {
    std::string bytes = line + "\n";
    // Without MSG_NOSIGNAL, writing after QEMU has gone would raise SIGPIPE and end the test
    // program. A partly sent line counts as failed too.
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

} // namespace

pid_t SpawnQuiet(std::vector<std::string> args) {
    // These pointers lead into the strings of `args`, which the function holds by value and must
    // not change until posix_spawn has returned. The list ends with a null pointer, as exec
    // requires.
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
    // posix_spawn returns an error number rather than -1, so 0 means success. It does not search
    // PATH, so argv[0] has to be a path. Standard error is inherited, which leaves the tool's
    // messages visible.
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
    // A program ended by a signal has no exit status and gives -1, like one that could not start.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

Emulator::Emulator(const std::string& elf, Start start, std::vector<std::string> extra, uint16_t port)
    : Emulator(DefaultBoard().machine, elf, start, std::move(extra), port) {}

Emulator::Emulator(const QemuBoard& board, Start start, std::vector<std::string> extra)
    : Emulator(board.machine, board.elf, start, std::move(extra), 0) {}

Emulator::Emulator(const std::string& machine, const std::string& elf, Start start,
                   std::vector<std::string> extra, uint16_t port)
    : elf_(elf), controlPath_(ControlPath()) {
    // The GDB server on a port the system picks (unless one is given), read
    // back from QEMU: no other program can take it in between.
    std::vector<std::string> args = {kQemu,
                                     "-M",
                                     machine,
                                     "-display",
                                     "none",
                                     "-monitor",
                                     "none",
                                     "-serial",
                                     "null",
                                     "-gdb",
                                     std::string(kGdbListener) + std::to_string(port),
                                     "-qmp",
                                     "unix:" + controlPath_ + ",server=on,wait=off",
                                     "-kernel",
                                     elf};
    if (start == Start::kHalted) {
        args.push_back("-S");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    if (!Launch(args)) {
        Stop();
    }
}

Emulator::~Emulator() {
    Stop();
}

// Can be called more than once: the destructor comes here again after a failed launch or after
// Exited. Each handle is therefore reset as it is released. The waitpid after the kill reaps the
// child, which would otherwise remain as a zombie.
void Emulator::Stop() {
    if (control_ >= 0) {
        close(control_);
        control_ = -1;
    }
    if (pid_ != 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    unlink(controlPath_.c_str());
}

bool Emulator::Exited(unsigned waitMs) {
    // The process is checked before the deadline, so a `waitMs` of 0 still looks once.
    for (int64_t deadline = NowMs() + waitMs; pid_ != 0;) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // Cleared before Stop, which would otherwise send SIGKILL to an id already reaped and
            // possibly given to another process.
            pid_ = 0;
            Stop();
        } else if (NowMs() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(kPollPause);
        }
    }
    return pid_ == 0;
}

bool Emulator::Launch(const std::vector<std::string>& args) {
    pid_ = SpawnQuiet(args);
    if (pid_ == 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating null, so a path exactly as long as the array is
    // refused instead of being cut.
    if (controlPath_.size() >= sizeof address.sun_path) {
        return false;
    }
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", controlPath_.c_str());
    // QEMU makes its control socket while it starts; it answers once its
    // devices, the GDB server among them, are set up.
    int fd = -1;
    // Connecting fails until QEMU has made its socket, so each round tries again with a new
    // descriptor. Checking the child first ends the wait early when QEMU has quit, instead of
    // using up all 30 seconds.
    for (int64_t deadline = NowMs() + kStartLimitMs; fd < 0 && NowMs() < deadline;) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = 0; // it ended: a bad argument or an unusable file
            return false;
        }
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
            std::this_thread::sleep_for(kPollPause);
        }
    }
    control_ = fd;
    std::string greeting;
    std::string reply;
    // QMP sends a greeting first and accepts other commands after qmp_capabilities, so the order
    // is fixed. The second use of `reply` overwrites the first, leaving the list of character
    // devices, where the GDB listener appears with its real port.
    if (control_ < 0 || !ControlReply(greeting, kReplyLimitMs) ||
        !SendLine(control_, R"({"execute": "qmp_capabilities"})") || !ControlReply(reply, kReplyLimitMs) ||
        !SendLine(control_, R"({"execute": "query-chardev"})") || !ControlReply(reply, kReplyLimitMs)) {
        return false;
    }
    size_t at = reply.find(kGdbListener);
    if (at == std::string::npos) {
        return false;
    }
    port_ = static_cast<uint16_t>(std::strtoul(reply.c_str() + at + sizeof kGdbListener - 1, nullptr, 10));
    return port_ != 0;
}

// Lines already buffered are used up before the socket is read, and bytes after the returned line
// stay in pending_ for the next call. Events can arrive between a command and its reply; they are
// dropped here so that they are not taken for the answer.
bool Emulator::ControlReply(std::string& line, unsigned limitMs) {
    const int64_t deadline = NowMs() + limitMs;
    while (true) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (line.find("\"event\"") == std::string::npos) {
                return true;
            }
            continue;
        }
        // The time left is worked out anew in each round, so a stream of events or partial lines
        // cannot extend the limit.
        const int64_t left = deadline - NowMs();
        pollfd ready = {control_, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t got = recv(control_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

bool Emulator::QueryRunning(bool& running) {
    std::string reply;
    if (!Started() || !SendLine(control_, R"({"execute": "query-status"})") ||
        !ControlReply(reply, kReplyLimitMs)) {
        return false;
    }
    running = reply.find(kRunning) != std::string::npos;
    // A reply that names neither state, such as an error, counts as no answer rather than as
    // halted.
    return running || reply.find(kHalted) != std::string::npos;
}

bool Emulator::Running() {
    bool running = false;
    return QueryRunning(running) && running;
}

bool Emulator::AwaitRunning(bool running, unsigned limitMs) {
    for (int64_t deadline = NowMs() + limitMs;;) {
        bool now = false;
        if (!QueryRunning(now)) {
            return false;
        }
        if (now == running) {
            return true;
        }
        // The limit is tested after the query, so the board's state is looked at once even with a
        // `limitMs` of 0.
        if (NowMs() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollPause);
    }
}

std::unique_ptr<TargetSource> Emulator::Connect(unsigned runMs, std::string& error) const {
    return OpenRealTarget({elf_, {}, Address(), runMs}, error);
}

std::unique_ptr<LiveTarget> Emulator::ConnectLive(std::string& error) const {
    HostPort address;
    auto target = std::make_unique<LiveTarget>(LiveTargetOptions{});
    ElfProgramInfo info;
    // The steps run from left to right and stop at the first failure, whose reason is left in
    // `error`. Parsing comes first because Open needs the address it fills in.
    if (!ParseHostPort(Address(), address, error) || !LoadElfProgram(elf_, *target, info, error) ||
        !target->Open(address, error)) {
        return nullptr;
    }
    return target;
}
