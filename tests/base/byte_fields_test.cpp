// The bounded little-endian reader and writer of byte records: values at
// their offsets or one after another, and every field that does not lie
// wholly inside the record read as 0 or left unwritten, and remembered.
#include "byte_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr std::array<uint8_t, 10> kRecord = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

TEST(ByteReader, FieldsInsideReadLittleEndianAndOthersReadZero) {
    struct Case {
        size_t offset;
        size_t width;
        uint64_t value;
        bool inside;
    };
    const Case cases[] = {
        {0, 1, 0x01, true},
        {0, 2, 0x0201, true},
        {6, 4, 0x0A090807, true},
        {2, 8, 0x0A09080706050403, true},
        {9, 1, 0x0A, true},
        {10, 0, 0, true},            // nothing at the very end
        {7, 4, 0, false},            // one byte past the end
        {10, 1, 0, false},           // just past it
        {SIZE_MAX - 1, 4, 0, false}, // an offset that would wrap
        {0, 9, 0, false},            // wider than any value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", width " << c.width);
        ByteReader reader(kRecord.data(), kRecord.size());
        EXPECT_EQ(reader.Le(c.offset, c.width), c.value);
        EXPECT_EQ(reader.Ok(), c.inside);
    }
    ByteReader reader(kRecord.data(), kRecord.size());
    EXPECT_EQ(reader.U16(8), 0x0A09u);
    EXPECT_EQ(reader.I32(0), 0x04030201);
    EXPECT_EQ(reader.U32(8), 0u);
    EXPECT_EQ(reader.U8(0), 0x01u) << "a field inside after one outside";
    EXPECT_FALSE(reader.Ok()) << "the field outside is remembered";
}

TEST(ByteReader, NoRecordReadsZeroAndCopiesNothing) {
    ByteReader none(nullptr, 4);
    EXPECT_EQ(none.U32(0), 0u);
    EXPECT_EQ(none.Pointer(0), nullptr);
    EXPECT_FALSE(none.Ok());

    std::array<uint8_t, 4> destination = {0xEE, 0xEE, 0xEE, 0xEE};
    ByteReader reader(kRecord.data(), kRecord.size());
    EXPECT_FALSE(reader.Bytes(8, destination.data(), destination.size()));
    EXPECT_EQ(destination, (std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_TRUE(reader.Bytes(6, destination.data(), destination.size()));
    EXPECT_EQ(destination, (std::array<uint8_t, 4>{0x07, 0x08, 0x09, 0x0A}));
}

TEST(ByteWriter, WritesInsideAndLeavesTheRecordAloneOutside) {
    std::array<uint8_t, 8> record{};
    ByteWriter writer(record.data(), record.size());
    EXPECT_TRUE(writer.U32(0, 0x11223344));
    EXPECT_TRUE(writer.U16(4, 0x5566));
    EXPECT_TRUE(writer.Ok());
    EXPECT_FALSE(writer.U32(6, 0xFFFFFFFF)) << "two bytes past the end";
    EXPECT_FALSE(writer.Le(0, 0, 9));
    EXPECT_FALSE(writer.Bytes(7, kRecord.data(), 2));
    EXPECT_FALSE(writer.Ok());
    EXPECT_EQ(record, (std::array<uint8_t, 8>{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0, 0}));

    int object = 0;
    EXPECT_TRUE(writer.Pointer(4, &object));
    EXPECT_EQ(ByteReader(record.data(), record.size()).Pointer(4), &object);
}

TEST(ByteReader, FieldsInOrderStopAtTheFirstOneOutside) {
    ByteReader reader(kRecord.data(), kRecord.size());
    EXPECT_EQ(reader.U16(), 0x0201u);
    reader.Align(4);
    EXPECT_EQ(reader.U32(), 0x08070605u);
    EXPECT_EQ(reader.Position(), 8u);
    EXPECT_EQ(reader.Left(), 2u);
    EXPECT_EQ(reader.U32(), 0u) << "two bytes left";
    EXPECT_FALSE(reader.Ok());
    EXPECT_EQ(reader.U16(), 0u) << "the two bytes that are left are not read after a field outside";
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_EQ(reader.U8(8), 0x09u) << "a field by its offset still reads";
}

TEST(ByteWriter, ARecordOfItsOwnGrowsAndARecordInPlaceDoesNot) {
    ByteWriter grown;
    grown.U16(0x0201);
    grown.Align(4);
    grown.U32(0x08070605);
    grown.Text("ab");
    EXPECT_TRUE(grown.Le(2, 0xEEFF, 2)) << "a field already appended is written in place";
    EXPECT_FALSE(grown.Le(9, 0, 2)) << "past what was appended";
    EXPECT_EQ(grown.Data(), (std::vector<uint8_t>{0x01, 0x02, 0xFF, 0xEE, 0x05, 0x06, 0x07, 0x08, 'a', 'b'}));

    std::array<uint8_t, 4> record{};
    ByteWriter inPlace(record.data(), record.size());
    inPlace.U32(0x11223344);
    inPlace.Zeros(2);
    EXPECT_FALSE(inPlace.Ok()) << "a record in place takes no appended fields";
    EXPECT_EQ(record, (std::array<uint8_t, 4>{}));
    EXPECT_EQ(inPlace.Size(), 4u);
}

} // namespace
