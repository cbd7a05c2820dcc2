// A set of target addresses as sorted, disjoint ranges [start, end) of the
// 32-bit address space (ends as 64-bit numbers, so that a range may reach
// 2^32). Ranges that touch or overlap merge on insertion.
#pragma once

#include <cstdint>
#include <map>

struct AddressSpan {
    uint32_t start = 0;
    uint64_t end = 0; // one past the last address

    uint64_t Size() const { return end - start; }
};

class AddressRanges {
public:
    // Adds [start, start + length); an empty range adds nothing.
    void Add(uint32_t start, uint64_t length);
    // Takes [start, start + length) out of the set.
    void Remove(uint32_t start, uint64_t length);
    void Clear() { ranges_.clear(); }

    // True when every address of [start, start + length) is in the set (and
    // length is not 0).
    bool Contains(uint32_t start, uint64_t length) const;
    // True when some address of [start, start + length) is in the set.
    bool Overlaps(uint32_t start, uint64_t length) const;
    // The range of the set that holds `address`, or an empty one.
    AddressSpan Around(uint32_t address) const;
    // The pieces of the set inside [start, start + length), in order.
    template <class Visit> void ForEachInside(uint32_t start, uint64_t length, Visit visit) const;
    template <class Visit> void ForEach(Visit visit) const;

    bool Empty() const { return ranges_.empty(); }
    // The number of addresses in the set.
    uint64_t Bytes() const;

private:
    std::map<uint32_t, uint64_t> ranges_; // start -> end
};

template <class Visit> void AddressRanges::ForEachInside(uint32_t start, uint64_t length, Visit visit) const {
    const uint64_t end = uint64_t{start} + length;
    auto range = ranges_.upper_bound(start);
    if (range != ranges_.begin()) {
        --range;
    }
    for (; range != ranges_.end() && range->first < end; ++range) {
        uint64_t from = range->first > start ? range->first : start;
        uint64_t to = range->second < end ? range->second : end;
        if (from < to) {
            visit(AddressSpan{static_cast<uint32_t>(from), to});
        }
    }
}

template <class Visit> void AddressRanges::ForEach(Visit visit) const {
    for (const auto& range : ranges_) {
        visit(AddressSpan{range.first, range.second});
    }
}
