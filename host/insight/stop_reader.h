// How a host view reads the target at a stop: through the host services the
// plug-in's reads go through (so that whatever serves those, a cache, a
// probe's latency, serves these), counted, and bounded. Ranges that lie close
// together are read in one request, as a debug probe moves a few hundred
// bytes more in about the time of one more round trip.
#pragma once

#include "host_records.h"

#include <cstdint>
#include <optional>
#include <vector>

// What a host view's reads cost at one stop.
struct ReadCost {
    unsigned requests = 0; // readMemory calls
    uint64_t bytes = 0;    // bytes asked for in them
    unsigned commands = 0; // expression evaluations (the stack pointer)
};

struct ByteRange {
    uint32_t address = 0;
    uint32_t length = 0;
};

class StopReader {
public:
    // Ranges with at most this many bytes between them share a request.
    static constexpr uint32_t kMergeGap = 256;
    // No request asks for more than this.
    static constexpr uint32_t kMaxRequest = 64 * 1024;
    // A view reads no more than this at one stop; beyond it reads fail.
    static constexpr uint64_t kMaxStopBytes = 4 * 1024 * 1024;

    StopReader(TargetServices& target, ReadCost& cost) : target_(target), cost_(cost) {}

    // The bytes of each range, in the order given; nullopt for a range that
    // could not be read whole. Ranges read together and failing together are
    // read again one by one.
    std::vector<std::optional<std::vector<uint8_t>>> Read(const std::vector<ByteRange>& ranges);
    // A little-endian value of `width` bytes (1, 2 or 4).
    std::optional<uint32_t> ReadValue(uint32_t address, unsigned width);
    // The processor's stack pointer register, as the plug-in evaluates it.
    std::optional<uint32_t> StackPointer();

private:
    // One region, in requests of at most kMaxRequest; false when any fails.
    bool ReadRegion(uint32_t address, uint32_t length, uint8_t* destination);

    TargetServices& target_;
    ReadCost& cost_;
};

// The little-endian value of `width` bytes (at most 4) at `bytes`.
uint32_t LittleEndian(const uint8_t* bytes, unsigned width);
