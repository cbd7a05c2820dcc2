/*
 * Checks how a variant is set, copied and loaded into a cell, above all which bytes each operation
 * leaves alone. Destinations start with a byte pattern and old strings, so that a stray write
 * shows up as well as a missing one. A string variant keeps the address of its own storage in the
 * first four value bytes, while text is a separate string that goes along with the value.
 */
#include "pane/variant.h"
#include "pane_test_support.h"

#include <memory>

namespace {

using namespace panetest;

constexpr uint8_t kOld = 0xEE;

uint64_t ValueOf(const CVariantC& v) {
    return ByteRecord(v.value).U64(0);
}
uint32_t PointerWord(const CVariantC& v) {
    return ByteRecord(v.value).U32(0);
}

// A destination whose value bytes, string and text all show whether they changed.
std::unique_ptr<CVariantC> OldDestination() {
    // Handed out by pointer, since a copy would run the code under test: for kTypeULong it takes
    // four bytes, and the upper half of the pattern would be lost.
    auto v = std::make_unique<CVariantC>();
    std::memset(v->value, kOld, sizeof v->value);
    v->storage = "old storage";
    v->text = "old text";
    v->type = kTypeULong;
    return v;
}

TEST(VariantSetString, NullChangesNothing) {
    auto v = OldDestination();
    // Comparing the address as well as the characters shows that the storage was not even
    // reassigned.
    const char* storage = v->storage.GetString();
    EXPECT_EQ(&v->SetString(nullptr), v.get());
    EXPECT_EQ(v->type, kTypeULong);
    EXPECT_EQ(ValueOf(*v), 0xEEEEEEEEEEEEEEEEull);
    EXPECT_EQ(v->storage.GetString(), storage);
    EXPECT_STREQ(v->storage.GetString(), "old storage");
}

TEST(VariantSetString, OwnsACopyAndKeepsTheUpperValueBytes) {
    auto v = OldDestination();
    char source[] = "abc";
    EXPECT_EQ(&v->SetString(source), v.get());
    // Changing the source after the call proves that the variant holds a copy.
    source[0] = 'X';
    EXPECT_EQ(v->type, kTypeString);
    EXPECT_EQ(PointerWord(*v), Address(v->storage.GetString()));
    EXPECT_STREQ(v->storage.GetString(), "abc");
    // The pointer takes four of the eight value bytes; the other four keep the old pattern.
    EXPECT_EQ(ByteRecord(v->value).U32(4), 0xEEEEEEEEu);
    EXPECT_STREQ(v->text.GetString(), "old text");
}

TEST(VariantDefault, IsEmpty) {
    const CVariantC v;
    EXPECT_EQ(ValueOf(v), 0u);
    EXPECT_EQ(v.type, kTypeNone);
    EXPECT_EQ(v.flag, 0);
    EXPECT_TRUE(v.storage.IsEmpty());
    EXPECT_TRUE(v.text.IsEmpty());
}

struct CopyCase {
    int32_t type;
    unsigned copiedBytes;
};

TEST(VariantCopyFrom, CopiesTheSourceTypesWidthThenTextTypeAndFlag) {
    // The types 15 and -1 have no known width, so like kTypeNone they copy no value bytes, yet
    // type, flag and text are still taken over.
    const CopyCase cases[] = {
        {kTypeNone, 0},  {kTypeBool, 1},   {kTypeChar, 1}, {kTypeUChar, 1}, {kTypeShort, 2}, {kTypeUShort, 2},
        {kTypeInt, 4},   {kTypeUInt, 4},   {kTypeLong, 4}, {kTypeULong, 4}, {kTypeInt64, 8}, {kTypeUInt64, 8},
        {kTypeFloat, 4}, {kTypeDouble, 8}, {15, 0},        {-1, 0},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        CVariantC source;
        for (unsigned i = 0; i < kCellValueSize; ++i) {
            source.value[i] = static_cast<uint8_t>(i + 1);
        }
        source.type = c.type;
        source.flag = 3;
        source.text = "source text";
        auto destination = OldDestination();
        destination->CopyFrom(source);
        for (unsigned i = 0; i < kCellValueSize; ++i) {
            // For kTypeShort the destination ends up as 01 02 followed by six bytes of 0xEE: the
            // width comes from the source's type, not from the destination's old one.
            EXPECT_EQ(destination->value[i], i < c.copiedBytes ? i + 1 : kOld) << "byte " << i;
        }
        EXPECT_EQ(destination->type, c.type);
        EXPECT_EQ(destination->flag, 3);
        EXPECT_STREQ(destination->text.GetString(), "source text");
        EXPECT_STREQ(destination->storage.GetString(), "old storage");
    }
}

TEST(VariantCopyFrom, StringGetsItsOwnStorage) {
    auto source = std::make_unique<CVariantC>();
    source->SetString("shared?");
    source->text = "t";
    CVariantC destination;
    std::memset(destination.value, kOld, sizeof destination.value);
    destination.CopyFrom(*source);
    source.reset(); // the copy must not point into the source any more

    EXPECT_EQ(destination.type, kTypeString);
    EXPECT_EQ(PointerWord(destination), Address(destination.storage.GetString()));
    EXPECT_STREQ(destination.storage.GetString(), "shared?");
    EXPECT_EQ(ByteRecord(destination.value).U32(4), 0xEEEEEEEEu);
    EXPECT_STREQ(destination.text.GetString(), "t");
}

TEST(VariantCopyFrom, StringWithNullPointerKeepsValueAndStorage) {
    CVariantC source;
    // The value bytes of a default variant are zero, so setting the type alone makes a string with
    // a null pointer.
    source.type = kTypeString;
    source.text = "t";
    auto destination = OldDestination();
    destination->CopyFrom(source);
    EXPECT_EQ(destination->type, kTypeString);
    EXPECT_EQ(ValueOf(*destination), 0xEEEEEEEEEEEEEEEEull);
    EXPECT_STREQ(destination->storage.GetString(), "old storage");
    EXPECT_STREQ(destination->text.GetString(), "t");
}

TEST(VariantCopyFrom, ItselfChangesNothing) {
    CVariantC v;
    v.SetString("self");
    v.text = "text";
    v.flag = 1;
    const char* storage = v.storage.GetString();
    // Reassigning the storage from itself could move its buffer and leave the value pointing at
    // the old one, so the address must stay the same too.
    v.CopyFrom(v);
    EXPECT_EQ(v.storage.GetString(), storage);
    EXPECT_EQ(PointerWord(v), Address(storage));
    EXPECT_STREQ(v.storage.GetString(), "self");
    EXPECT_STREQ(v.text.GetString(), "text");
    EXPECT_EQ(v.flag, 1);
}

TEST(VariantCopyConstruction, CopiesLikeCopyFromOntoADefaultValue) {
    CVariantC source;
    source.SetString("row 1");
    source.text = "x";
    source.flag = 1;
    const CVariantC copy(source);
    EXPECT_EQ(copy.type, kTypeString);
    EXPECT_EQ(PointerWord(copy), Address(copy.storage.GetString()));
    EXPECT_NE(copy.storage.GetString(), source.storage.GetString());
    EXPECT_STREQ(copy.storage.GetString(), "row 1");
    // Zero here, where CopyFrom onto an old value leaves 0xEE: construction starts from a default
    // value and then writes just the four pointer bytes.
    EXPECT_EQ(ByteRecord(copy.value).U32(4), 0u);
    EXPECT_STREQ(copy.text.GetString(), "x");
    EXPECT_EQ(copy.flag, 1);
}

TEST(VariantLoadInto, FillsValueTypeAndTextAndNothingElse) {
    CVariantC v;
    // Eight different bytes, stored lowest first from 0x11 to 0x88, so a short or misplaced copy
    // can't go unnoticed.
    PutLe(v.value, 0, 0x8877665544332211ull, 8);
    v.type = kTypeUInt64;
    v.text = "accompanying";
    CVarData cell;
    // Fills the whole cell so that bytes which LoadInto doesn't write can be told apart. The cast
    // to void* tells the compiler that the raw write over a class object is intended.
    std::memset(static_cast<void*>(&cell), 0x5A, sizeof cell);
    v.LoadInto(cell);
    const ByteRecord fields(&cell);
    EXPECT_EQ(fields.U64(0), 0x8877665544332211ull);
    EXPECT_EQ(fields.I32(kTypeField), kTypeUInt64);
    // The cell borrows the variant's text, so the variant must stay alive and its text unchanged
    // while the cell is in use.
    EXPECT_EQ(fields.U32(kTextField), Address(v.text.GetString()));
    for (uint32_t offset = kReservedField; offset < kCellBytes; ++offset) {
        EXPECT_EQ(fields.U8(offset), 0x5A) << "reserved byte " << offset;
    }
}

} // namespace
