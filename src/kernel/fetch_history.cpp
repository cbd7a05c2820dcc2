#include "fetch_history.h"

#include <algorithm>
#include <cstring>

namespace {
// Values that kernel data rarely holds: not 0 or 0xFF, no small number, not a
// multiple of four (the low byte of an aligned address), no byte of a RAM or
// flash address.
constexpr uint8_t kPattern[] = {0xA5, 0xC3, 0x5B, 0xE7};
constexpr uint8_t kComplement = 0xFF;
} // namespace

void FetchHistory::FirstCanary(uint32_t address, std::vector<uint8_t>& buffer) const {
    auto last = regions_.find(address);
    if (last != regions_.end() && last->second.size() == buffer.size()) {
        std::transform(last->second.begin(), last->second.end(), buffer.begin(),
                       [](uint8_t byte) { return static_cast<uint8_t>(byte ^ kComplement); });
        return;
    }
    for (size_t at = 0; at < buffer.size(); at += sizeof kPattern) {
        std::memcpy(buffer.data() + at, kPattern, std::min(sizeof kPattern, buffer.size() - at));
    }
}

void FetchHistory::Remember(uint32_t address, const std::vector<uint8_t>& bytes) {
    if (bytes.size() > kMaxBytes) {
        return;
    }
    auto known = regions_.find(address);
    if (known != regions_.end()) {
        bytes_ -= static_cast<uint32_t>(known->second.size());
        regions_.erase(known);
    }
    if (bytes_ + bytes.size() > kMaxBytes) {
        regions_.clear();
        bytes_ = 0;
    }
    regions_.emplace(address, bytes);
    bytes_ += static_cast<uint32_t>(bytes.size());
}

FetchHistory::Widening FetchHistory::WideningOf(const TargetSpan& span, TargetSpan& widened) const {
    auto known = widenings_.find(span);
    if (known == widenings_.end()) {
        return Widening::kUntried;
    }
    widened = known->second;
    return widened.length == 0 ? Widening::kNoUse : Widening::kWidened;
}

void FetchHistory::RememberWidening(const TargetSpan& span, const TargetSpan& widened) {
    if (widenings_.size() >= kMaxWidenings && widenings_.count(span) == 0) {
        widenings_.clear();
    }
    widenings_[span] = widened;
}
