/*
 * Turns cell text back into numbers and picks cells out of a row. The three public parsers check
 * or trim the form of the text and hand the digits to ParseNumber, which does the conversion and
 * the range check. Text that does not fit comes back as nullopt, so a caller can tell it from a
 * real 0.
 */
#include "pane_cells.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {
constexpr char kHexPrefix[] = "0x";
constexpr size_t kHexPrefixSize = sizeof kHexPrefix - 1;
constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;

// A whole number of `base` in `text` no greater than `max`.
std::optional<uint32_t> ParseNumber(const std::string& text, int base, uint32_t max) {
    // strtoull itself would skip a blank and take a sign, wrapping "-18446744073709551615" round
    // to 1.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, base);
    if (*end != '\0' || errno != 0 || value > max) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}
} // namespace

std::string TextAt(const std::vector<CellView>& row, int column) {
    return column >= 0 && static_cast<size_t>(column) < row.size() ? row[column].text : std::string();
}

std::optional<uint32_t> ParseDecimal(const std::string& text, uint32_t max) {
    return ParseNumber(text, kDecimal, max);
}

std::optional<uint32_t> ParseHexAddress(const std::string& text) {
    // Each digit is checked first because strtoull in base 16 takes a prefix of its own: "0x0x10"
    // would otherwise read as 16.
    if (text.compare(0, kHexPrefixSize, kHexPrefix) != 0 || text.size() == kHexPrefixSize ||
        !std::all_of(text.begin() + kHexPrefixSize, text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        return std::nullopt;
    }
    return ParseNumber(text.substr(kHexPrefixSize), kHexadecimal, UINT32_MAX);
}

// Without a blank, find gives npos and the whole text is parsed; a leading blank leaves nothing,
// hence nullopt.
std::optional<uint32_t> ParseLeadingDecimal(const std::string& text) {
    return ParseDecimal(text.substr(0, text.find(' ')));
}
