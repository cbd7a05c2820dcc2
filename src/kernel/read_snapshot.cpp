#include "read_snapshot.h"

#include "framework/byte_record.h"
#include "kernel_model.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kMaxValueWidth = 4;
// The canary a fetch buffer holds before the host's read: a byte pattern that
// changes along the buffer, so that plain memory (zeros, erased flash, a
// repeated word) rarely matches it.
constexpr uint8_t kCanaryStart = 0xA5;
constexpr uint8_t kCanaryStep = 0x3B;

uint8_t CanaryByte(size_t index) {
    return static_cast<uint8_t>(kCanaryStart + kCanaryStep * index);
}

uint64_t EndOf(const TargetSpan& span) {
    return uint64_t{span.address} + span.length;
}
} // namespace

ReadSnapshot::ReadSnapshot(KernelModel& kernel)
    : kernel_(kernel), outer_(kernel.snapshot_), enabled_(kernel.Strategy() == ReadStrategy::kBulk) {
    kernel_.snapshot_ = this;
}

ReadSnapshot::~ReadSnapshot() {
    kernel_.snapshot_ = outer_;
}

void ReadSnapshot::Plan(uint32_t address, uint32_t length) {
    if (!enabled_ || length == 0 || length > kMaxRegionLength ||
        uint64_t{address} + length > uint64_t{UINT32_MAX} + 1) {
        return;
    }
    planned_.push_back(TargetSpan{address, length});
}

void ReadSnapshot::Fetch() {
    std::vector<TargetSpan> spans;
    spans.swap(planned_);
    std::sort(spans.begin(), spans.end(),
              [](const TargetSpan& a, const TargetSpan& b) { return a.address < b.address; });
    std::vector<TargetSpan> merged;
    for (const TargetSpan& span : spans) {
        if (!merged.empty()) {
            TargetSpan& last = merged.back();
            const uint64_t end = std::max(EndOf(last), EndOf(span));
            // Touching or overlapping spans become one read, unless that read
            // would grow beyond the longest region.
            if (span.address <= EndOf(last) && end - last.address <= kMaxRegionLength) {
                last.length = static_cast<uint32_t>(end - last.address);
                continue;
            }
        }
        merged.push_back(span);
    }
    for (const TargetSpan& span : merged) {
        if (RegionHolding(span.address, span.length) == nullptr) {
            FetchRegion(span);
        }
    }
}

void ReadSnapshot::FetchRegion(const TargetSpan& span) {
    if (span.length > kMaxSnapshotBytes - fetchedBytes_) {
        return; // over budget: these fields are read one by one
    }
    Region region{span.address, std::vector<uint8_t>(span.length)};
    for (size_t i = 0; i < region.bytes.size(); ++i) {
        region.bytes[i] = CanaryByte(i);
    }
    const uint32_t result = kernel_.Host().ReadMemory(span.address, span.length, region.bytes.data());
    bool changed = false;
    for (size_t i = 0; i < region.bytes.size() && !changed; ++i) {
        changed = region.bytes[i] != CanaryByte(i);
    }
    if (result == 0 || !changed) {
        return;
    }
    fetchedBytes_ += span.length;
    auto at = std::upper_bound(regions_.begin(), regions_.end(), span.address,
                               [](uint32_t address, const Region& r) { return address < r.address; });
    regions_.insert(at, std::move(region));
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

std::vector<TargetSpan> ReadSnapshot::Regions() const {
    std::vector<TargetSpan> spans;
    for (const Region& region : regions_) {
        spans.push_back(TargetSpan{region.address, static_cast<uint32_t>(region.bytes.size())});
    }
    return spans;
}
