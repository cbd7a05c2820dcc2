/*
 * Checks byte by byte how a format string and its argument slots are packed into an ArgBlock, and
 * where the block keeps its fields. The packing test runs one table: it fills a block with a
 * pattern, may pack an earlier command, copies the bytes, applies the case's edits to that copy
 * and expects the packed block to equal it, so a stray write shows as well as a wrong value. The
 * layout tests cover zeroing on construction and the offsets written out in the support header.
 */
#include "pane/cells.h"
#include "pane_test_support.h"

#include <new>
#include <vector>

namespace {

using namespace panetest;

// What a case expects of one cell: its type code and the value bytes from
// byte 0 on; every other byte of the block must keep what it held.
struct CellEdit {
    uint32_t cell;
    // Stored as four little-endian bytes at offset 8 of the cell. An edit of type 0 with no value,
    // as for x, still expects those four bytes to become zero.
    int32_t type;
    std::vector<uint8_t> value;
};

struct PackCase {
    const char* name;
    const char* before; // a command packed first (null: none)
    std::vector<uint32_t> beforeSlots;
    const char* format;
    std::vector<uint32_t> slots;
    std::vector<CellEdit> edits;
};

// Packs with the case's slots; unused trailing slots are never read.
void Pack(ArgBlock& block, const char* format, std::vector<uint32_t> s) {
    // The call below reads twelve elements whatever the case supplies, so a shorter list must be
    // padded first.
    s.resize(12, 0);
    PackArgs(block, format, {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11]});
}

// A block whose every byte differs from its neighbours, so that any write shows.
void FillPattern(ArgBlock& block) {
    BlockBytes pattern;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // As 7 is odd, i * 7 modulo 256 repeats only after 256 bytes; the first three bytes become
        // 0xA0, 0xA7 and 0xAE.
        pattern[i] = static_cast<uint8_t>(0xA0 ^ (i * 7));
    }
    std::memcpy(&block, pattern.data(), pattern.size());
}

const char kText[] = "title";

// An edit's cell is the letter's position in the format, skipped characters included: in i3i the 3
// uses up cell 1 but no slot, so the second i puts 2 into cell 2. An x does consume a slot, so xL
// with 7 and 9 puts 9 into cell 1.
const std::vector<PackCase> kPackCases = {
    {"EmptyFormatChangesNothing", nullptr, {}, "", {}, {}},
    {"NullFormatChangesNothing", nullptr, {}, nullptr, {}, {}},
    {"PlaceholderWritesOnlyTheType", nullptr, {}, "xb", {0, 1}, {{0, 0, {}}, {1, 1, {0x01}}}},
    {"PlaceholderConsumesItsSlot", nullptr, {}, "xL", {7, 9}, {{0, 0, {}}, {1, 9, {9, 0, 0, 0}}}},
    {"SkippedSpaceConsumesNothing", nullptr, {}, " b", {1}, {{1, 1, {0x01}}}},
    {"SkippedDigitShiftsArguments", nullptr, {}, "i3i", {1, 2}, {{0, 6, {1, 0, 0, 0}}, {2, 6, {2, 0, 0, 0}}}},
    {"SkippedLetterShiftsArguments", nullptr, {}, "e L", {5}, {{2, 9, {5, 0, 0, 0}}}},
    {"BoolOverWideValueChangesByteZeroOnly", nullptr, {}, "b", {0x1234}, {{0, 1, {0x34}}}},
    {"CharTakesLowByte", nullptr, {}, "cC", {0x1FF, 0x280}, {{0, 2, {0xFF}}, {1, 3, {0x80}}}},
    {"ShortTakesLowHalf",
     nullptr,
     {},
     "hH",
     {0xFFFF1234, 0xABCD},
     {{0, 4, {0x34, 0x12}}, {1, 5, {0xCD, 0xAB}}}},
    {"ThirtyTwoBitLetters",
     nullptr,
     {},
     "iIlL",
     {0xFFFFFFFF, 2, 0x80000000, 0x01020304},
     {{0, 6, {0xFF, 0xFF, 0xFF, 0xFF}}, {1, 7, {2, 0, 0, 0}}, {2, 8, {0, 0, 0, 0x80}}, {3, 9, {4, 3, 2, 1}}}},
    {"SixtyFourBitTakesTwoSlotsLowWordFirst",
     nullptr,
     {},
     "mM",
     {0x11223344, 0x55667788, 1, 2},
     {{0, 10, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}}, {1, 11, {1, 0, 0, 0, 2, 0, 0, 0}}}},
    {"FloatTakesTheBitPattern", nullptr, {}, "f", {0x3F800000}, {{0, 12, {0, 0, 0x80, 0x3F}}}},
    {"DoubleTakesTwoSlots",
     nullptr,
     {},
     "db",
     {0, 0x3FF00000, 1},
     {{0, 13, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}}, {1, 1, {1}}}},
    {"StringIsThePointerItself",
     nullptr,
     {},
     "s",
     {Address(kText)},
     {{0,
       14,
       {static_cast<uint8_t>(Address(kText)), static_cast<uint8_t>(Address(kText) >> 8),
        static_cast<uint8_t>(Address(kText) >> 16), static_cast<uint8_t>(Address(kText) >> 24)}}}},
    {"LaterShortCommandKeepsEarlierCells", "LLII", {1, 2, 3, 4}, "L", {9}, {{0, 9, {9, 0, 0, 0}}}},
    {"NoMoreThanTenCells",
     nullptr,
     {},
     "bbbbbbbbbbbb",
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     {{0, 1, {1}},
      {1, 1, {1}},
      {2, 1, {1}},
      {3, 1, {1}},
      {4, 1, {1}},
      {5, 1, {1}},
      {6, 1, {1}},
      {7, 1, {1}},
      {8, 1, {1}},
      {9, 1, {1}}}},
};

