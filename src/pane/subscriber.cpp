#include "pane/subscriber.h"

#include "framework/memory_exception.h"
#include "pane/command_send.h"

#include <algorithm>

namespace {
// Flag of the SetValue that restores a refused value.
constexpr uint8_t kRestoreFlag = 1;
} // namespace

void CSubscriberC::Subscribe(uint32_t key) {
    if (std::find(subscribers_.begin(), subscribers_.end(), key) != subscribers_.end()) {
        return;
    }
    try {
        subscribers_.push_back(key);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

void CSubscriberC::Unsubscribe(uint32_t key) {
    auto found = std::find(subscribers_.begin(), subscribers_.end(), key);
    if (found != subscribers_.end()) {
        subscribers_.erase(found);
    }
}

void CSubscriberC::Notify(uint32_t code, CPropertyC* item, const CVariantC& value) {
    CVariantC local(value);
    if (item != nullptr) {
        if (const CVariantC* current = item->GetValue()) {
            local.type = current->type;
        }
    }
    const uint32_t itemHandle = item == nullptr ? 0 : item->Handle();
    // By position, re-reading the size: a key subscribed while a subscriber
    // handles the command is notified in the same walk.
    for (size_t position = 0; position < subscribers_.size(); ++position) {
        block_.handle = subscribers_[position];
        PackArgs(block_, "iL", {code, itemHandle});
        local.LoadInto(block_.cells[2]);
        if (SendCommand(subscriber_command::kNotify, &block_) != 0 || item == nullptr) {
            continue;
        }
        if (CVariantC* original = item->GetOriginalValue()) {
            item->SetValue(*original, kRestoreFlag);
        }
    }
}
