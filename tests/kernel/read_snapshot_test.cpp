// The read snapshot: which host reads a plan makes, which fields it then
// serves, when a fetched region is not trusted, and that nothing outlives it.
#include "kernel/fetch_history.h"
#include "kernel/read_snapshot.h"
#include "kernel_world.h"
#include "target/host_read_behaviour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

void PrintTo(const TargetSpan& span, std::ostream* out) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X+%u", span.address, span.length);
    *out << text;
}

namespace {

using namespace kernel_image;

// A segment of its own, filled with bytes that follow from their address.
constexpr uint32_t kBase = 0x40000000;
constexpr uint32_t kSegmentSize = 0x1000;

uint8_t ByteAt(uint32_t address) {
    return KernelWorld::PatternByte(address);
}

struct SnapshotWorld : KernelWorld {
    explicit SnapshotWorld(ReadStrategy strategy = ReadStrategy::kBulk)
        : KernelWorld(KernelImageConfig{}, strategy) {
        MapPattern(kBase, kSegmentSize);
        records.Calls().clear();
    }
    std::vector<TargetSpan> Reads() {
        std::vector<TargetSpan> reads;
        for (const ServiceCall& call : Calls()) {
            if (call.service == Service::kReadMemory) {
                reads.push_back(TargetSpan{call.args[0], call.args[1]});
            }
        }
        return reads;
    }
    // The reads, each span once (a region whose bytes equal their canary
    // somewhere is read twice).
    std::vector<TargetSpan> DistinctReads() {
        std::vector<TargetSpan> reads;
        for (const TargetSpan& read : Reads()) {
            if (std::find(reads.begin(), reads.end(), read) == reads.end()) {
                reads.push_back(read);
            }
        }
        return reads;
    }
    // Reads `length` bytes through ReadTarget; true when they are the target's.
    bool ReadsTargetBytes(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        model.ReadTarget(address, length, bytes.data());
        for (uint32_t i = 0; i < length; ++i) {
            if (bytes[i] != ByteAt(address + i)) {
                return false;
            }
        }
        return true;
    }
};

TEST(ReadSnapshotFetch, MergesSpansThatOverlapOrLieAShortGapApart) {
    constexpr uint32_t kGap = ReadSnapshot::kMaxGap;
    struct Case {
        const char* name;
        std::vector<TargetSpan> planned;
        std::vector<TargetSpan> reads;
    };
    const Case cases[] = {
        {"one span", {{kBase + 8, 16}}, {{kBase + 8, 16}}},
        {"touching, planned out of order", {{kBase + 16, 8}, {kBase, 16}}, {{kBase, 24}}},
        {"overlapping and contained", {{kBase, 32}, {kBase + 8, 40}, {kBase + 12, 4}}, {{kBase, 48}}},
        {"one byte apart, rounded out to whole words", {{kBase, 16}, {kBase + 17, 4}}, {{kBase, 24}}},
        {"the longest gap apart", {{kBase, 16}, {kBase + 16 + kGap, 8}}, {{kBase, 24 + kGap}}},
        {"a byte more apart", {{kBase, 16}, {kBase + 17 + kGap, 7}}, {{kBase, 16}, {kBase + 16 + kGap, 8}}},
        {"odd ends rounded out", {{kBase + 3, 6}}, {{kBase, 12}}},
        {"empty, wrapping and too long spans are left out",
         {{kBase, 0}, {0xFFFFFFF0, 0x20}, {kBase, ReadSnapshot::kMaxRegionLength + 1}, {kBase + 4, 8}},
         {{kBase + 4, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotWorld world;
        ReadSnapshot snapshot(world.model.Snapshots());
        for (const TargetSpan& span : c.planned) {
            snapshot.Plan(span.address, span.length);
        }
        snapshot.Fetch();
        EXPECT_EQ(world.DistinctReads(), c.reads);
        EXPECT_EQ(snapshot.Regions(), c.reads);
    }
}

TEST(ReadSnapshotServe, FieldsInsideARegionCostNoHostRead) {
    SnapshotWorld world;
    ReadSnapshot snapshot(world.model.Snapshots());
    snapshot.Plan(kBase + 0x10, 0x20);
    snapshot.Fetch();
    world.records.Calls().clear();
    // First byte, last byte, a word in the middle, the whole region.
    const TargetSpan inside[] = {
        {kBase + 0x10, 1}, {kBase + 0x2F, 1}, {kBase + 0x1A, 4}, {kBase + 0x10, 0x20}};
    for (const TargetSpan& field : inside) {
        EXPECT_TRUE(world.ReadsTargetBytes(field.address, field.length));
    }
    EXPECT_TRUE(world.Reads().empty());
    // Fields reaching out of the region on either side go to the host, whole.
    const TargetSpan outside[] = {{kBase + 0x0E, 4}, {kBase + 0x2E, 4}, {kBase + 0x40, 2}};
    for (const TargetSpan& field : outside) {
        EXPECT_TRUE(world.ReadsTargetBytes(field.address, field.length));
    }
    EXPECT_EQ(world.Reads(), std::vector<TargetSpan>(std::begin(outside), std::end(outside)));
}

// A host that says it read while it left the buffer alone.
class SilentHost : public ForwardingServices {
public:
    explicit SilentHost(SimulatedTarget& target) : ForwardingServices(target) {}
    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override {
        return length > 4 ? 1 : target_.ReadMemory(address, length, destination);
    }
};

TEST(ReadSnapshotTrust, FailedFetchKeepsNoRegionAndFieldsAreReadOneByOne) {
    struct Case {
        const char* name;
        bool silentHost;
        uint32_t address;
    };
    const Case cases[] = {
        {"straddles the end of the segment", false, kBase + kSegmentSize - 8},
        {"unmapped", false, kBase + 2 * kSegmentSize},
        {"host answers success without copying", true, kBase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotWorld world;
        SilentHost silent(world.target);
        if (c.silentHost) {
            world.records.SetTarget(&silent);
        }
        ReadSnapshot snapshot(world.model.Snapshots());
        snapshot.Plan(c.address, 16);
        snapshot.Fetch();
        EXPECT_TRUE(snapshot.Regions().empty());
        world.records.Calls().clear();
        uint8_t field[4] = {0, 0, 0, 0};
        world.model.ReadTarget(c.address, sizeof field, field);
        ASSERT_EQ(world.Reads().size(), 1u);
        if (c.address + sizeof field <= kBase + kSegmentSize) {
            EXPECT_TRUE(world.ReadsTargetBytes(c.address, sizeof field));
        }
    }
}

// Hosts that leave part of a range unwritten, or fill it, when part of it
// cannot be read: only bytes the target holds are kept, whatever they return
// (or, for a host that fills part of the buffer, when it returns the count it
// read), and what failed is read again alone. The range: 16 readable bytes,
// a hole of 16, 32 readable bytes (16 unreadable ones before them for the
// range that starts before the segment).
TEST(ReadSnapshotTrust, OnlyBytesTheTargetHoldsAreKept) {
    constexpr uint32_t kLength = 64;
    constexpr uint32_t kEnd = kBase + kSegmentSize;
    const std::vector<ReadResult> anyResult = {ReadResult::kZero, ReadResult::kOne, ReadResult::kBytesCopied,
                                               ReadResult::kRandom};
    const std::vector<ReadResult> count = {ReadResult::kBytesCopied};
    struct Case {
        const char* name;
        PartialRead partial;
        std::vector<ReadResult> results;
        uint32_t address;
        std::vector<TargetSpan> kept;
    };
    const Case cases[] = {
        // The rest read alone starts in the hole; of its halves the second reads.
        {"prefix copied", PartialRead::kPrefix, anyResult, kEnd - 16, {{kEnd - 16, 16}, {kEnd + 24, 24}}},
        {"suffix copied, the range starts before the segment",
         PartialRead::kSuffix,
         anyResult,
         kBase - 16,
         {{kBase, 48}}},
        {"suffix copied", PartialRead::kSuffix, anyResult, kEnd - 16, {{kEnd - 16, 16}, {kEnd + 16, 32}}},
        {"holes left", PartialRead::kHoles, anyResult, kEnd - 16, {{kEnd - 16, 16}, {kEnd + 16, 32}}},
        // A fill throughout: the halves are read alone; the one that holds the
        // hole is split again.
        {"zero-filled", PartialRead::kZeroFill, anyResult, kEnd - 16, {{kEnd - 16, 16}, {kEnd + 16, 32}}},
        {"0xFF-filled", PartialRead::kOnesFill, anyResult, kEnd - 16, {{kEnd - 16, 16}, {kEnd + 16, 32}}},
        {"filled with 0xDEADBEEF",
         PartialRead::kPatternFill,
         anyResult,
         kEnd - 16,
         {{kEnd - 16, 16}, {kEnd + 16, 32}}},
        {"prefix copied, the rest zero-filled",
         PartialRead::kPrefixZeroFill,
         count,
         kEnd - 16,
         {{kEnd - 16, 16}, {kEnd + 16, 32}}},
        {"prefix copied, the rest 0xFF-filled",
         PartialRead::kPrefixOnesFill,
         count,
         kEnd - 16,
         {{kEnd - 16, 16}, {kEnd + 16, 32}}},
        {"the hole zero-filled",
         PartialRead::kHolesZeroFill,
         count,
         kEnd - 16,
         {{kEnd - 16, 16}, {kEnd + 16, 32}}},
    };
    for (const Case& c : cases) {
        for (ReadResult result : c.results) {
            SCOPED_TRACE(std::string(c.name) + ", " + ReadResultName(result));
            SnapshotWorld world;
            world.MapPattern(kEnd + 16, 0x100);
            HostReadBehaviour host(world.target, c.partial, result);
            world.records.SetTarget(&host);
            ReadSnapshot snapshot(world.model.Snapshots());
            snapshot.Plan(c.address, kLength);
            snapshot.Fetch();
            EXPECT_EQ(snapshot.Regions(), c.kept);
            world.records.Calls().clear();
            for (const TargetSpan& region : snapshot.Regions()) {
                EXPECT_TRUE(world.ReadsTargetBytes(region.address, region.length));
            }
            EXPECT_TRUE(world.Reads().empty());
            // A field in the hole is the host's to answer.
            uint8_t field[4] = {};
            world.model.ReadTarget(kEnd + 4, sizeof field, field);
            EXPECT_EQ(world.Reads().size(), 1u);
        }
    }
}

// What failed is read again: the page left unwritten alone, a fill that the
// count tells of by halves; the next refresh reads the halves that worked at
// once. Either way the region is kept whole.
TEST(ReadSnapshotFallback, WhatFailedIsReadAgainAndTheRegionIsKeptWhole) {
    constexpr uint32_t kPage = 0x100;
    const TransferLimits pageFails{false, kBase + kPage, kPage};
    const TargetSpan region{kBase, 3 * kPage};
    struct Case {
        const char* name;
        PartialRead partial;
        ReadResult result;
        TransferLimits limits;
        std::vector<TargetSpan> firstReads;
        std::vector<TargetSpan> laterReads;
    };
    const Case cases[] = {
        {"a page left unwritten",
         PartialRead::kHoles,
         ReadResult::kHonest,
         pageFails,
         {region, {kBase + kPage, kPage}},
         {region, {kBase + kPage, kPage}}},
        {"a page zero-filled, the count short",
         PartialRead::kHolesZeroFill,
         ReadResult::kBytesCopied,
         pageFails,
         {region, {kBase, 0x180}, {kBase + 0x180, 0x180}},
         {{kBase, 0x180}, {kBase + 0x180, 0x180}}},
        {"whole words only",
         PartialRead::kHoles,
         ReadResult::kBytesCopied,
         TransferLimits{true, 0, 0},
         {region},
         {region}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotWorld world;
        HostReadBehaviour host(world.target, c.partial, c.result, c.limits);
        world.records.SetTarget(&host);
        for (int refresh = 0; refresh < 2; ++refresh) {
            SCOPED_TRACE(refresh);
            world.records.Calls().clear();
            ReadSnapshot snapshot(world.model.Snapshots());
            snapshot.Plan(region.address + 1, region.length - 2); // rounded out to whole words
            snapshot.Fetch();
            // (The first refresh reads a region again where its bytes equal
            // the fixed canary.)
            EXPECT_EQ(refresh == 0 ? world.DistinctReads() : world.Reads(),
                      refresh == 0 ? c.firstReads : c.laterReads);
            EXPECT_EQ(snapshot.Regions(), std::vector<TargetSpan>{region});
            EXPECT_TRUE(world.ReadsTargetBytes(region.address, region.length));
        }
    }
}

TEST(ReadSnapshotTrust, BytesThatEqualTheirCanaryAreReadOnceMore) {
    SnapshotWorld world;
    // The fixed canary's first bytes: a region of target data that holds them.
    std::vector<uint8_t> canary(4);
    FetchHistory().FirstCanary(kBase, canary);
    world.target.Memory().Write(kBase + 2, canary.data() + 2, 2);
    world.records.Calls().clear();
    {
        ReadSnapshot snapshot(world.model.Snapshots());
        snapshot.Plan(kBase, 16);
        snapshot.Fetch();
        EXPECT_EQ(snapshot.Regions(), (std::vector<TargetSpan>{{kBase, 16}}));
        EXPECT_EQ(world.Reads().size(), 2u);
        uint8_t served[4] = {};
        world.model.ReadTarget(kBase, sizeof served, served);
        EXPECT_EQ(std::vector<uint8_t>(served + 2, served + 4),
                  std::vector<uint8_t>(canary.begin() + 2, canary.end()));
    }
    // At the next refresh the canary is the complement of what the region
    // held: unchanged, it takes one read.
    world.records.Calls().clear();
    ReadSnapshot snapshot(world.model.Snapshots());
    snapshot.Plan(kBase, 16);
    snapshot.Fetch();
    EXPECT_EQ(snapshot.Regions(), (std::vector<TargetSpan>{{kBase, 16}}));
    EXPECT_EQ(world.Reads().size(), 1u);
}

// A host that fills on failure leaves one unit repeated throughout, as a
// region of one value does, and any region of up to four bytes may be such a
// fill: one with nothing readable around it to widen it by is read field by
// field (a false distrust), and at the next refresh it is not widened again.
TEST(ReadSnapshotTrust, ARegionThatMayBeAFillIsNotKept) {
    constexpr uint32_t kGap = ReadSnapshot::kMaxGap;
    constexpr uint32_t kAlone = 0x50000000; // a segment of its own, nothing mapped around it
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"one byte repeated", std::vector<uint8_t>(16, 0)},
        {"a half-word repeated", {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
        {"a word repeated", {0xEF, 0xBE, 0xAD, 0xDE, 0xEF, 0xBE, 0xAD, 0xDE, 0xEF, 0xBE, 0xAD, 0xDE}},
        {"four bytes", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotWorld world;
        const uint32_t length = static_cast<uint32_t>(c.bytes.size());
        world.target.Memory().Map(kAlone, length);
        world.target.Memory().Write(kAlone, c.bytes.data(), length);
        const std::vector<TargetSpan> plan = {{kAlone, length}, {kBase + 0x800, 1}}; // one byte is no fill
        for (int refresh = 0; refresh < 2; ++refresh) {
            SCOPED_TRACE(refresh);
            world.records.Calls().clear();
            ReadSnapshot snapshot(world.model.Snapshots());
            for (const TargetSpan& span : plan) {
                snapshot.Plan(span.address, span.length);
            }
            snapshot.Fetch();
            EXPECT_EQ(snapshot.Regions(), (std::vector<TargetSpan>{{kBase + 0x800, 1}}));
            std::vector<TargetSpan> reads = {plan[1], plan[0]};
            if (refresh == 0) {
                reads.push_back(TargetSpan{kAlone - kGap, length + kGap});
                reads.push_back(TargetSpan{kAlone, length + kGap});
            }
            EXPECT_EQ(world.DistinctReads(), reads);
        }
    }
}

// Real data of one value (a table of zeros): widened by the gap bound before
// it (after it at the bottom of memory or where nothing is mapped before
// it), the read holds two values, which no fill leaves, and the region is
// kept; the next refresh reads the widened span at once.
TEST(ReadSnapshotTrust, ARegionOfOneValueIsKeptWhenItsWidenedReadHoldsTwo) {
    constexpr uint32_t kGap = ReadSnapshot::kMaxGap;
    constexpr uint32_t kLength = 16;
    struct Case {
        const char* name;
        uint32_t address;
        uint32_t length;
        TargetSpan widened;
        std::vector<TargetSpan> failedWidenings; // read first, in vain
    };
    const Case cases[] = {
        {"readable memory before it", kBase + 0x400, kLength, {kBase + 0x400 - kGap, kLength + kGap}, {}},
        {"at the bottom of memory", 0x10, kLength, {0x10, kLength + kGap}, {}},
        {"at the start of a segment",
         kBase,
         kLength,
         {kBase, kLength + kGap},
         {{kBase - kGap, kLength + kGap}}},
        {"four bytes", kBase + 0x400, 4, {kBase + 0x400 - kGap, 4 + kGap}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotWorld world;
        world.MapPattern(0, kSegmentSize);
        world.target.Memory().Write(c.address, std::vector<uint8_t>(c.length, 0).data(), c.length);
        for (int refresh = 0; refresh < 2; ++refresh) {
            SCOPED_TRACE(refresh);
            world.records.Calls().clear();
            ReadSnapshot snapshot(world.model.Snapshots());
            snapshot.Plan(c.address, c.length);
            snapshot.Fetch();
            EXPECT_EQ(snapshot.Regions(), (std::vector<TargetSpan>{{c.address, c.length}}));
            std::vector<TargetSpan> reads = {c.widened};
            if (refresh == 0) {
                reads = {{c.address, c.length}};
                reads.insert(reads.end(), c.failedWidenings.begin(), c.failedWidenings.end());
                reads.push_back(c.widened);
            }
            EXPECT_EQ(world.DistinctReads(), reads);
            world.records.Calls().clear();
            uint8_t field[4] = {1, 1, 1, 1};
            world.model.ReadTarget(c.address + c.length - sizeof field, sizeof field, field);
            EXPECT_TRUE(world.Reads().empty());
            EXPECT_EQ(std::vector<uint8_t>(field, field + 4), std::vector<uint8_t>(4, 0));
        }
    }
}

TEST(ReadSnapshotLifetime, NothingIsServedAfterTheSnapshotEnds) {
    SnapshotWorld world;
    {
        ReadSnapshot snapshot(world.model.Snapshots());
        snapshot.Plan(kBase, 16);
        snapshot.Fetch();
        world.target.Memory().WriteU8(kBase, 0x5A); // the target moves on
        uint8_t byte = 0;
        world.model.ReadTarget(kBase, 1, &byte);
        EXPECT_EQ(byte, ByteAt(kBase)); // what the refresh fetched
    }
    world.records.Calls().clear();
    uint8_t byte = 0;
    world.model.ReadTarget(kBase, 1, &byte);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(world.Reads().size(), 1u);
}

TEST(ReadSnapshotLifetime, AnInnerSnapshotEndingLeavesTheOuterOneServing) {
    SnapshotWorld world;
    ReadSnapshot outer(world.model.Snapshots());
    outer.Plan(kBase, 16);
    outer.Fetch();
    {
        ReadSnapshot inner(world.model.Snapshots());
        inner.Plan(kBase + 0x100, 16);
        inner.Fetch();
    }
    world.records.Calls().clear();
    EXPECT_TRUE(world.ReadsTargetBytes(kBase, 16));
    EXPECT_TRUE(world.ReadsTargetBytes(kBase + 0x100, 16));
    EXPECT_EQ(world.Reads().size(), 1u); // only the inner region's field
}

TEST(ReadSnapshotStrategy, PerFieldReaderPlansAndFetchesNothing) {
    SnapshotWorld world(ReadStrategy::kPerField);
    ReadSnapshot snapshot(world.model.Snapshots());
    EXPECT_FALSE(snapshot.Enabled());
    snapshot.Plan(kBase, 16);
    snapshot.Fetch();
    EXPECT_TRUE(world.Reads().empty());
    EXPECT_TRUE(world.ReadsTargetBytes(kBase, 4));
    EXPECT_EQ(world.Reads().size(), 1u);
}

// The bytes a snapshot asks the host for, all reads together.
uint64_t BytesAsked(SnapshotWorld& world) {
    uint64_t bytes = 0;
    for (const TargetSpan& read : world.Reads()) {
        bytes += read.length;
    }
    return bytes;
}

TEST(ReadSnapshotBudget, RegionsBeyondTheByteBudgetAreNotFetched) {
    SnapshotWorld world;
    const uint32_t base = 0x60000000;
    const uint32_t region = ReadSnapshot::kMaxRegionLength;
    const uint32_t regions = ReadSnapshot::kMaxSnapshotBytes / region + 1;
    world.MapPattern(base, 2 * region * regions);
    world.records.Calls().clear();
    ReadSnapshot snapshot(world.model.Snapshots());
    for (uint32_t i = 0; i < regions; ++i) {
        snapshot.Plan(base + 2 * region * i, region); // apart, so none merge
    }
    snapshot.Fetch();
    // The pattern holds every byte value, so each region is read twice (its
    // bytes that equal the canary are read again), and both reads count.
    std::set<uint32_t> readAt;
    for (const TargetSpan& read : world.Reads()) {
        readAt.insert(read.address);
    }
    EXPECT_EQ(readAt.size(), ReadSnapshot::kMaxSnapshotBytes / (2 * region));
    EXPECT_EQ(snapshot.Regions().size(), readAt.size());
    EXPECT_LE(BytesAsked(world), ReadSnapshot::kMaxSnapshotBytes);
}

// What the host was asked for and did not write counts too: a host that fails
// every read is not asked for more than the budget in one refresh either,
// reads of halves included.
TEST(ReadSnapshotBudget, RegionsNotKeptCountAgainstTheBudget) {
    SnapshotWorld world;
    const uint32_t unmapped = 0x60000000;
    const uint32_t region = ReadSnapshot::kMaxRegionLength;
    const uint32_t regions = ReadSnapshot::kMaxSnapshotBytes / region;
    const uint32_t mapped = unmapped + 2 * region * regions;
    world.MapPattern(mapped, region);
    world.records.Calls().clear();
    ReadSnapshot snapshot(world.model.Snapshots());
    for (uint32_t i = 0; i < regions; ++i) {
        snapshot.Plan(unmapped + 2 * region * i, region);
    }
    snapshot.Plan(mapped, region); // the highest address: fetched last
    snapshot.Fetch();
    EXPECT_LE(BytesAsked(world), ReadSnapshot::kMaxSnapshotBytes);
    EXPECT_TRUE(snapshot.Regions().empty());
}

} // namespace
