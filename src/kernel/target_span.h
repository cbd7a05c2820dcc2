// A span of target memory, [address, address + length).
#pragma once

#include <cstdint>

struct TargetSpan {
    uint32_t address;
    uint32_t length;

    bool operator==(const TargetSpan& other) const {
        return address == other.address && length == other.length;
    }
    bool operator<(const TargetSpan& other) const {
        return address != other.address ? address < other.address : length < other.length;
    }
};
