#include "rsp_text.h"

#include <cstdio>

namespace {
constexpr size_t kShownBytes = 24;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr int kDecimalDigits = 10;
} // namespace

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + kDecimalDigits;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + kDecimalDigits;
    }
    return -1;
}

bool IsHex(const std::string& text) {
    for (char c : text) {
        if (HexDigit(c) < 0) {
            return false;
        }
    }
    return true;
}

std::string HexNumber(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string Shown(const std::string& bytes) {
    std::string shown;
    for (size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= kFirstPrintable && c <= kLastPrintable) {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return bytes.size() > kShownBytes ? shown + "..." : shown;
}
