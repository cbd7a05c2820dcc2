#include "stop_cache.h"

#include "device_regions.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

uint64_t AlignDown(uint64_t address) {
    return address & ~uint64_t{StopCache::kFillAlignment - 1};
}

uint64_t AlignUp(uint64_t address) {
    return AlignDown(address + StopCache::kFillAlignment - 1);
}

uint32_t Length(uint64_t length) {
    return static_cast<uint32_t>(std::min<uint64_t>(length, std::numeric_limits<uint32_t>::max()));
}

} // namespace

void StopCache::DeclareSection(uint32_t address, uint32_t size) {
    OutsideDeviceRegions(address, size).ForEach([this](const AddressSpan& piece) {
        declared_.Add(piece.start, piece.Size());
    });
}

void StopCache::DeclareRam(uint32_t address, uint64_t size) {
    declared_.Add(address, std::min<uint64_t>(size, kAddressSpace - address));
}

MemoryRead StopCache::Read(uint32_t address, uint32_t length, uint8_t* destination) {
    ++counts_.reads;
    const uint64_t end = uint64_t{address} + length;
    if (length == 0 || end > kAddressSpace) {
        return ReadExactly(address, length, destination, false);
    }
    if (check_.Holds(address, length) && file_.Read(address, length, destination)) {
        ++counts_.fromFile;
        return MemoryRead::kOk;
    }
    if (KnownRefused(address, length)) {
        ++counts_.refused;
        return MemoryRead::kRefused;
    }
    const unsigned long requestsBefore = requests_;
    MemoryRead got = MemoryRead::kOk;
    if (declared_.Contains(address, length)) {
        got = ReadDeclared(address, length, destination);
    } else if (!declared_.Overlaps(address, length)) {
        got = ReadExactly(address, length, destination, false);
    } else {
        // Part declared, part not: each part as its kind is read, all or nothing.
        std::vector<uint8_t> bytes(length);
        for (uint64_t at = address; at < end && got == MemoryRead::kOk;) {
            AddressSpan around = declared_.Around(static_cast<uint32_t>(at));
            uint64_t to = end;
            if (around.Size() != 0) {
                to = std::min(around.end, end);
            } else {
                declared_.ForEachInside(static_cast<uint32_t>(at), end - at, [&to](const AddressSpan& next) {
                    to = std::min<uint64_t>(to, next.start);
                });
            }
            uint8_t* into = bytes.data() + (at - address);
            uint32_t part = static_cast<uint32_t>(to - at);
            got = around.Size() != 0 ? ReadDeclared(static_cast<uint32_t>(at), part, into)
                                     : ReadExactly(static_cast<uint32_t>(at), part, into, false);
            at = to;
        }
        if (got == MemoryRead::kOk) {
            std::memcpy(destination, bytes.data(), length);
        }
    }
    if (got == MemoryRead::kOk && requests_ == requestsBefore) {
        ++counts_.fromCache;
    }
    counts_.refused += got == MemoryRead::kRefused;
    return got;
}

MemoryRead StopCache::ReadAhead(const AddressRanges& wanted) {
    AddressRanges missing;
    wanted.ForEach([&](const AddressSpan& range) {
        declared_.ForEachInside(range.start, range.Size(), [&](const AddressSpan& piece) {
            const AddressSpan area = declared_.Around(piece.start);
            const uint64_t from = std::max<uint64_t>(area.start, AlignDown(piece.start));
            const uint64_t to = std::min<uint64_t>(area.end, AlignUp(piece.end));
            if (!check_.Holds(static_cast<uint32_t>(from), static_cast<uint32_t>(to - from))) {
                missing.Add(static_cast<uint32_t>(from), to - from);
            }
        });
    });
    for (const auto& run : cached_) {
        missing.Remove(run.first, run.second.size());
    }
    std::vector<AddressSpan> requests;
    missing.ForEach([&](const AddressSpan& piece) {
        if (!requests.empty()) {
            AddressSpan& last = requests.back();
            const uint64_t gap = piece.start - last.end;
            if (gap <= kJoinGap && piece.end - last.start <= readAhead_ &&
                declared_.Contains(static_cast<uint32_t>(last.end), gap)) {
                last.end = piece.end;
                return;
            }
        }
        requests.push_back(piece);
    });
    for (const AddressSpan& request : requests) {
        if (Fill(request.start, request.Size()) == MemoryRead::kFailed) {
            return MemoryRead::kFailed;
        }
    }
    return MemoryRead::kOk;
}

