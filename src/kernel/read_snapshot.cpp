#include "read_snapshot.h"

#include "framework/byte_record.h"
#include "kernel_model.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kMaxValueWidth = 4;

// The second canary differs from the first in every byte.
constexpr uint8_t kSecondCanaryFlip = 0xFF;

// Every byte the same: what a host that fills the whole destination when a
// read fails leaves (and, now and then, real data: a table of zeros).
bool Uniform(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [&bytes](uint8_t byte) { return byte == bytes.front(); });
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
            // Spans that overlap or lie a short gap apart become one read,
            // unless that read would grow beyond the longest region.
            if (uint64_t{span.address} <= EndOf(last) + kMaxGap && end - last.address <= kMaxRegionLength) {
                last.length = static_cast<uint32_t>(end - last.address);
                continue;
            }
        }
        merged.push_back(span);
    }
    for (const TargetSpan& span : merged) {
        if (!Tried(span.address, span.length) && !FetchRegion(span)) {
            failed_.push_back(span);
        }
    }
}

// A region of one value throughout may be a fill (below), or real data: a
// table of zeros. It is read once more widened by kMaxGap bytes before it (after
// it, at the bottom of the address space), and the widened region is kept when
// it passes: the host wrote every byte and they are not all of one value. A
// fill never leaves two values, and the widened range holds the whole first
// one, so wherever the first read failed the widened one fails too. The history
// remembers the outcome: the next fetch reads the widened span at once, or,
// where widening did not help, reads the region alone and no more.
bool ReadSnapshot::FetchRegion(const TargetSpan& span) {
    FetchHistory& history = kernel_.fetchHistory_;
    TargetSpan widened{0, 0};
    const FetchHistory::Widening known = history.WideningOf(span, widened);
    if (known == FetchHistory::Widening::kWidened) {
        if (FetchSpan(widened) == Fetched::kKept) {
            return true;
        }
        history.RememberWidening(span, TargetSpan{0, 0});
    }
    const Fetched fetched = FetchSpan(span);
    if (fetched != Fetched::kOneValue || known != FetchHistory::Widening::kUntried ||
        span.length + kMaxGap > kMaxRegionLength) {
        return fetched == Fetched::kKept;
    }
    widened = span.address >= kMaxGap ? TargetSpan{span.address - kMaxGap, span.length + kMaxGap}
                                      : TargetSpan{span.address, span.length + kMaxGap};
    const bool kept = FetchSpan(widened) == Fetched::kKept;
    history.RememberWidening(span, kept ? widened : TargetSpan{0, 0});
    return kept;
}

// Whether the host wrote every byte of a region is told from the buffer alone:
// the result of readMemory is ignored (hosts answer 0, 1, a byte count or
// anything for success). The check assumes of the host that, in one call,
//   - a byte it does not write keeps the value the buffer held before, or it
//     writes every byte of the buffer with one value (a fill on failure);
//   - it never writes a value of its own next to bytes it copied;
//   - target memory does not change between its two reads of one region
//     (the target is stopped).
// A byte that differs from the first canary was written. A byte that still
// equals it was either left alone or written with that value: the region is
// read once more into the second canary, which differs in every byte, and the
// byte was written only when it reads the same again. A missing prefix or
// suffix and unreadable pages inside the range all leave such bytes. A region
// of one value throughout may be a fill and is not kept either (FetchRegion
// then tries it widened). A false distrust only costs the per-field reads.
// The first canary is the complement of what the region held when it was last
// fetched (FetchHistory), so that the second read is needed only for bytes
// that changed to that complement.
ReadSnapshot::Fetched ReadSnapshot::FetchSpan(const TargetSpan& span) {
    if (span.length > kMaxSnapshotBytes - fetchedBytes_) {
        return Fetched::kNotWritten; // over budget: these fields are read one by one
    }
    fetchedBytes_ += span.length;
    std::vector<uint8_t> canary(span.length);
    kernel_.fetchHistory_.FirstCanary(span.address, canary);
    Region region{span.address, canary};
    kernel_.Host().ReadMemory(span.address, span.length, region.bytes.data());
    if (region.bytes == canary) {
        return Fetched::kNotWritten; // nothing written (or every byte its canary: a false distrust)
    }
    bool unsure = false;
    for (size_t i = 0; i < region.bytes.size() && !unsure; ++i) {
        unsure = region.bytes[i] == canary[i];
    }
    if (unsure) {
        std::vector<uint8_t> again(span.length);
        for (size_t i = 0; i < again.size(); ++i) {
            again[i] = static_cast<uint8_t>(canary[i] ^ kSecondCanaryFlip);
        }
        kernel_.Host().ReadMemory(span.address, span.length, again.data());
        for (size_t i = 0; i < again.size(); ++i) {
            if (region.bytes[i] == canary[i] && again[i] != region.bytes[i]) {
                return Fetched::kNotWritten;
            }
        }
    }
    if (region.bytes.size() > 1 && Uniform(region.bytes)) {
        return Fetched::kOneValue;
    }
    kernel_.fetchHistory_.Remember(span.address, region.bytes);
    auto at = std::upper_bound(regions_.begin(), regions_.end(), span.address,
                               [](uint32_t address, const Region& r) { return address < r.address; });
    regions_.insert(at, std::move(region));
    return Fetched::kKept;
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
    return Holds(address, length) || std::any_of(failed_.begin(), failed_.end(), [&](const TargetSpan& span) {
               return address >= span.address && end <= EndOf(span);
           });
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
