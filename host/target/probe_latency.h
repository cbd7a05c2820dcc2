// Host services with a simulated debug-probe latency: every readMemory waits
// the given number of microseconds before the target answers it, as a round
// trip through a probe would, so that a refresh's wall time shows what its
// number of reads costs on real hardware.
#pragma once

#include "host_records.h"

#include <cstdint>

// Waits `microseconds` as a probe's round trip takes them.
void SpendProbeLatency(uint32_t microseconds);

class ProbeLatency : public ForwardingServices {
public:
    ProbeLatency(TargetServices& target, uint32_t readMicroseconds)
        : ForwardingServices(target), readMicroseconds_(readMicroseconds) {}

    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override;

private:
    uint32_t readMicroseconds_;
};
