// A snapshot of target memory for one refresh of one view (one FillCells, one
// census): whole regions fetched in single host reads before a walk, from
// which ReadTarget then serves every field lying entirely inside a region.
// Created at the start of the refresh and destroyed at its end, so nothing
// read at one target stop is ever shown at the next.
//
// A fetched region is kept only when the host wrote every byte of it (see
// FetchSpan for how that is told and what it assumes of the host, FetchRegion
// for regions of one value throughout); the result value of readMemory
// decides nothing. A region that is not kept adds
// nothing, and the fields in it are read one by one as without a snapshot. With
// the per-field reader (ReadStrategy::kPerField) a snapshot plans and fetches
// nothing.
#pragma once

#include "target_span.h"

#include <cstdint>
#include <vector>

class KernelModel;

class ReadSnapshot {
public:
    // The longest region one host read fetches (the largest kernel table, the
    // wait-queue array of 65536 IDs of 4-byte IDs, is 512 KiB).
    static constexpr uint32_t kMaxRegionLength = 0x80000;
    // What one snapshot asks the host for at most, all regions together,
    // kept or not.
    static constexpr uint32_t kMaxSnapshotBytes = 0x200000;
    // The longest gap between two planned spans that one region reads through.
    // One host read costs a debug probe's round trip, of the order of a
    // millisecond over USB (request, target access, reply), in which a probe
    // moves a few hundred bytes of target memory (some hundred kilobytes a
    // second over SWD or JTAG, two hex characters a byte over a GDB remote
    // link). A shorter gap costs less to read through than a read of its own;
    // a longer one is not read, however regularly the blocks around it are
    // laid out. Gap bytes are memory the kernel did not declare (device
    // registers may lie there): the bound also keeps what a region reads of
    // it short.
    static constexpr uint32_t kMaxGap = 256;

    // Serves `kernel`'s reads until destroyed.
    explicit ReadSnapshot(KernelModel& kernel);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    // False with the per-field reader: callers then skip their read plans.
    bool Enabled() const { return enabled_; }

    // Adds a span to the next Fetch. Empty spans, spans that wrap past 2^32 and
    // spans longer than kMaxRegionLength are left out.
    void Plan(uint32_t address, uint32_t length);
    // Reads the planned spans, merged where they overlap or lie at most
    // kMaxGap bytes apart, with one host read per merged region that no
    // fetched region holds yet (as long as the byte budget lasts), and clears
    // the plan.
    void Fetch();
    // True when [address, address + length) lies inside a region this
    // snapshot fetched or tried to fetch: planning it again would cost a
    // read and serve nothing new.
    bool Tried(uint32_t address, uint32_t length) const;

    // Copies a field that lies entirely inside one fetched region; false (and
    // nothing copied) otherwise. Never calls the host.
    bool Peek(uint32_t address, uint32_t length, void* destination) const;
    // True when [address, address + length) lies inside one fetched region.
    bool Holds(uint32_t address, uint32_t length) const { return RegionHolding(address, length) != nullptr; }
    // Peek of a little-endian value of min(width, 4) bytes, zero-extended.
    bool PeekValue(uint32_t address, uint32_t width, uint32_t& value) const;

    // The fetched regions, in ascending address order.
    std::vector<TargetSpan> Regions() const;

private:
    friend class KernelModel;

    struct Region {
        uint32_t address;
        std::vector<uint8_t> bytes;
    };

    enum class Fetched { kKept, kOneValue, kNotWritten };

    // Fetches a merged span, or the widened span that served it before; true
    // when a region holding it is kept.
    bool FetchRegion(const TargetSpan& span);
    // One host read of `span` (two when some bytes may not have been written);
    // the region is kept when the host wrote every byte and they are not all
    // of one value.
    Fetched FetchSpan(const TargetSpan& span);
    const Region* RegionHolding(uint32_t address, uint32_t length) const;

    KernelModel& kernel_;
    ReadSnapshot* outer_; // the snapshot this one was created inside, or null
    bool enabled_;
    std::vector<TargetSpan> planned_;
    std::vector<Region> regions_;    // sorted by address
    std::vector<TargetSpan> failed_; // regions read but not kept
    uint32_t fetchedBytes_ = 0;
};
