#include "interrupt_signal.h"

#include <csignal>

namespace {

constexpr int kSignalExitBase = 128;

struct Caught {
    int signal;
    const char* cause;
};
constexpr Caught kCaught[] = {
    {SIGINT, ""},
    {SIGTERM, " by SIGTERM"},
#ifdef SIGHUP // not on Windows
    {SIGHUP, " by SIGHUP"},
#endif
};

volatile std::sig_atomic_t interruptedBy = 0;

void OnInterrupt(int signal) {
    if (interruptedBy == 0) {
        interruptedBy = signal;
    }
    // The first signal is ours; the next one ends the process.
    std::signal(signal, SIG_DFL);
}

} // namespace

void CatchInterrupt() {
    for (const Caught& caught : kCaught) {
        std::signal(caught.signal, OnInterrupt);
    }
#ifdef SIGPIPE // Windows has no such signal: a write to a closed pipe just fails
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool InterruptRequested() {
    return interruptedBy != 0;
}

const char* InterruptCause() {
    for (const Caught& caught : kCaught) {
        if (caught.signal == interruptedBy) {
            return caught.cause;
        }
    }
    return "";
}

int InterruptExitStatus() {
    return kSignalExitBase + (interruptedBy != 0 ? static_cast<int>(interruptedBy) : SIGINT);
}
