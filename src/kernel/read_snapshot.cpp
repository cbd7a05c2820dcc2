#include "kernel/read_snapshot.h"

#include "framework/byte_record.h"
#include "kernel/region_fetch.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kMaxValueWidth = 4;

// A merged region to read, and the planned spans it covers (ascending,
// disjoint: the region without the gaps it reads through).
struct MergedRegion {
    TargetSpan span;
    std::vector<TargetSpan> wanted;
};

// `span` rounded out to whole words, when it is longer than a word and stays
// within a region's length and the address space.
TargetSpan InWholeWords(const TargetSpan& span) {
    using bulk_limits::kWord;
    if (span.length <= kWord) {
        return span;
    }
    const uint64_t begin = span.address / kWord * kWord;
    const uint64_t end = std::min((span.End() + kWord - 1) / kWord * kWord, kAddressSpaceEnd);
    if (end - begin > bulk_limits::kMaxRegionLength) {
        return span;
    }
    return TargetSpan{static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)};
}
} // namespace

bool ReadSnapshot::Site::Serve(uint32_t address, uint32_t length, void* destination) const {
    for (const ReadSnapshot* snapshot = innermost_; snapshot != nullptr; snapshot = snapshot->outer_) {
        if (snapshot->Peek(address, length, destination)) {
            return true;
        }
    }
    return false;
}

ReadSnapshot::ReadSnapshot(Site& site) : site_(site), outer_(site.innermost_), enabled_(site.bulk_) {
    site_.innermost_ = this;
}

ReadSnapshot::~ReadSnapshot() {
    site_.innermost_ = outer_;
}

void ReadSnapshot::Plan(uint32_t address, uint32_t length) {
    if (!enabled_ || length == 0 || length > kMaxRegionLength ||
        uint64_t{address} + length > kAddressSpaceEnd) {
        return;
    }
    planned_.push_back(TargetSpan{address, length});
}

void ReadSnapshot::Fetch() {
    std::vector<TargetSpan> spans;
    spans.swap(planned_);
    std::sort(spans.begin(), spans.end(),
              [](const TargetSpan& a, const TargetSpan& b) { return a.address < b.address; });
    std::vector<MergedRegion> merged;
    for (const TargetSpan& span : spans) {
        if (!merged.empty()) {
            MergedRegion& last = merged.back();
            const uint64_t end = std::max(last.span.End(), span.End());
            // Spans that overlap or lie a short gap apart become one read,
            // unless that read would grow beyond the longest region.
            if (uint64_t{span.address} <= last.span.End() + kMaxGap &&
                end - last.span.address <= kMaxRegionLength) {
                last.span.length = static_cast<uint32_t>(end - last.span.address);
                TargetSpan& part = last.wanted.back();
                if (span.address <= part.End()) {
                    part.length = static_cast<uint32_t>(std::max(part.End(), span.End()) - part.address);
                } else {
                    last.wanted.push_back(span);
                }
                continue;
            }
        }
        merged.push_back(MergedRegion{span, {span}});
    }
    RegionFetch fetch(site_.host_, site_.history_, bytesLeft_);
    for (const MergedRegion& region : merged) {
        const TargetSpan span = InWholeWords(region.span);
        if (Tried(span.address, span.length)) {
            continue;
        }
        tried_.push_back(span);
        const FetchedRegion fetched = fetch.Fetch(span, region.wanted);
        // Each run of kept bytes becomes a region of its own.
        const uint8_t* trusted = fetched.trusted.data();
        const size_t length = fetched.trusted.size();
        for (size_t begin = 0; begin < length;) {
            const void* first = std::memchr(trusted + begin, 1, length - begin);
            if (first == nullptr) {
                break;
            }
            begin = static_cast<size_t>(static_cast<const uint8_t*>(first) - trusted);
            const void* after = std::memchr(trusted + begin, 0, length - begin);
            const size_t end =
                after == nullptr ? length : static_cast<size_t>(static_cast<const uint8_t*>(after) - trusted);
            Region kept{fetched.address + static_cast<uint32_t>(begin),
                        std::vector<uint8_t>(fetched.bytes.data() + begin, fetched.bytes.data() + end)};
            auto at = std::upper_bound(regions_.begin(), regions_.end(), kept.address,
                                       [](uint32_t address, const Region& r) { return address < r.address; });
            regions_.insert(at, std::move(kept));
            begin = end;
        }
    }
}

const ReadSnapshot::Region* ReadSnapshot::RegionHolding(uint32_t address, uint32_t length) const {
    const uint64_t end = uint64_t{address} + length;
    auto after = std::upper_bound(regions_.begin(), regions_.end(), address,
                                  [](uint32_t a, const Region& r) { return a < r.address; });
    // Regions may overlap, but none is longer than kMaxRegionLength: only
    // those starting that far below the address can hold it.
    while (after != regions_.begin()) {
        --after;
        if (uint64_t{after->address} + kMaxRegionLength <= address) {
            break;
        }
        if (end <= uint64_t{after->address} + after->bytes.size()) {
            return &*after;
        }
    }
    return nullptr;
}

bool ReadSnapshot::Tried(uint32_t address, uint32_t length) const {
    const uint64_t end = uint64_t{address} + length;
    return std::any_of(tried_.begin(), tried_.end(),
                       [&](const TargetSpan& span) { return address >= span.address && end <= span.End(); });
}

bool ReadSnapshot::Peek(uint32_t address, uint32_t length, void* destination) const {
    const Region* region = length == 0 ? nullptr : RegionHolding(address, length);
    if (region == nullptr) {
        return false;
    }
    std::memcpy(destination, region->bytes.data() + (address - region->address), length);
    return true;
}

bool ReadSnapshot::PeekValue(uint32_t address, uint32_t width, uint32_t& value) const {
    uint8_t bytes[kMaxValueWidth] = {};
    if (!Peek(address, width < kMaxValueWidth ? width : kMaxValueWidth, bytes)) {
        return false;
    }
    value = ByteRecord(bytes).U32(0);
    return true;
}

uint64_t ReadSnapshot::NextHeld(uint32_t address) const {
    if (Holds(address, 1)) {
        return address;
    }
    auto after = std::upper_bound(regions_.begin(), regions_.end(), address,
                                  [](uint32_t a, const Region& r) { return a < r.address; });
    return after == regions_.end() ? kAddressSpaceEnd : after->address;
}

std::vector<TargetSpan> ReadSnapshot::Regions() const {
    std::vector<TargetSpan> spans;
    for (const Region& region : regions_) {
        spans.push_back(TargetSpan{region.address, static_cast<uint32_t>(region.bytes.size())});
    }
    return spans;
}
