/*
 * Decodes the plug-in's cells into values the host owns, and formats them for display.
 * FromArgument reads the type, the value bytes and any string; FromCell builds on it and adds the
 * accompanying text. Both follow 32-bit addresses into the plug-in's memory and copy the
 * characters at once, so the cell and its texts need to be readable only during the call. Display
 * works later from the copies alone.
 */
#include "pane_model.h"

#include "byte_fields.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Longest text the host copies out of the plug-in's memory.
constexpr size_t kMaxCopiedText = 65536;

// Address 0 gives an empty string, so callers that must tell null from empty keep a flag of their
// own. The copy ends at the first zero byte or at the cap, whichever comes first.
std::string CopyText(uint32_t address) {
    if (address == 0) {
        return std::string();
    }
    const char* characters = static_cast<const char*>(panewire::AddressOf(address));
    return std::string(characters, strnlen(characters, kMaxCopiedText));
}

uint64_t Le(const std::array<uint8_t, panewire::kCellValueSize>& bytes, unsigned width) {
    return ByteReader(bytes.data(), bytes.size()).Le(0, width);
}

// The fields of a cell in the plug-in's memory.
ByteReader CellFields(const void* cell) {
    return ByteReader(cell, panewire::kCellSize);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Ample for the numbers formatted here: a 64-bit integer takes at most 20 characters.
    char buffer[64];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

} // namespace

HostValue HostValue::FromCell(const void* cell) {
    // FromArgument leaves the text pointer unread, since in a packed argument it may be left over
    // from an earlier command; only here is it followed.
    HostValue value = FromArgument(cell);
    const uint32_t text = CellFields(cell).U32(panewire::kCellText);
    value.hasText = text != 0;
    value.text = CopyText(text);
    return value;
}

HostValue HostValue::FromArgument(const void* cell) {
    const ByteReader fields = CellFields(cell);
    HostValue value;
    value.type = fields.I32(panewire::kCellType);
    fields.Bytes(panewire::kCellValue, value.bytes.data(), panewire::kCellValueSize);
    // For a string the first four value bytes are the address of its characters. A null one leaves
    // hasString false, and Display then falls back to the text.
    if (value.type == panewire::kString && value.Word() != 0) {
        value.hasString = true;
        value.string = CopyText(value.Word());
    }
    return value;
}

HostValue HostValue::Text(const std::string& characters) {
    HostValue value;
    value.type = panewire::kString;
    value.hasString = true;
    value.string = characters;
    return value;
}

uint32_t HostValue::Word() const {
    return static_cast<uint32_t>(Le(bytes, 4));
}

std::string HostValue::Display() const {
    if (type == panewire::kString) {
        // The flag decides, not the length: a non-null string that is empty shows as empty and
        // does not bring up the accompanying text.
        return hasString ? string : text;
    }
    if (!text.empty()) {
        return text;
    }
    // The type sets how many bytes count and whether they are signed: FF FF shows as -1 for kShort
    // and as 65535 for kUShort.
    switch (type) {
    case panewire::kBool:
        return bytes[0] != 0 ? "true" : "false";
    case panewire::kChar:
        return Format("%d", static_cast<int8_t>(bytes[0]));
    case panewire::kUChar:
        return Format("%u", static_cast<unsigned>(bytes[0]));
    case panewire::kShort:
        return Format("%d", static_cast<int16_t>(Le(bytes, 2)));
    case panewire::kUShort:
        return Format("%u", static_cast<unsigned>(Le(bytes, 2)));
    case panewire::kInt:
    case panewire::kLong:
        return Format("%" PRId32, static_cast<int32_t>(Word()));
    case panewire::kUInt:
    case panewire::kULong:
        return Format("%" PRIu32, Word());
    case panewire::kInt64:
        return Format("%" PRId64, static_cast<int64_t>(Le(bytes, 8)));
    case panewire::kUInt64:
        return Format("%" PRIu64, Le(bytes, 8));
    case panewire::kFloat: {
        float number = 0;
        // Copying the bytes keeps the bit pattern; a cast of Word() would convert the integer to a
        // number instead.
        std::memcpy(&number, bytes.data(), sizeof number);
        return Format("%g", static_cast<double>(number));
    }
    case panewire::kDouble: {
        double number = 0;
        std::memcpy(&number, bytes.data(), sizeof number);
        return Format("%g", number);
    }
    default:
        return std::string();
    }
}
