// The target's memory, one request at a time, as the stop's cache and the
// check of the read-only bytes read it.
#pragma once

#include <cstdint>

enum class MemoryRead {
    kOk,      // every byte copied
    kRefused, // the target refused it; the destination is untouched
    kFailed,  // the target cannot be reached any more; the destination is untouched
};

class MemoryFetch {
public:
    virtual ~MemoryFetch() = default;
    // Copies [address, address + length) to `destination` only when the
    // target gives every byte of it.
    virtual MemoryRead Fetch(uint32_t address, uint32_t length, uint8_t* destination) = 0;
    // The target's RemoteCrc32 of [address, address + length); kRefused when
    // it computes none.
    virtual MemoryRead Crc(uint32_t /*address*/, uint32_t /*length*/, uint32_t& /*crc*/) {
        return MemoryRead::kRefused;
    }
};
