#include "host_runner.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
constexpr int kPollMs = 50;
constexpr size_t kChunk = 4096;
} // namespace

HostRun RunCorvaneHost(const std::vector<std::string>& args, unsigned limitSeconds,
                       const std::string& interruptAfter) {
    return RunProgram(CORVANE_HOST_PATH, args, limitSeconds, interruptAfter);
}

HostRun RunProgram(const std::string& path, const std::vector<std::string>& args, unsigned limitSeconds,
                   const std::string& interruptAfter) {
    HostRun run;
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = 0;
    auto start = std::chrono::steady_clock::now();
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return run;
    }

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool interrupted = false;
    auto deadline = start + std::chrono::seconds(limitSeconds);
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, kPollMs) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[kChunk];
                ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(got));
                    if (!interruptAfter.empty() && !interrupted &&
                        run.out.find(interruptAfter) != std::string::npos) {
                        kill(pid, SIGINT);
                        interrupted = true;
                    }
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int raw = 0;
    rusage usage{};
    wait4(pid, &raw, 0, &usage);
    run.maxResidentKb = usage.ru_maxrss;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

std::vector<std::string> LinesWith(const std::string& text, const std::vector<std::string>& words) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        bool all = true;
        for (const std::string& word : words) {
            all = all && line.find(word) != std::string::npos;
        }
        if (all) {
            found.push_back(line);
        }
    }
    return found;
}
