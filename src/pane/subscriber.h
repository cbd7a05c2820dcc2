// Base class of every status view: its subscriber keys, the event operation
// each view implements, and the notification of a value change to every
// subscriber, with the fallback that restores the value when one refuses.
#pragma once

#include "pane/cells.h"
#include "pane/property.h"
#include "pane/variant.h"

#include <vector>

namespace subscriber_command {
constexpr uint32_t kNotify = 3000;
} // namespace subscriber_command

class CSubscriberC {
public:
    CSubscriberC() = default;
    CSubscriberC(const CSubscriberC&) = delete;
    CSubscriberC& operator=(const CSubscriberC&) = delete;

    virtual bool OnEvent(uint32_t code, CPropertyC* item, CVariantC& value) = 0;
    virtual void Notify(uint32_t code, CPropertyC* item, const CVariantC& value);
    virtual void Subscribe(uint32_t key);
    virtual void Unsubscribe(uint32_t key);

    const std::vector<uint32_t>& Subscribers() const { return subscribers_; }

protected:
    // Not virtual: a view is always destroyed through its own type.
    ~CSubscriberC() = default;

private:
    std::vector<uint32_t> subscribers_;
    ArgBlock block_;
};
