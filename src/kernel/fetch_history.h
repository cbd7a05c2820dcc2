// The bytes each bulk region held when it was last fetched, kept across
// refreshes only to choose the canary of the next read of that region or of a
// part of it: each canary byte is the complement of the byte the region held,
// so that a byte that did not change never equals its canary and the read
// needs no second one (see RegionFetch). Nothing kept here is ever served as
// target data. It also keeps which regions of one value throughout were read
// widened (see RegionFetch), so that their next fetch reads the widened span
// at once, or, where widening did not help, not again; and where a region
// that failed in part was cut into pieces that each read whole, so that its
// next fetch reads those pieces at once.
#pragma once

#include "kernel/target_span.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class FetchHistory {
public:
    // What the history holds at most; beyond it, it starts afresh.
    static constexpr uint32_t kMaxBytes = 0x200000;

    // Fills `buffer` (sized to the read) with the first canary of a read at
    // `address`: the complement of the last bytes there when one region
    // remembered holds the whole read, else a fixed pattern of bytes that
    // kernel data rarely holds.
    void FirstCanary(uint32_t address, std::vector<uint8_t>& buffer) const;
    // The region's bytes, as this fetch found them.
    void Remember(uint32_t address, const std::vector<uint8_t>& bytes);

    enum class Widening { kUntried, kWidened, kNoUse };
    // How `span` was widened when it last read as one value throughout; with
    // kWidened, `widened` is the span that was kept instead.
    Widening WideningOf(const TargetSpan& span, TargetSpan& widened) const;
    // `span` was kept as `widened`; an empty `widened`: widening did not help.
    void RememberWidening(const TargetSpan& span, const TargetSpan& widened);

    // The addresses at which `span` was cut into pieces that read whole
    // (ascending; empty when it never was).
    std::vector<uint32_t> CutsOf(const TargetSpan& span) const;
    void RememberCuts(const TargetSpan& span, const std::vector<uint32_t>& cuts);

private:
    // The widenings, and the regions with cuts, kept at most; beyond it, they
    // start afresh.
    static constexpr size_t kMaxWidenings = 4096;
    static constexpr size_t kMaxCutRegions = 4096;

    std::map<uint32_t, std::vector<uint8_t>> regions_;
    uint32_t bytes_ = 0;
    std::map<TargetSpan, TargetSpan> widenings_;
    std::map<TargetSpan, std::vector<uint32_t>> cuts_;
};
