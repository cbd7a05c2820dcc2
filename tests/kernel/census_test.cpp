// The object census: counting by attribute kind, the walk's bounds, and the
// size check of every kind present.
#include "kernel_world.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kernel_image;

// Checks how discovery counts the kernel's objects from the attribute table, ID 0 to id_max, and
// then evaluates the size of each kind it found. A test shapes the image of a KernelWorld first,
// calls Discover, and looks at the counts in model.layout and at the recorded reads, symbol
// lookups and expressions. The read strategy decides whether the table is read in one call or byte
// by byte; a world made without one uses the bulk reader. Counting comes before the sizes, so the
// counts stand even when a size fails.
struct Counts {
    // The braced lists below depend on this order: {3, 3, 2, 0, 1, 0, 1} means three cyc, three
    // tsk, two sem, no flg, one dtq, no mbx and one mpf.
    uint16_t cyc, tsk, sem, flg, dtq, mbx, mpf;
};

Counts CountsOf(const KernelLayout& layout) {
    return Counts{layout.cycCount, layout.tskCount, layout.semCount, layout.flgCount,
                  layout.dtqCount, layout.mbxCount, layout.mpfCount};
}

// Non-fatal checks, so one run shows every count that differs.
void ExpectCounts(const KernelLayout& layout, const Counts& expected) {
    Counts actual = CountsOf(layout);
    EXPECT_EQ(actual.cyc, expected.cyc);
    EXPECT_EQ(actual.tsk, expected.tsk);
    EXPECT_EQ(actual.sem, expected.sem);
    EXPECT_EQ(actual.flg, expected.flg);
    EXPECT_EQ(actual.dtq, expected.dtq);
    EXPECT_EQ(actual.mbx, expected.mbx);
    EXPECT_EQ(actual.mpf, expected.mpf);
}

// One-byte reads within 64 KiB above `table`.
size_t AttributeReads(KernelWorld& world, uint32_t table) {
    size_t reads = 0;
    for (const ServiceCall& call : world.records.Calls()) {
        // The subtraction is unsigned: an address below the table wraps to a huge number, so the
        // single comparison bounds the range on both sides. The length of 1 leaves bulk reads out.
        if (call.service == Service::kReadMemory && call.args[1] == 1 && call.args[0] - table <= 0xFFFF) {
            ++reads;
        }
    }
    return reads;
}

TEST(CensusCounts, ObjectsOfEveryKind) {
    KernelWorld world;
    TaskSpec task;
    for (int i = 0; i < 3; ++i) {
        world.image.AddTask(task);
    }
    world.image.AddSemaphore(0, 0, 1);
    world.image.AddSemaphore(0, 0, 1);
    world.image.AddDataQueue(4); // and its sending side, which is no kind
    world.image.AddMemoryPool(2, 16, 2);
    world.image.AddCyclicHandler("Blink", false, 0);
    world.image.AddCyclicHandler("Sample", true, 5);
    world.image.AddCyclicHandler("Kick", true, 7);
    ASSERT_TRUE(world.Discover());
    ExpectCounts(world.model.layout, Counts{3, 3, 2, 0, 1, 0, 1});
}

TEST(CensusCounts, AttributeByteKindIsItsUpperNibble) {
    struct Case {
        uint8_t attribute;
        Counts expected;
    };
    // The low nibble varies to show that it is ignored: 0x35 and 0x30 both count as cyc. Upper
    // nibbles 3 to 7, 9 and A are kinds; 8 lies between them but counts as none, like the values
    // tested below 3 and above A.
    const Case cases[] = {
        {0x35, {1, 0, 0, 0, 0, 0, 0}}, {0x4F, {0, 1, 0, 0, 0, 0, 0}}, {0x30, {1, 0, 0, 0, 0, 0, 0}},
        {0x40, {0, 1, 0, 0, 0, 0, 0}}, {0x51, {0, 0, 1, 0, 0, 0, 0}}, {0x6E, {0, 0, 0, 1, 0, 0, 0}},
        {0x77, {0, 0, 0, 0, 1, 0, 0}}, {0x9C, {0, 0, 0, 0, 0, 1, 0}}, {0xA3, {0, 0, 0, 0, 0, 0, 1}},
        {0x00, {0, 0, 0, 0, 0, 0, 0}}, {0x10, {0, 0, 0, 0, 0, 0, 0}}, {0x2F, {0, 0, 0, 0, 0, 0, 0}},
        {0x80, {0, 0, 0, 0, 0, 0, 0}}, {0x8F, {0, 0, 0, 0, 0, 0, 0}}, {0xB0, {0, 0, 0, 0, 0, 0, 0}},
        {0xC4, {0, 0, 0, 0, 0, 0, 0}}, {0xF0, {0, 0, 0, 0, 0, 0, 0}}, {0xFF, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attribute));
        KernelWorld world;
        world.image.AddSemaphore(0, 0, 1); // ID 1, turned into the byte under test
        world.image.SetAttribute(1, c.attribute);
        // A kind counted from its attribute byte alone still needs its table, because discovery
        // fails when the table symbol of a present kind is missing.
        world.DefineKindTables();
        ASSERT_TRUE(world.Discover());
        ExpectCounts(world.model.layout, c.expected);
    }
}

