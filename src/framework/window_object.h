// Window objects of the host (its main window, its panes): the framework reaches
// their window through the handle stored at byte 32 of the object.
#pragma once

#include "framework/byte_record.h"
#include "platform/win32.h"

constexpr uint32_t kWindowObjectHandleOffset = 32;

// The window handle of a window object, or null for a null object.
inline HWND WindowHandleOf(const void* windowObject) {
    return reinterpret_cast<HWND>(
        static_cast<uintptr_t>(ByteRecord(windowObject).U32(kWindowObjectHandleOffset)));
}
