/*
 * Holds a cell's value as raw bytes and moves it between objects, cells and host records. A string
 * value is only an address in the first four bytes, so SetString and CopyFrom put the characters
 * in storage first and then aim the bytes at it. FillFromRecord and LoadInto pass the bytes on as
 * they are.
 */
#include "pane/variant.h"

#include "framework/byte_record.h"

#include <cstring>

namespace {

// Offsets of a host record laid out as a cell.
constexpr uint32_t kRecordValue = 0;
constexpr uint32_t kRecordType = 8;
constexpr uint32_t kRecordText = 12;

// How many value bytes CopyFrom copies for a type code (0: none, or a string).
unsigned CopiedWidth(int32_t type) {
    struct Width {
        int32_t type;
        unsigned bytes;
    };
    static constexpr Width kWidths[] = {
        {kTypeBool, 1},   {kTypeChar, 1},  {kTypeUChar, 1},  {kTypeShort, 2}, {kTypeUShort, 2},
        {kTypeInt, 4},    {kTypeUInt, 4},  {kTypeLong, 4},   {kTypeULong, 4}, {kTypeInt64, 8},
        {kTypeUInt64, 8}, {kTypeFloat, 4}, {kTypeDouble, 8},
    };
    for (const Width& entry : kWidths) {
        if (entry.type == type) {
            return entry.bytes;
        }
    }
    return 0;
}

// Points the first four value bytes at the characters of `storage`.
void PointAt(uint8_t* value, const CString& storage) {
    PutPointer(value, 0, storage.GetString());
}

} // namespace

CVariantC::CVariantC(const CVariantC& other) : CVariantBase() {
    CopyFrom(other);
}

void CVariantC::CopyFrom(const CVariantC& source) {
    if (&source == this) {
        return;
    }
    if (source.type == kTypeString) {
        // Reads through the source's address, not its storage, so a string filled from a host
        // record is copied too.
        const char* characters = ByteRecord(source.value).Text(0);
        if (characters != nullptr) {
            storage = characters;
            PointAt(value, storage);
        }
    } else {
        // A kTypeShort source overwrites two bytes and keeps the rest; an unlisted type copies
        // none.
        std::memcpy(value, source.value, CopiedWidth(source.type));
    }
    text = source.text;
    type = source.type;
    flag = source.flag;
}

CVariantC& CVariantC::SetString(const char* s) {
    if (s == nullptr) {
        return *this;
    }
    storage = s;
    PointAt(value, storage);
    type = kTypeString;
    return *this;
}

void CVariantC::LoadInto(CVarData& cell) const {
    // The cell borrows the text and any string in storage, so this object must stay alive and
    // unchanged while the cell is used.
    std::memcpy(cell.value, value, kCellValueSize);
    cell.type = type;
    PutPointer(&cell.text, 0, text.GetString());
}

void CVariantC::FillFromRecord(const void* record) {
    const ByteRecord fields(record);
    type = fields.I32(kRecordType);
    PutLe(value, 0, fields.U64(kRecordValue), kCellValueSize);
    text = fields.Text(kRecordText);
}
