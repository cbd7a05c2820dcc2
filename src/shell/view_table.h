// The eight views in menu and registration order: each entry's label (the very
// text the menu node points to and the registration message carries) and its
// view callback.
#pragma once

#include <cstdint>

// The host's per-view callback: (code, pane object) -> result.
typedef uint32_t (*ViewCallbackFn)(uint32_t code, const void* pane);

namespace view_code {
constexpr uint32_t kClose = 1;
constexpr uint32_t kQuery = 2;
constexpr uint32_t kOpen = 4;
constexpr uint32_t kCloseAlso = 5;
constexpr uint32_t kTargetStop = 6;
} // namespace view_code

constexpr uint32_t kQueryReply = 1;

struct ViewEntry {
    const char* label;
    ViewCallbackFn callback;
};

constexpr unsigned kViewCount = 8;
extern const ViewEntry kViewEntries[kViewCount];