TEST(PackArgs, WritesOnlyTheTypeAndValueBytesEachLetterNames) {
    for (const PackCase& c : kPackCases) {
        SCOPED_TRACE(c.name);
        ArgBlock block;
        FillPattern(block);
        if (c.before != nullptr) {
            Pack(block, c.before, c.beforeSlots);
        }
        // Copied after the earlier command, whose cells must survive: LLII followed by L with 9
        // changes cell 0 and leaves 2, 3 and 4 in cells 1 to 3.
        BlockBytes expected = CopyBlock(&block);
        for (const CellEdit& edit : c.edits) {
            PutLe(expected.data(), CellAt(edit.cell) + kTypeField, static_cast<uint32_t>(edit.type), 4);
            for (size_t i = 0; i < edit.value.size(); ++i) {
                expected[CellAt(edit.cell) + i] = edit.value[i];
            }
        }
        Pack(block, c.format, c.slots);
        const BlockBytes actual = CopyBlock(&block);
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i], expected[i]) << "byte " << i;
        }
    }
}

TEST(CellLayout, ConstructionZeroesEveryByte) {
    // Built over storage full of ones, so that a field left out shows.
    alignas(ArgBlock) unsigned char storage[sizeof(ArgBlock)];
    std::memset(storage, 0xFF, sizeof storage);
    // Written without parentheses, because value-initialisation could zero the storage by itself
    // and hide a member that lacks an initialiser.
    ArgBlock* block = new (storage) ArgBlock;
    const BlockBytes bytes = CopyBlock(block);
    for (size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
    block->~ArgBlock();
}

TEST(CellLayout, FieldsSitAtTheirWireOffsets) {
    ArgBlock block;
    block.handle = 0x01020304;
    block.cells[3].type = 0x0A0B0C0D;
    block.cells[3].text = 0x11121314;
    // The last value byte directly precedes the type: byte 111 of the block, with the type of cell
    // 3 starting at 112.
    block.cells[3].value[7] = 0x77;
    const ByteRecord fields(&block);
    EXPECT_EQ(fields.U32(0), 0x01020304u);
    EXPECT_EQ(fields.U32(CellAt(3) + kTypeField), 0x0A0B0C0Du);
    EXPECT_EQ(fields.U32(CellAt(3) + kTextField), 0x11121314u);
    EXPECT_EQ(fields.U8(CellAt(3) + 7), 0x77);
    EXPECT_EQ(fields.U32(CellAt(3) + kReservedField), 0u);
    EXPECT_EQ(fields.U32(kTailOffset), 0u);
}

} // namespace