MemoryRead StopCache::ReadDeclared(uint32_t address, uint32_t length, uint8_t* destination) {
    const AddressSpan area = declared_.Around(address);
    const uint64_t from = std::max<uint64_t>(area.start, AlignDown(address));
    const uint64_t to = std::min<uint64_t>(area.end, AlignUp(uint64_t{address} + length));
    if (!used_.Contains(static_cast<uint32_t>(from), to - from) &&
        usedBytes_ + (to - from) <= kMaxRemembered) {
        used_.Add(static_cast<uint32_t>(from), to - from);
        usedBytes_ = used_.Bytes();
    }
    if (Copy(address, length, destination)) {
        return MemoryRead::kOk;
    }
    // One request from the first byte not cached to the last.
    AddressRanges missing;
    missing.Add(static_cast<uint32_t>(from), to - from);
    for (auto run = cached_.upper_bound(static_cast<uint32_t>(from)); run != cached_.begin();) {
        --run;
        if (run->first + uint64_t{run->second.size()} <= from) {
            break;
        }
        missing.Remove(run->first, run->second.size());
    }
    for (auto run = cached_.upper_bound(static_cast<uint32_t>(from)); run != cached_.end() && run->first < to;
         ++run) {
        missing.Remove(run->first, run->second.size());
    }
    AddressSpan wanted{static_cast<uint32_t>(from), to};
    bool first = true;
    missing.ForEach([&](const AddressSpan& piece) {
        wanted.start = first ? piece.start : wanted.start;
        wanted.end = piece.end;
        first = false;
    });
    if (Fill(wanted.start, ReadAheadEnd(wanted, area) - wanted.start) == MemoryRead::kFailed) {
        return MemoryRead::kFailed;
    }
    if (Copy(address, length, destination)) {
        return MemoryRead::kOk;
    }
    // The wider read was refused: the bytes asked for, alone.
    return ReadExactly(address, length, destination, true);
}

MemoryRead StopCache::ReadExactly(uint32_t address, uint32_t length, uint8_t* destination, bool keep) {
    std::vector<uint8_t> bytes(length);
    ++requests_;
    MemoryRead got = fetch_.Fetch(address, length, bytes.data());
    if (got == MemoryRead::kRefused) {
        refused_.push_back({address, uint64_t{address} + length});
    }
    if (got != MemoryRead::kOk) {
        return got;
    }
    if (keep) {
        Store(address, bytes);
    }
    std::memcpy(destination, bytes.data(), length);
    return MemoryRead::kOk;
}

MemoryRead StopCache::Fill(uint32_t address, uint64_t length) {
    std::vector<uint8_t> bytes(Length(length));
    ++requests_;
    MemoryRead got = fetch_.Fetch(address, static_cast<uint32_t>(bytes.size()), bytes.data());
    if (got == MemoryRead::kOk) {
        Store(address, bytes);
    }
    return got;
}

uint64_t StopCache::ReadAheadEnd(const AddressSpan& wanted, const AddressSpan& area) const {
    // On along what the last stop read (and the small gaps between its
    // pieces), but for what the file answers, as far as one request goes and
    // not again over bytes this stop has.
    uint64_t limit =
        std::min<uint64_t>(area.end, wanted.start + std::max<uint64_t>(readAhead_, wanted.Size()));
    auto cached =
        wanted.end < kAddressSpace ? cached_.lower_bound(static_cast<uint32_t>(wanted.end)) : cached_.end();
    if (cached != cached_.end()) {
        limit = std::max<uint64_t>(wanted.end, std::min<uint64_t>(limit, cached->first));
    }
    uint64_t end = wanted.end;
    bool joined = true;
    lastUsed_.ForEachInside(wanted.start, limit - wanted.start, [&](const AddressSpan& piece) {
        joined = joined && piece.start <= end + kJoinGap &&
                 !check_.Holds(piece.start, static_cast<uint32_t>(piece.Size()));
        if (joined) {
            end = std::max(end, piece.end);
        }
    });
    return end;
}

