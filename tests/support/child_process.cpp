/*
 * Starts a program with posix_spawn and keeps the parent's ends of its pipes, which are closed and
 * set to -1 as each stream ends. Collect is the one place that reads them; waiting for a line,
 * draining and finishing all loop over it, so output keeps gathering in the two strings whichever
 * is called. Finish or the destructor reaps the process once, and from then on its pid is no
 * longer signalled.
 */
#include "child_process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kSliceMs = 20;
constexpr int64_t kDrainMs = 1000; // what is left in the pipes once the program ended
constexpr size_t kChunk = 4096;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool errorsIntoOutput, bool withInput) {
    // posix_spawn takes pointers to writable characters and a list closed by null, hence the copy,
    // which has to outlive the call.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    int out[2];
    int err[2];
    // Close-on-exec keeps the parent's pipe ends out of the program; the copies that dup2 makes
    // for its standard streams do not carry the flag.
    if (args.empty() || pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    int in[2] = {-1, -1};
    if (withInput && pipe2(in, O_CLOEXEC) != 0) {
        in[0] = in[1] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorsIntoOutput ? out[1] : err[1], STDERR_FILENO);
    pid_t pid = 0;
    // The first argument is used as a path, without a search through PATH. On failure pid_ stays
    // -1, so Started() is false.
    if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copies of the write ends, or the pipes would never report their
    // end after the program quit. With errorsIntoOutput nobody else holds err[1], so that stream
    // ends at once.
    close(out[1]);
    close(err[1]);
    if (in[0] >= 0) {
        close(in[0]);
    }
    outFd_ = out[0];
    errFd_ = err[0];
    inFd_ = in[1];
}

ChildProcess::~ChildProcess() {
    // Once reaped, the pid may belong to another process and must not be signalled.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {outFd_, errFd_, inFd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool ChildProcess::Collect(int waitMs) {
    // poll skips negative descriptors, so a stream that has closed can keep its slot.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) {
        return false;
    }
    if (poll(fds, 2, waitMs) <= 0) {
        // Nothing arrived in time, which is not the end of the streams.
        return true;
    }
    int* owners[2] = {&outFd_, &errFd_};
    std::string* sinks[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // A hang-up counts as readable: what is left is read first, and the read that returns 0
        // closes the stream.
        if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[kChunk];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                *owners[i] = -1;
            }
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

std::string ChildProcess::AwaitLine(const std::string& collected, const std::string& text, unsigned limitMs,
                                    size_t from) {
    // `collected` refers to out_ or err_, so it grows while Collect runs in the loop below.
    int64_t deadline = NowMs() + limitMs;
    while (true) {
        size_t found = collected.find(text, from);
        if (found != std::string::npos) {
            // Widens the match to its whole line: in "a\nready 1\n", "ready" is found at 2, the
            // line runs from 2 to 9, and "ready 1" is returned. A line without its newline is
            // waited for.
            size_t start = collected.rfind('\n', found);
            start = start == std::string::npos ? 0 : start + 1;
            size_t end = collected.find('\n', found);
            if (end != std::string::npos) {
                return collected.substr(start, end - start);
            }
        }
        if (NowMs() > deadline || !Collect(kSliceMs)) {
            return "";
        }
    }
}

bool ChildProcess::Write(const std::string& text) {
    size_t done = 0;
    // A pipe may take only part of the text, so the rest is offered again.
    while (inFd_ >= 0 && done < text.size()) {
        ssize_t wrote = write(inFd_, text.data() + done, text.size() - done);
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return inFd_ >= 0;
}

long ChildProcess::ResidentKb() const {
    if (pid_ <= 0 || reaped_) {
        return -1;
    }
    std::string path = "/proc/" + std::to_string(pid_) + "/status";
    FILE* status = std::fopen(path.c_str(), "r");
    if (status == nullptr) {
        return -1;
    }
    long kb = -1;
    char line[256];
    while (kb < 0 && std::fgets(line, sizeof line, status) != nullptr) {
        // Lines that do not match leave kb at -1, which keeps the loop going.
        std::sscanf(line, "VmRSS: %ld kB", &kb);
    }
    std::fclose(status);
    return kb;
}

void ChildProcess::Drain() {
    size_t before = 0;
    // Collect takes at most one chunk per stream, so it is repeated until a pass adds nothing.
    do {
        before = out_.size() + err_.size();
    } while (Collect(0) && out_.size() + err_.size() > before);
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, signal);
    }
}

void ChildProcess::CloseOutput() {
    if (outFd_ >= 0) {
        close(outFd_);
        outFd_ = -1;
    }
}

int ChildProcess::Finish(unsigned limitMs) {
    if (pid_ <= 0) {
        return -1;
    }
    int64_t deadline = NowMs() + limitMs;
    while (!reaped_) {
        int raw = 0;
        rusage usage{};
        pid_t done = wait4(pid_, &raw, WNOHANG, &usage);
        if (done == pid_) {
            reaped_ = true;
            // A program ended by a signal has no exit status and yields -1.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            maxResidentKb_ = usage.ru_maxrss;
            break;
        }
        if (NowMs() > deadline) {
            timedOut_ = true;
            kill(pid_, SIGKILL);
            // Waits without WNOHANG, since SIGKILL cannot be ignored; status_ keeps its initial
            // -1.
            wait4(pid_, nullptr, 0, &usage);
            maxResidentKb_ = usage.ru_maxrss;
            reaped_ = true;
            break;
        }
        // Output is read while waiting, because a program blocked on a full pipe would not end.
        Collect(kSliceMs);
    }
    // Bounded, since a process the program started may still hold the pipes open.
    int64_t drained = NowMs() + kDrainMs;
    while (NowMs() < drained && Collect(kSliceMs)) {
    }
    return status_;
}
