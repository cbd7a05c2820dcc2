#include "probe_latency.h"

#include <chrono>

void SpendProbeLatency(uint32_t microseconds) {
    // Busy-waits: a sleep would round short latencies up to the scheduler's tick.
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (std::chrono::steady_clock::now() < until) {
    }
}

uint32_t ProbeLatency::ReadMemory(uint32_t address, uint32_t length, void* destination) {
    SpendProbeLatency(readMicroseconds_);
    return target_.ReadMemory(address, length, destination);
}