bool StopCache::Copy(uint32_t address, uint32_t length, uint8_t* destination) const {
    auto run = cached_.upper_bound(address);
    if (run == cached_.begin()) {
        return false;
    }
    --run;
    if (run->first + uint64_t{run->second.size()} < uint64_t{address} + length) {
        return false;
    }
    std::memcpy(destination, run->second.data() + (address - run->first), length);
    return true;
}

void StopCache::Store(uint32_t address, const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || cachedBytes_ + bytes.size() > kMaxCachedBytes) {
        return;
    }
    // One run of this and every run it overlaps or touches.
    uint64_t start = address;
    uint64_t end = start + bytes.size();
    auto first = cached_.upper_bound(address);
    if (first != cached_.begin() &&
        std::prev(first)->first + uint64_t{std::prev(first)->second.size()} >= start) {
        --first;
    }
    auto last = first;
    for (; last != cached_.end() && last->first <= end; ++last) {
        start = std::min<uint64_t>(start, last->first);
        end = std::max<uint64_t>(end, last->first + uint64_t{last->second.size()});
    }
    std::vector<uint8_t> run(end - start);
    for (auto old = first; old != last; ++old) {
        std::copy(old->second.begin(), old->second.end(), run.begin() + (old->first - start));
        cachedBytes_ -= old->second.size();
    }
    std::copy(bytes.begin(), bytes.end(), run.begin() + (address - start));
    cached_.erase(first, last);
    cachedBytes_ += run.size();
    cached_.emplace(static_cast<uint32_t>(start), std::move(run));
}

bool StopCache::KnownRefused(uint32_t address, uint32_t length) const {
    const uint64_t end = uint64_t{address} + length;
    return std::any_of(refused_.begin(), refused_.end(), [&](const AddressSpan& refused) {
        return refused.start >= address && refused.end <= end;
    });
}

void StopCache::Drop() {
    cached_.clear();
    cachedBytes_ = 0;
    refused_.clear();
    // The reads of the last few stops at which anything was read: a
    // debugger's step between two stops it shows (which read more) does not
    // make the next one forget what they read.
    if (!used_.Empty()) {
        recentUses_.push_back(std::move(used_));
        if (recentUses_.size() > kRememberedStops) {
            recentUses_.pop_front();
        }
        lastUsed_.Clear();
        for (const AddressRanges& stop : recentUses_) {
            stop.ForEach([this](const AddressSpan& piece) { lastUsed_.Add(piece.start, piece.Size()); });
        }
    }
    used_.Clear();
    usedBytes_ = 0;
}

void StopCache::Forget(uint32_t address, uint32_t length) {
    const uint64_t end = uint64_t{address} + length;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> kept;
    auto run = cached_.upper_bound(address);
    if (run != cached_.begin()) {
        --run;
    }
    while (run != cached_.end() && run->first < end) {
        const uint64_t runEnd = run->first + uint64_t{run->second.size()};
        if (runEnd <= address) {
            ++run;
            continue;
        }
        if (run->first < address) {
            kept.emplace_back(run->first, std::vector<uint8_t>(run->second.begin(),
                                                               run->second.begin() + (address - run->first)));
        }
        if (runEnd > end) {
            kept.emplace_back(
                static_cast<uint32_t>(end),
                std::vector<uint8_t>(run->second.begin() + (end - run->first), run->second.end()));
        }
        cachedBytes_ -= run->second.size();
        run = cached_.erase(run);
    }
    for (auto& piece : kept) {
        cachedBytes_ += piece.second.size();
        cached_.emplace(piece.first, std::move(piece.second));
    }
}
