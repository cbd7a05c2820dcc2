// Reading a pane's cells by their column titles (ColumnOf, pane_render.h),
// and the numbers the plug-in's texts hold ("%d", "0x%.8X", "%d Bytes").
#pragma once

#include "pane_render.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The text of the row's cell in `column` ("" for -1 or a short row).
std::string TextAt(const std::vector<CellView>& row, int column);

// A decimal number no greater than `max`, the whole text.
std::optional<uint32_t> ParseDecimal(const std::string& text, uint32_t max = UINT32_MAX);
// "0x" and hexadecimal digits, the whole text, within 32 bits.
std::optional<uint32_t> ParseHexAddress(const std::string& text);
// A decimal number at the start of the text, up to a blank ("512 Bytes" holds 512).
std::optional<uint32_t> ParseLeadingDecimal(const std::string& text);
