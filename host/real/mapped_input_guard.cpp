#include "mapped_input_guard.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kFailureStatus = 1;
constexpr size_t kGuards = 64;        // more images than any run gives; the rest go unguarded
constexpr size_t kMessageBytes = 512; // the line, with the file's name cut to fit

// One guarded mapping. The signal handler reads the table without locks:
// a slot is filled before `used` is set, and `used` is cleared before the
// mapping goes away.
struct Guard {
    std::atomic<bool> used{false};
    uintptr_t start = 0;
    uintptr_t end = 0;
    char message[kMessageBytes] = {};
    size_t length = 0;
};

Guard guards[kGuards];
std::atomic<bool> installed{false};

void OnBusError(int signal, siginfo_t* info, void*) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (const Guard& guard : guards) {
        if (guard.used.load() && address >= guard.start && address < guard.end) {
            ssize_t written = write(STDERR_FILENO, guard.message, guard.length);
            (void)written;
            _exit(kFailureStatus);
        }
    }
    // Not a mapped input: the fault is the system's to report, as before.
    std::signal(signal, SIG_DFL);
}

void Install() {
    if (installed.exchange(true)) {
        return;
    }
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

} // namespace

void GuardMappedInput(const void* start, size_t size, const std::string& name) {
    Install();
    for (Guard& guard : guards) {
        if (guard.used.load()) {
            continue;
        }
        guard.start = reinterpret_cast<uintptr_t>(start);
        guard.end = guard.start + size;
        int length = std::snprintf(guard.message, sizeof guard.message,
                                   "corvane-host: %s was cut short while in use (another program changed the "
                                   "file); its bytes are gone\n",
                                   name.c_str());
        if (length <= 0) {
            return;
        }
        guard.length = std::min(static_cast<size_t>(length), sizeof guard.message - 1);
        guard.message[guard.length - 1] = '\n'; // a name cut to fit still ends the line
        guard.used.store(true);
        return;
    }
}

void UnguardMappedInput(const void* start) {
    for (Guard& guard : guards) {
        if (guard.used.load() && guard.start == reinterpret_cast<uintptr_t>(start)) {
            guard.used.store(false);
        }
    }
}
