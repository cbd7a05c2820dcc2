// A span of target memory, [address, address + length).
#pragma once

#include <cstdint>

// The end of the 32-bit address space, one past its last byte.
constexpr uint64_t kAddressSpaceEnd = uint64_t{UINT32_MAX} + 1;

struct TargetSpan {
    uint32_t address;
    uint32_t length;

    // One past its last byte (up to kAddressSpaceEnd).
    uint64_t End() const { return uint64_t{address} + length; }

    bool operator==(const TargetSpan& other) const {
        return address == other.address && length == other.length;
    }
    bool operator<(const TargetSpan& other) const {
        return address != other.address ? address < other.address : length < other.length;
    }
};
