/*
 * Converts between bytes and hex text, and makes a printable preview for messages. HexDigit is the
 * base: IsHex tests with it, and DecodeHex relies on that test before it combines digits.
 */
#include "rsp_text.h"

#include <cstdio>

namespace {
constexpr size_t kShownBytes = 24;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr int kDecimalDigits = 10;
constexpr int kBitsPerHexDigit = 4;
constexpr unsigned char kLowDigit = 0xF;
constexpr char kHexDigits[] = "0123456789abcdef";
} // namespace

// 'b' gives 'b' - 'a' + 10 = 11; the -1 for other characters is what IsHex looks for.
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

std::string EncodeHex(const std::string& bytes) {
    std::string hex;
    for (char c : bytes) {
        // A plain char may be signed; uncast, a byte above 0x7F could shift to a negative index.
        // 0xA5 gives 'a', then '5'.
        unsigned char byte = static_cast<unsigned char>(c);
        hex += kHexDigits[byte >> kBitsPerHexDigit];
        hex += kHexDigits[byte & kLowDigit];
    }
    return hex;
}

bool DecodeHex(const std::string& hex, std::string& bytes) {
    // Checked before `bytes` is touched, so a failure leaves the caller's value as it was; empty
    // input succeeds with no bytes.
    if (hex.size() % 2 != 0 || !IsHex(hex)) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        bytes += static_cast<char>(HexDigit(hex[i]) << kBitsPerHexDigit | HexDigit(hex[i + 1]));
    }
    return true;
}

std::string Shown(const std::string& bytes) {
    std::string shown;
    // The limit counts input bytes, not output characters: 24 newlines fill 96 characters.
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
