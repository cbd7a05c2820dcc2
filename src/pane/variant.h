// The plug-in's value object: a cell's value with its own string storage and an
// accompanying text, loaded into a cell when a value is sent.
#pragma once

#include "framework/cstring.h"
#include "pane/cells.h"

class CVariantBase {
public:
    uint8_t value[kCellValueSize] = {};
    CString storage; // owns the characters of a string value
    int32_t type = kTypeNone;
    uint8_t flag = 0;
};

class CVariantC : public CVariantBase {
public:
    CVariantC() = default;
    CVariantC(const CVariantC& other);
    CVariantC& operator=(const CVariantC&) = delete;
    virtual ~CVariantC() = default;

    // Copies value (by the source's type), text, type and flag; nothing for itself.
    void CopyFrom(const CVariantC& source);
    // A string value that owns a copy of `s`; a null `s` changes nothing.
    CVariantC& SetString(const char* s);
    // Loads this value into `cell`: value bytes, type and the address of the text.
    void LoadInto(CVarData& cell) const;
    // Fills type, value bytes and text from a host record laid out as a cell.
    void FillFromRecord(const void* record);

    CString text;
};
