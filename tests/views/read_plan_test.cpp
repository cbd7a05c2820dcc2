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

TEST(ReadPlanBlocks, EquallyStridedBlocksBecomeOneRegion) {
    const BlockSpan span{4, 12}; // 8 bytes of each block
    struct Case {
        const char* name;
        std::vector<uint32_t> blocks;
        std::vector<TargetSpan> regions;
    };
    const Case cases[] = {
        {"one block", {kBase}, {{kBase + 4, 8}}},
        {"strided, apart", {kBase, kBase + 0x40, kBase + 0x80}, {{kBase + 4, 0x80 + 8}}},
        {"strided, side by side", {kBase, kBase + 8, kBase + 16}, {{kBase + 4, 24}}},
        {"uneven strides",
         {kBase, kBase + 0x40, kBase + 0x100},
         {{kBase + 4, 8}, {kBase + 0x44, 8}, {kBase + 0x104, 8}}},
        {"descending",
         {kBase + 0x80, kBase + 0x40, kBase},
         {{kBase + 4, 8}, {kBase + 0x44, 8}, {kBase + 0x84, 8}}},
        {"stride shorter than the span: the blocks overlap, one merged read",
         {kBase, kBase + 4, kBase + 8},
         {{kBase + 4, 16}}},
        {"strided beyond the longest region",
         {kBase, kBase + ReadSnapshot::kMaxRegionLength},
         {{kBase + 4, 8}, {kBase + ReadSnapshot::kMaxRegionLength + 4, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelWorld world;
        world.MapPattern(kBase, kSegmentSize);
        ReadSnapshot snapshot(world.model);
        PlanBlocks(snapshot, c.blocks, span);
        snapshot.Fetch();
        EXPECT_EQ(snapshot.Regions(), c.regions);
    }
}

TEST(ReadPlanBlocks, BlocksAlreadyFetchedAreLeftOut) {
    KernelWorld world;
    world.MapPattern(kBase, kSegmentSize);
    ReadSnapshot snapshot(world.model);
    snapshot.Plan(kBase, 0x100); // holds the first two blocks' spans
    snapshot.Fetch();
    PlanBlocks(snapshot, {kBase, kBase + 0x80, kBase + 0x200, kBase + 0x280}, BlockSpan{0, 4});
    snapshot.Fetch();
    const std::vector<TargetSpan> expected = {{kBase, 0x100}, {kBase + 0x200, 0x84}};
    EXPECT_EQ(snapshot.Regions(), expected);
}

} // namespace
