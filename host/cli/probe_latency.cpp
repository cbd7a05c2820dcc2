#include "probe_latency.h"

#include <chrono>

uint32_t ProbeLatency::ReadMemory(uint32_t address, uint32_t length, void* destination) {
    // Busy-waits: a sleep would round short latencies up to the scheduler's tick.
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(readMicroseconds_);
    while (std::chrono::steady_clock::now() < until) {
    }
    return target_.ReadMemory(address, length, destination);
}
