// The simulated target's memory: a sparse set of mapped segments, little-endian.
// A read or write that touches any unmapped byte fails as a whole and leaves
// its destination (or the target) untouched.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

class TargetMemory {
public:
    // Maps [base, base + size) filled with zero bytes. A segment that is empty,
    // wraps past 2^32 or overlaps a mapped one throws std::invalid_argument.
    void Map(uint32_t base, uint32_t size);
    // True when every byte of [address, address + length) is mapped.
    bool IsMapped(uint32_t address, uint32_t length) const;
    // How many bytes from `address` on (at most `limit`) are mapped, when
    // `address` is; else how many are not, as a negative count.
    int64_t RunFrom(uint32_t address, uint32_t limit) const;

    // Copies `length` bytes; false (and nothing copied) when any byte is unmapped.
    bool Read(uint32_t address, uint32_t length, void* destination) const;
    bool Write(uint32_t address, const void* source, uint32_t length);

    // The low `width` bytes (at most 8) of a little-endian value.
    bool WriteLe(uint32_t address, uint64_t value, unsigned width);
    // A little-endian value of `width` bytes (at most 8); 0 when unmapped.
    uint64_t ReadLe(uint32_t address, unsigned width) const;

    bool WriteU8(uint32_t address, uint8_t value) { return WriteLe(address, value, 1); }
    bool WriteU16(uint32_t address, uint16_t value) { return WriteLe(address, value, 2); }
    bool WriteU32(uint32_t address, uint32_t value) { return WriteLe(address, value, 4); }
    uint32_t ReadU32(uint32_t address) const { return static_cast<uint32_t>(ReadLe(address, 4)); }

private:
    std::map<uint32_t, std::vector<uint8_t>> segments_; // by base address
};