TEST(CensusWalk, IdMaxZeroReadsExactlyOneAttributeByte) {
    KernelWorld world;
    // Gives ID 0 a kind, so that the one byte read also shows up in the counts.
    world.image.SetAttribute(0, 0x40);
    world.image.AddSemaphore(0, 0, 1); // ID 1 lies beyond id_max
    world.image.SetIdMaxWord(0);
    ASSERT_TRUE(world.Discover());
    // With a single ID the default reader's one call is itself a one-byte read, so both checks see
    // the same call.
    EXPECT_EQ(AttributeReads(world, world.image.AttributeTable()), 1u);
    EXPECT_EQ(world.CountAt(Service::kReadMemory, world.image.AttributeTable()), 1u);
    ExpectCounts(world.model.layout, Counts{0, 1, 0, 0, 0, 0, 0});
}

TEST(CensusWalk, CoversIdZeroToIdMaxInclusive) {
    // Read byte by byte, so that the number of reads equals the number of IDs visited.
    KernelWorld world(KernelImageConfig{}, ReadStrategy::kPerField);
    world.image.SetAttribute(0, 0x50);
    world.image.AddSemaphore(0, 0, 1);
    world.image.AddSemaphore(0, 0, 1);
    ASSERT_TRUE(world.Discover());
    EXPECT_EQ(AttributeReads(world, world.image.AttributeTable()), 3u);
    // IDs 0, 1 and 2 all count; leaving out either end of the range would give 2.
    EXPECT_EQ(world.model.layout.semCount, 3);
}

// The bulk reader reads IDs 0 to id_max of the attribute table in one call,
// in whole words.
TEST(CensusWalk, BulkReaderReadsTheAttributeTableInOneCall) {
    KernelWorld world;
    world.image.SetAttribute(0, 0x50);
    world.image.AddSemaphore(0, 0, 1);
    world.image.AddSemaphore(0, 0, 1);
    world.image.AddEventFlag(0, 0);
    world.image.AddEventFlag(0, 0);
    world.DefineKindTables();
    ASSERT_TRUE(world.Discover());
    // No one-byte reads: the bulk call succeeded, so there was no falling back to single bytes.
    EXPECT_EQ(AttributeReads(world, world.image.AttributeTable()), 0u);
    ASSERT_EQ(world.CountAt(Service::kReadMemory, world.image.AttributeTable()), 1u);
    for (const ServiceCall& call : world.Calls()) {
        if (call.service == Service::kReadMemory && call.args[0] == world.image.AttributeTable()) {
            // Five IDs take five bytes, rounded up to two words of four.
            EXPECT_EQ(call.args[1], 8u); // IDs 0 to 4
        }
    }
    EXPECT_EQ(world.model.layout.semCount, 3);
    EXPECT_EQ(world.model.layout.flgCount, 2);
}

// Moves the attribute table to a segment of its own, `size` bytes of zero.
uint32_t MoveAttributeTable(KernelWorld& world, uint32_t size) {
    const uint32_t table = 0x30000000;
    world.target.Memory().Map(table, size);
    uint32_t atrtbl = world.image.CnstblAddress() + world.image.MemberOffset("_kernel_cnstbl", "atrtbl");
    // Only the pointer in the constant table moves. The attributes of objects added before are not
    // copied, so a caller writes each byte it wants counted.
    world.target.Memory().WriteU32(atrtbl, table);
    return table;
}

