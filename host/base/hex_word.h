// A 32-bit value as corvane-host's messages write addresses and words:
// "0x" and eight upper-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string HexWord(uint32_t value) {
    char text[sizeof "0x12345678"];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}
