#include "interrupt_signal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int signal) {
    interrupted = 1;
    // The first Ctrl-C is ours; the next one ends the process.
    std::signal(signal, SIG_DFL);
}

} // namespace

void CatchInterrupt() {
    std::signal(SIGINT, OnInterrupt);
}

bool InterruptRequested() {
    return interrupted != 0;
}
