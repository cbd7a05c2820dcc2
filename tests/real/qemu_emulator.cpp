#include "qemu_emulator.h"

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
#include <vector>

extern char** environ;

namespace {

constexpr int kConnectAttempts = 50;
constexpr auto kConnectPause = std::chrono::milliseconds(100);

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

} // namespace

Emulator::Emulator(const std::string& elf) : elf_(elf), port_(FreeLoopbackPort()) {
    if (port_ == 0) {
        return;
    }
    std::string gdb = "tcp:" + Address();
    std::vector<std::string> args = {kQemu,     "-M",   "lm3s6965evb", "-display", "none", "-monitor", "none",
                                     "-serial", "null", "-S",          "-gdb",     gdb,    "-kernel",  elf};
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

Emulator::~Emulator() {
    if (started_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::unique_ptr<TargetSource> Emulator::Connect(unsigned runMs, std::string& error) const {
    RealTargetConfig config{elf_, {}, Address(), runMs};
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        std::unique_ptr<TargetSource> source = OpenRealTarget(config, error);
        if (source != nullptr) {
            return source;
        }
        std::this_thread::sleep_for(kConnectPause);
    }
    return nullptr;
}
