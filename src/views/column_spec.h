// One entry of a view's column table: the column title and its width in
// average character widths of the pane's font.
#pragma once

#include <cstdint>

constexpr unsigned kColumnNameSize = 32;

struct ColumnSpec {
    char name[kColumnNameSize]; // NUL-terminated and NUL-padded
    int32_t width;
};
static_assert(sizeof(ColumnSpec) == 36, "ColumnSpec is 36 bytes");

template <unsigned N> constexpr unsigned ColumnCount(const ColumnSpec (&)[N]) {
    return N;
}
