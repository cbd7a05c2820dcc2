// A snapshot of target memory for one refresh of one view (one FillCells, one
// census): whole regions fetched in single host reads before a walk, from
// which ReadTarget then serves every field lying entirely inside a region.
// Created at the start of the refresh and destroyed at its end, so nothing
// read at one target stop is ever shown at the next.
//
// Of a fetched region only the bytes that the host's answer shows to be the
// target's are kept (see RegionFetch, which also reads again what failed);
// a field that is not wholly among them is read alone, as without a
// snapshot. With the per-field reader (ReadStrategy::kPerField) a snapshot
// plans and fetches nothing.
#pragma once

#include "kernel/bulk_limits.h"
#include "kernel/fetch_history.h"
#include "kernel/host_api.h"
#include "kernel/target_span.h"

#include <cstdint>
#include <vector>

class ReadSnapshot {
public:
    static constexpr uint32_t kMaxRegionLength = bulk_limits::kMaxRegionLength;
    static constexpr uint32_t kMaxSnapshotBytes = bulk_limits::kMaxSnapshotBytes;
    static constexpr uint32_t kMaxGap = bulk_limits::kMaxGap;

    // Where one reader's snapshots stand: the host they read through, the
    // history of their fetches, whether they read at all (the per-field
    // reader's do not), and the innermost one alive.
    class Site {
    public:
        Site(const HostApi& host, bool bulk) : host_(host), bulk_(bulk) {}
        Site(const Site&) = delete;
        Site& operator=(const Site&) = delete;

        // Copies a field that a live snapshot holds, the innermost first;
        // false (and nothing copied) when none does. Never calls the host.
        bool Serve(uint32_t address, uint32_t length, void* destination) const;

    private:
        friend class ReadSnapshot;

        const HostApi& host_;
        bool bulk_;
        FetchHistory history_; // the regions' last bytes, for their canaries
        ReadSnapshot* innermost_ = nullptr;
    };

    // Serves the reads of the reader at `site` until destroyed.
    explicit ReadSnapshot(Site& site);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    // False with the per-field reader: callers then skip their read plans.
    bool Enabled() const { return enabled_; }

    // Adds a span to the next Fetch. Empty spans, spans that wrap past 2^32 and
    // spans longer than kMaxRegionLength are left out.
    void Plan(uint32_t address, uint32_t length);
    // Reads the planned spans, merged where they overlap or lie at most
    // kMaxGap bytes apart (a region longer than a word rounded out to whole
    // words), with one host read per merged region that no fetched region
    // holds yet, and more where part of it failed (as long as the byte budget
    // lasts), and clears the plan.
    void Fetch();
    // True when [address, address + length) lies inside a region this
    // snapshot fetched or tried to fetch: planning it again would cost a
    // read and serve nothing new.
    bool Tried(uint32_t address, uint32_t length) const;

    // Copies a field that lies entirely inside one run of kept bytes; false
    // (and nothing copied) otherwise. Never calls the host.
    bool Peek(uint32_t address, uint32_t length, void* destination) const;
    // True when [address, address + length) lies inside one run of kept bytes.
    bool Holds(uint32_t address, uint32_t length) const { return RegionHolding(address, length) != nullptr; }
    // Peek of a little-endian value of min(width, 4) bytes, zero-extended.
    bool PeekValue(uint32_t address, uint32_t width, uint32_t& value) const;
    // The lowest address from `address` on that a run of kept bytes holds,
    // or kAddressSpaceEnd when none does.
    uint64_t NextHeld(uint32_t address) const;

    // The runs of kept bytes, in ascending address order.
    std::vector<TargetSpan> Regions() const;

private:
    struct Region {
        uint32_t address;
        std::vector<uint8_t> bytes;
    };

    const Region* RegionHolding(uint32_t address, uint32_t length) const;

    Site& site_;
    ReadSnapshot* outer_; // the snapshot this one was created inside, or null
    bool enabled_;
    std::vector<TargetSpan> planned_;
    std::vector<Region> regions_;   // runs of kept bytes, sorted by address
    std::vector<TargetSpan> tried_; // every region fetched
    uint32_t bytesLeft_ = kMaxSnapshotBytes;
};
