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
        {"one byte apart", {{kBase, 16}, {kBase + 17, 4}}, {{kBase, 21}}},
        {"the longest gap apart", {{kBase, 16}, {kBase + 16 + kGap, 4}}, {{kBase, 20 + kGap}}},
        {"a byte more apart", {{kBase, 16}, {kBase + 17 + kGap, 4}}, {{kBase, 16}, {kBase + 17 + kGap, 4}}},
        {"empty, wrapping and too long spans are left out",
         {{kBase, 0}, {0xFFFFFFF0, 0x20}, {kBase, ReadSnapshot::kMaxRegionLength + 1}, {kBase + 4, 4}},
         {{kBase + 4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotWorld world;
        ReadSnapshot snapshot(world.model);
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
    ReadSnapshot snapshot(world.model);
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
        ReadSnapshot snapshot(world.model);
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

// Hosts that leave part of a region unwritten, or fill it, when part of its
// range cannot be read: the region is never kept, whatever they return.
TEST(ReadSnapshotTrust, ARegionIsKeptOnlyWhenTheHostWroteEveryByte) {
    constexpr uint32_t kLength = 32;
    struct Case {
        const char* name;
        PartialRead partial;
        uint32_t address;
    };
    const Case cases[] = {
        {"prefix copied, the range runs off the segment", PartialRead::kPrefix, kBase + kSegmentSize - 8},
        {"suffix copied, the range starts before the segment", PartialRead::kSuffix, kBase - 8},
        {"holes left, an unmapped page inside the range", PartialRead::kHoles, kBase + kSegmentSize - 8},
        {"zero-filled", PartialRead::kZeroFill, kBase + kSegmentSize - 8},
        {"0xFF-filled", PartialRead::kOnesFill, kBase + kSegmentSize - 8},
    };
    for (const Case& c : cases) {
        for (ReadResult result :
             {ReadResult::kZero, ReadResult::kOne, ReadResult::kBytesCopied, ReadResult::kRandom}) {
            SCOPED_TRACE(std::string(c.name) + ", " + ReadResultName(result));
            SnapshotWorld world;
            world.MapPattern(kBase + kSegmentSize + 0x10, 0x100); // a hole of 16 bytes before it
            HostReadBehaviour host(world.target, c.partial, result);
            world.records.SetTarget(&host);
            ReadSnapshot snapshot(world.model);
            snapshot.Plan(c.address, kLength);
            snapshot.Fetch();
            EXPECT_TRUE(snapshot.Regions().empty());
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
        ReadSnapshot snapshot(world.model);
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
    ReadSnapshot snapshot(world.model);
    snapshot.Plan(kBase, 16);
    snapshot.Fetch();
    EXPECT_EQ(snapshot.Regions(), (std::vector<TargetSpan>{{kBase, 16}}));
    EXPECT_EQ(world.Reads().size(), 1u);
}

// A host that fills on failure leaves one value throughout, as a region of
// one value does: such a region, with nothing readable before it to widen it
// by, is read field by field (a false distrust), and at the next refresh it
// is not widened again.
TEST(ReadSnapshotTrust, ARegionOfOneValueThroughoutIsNotKept) {
    SnapshotWorld world;
    world.target.Memory().Write(kBase, std::vector<uint8_t>(16, 0).data(), 16);
    const std::vector<TargetSpan> plan = {{kBase, 16}, {kBase + 0x800, 1}}; // one byte is no fill
    for (int refresh = 0; refresh < 2; ++refresh) {
        SCOPED_TRACE(refresh);
        world.records.Calls().clear();
        ReadSnapshot snapshot(world.model);
        for (const TargetSpan& span : plan) {
            snapshot.Plan(span.address, span.length);
        }
        snapshot.Fetch();
        EXPECT_EQ(snapshot.Regions(), (std::vector<TargetSpan>{{kBase + 0x800, 1}}));
        std::vector<TargetSpan> reads = plan;
        if (refresh == 0) {
            reads.insert(reads.begin() + 1,
                         TargetSpan{kBase - ReadSnapshot::kMaxGap, 16 + ReadSnapshot::kMaxGap});
        }
        EXPECT_EQ(world.DistinctReads(), reads);
    }
}

// Real data of one value (a table of zeros): widened by the gap bound before
// it (after it at the bottom of memory), the read holds two values, which no
// fill leaves, and is kept; the next refresh reads the widened span at once.
TEST(ReadSnapshotTrust, ARegionOfOneValueIsKeptWhenItsWidenedReadHoldsTwo) {
    constexpr uint32_t kGap = ReadSnapshot::kMaxGap;
    constexpr uint32_t kLength = 16;
    struct Case {
        const char* name;
        uint32_t address;
        TargetSpan widened;
    };
    const Case cases[] = {
        {"readable memory before it", kBase + 0x400, {kBase + 0x400 - kGap, kLength + kGap}},
        {"at the bottom of memory", 0x10, {0x10, kLength + kGap}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotWorld world;
        world.MapPattern(0, kSegmentSize);
        world.target.Memory().Write(c.address, std::vector<uint8_t>(kLength, 0).data(), kLength);
        for (int refresh = 0; refresh < 2; ++refresh) {
            SCOPED_TRACE(refresh);
            world.records.Calls().clear();
            ReadSnapshot snapshot(world.model);
            snapshot.Plan(c.address, kLength);
            snapshot.Fetch();
            EXPECT_EQ(snapshot.Regions(), (std::vector<TargetSpan>{c.widened}));
            EXPECT_EQ(world.DistinctReads(), refresh == 0
                                                 ? (std::vector<TargetSpan>{{c.address, kLength}, c.widened})
                                                 : (std::vector<TargetSpan>{c.widened}));
            world.records.Calls().clear();
            uint8_t field[4] = {1, 1, 1, 1};
            world.model.ReadTarget(c.address + 4, sizeof field, field);
            EXPECT_TRUE(world.Reads().empty());
            EXPECT_EQ(std::vector<uint8_t>(field, field + 4), std::vector<uint8_t>(4, 0));
        }
    }
}

TEST(ReadSnapshotLifetime, NothingIsServedAfterTheSnapshotEnds) {
    SnapshotWorld world;
    {
        ReadSnapshot snapshot(world.model);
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
    ReadSnapshot outer(world.model);
    outer.Plan(kBase, 16);
    outer.Fetch();
    {
        ReadSnapshot inner(world.model);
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
    ReadSnapshot snapshot(world.model);
    EXPECT_FALSE(snapshot.Enabled());
    snapshot.Plan(kBase, 16);
    snapshot.Fetch();
    EXPECT_TRUE(world.Reads().empty());
    EXPECT_TRUE(world.ReadsTargetBytes(kBase, 4));
    EXPECT_EQ(world.Reads().size(), 1u);
}

TEST(ReadSnapshotBudget, RegionsBeyondTheByteBudgetAreNotFetched) {
    SnapshotWorld world;
    const uint32_t base = 0x60000000;
    const uint32_t region = ReadSnapshot::kMaxRegionLength;
    const uint32_t regions = ReadSnapshot::kMaxSnapshotBytes / region + 1;
    world.MapPattern(base, 2 * region * regions);
    world.records.Calls().clear();
    ReadSnapshot snapshot(world.model);
    for (uint32_t i = 0; i < regions; ++i) {
        snapshot.Plan(base + 2 * region * i, region); // apart, so none merge
    }
    snapshot.Fetch();
    // The pattern holds every byte value, so each region is read twice (its
    // bytes that equal the canary are read again).
    std::set<uint32_t> readAt;
    for (const TargetSpan& read : world.Reads()) {
        readAt.insert(read.address);
    }
    EXPECT_EQ(readAt.size(), regions - 1);
    EXPECT_EQ(snapshot.Regions().size(), regions - 1);
}

// What the host was asked for and did not write counts too: a host that fails
// every read is not asked for more than the budget in one refresh either.
TEST(ReadSnapshotBudget, RegionsNotKeptCountAgainstTheBudget) {
    SnapshotWorld world;
    const uint32_t unmapped = 0x60000000;
    const uint32_t region = ReadSnapshot::kMaxRegionLength;
    const uint32_t regions = ReadSnapshot::kMaxSnapshotBytes / region;
    const uint32_t mapped = unmapped + 2 * region * regions;
    world.MapPattern(mapped, region);
    world.records.Calls().clear();
    ReadSnapshot snapshot(world.model);
    for (uint32_t i = 0; i < regions; ++i) {
        snapshot.Plan(unmapped + 2 * region * i, region);
    }
    snapshot.Plan(mapped, region); // the highest address: fetched last
    snapshot.Fetch();
    EXPECT_EQ(world.Reads().size(), regions); // one each: nothing was written
    EXPECT_TRUE(snapshot.Regions().empty());
}

} // namespace
