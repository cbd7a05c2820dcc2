// Bounded formatting of cell texts: every text is formatted into a 300-byte
// buffer and cut at 299 characters. Texts from the target or the host are only
// ever arguments, never the format.
#pragma once

#include <cstdarg>
#include <cstddef>

constexpr size_t kCellTextSize = 300;

#if defined(__MINGW32__)
#define CORVANE_PRINTF(format_index, first_arg) __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define CORVANE_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#endif

class CellText {
public:
    CellText() = default;
    CellText(const CellText&) = delete;
    CellText& operator=(const CellText&) = delete;

    // Replaces the text with the formatted one.
    CellText& Format(const char* format, ...) CORVANE_PRINTF(2, 3);
    // Appends the formatted text as far as the buffer holds.
    CellText& Append(const char* format, ...) CORVANE_PRINTF(2, 3);
    CellText& Clear();

    const char* Text() const { return buffer_; }
    size_t Length() const { return length_; }

private:
    void AppendFormatted(const char* format, va_list arguments) CORVANE_PRINTF(2, 0);

    char buffer_[kCellTextSize] = {};
    size_t length_ = 0;
};