TEST(CensusWalk, IdMaxBeyondSixteenBitsEndsAfter65536Reads) {
    KernelImageConfig config;
    // IDs of four bytes let the id_max word hold 0xFFFFFFFF.
    config.idSize = 4;
    KernelWorld world(config, ReadStrategy::kPerField);
    world.image.AddSemaphore(0, 0, 1);
    // One byte more than the 16-bit IDs need, so the byte at 0x10000 is readable and would be
    // counted if the walk went that far.
    uint32_t table = MoveAttributeTable(world, 0x10001);
    world.target.Memory().WriteU8(table + 1, 0x50);
    world.target.Memory().WriteU8(table + 0xFFFF, 0x50);
    world.target.Memory().WriteU8(table + 0x10000, 0x50); // beyond the 16-bit IDs: not counted
    world.image.SetIdMaxWord(0xFFFFFFFF);
    ASSERT_TRUE(world.Discover());
    // The layout keeps id_max at its full width, although the walk ends at 0xFFFF.
    EXPECT_EQ(world.model.layout.idMax, 0xFFFFFFFFu);
    EXPECT_EQ(AttributeReads(world, table), 65536u);
    // Checked on its own, because AttributeReads looks no further than table + 0xFFFF.
    EXPECT_EQ(world.CountAt(Service::kReadMemory, table + 0x10000), 0u);
    EXPECT_EQ(world.model.layout.semCount, 2);
}

TEST(CensusWalk, BulkReaderReadsAllSixteenBitIdsInOneCall) {
    KernelImageConfig config;
    config.idSize = 4;
    KernelWorld world(config);
    world.image.AddSemaphore(0, 0, 1);
    uint32_t table = MoveAttributeTable(world, 0x10001);
    world.target.Memory().WriteU8(table + 1, 0x50);
    world.target.Memory().WriteU8(table + 0xFFFF, 0x50);
    world.target.Memory().WriteU8(table + 0x10000, 0x50); // beyond the 16-bit IDs: not counted
    world.image.SetIdMaxWord(0xFFFFFFFF);
    ASSERT_TRUE(world.Discover());
    ASSERT_EQ(world.CountAt(Service::kReadMemory, table), 1u);
    EXPECT_EQ(AttributeReads(world, table), 0u);
    // Two means the one call reached ID 0xFFFF and the byte after it was left out; a shorter read
    // would give 1.
    EXPECT_EQ(world.model.layout.semCount, 2);
}

// The bulk read of IDs 0 to 5 fails as a whole; the bytes are then read one
// by one, and the two readable ones still count.
TEST(CensusWalk, UnreadableAttributeCountsAsNoKind) {
    for (ReadStrategy strategy : {ReadStrategy::kBulk, ReadStrategy::kPerField}) {
        SCOPED_TRACE(strategy == ReadStrategy::kBulk ? "bulk" : "per field");
        KernelWorld world(KernelImageConfig{}, strategy);
        world.image.AddSemaphore(0, 0, 1);
        // Two readable attribute bytes at the very end of a segment, then nothing.
        uint32_t table = MoveAttributeTable(world, 2);
        world.target.Memory().WriteU8(table, 0x40);
        world.target.Memory().WriteU8(table + 1, 0x40);
        world.image.SetIdMaxWord(5);
        ASSERT_TRUE(world.Discover());
        ExpectCounts(world.model.layout, Counts{0, 2, 0, 0, 0, 0, 0});
        // Six for both strategies, one read per ID from 0 to 5. The bulk reader's failed call is
        // longer than a byte and is not among them.
        EXPECT_EQ(AttributeReads(world, table), 6u);
    }
}

// The bulk reader keeps each present kind's table (symbol address, size);
// the per-field reader needs none and looks none up.
TEST(CensusTables, KeptForKindsPresentWithTheBulkReader) {
    for (ReadStrategy strategy : {ReadStrategy::kBulk, ReadStrategy::kPerField}) {
        const bool bulk = strategy == ReadStrategy::kBulk;
        SCOPED_TRACE(bulk ? "bulk" : "per field");
        KernelWorld world(KernelImageConfig{}, strategy);
        world.image.AddSemaphore(0, 0, 1);
        world.image.AddSemaphore(0, 0, 1);
        // Wider than 16 bits on purpose, to show which part of the size is kept.
        world.target.OverrideExpression("sizeof (_kernel_sem)", 0x12345);
        ASSERT_TRUE(world.Discover());
        const KernelLayout& layout = world.model.layout;
        EXPECT_EQ(layout.semTable.address, bulk ? world.SymbolAddress("_kernel_sem") : 0u);
        EXPECT_EQ(layout.semTable.size, bulk ? 0x2345u : 0u); // the low 16 bits
        // No task exists, so this table stays zero under either strategy.
        EXPECT_EQ(layout.tskTable.address, 0u);
        EXPECT_EQ(layout.tskTable.size, 0u);
        size_t lookups = 0;
        for (const ServiceCall& call : world.Calls()) {
            lookups += call.service == Service::kFindSymbol && call.text == "_kernel_sem" ? 1 : 0;
        }
        // Once per kind and not per object: there are two semaphores here.
        EXPECT_EQ(lookups, bulk ? 1u : 0u);
    }
}

