#include "kernel/fetch_history.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace {
// Values that kernel data rarely holds: not 0 or 0xFF, no small number, not a
// multiple of four (the low byte of an aligned address), no byte of a RAM or
// flash address.
constexpr uint8_t kPattern[] = {0xA5, 0xC3, 0x5B, 0xE7};
constexpr uint8_t kComplement = 0xFF;
} // namespace

void FetchHistory::FirstCanary(uint32_t address, std::vector<uint8_t>& buffer) const {
    auto after = regions_.upper_bound(address);
    if (after != regions_.begin()) {
        const auto& [start, bytes] = *std::prev(after);
        const size_t offset = address - start;
        if (offset + buffer.size() <= bytes.size()) {
            const uint8_t* last = bytes.data() + offset;
            uint8_t* canary = buffer.data();
            size_t i = 0;
            for (; i + sizeof(uint64_t) <= buffer.size(); i += sizeof(uint64_t)) {
                uint64_t chunk = 0;
                std::memcpy(&chunk, last + i, sizeof chunk);
                chunk = ~chunk;
                std::memcpy(canary + i, &chunk, sizeof chunk);
            }
            for (; i < buffer.size(); ++i) {
                canary[i] = static_cast<uint8_t>(last[i] ^ kComplement);
            }
            return;
        }
    }
    // The pattern, then what is filled copied after itself, doubling.
    size_t filled = std::min(sizeof kPattern, buffer.size());
    std::memcpy(buffer.data(), kPattern, filled);
    while (filled < buffer.size()) {
        const size_t more = std::min(filled, buffer.size() - filled);
        std::memcpy(buffer.data() + filled, buffer.data(), more);
        filled += more;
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

std::vector<uint32_t> FetchHistory::CutsOf(const TargetSpan& span) const {
    auto known = cuts_.find(span);
    return known == cuts_.end() ? std::vector<uint32_t>{} : known->second;
}

void FetchHistory::RememberCuts(const TargetSpan& span, const std::vector<uint32_t>& cuts) {
    if (cuts.empty()) {
        cuts_.erase(span);
        return;
    }
    if (cuts_.size() >= kMaxCutRegions && cuts_.count(span) == 0) {
        cuts_.clear();
    }
    cuts_[span] = cuts;
}
