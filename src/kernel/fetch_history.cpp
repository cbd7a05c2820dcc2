#include "fetch_history.h"

namespace {
// Values that kernel data rarely holds: not 0 or 0xFF, no small number, not a
// multiple of four (the low byte of an aligned address), no byte of a RAM or
// flash address.
constexpr uint8_t kPattern[] = {0xA5, 0xC3, 0x5B, 0xE7};
constexpr uint8_t kComplement = 0xFF;
} // namespace

void FetchHistory::FirstCanary(uint32_t address, std::vector<uint8_t>& buffer) const {
    auto last = regions_.find(address);
    const bool known = last != regions_.end() && last->second.size() == buffer.size();
    for (size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] =
            known ? static_cast<uint8_t>(last->second[i] ^ kComplement) : kPattern[i % sizeof kPattern];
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
