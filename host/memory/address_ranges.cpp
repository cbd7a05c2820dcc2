#include "address_ranges.h"

#include <algorithm>
#include <iterator>

void AddressRanges::Add(uint32_t start, uint64_t length) {
    if (length == 0) {
        return;
    }
    uint64_t end = uint64_t{start} + length;
    // Every range that touches [start, end) merges with it.
    auto first = ranges_.upper_bound(start);
    if (first != ranges_.begin() && std::prev(first)->second >= start) {
        --first;
    }
    auto last = first;
    while (last != ranges_.end() && last->first <= end) {
        start = std::min(start, last->first);
        end = std::max(end, last->second);
        ++last;
    }
    ranges_.erase(first, last);
    ranges_.emplace(start, end);
}

void AddressRanges::Remove(uint32_t start, uint64_t length) {
    if (length == 0) {
        return;
    }
    const uint64_t end = uint64_t{start} + length;
    auto range = ranges_.upper_bound(start);
    if (range != ranges_.begin()) {
        --range;
    }
    while (range != ranges_.end() && range->first < end) {
        const uint32_t from = range->first;
        const uint64_t to = range->second;
        if (to <= start) {
            ++range;
            continue;
        }
        range = ranges_.erase(range);
        if (from < start) {
            ranges_.emplace(from, start);
        }
        if (to > end) {
            ranges_.emplace(static_cast<uint32_t>(end), to);
        }
    }
}

bool AddressRanges::Contains(uint32_t start, uint64_t length) const {
    AddressSpan around = Around(start);
    return length != 0 && around.end >= uint64_t{start} + length;
}

bool AddressRanges::Overlaps(uint32_t start, uint64_t length) const {
    bool found = false;
    ForEachInside(start, length, [&found](const AddressSpan&) { found = true; });
    return found;
}

AddressSpan AddressRanges::Around(uint32_t address) const {
    auto range = ranges_.upper_bound(address);
    if (range == ranges_.begin() || std::prev(range)->second <= address) {
        return {};
    }
    --range;
    return {range->first, range->second};
}

uint64_t AddressRanges::Bytes() const {
    uint64_t bytes = 0;
    for (const auto& range : ranges_) {
        bytes += range.second - range.first;
    }
    return bytes;
}
