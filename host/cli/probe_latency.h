// Host services with a simulated debug-probe latency: every readMemory waits
// the given number of microseconds before the target answers it, as a round
// trip through a probe would, so that a refresh's wall time shows what its
// number of reads costs on real hardware.
#pragma once

#include "host_records.h"

#include <cstdint>

class ProbeLatency : public TargetServices {
public:
    ProbeLatency(TargetServices& target, uint32_t readMicroseconds)
        : target_(target), readMicroseconds_(readMicroseconds) {}

    uint32_t Command(uint32_t code, void* request) override { return target_.Command(code, request); }
    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override;
    uint32_t MemoryB(uint32_t address, uint32_t length, void* buffer) override {
        return target_.MemoryB(address, length, buffer);
    }
    const void* FindSymbol(const char* name) override { return target_.FindSymbol(name); }
    const void* SymbolAt(uint32_t address, uint32_t arg2, uint32_t arg3) override {
        return target_.SymbolAt(address, arg2, arg3);
    }

private:
    TargetServices& target_;
    uint32_t readMicroseconds_;
};
