// The bytes each bulk region held when it was last fetched (by its address
// and length), kept across refreshes only to choose the canary of the next
// fetch of that region: each canary byte is the complement of the byte the
// region held, so that a byte that did not change never equals its canary and
// the region needs one host read (see ReadSnapshot::FetchRegion). Nothing kept
// here is ever served as target data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class FetchHistory {
public:
    // What the history holds at most; beyond it, it starts afresh.
    static constexpr uint32_t kMaxBytes = 0x200000;

    // Fills `buffer` (sized to the region) with the first canary of a region at
    // `address`: the complement of its last bytes when it was fetched with this
    // length before, else a fixed pattern of bytes that kernel data rarely holds.
    void FirstCanary(uint32_t address, std::vector<uint8_t>& buffer) const;
    // The region's bytes, as this fetch found them.
    void Remember(uint32_t address, const std::vector<uint8_t>& bytes);

private:
    std::map<uint32_t, std::vector<uint8_t>> regions_;
    uint32_t bytes_ = 0;
};
