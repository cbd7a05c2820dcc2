// The function the host calls back for a pane (511: add a subscriber key,
// 3000: deliver an event), the two static event objects, and the registry of
// open views that decides which contexts the callback may act on.
#pragma once

#include "pane/property.h"
#include "pane/subscriber.h"
#include "pane/variant.h"

#include <cstdint>

namespace pane_callback_code {
constexpr uint32_t kSubscribe = 511;
constexpr uint32_t kEvent = 3000;
} // namespace pane_callback_code

// Answers whether a context the host passes back is a view that is open now.
class LiveViewRegistry {
public:
    virtual bool IsOpenView(const void* context) const = 0;

protected:
    ~LiveViewRegistry() = default;
};

// Installs the registry (null: no context is an open view).
void SetLiveViewRegistry(const LiveViewRegistry* registry);

extern "C" uint32_t PaneCallback(uint32_t code, const void* record);

extern CPropertyC EventItem;
extern CVariantC EventValue;
