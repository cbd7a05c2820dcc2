#include "views/cell_text.h"

#include <cstdarg>
#include <cstdio>

CellText& CellText::Format(const char* format, ...) {
    Clear();
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(format, arguments);
    va_end(arguments);
    return *this;
}

CellText& CellText::Append(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(format, arguments);
    va_end(arguments);
    return *this;
}

CellText& CellText::Clear() {
    buffer_[0] = '\0';
    length_ = 0;
    return *this;
}

void CellText::AppendFormatted(const char* format, va_list arguments) {
    const size_t room = kCellTextSize - length_;
    if (room <= 1) {
        return;
    }
    const int written = std::vsnprintf(buffer_ + length_, room, format, arguments);
    if (written < 0) {
        buffer_[length_] = '\0';
        return;
    }
    const size_t added = static_cast<size_t>(written);
    length_ += added < room ? added : room - 1;
}
