// The views' read plans: the span a view's fields cover, and how the blocks
// of the objects a walk will meet become regions.
#include "kernel/kernel_world.h"
#include "views/read_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <vector>

void PrintTo(const TargetSpan& span, std::ostream* out) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X+%u", span.address, span.length);
    *out << text;
}

namespace {

constexpr uint32_t kBase = 0x40000000;
constexpr uint32_t kSegmentSize = ReadSnapshot::kMaxRegionLength + 0x1000;

TEST(ReadPlanSpan, CoversEveryFieldWhateverTheirOrder) {
    struct Case {
        const char* name;
        std::vector<BlockField> fields;
        BlockSpan expected;
    };
    const Case cases[] = {
        {"one byte", {{6, 1}}, {6, 7}},
        {"out of order", {{12, 4}, {0, 1}, {4, 2}}, {0, 16}},
        {"a field inside another", {{8, 4}, {9, 1}}, {8, 12}},
        {"reads wider than 4 bytes read 4", {{2, 8}}, {2, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockSpan span = SpanOf(c.fields.data(), c.fields.size());
        EXPECT_EQ(span.begin, c.expected.begin);
        EXPECT_EQ(span.end, c.expected.end);
    }
}

// Blocks a short gap apart (alignment, the fields a view does not read) are
// read as one region; blocks far apart one by one, however regularly they lie.
TEST(ReadPlanBlocks, ShortGapsAreReadThroughAndFarBlocksApart) {
    const BlockSpan span{4, 12}; // 8 bytes of each block
    constexpr uint32_t kGap = ReadSnapshot::kMaxGap;
    constexpr uint32_t kFar = 0x60000; // two semaphores' blocks in a large RAM
    struct Case {
        const char* name;
        std::vector<uint32_t> blocks;
        std::vector<TargetSpan> regions;
    };
    const Case cases[] = {
        {"one block", {kBase}, {{kBase + 4, 8}}},
        {"side by side", {kBase, kBase + 8, kBase + 16}, {{kBase + 4, 24}}},
        {"an alignment gap apart", {kBase, kBase + 0x40, kBase + 0x80}, {{kBase + 4, 0x80 + 8}}},
        {"the longest gap read through", {kBase, kBase + 8 + kGap}, {{kBase + 4, 16 + kGap}}},
        // Each region in whole words.
        {"one byte more apart", {kBase, kBase + 9 + kGap}, {{kBase + 4, 8}, {kBase + 12 + kGap, 12}}},
        {"far apart", {kBase, kBase + kFar}, {{kBase + 4, 8}, {kBase + kFar + 4, 8}}},
        {"equally strided, each gap too long",
         {kBase, kBase + 0x200, kBase + 0x400},
         {{kBase + 4, 8}, {kBase + 0x204, 8}, {kBase + 0x404, 8}}},
        {"near and far, out of order",
         {kBase + 0x400, kBase + 0x40, kBase},
         {{kBase + 4, 0x48}, {kBase + 0x404, 8}}},
        {"overlapping blocks", {kBase, kBase + 4, kBase + 8}, {{kBase + 4, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelWorld world;
        world.MapPattern(kBase, kSegmentSize);
        ReadSnapshot snapshot(world.model.Snapshots());
        std::vector<TargetSpan> spans;
        PlanBlocks(snapshot, c.blocks, span, spans);
        snapshot.Fetch();
        EXPECT_EQ(snapshot.Regions(), c.regions);
        EXPECT_EQ(spans.size(), c.blocks.size());
    }
}

TEST(ReadPlanBlocks, BlocksAlreadyFetchedOrTriedAreLeftOut) {
    KernelWorld world;
    world.MapPattern(kBase, kSegmentSize);
    ReadSnapshot snapshot(world.model.Snapshots());
    snapshot.Plan(kBase, 0x100);                      // holds the first two blocks' spans
    snapshot.Plan(kBase + kSegmentSize - 0x10, 0x20); // runs off the segment: tried, its first half kept
    snapshot.Fetch();
    world.records.Calls().clear();
    std::vector<TargetSpan> spans;
    PlanBlocks(snapshot, {kBase, kBase + 0x80, kBase + kSegmentSize - 0x8, kBase + 0x800}, BlockSpan{0, 8},
               spans);
    snapshot.Fetch();
    const std::vector<TargetSpan> expected = {
        {kBase, 0x100}, {kBase + 0x800, 8}, {kBase + kSegmentSize - 0x10, 0x10}};
    EXPECT_EQ(snapshot.Regions(), expected);
    EXPECT_EQ(world.Count(Service::kReadMemory), 1u);
    EXPECT_EQ(spans.size(), 4u);
}

} // namespace