TEST(CensusSizes, EvaluatedForKindsPresentInTaskToCyclicOrder) {
    KernelWorld world;
    world.AddOneOfEach();
    ASSERT_TRUE(world.Discover());
    std::vector<std::string> expressions = world.Expressions();
    // The sizes of the census are the last expressions discovery evaluates, so the seven are taken
    // from the end, whatever came before them.
    std::vector<std::string> census(expressions.end() - 7, expressions.end());
    // This order does not follow the attribute values: cyc has the lowest nibble of the kinds and
    // comes last.
    std::vector<std::string> expected = {
        "sizeof (_kernel_tcb)", "sizeof (_kernel_sem)", "sizeof (_kernel_flg)", "sizeof (_kernel_dtq)",
        "sizeof (_kernel_mbx)", "sizeof (_kernel_mpf)", "sizeof (_kernel_cyc)"};
    EXPECT_EQ(census, expected);
}

TEST(CensusSizes, KindWithoutObjectsIsNeverEvaluated) {
    KernelWorld world;
    TaskSpec task;
    world.image.AddTask(task);
    world.image.AddSemaphore(0, 0, 1);
    ASSERT_TRUE(world.Discover());
    EXPECT_EQ(world.model.layout.mbxCount, 0);
    EXPECT_FALSE(world.Evaluated("sizeof (_kernel_mbx)"));
    EXPECT_FALSE(world.Evaluated("sizeof (_kernel_cyc)"));
    // Shows that sizes are evaluated and recorded in this world, so the absent ones above were
    // really skipped.
    EXPECT_TRUE(world.Evaluated("sizeof (_kernel_sem)"));
}

TEST(CensusSizes, FailingSizeFailsDiscoveryWithCountsComputed) {
    const char* kinds[] = {"sizeof (_kernel_tcb)", "sizeof (_kernel_sem)", "sizeof (_kernel_flg)",
                           "sizeof (_kernel_dtq)", "sizeof (_kernel_mbx)", "sizeof (_kernel_mpf)",
                           "sizeof (_kernel_cyc)"};
    for (size_t failing = 0; failing < sizeof kinds / sizeof kinds[0]; ++failing) {
        SCOPED_TRACE(kinds[failing]);
        KernelWorld world;
        world.AddOneOfEach();
        world.target.FailExpression(kinds[failing]);
        EXPECT_FALSE(world.Discover());
        // All seven counts are complete even when the first size fails, because the walk ends
        // before any size is evaluated.
        ExpectCounts(world.model.layout, Counts{1, 1, 1, 1, 1, 1, 1});
        // Evaluation stops at the failing kind.
        std::vector<std::string> expressions = world.Expressions();
        // The failing expression is the last one recorded, so no later kind was tried.
        EXPECT_EQ(expressions.back(), kinds[failing]);
    }
}

TEST(CensusSizes, MissingTableSymbolOfAPresentKindFails) {
    KernelWorld world;
    world.AddOneOfEach();
    // The objects and their attributes stay, so the kind is still counted as present; only its
    // table can no longer be found.
    world.target.Symbols().RemoveSymbol("_kernel_mpf");
    EXPECT_FALSE(world.Discover());
}

TEST(CensusCounts, RecountedAtEveryDiscovery) {
    KernelWorld world;
    world.AddOneOfEach();
    ASSERT_TRUE(world.Discover());
    world.image.AddSemaphore(0, 0, 1);
    // Clearing the flag makes the next Discover do its work again on the changed image.
    world.model.discovered = false;
    ASSERT_TRUE(world.Discover());
    // Two and not three: the counts start from zero again, since adding to the earlier 1 would
    // give 3, and 2 for the single task.
    EXPECT_EQ(world.model.layout.semCount, 2);
    EXPECT_EQ(world.model.layout.tskCount, 1);
}

} // namespace
