#include "loaded_plugin.h"

#include <cstdio>

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", value);
    return text;
}

RowTexts Dashes(size_t columns) {
    return RowTexts(columns, "-");
}
