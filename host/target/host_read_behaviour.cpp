/*
 * Answers memory reads as an awkward host would. ReadMemory first tries a plain read; if the
 * limits or the target prevent it, TransferableRuns works out which offsets can be moved, and the
 * PartialRead mode decides what lands in the destination. Result chooses the return value
 * separately, so a failed read can still report success. The xorshift state is the one member that
 * changes between reads.
 */
#include "host_read_behaviour.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t kOnes = 0xFF;
constexpr uint32_t kWord = 4;
// 0xDEADBEEF as a little-endian word.
constexpr uint8_t kPattern[kWord] = {0xEF, 0xBE, 0xAD, 0xDE};

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;

// The parts of `runs` inside [low, high).
Runs Inside(const Runs& runs, uint64_t low, uint64_t high) {
    Runs inside;
    for (const auto& [begin, end] : runs) {
        const uint64_t b = std::max<uint64_t>(begin, low);
        const uint64_t e = std::min<uint64_t>(end, high);
        // Drops runs that clipping leaves empty. Clipping [0, 10) and [12, 20) to [8, 16) gives
        // [8, 10) and [12, 16).
        if (b < e) {
            inside.emplace_back(static_cast<uint32_t>(b), static_cast<uint32_t>(e));
        }
    }
    return inside;
}

// The parts of `runs` outside [low, high).
Runs Outside(const Runs& runs, uint64_t low, uint64_t high) {
    // A run across the gap is split: [0, 100) outside [40, 60) becomes [0, 40) and [60, 100).
    // Taking the lower parts first keeps the runs in ascending order, which ReadMemory relies on
    // when it looks at the first and last run.
    Runs below = Inside(runs, 0, low);
    const Runs above = Inside(runs, high, UINT64_MAX);
    below.insert(below.end(), above.begin(), above.end());
    return below;
}
} // namespace

const char* PartialReadName(PartialRead partial) {
    switch (partial) {
    case PartialRead::kUntouched:
        return "leaves the destination";
    case PartialRead::kPrefix:
        return "copies the readable prefix";
    case PartialRead::kSuffix:
        return "copies the readable suffix";
    case PartialRead::kHoles:
        return "leaves holes";
    case PartialRead::kZeroFill:
        return "zero-fills";
    case PartialRead::kOnesFill:
        return "0xFF-fills";
    case PartialRead::kPrefixZeroFill:
        return "copies the readable prefix and zero-fills the rest";
    case PartialRead::kPrefixOnesFill:
        return "copies the readable prefix and 0xFF-fills the rest";
    case PartialRead::kHolesZeroFill:
        return "zero-fills what fails";
    case PartialRead::kPatternFill:
        return "fills with 0xDEADBEEF";
    }
    return "?";
}

const char* ReadResultName(ReadResult result) {
    switch (result) {
    case ReadResult::kHonest:
        return "returns success";
    case ReadResult::kZero:
        return "returns 0";
    case ReadResult::kOne:
        return "returns 1";
    case ReadResult::kBytesCopied:
        return "returns the bytes copied";
    case ReadResult::kRandom:
        return "returns anything";
    }
    return "?";
}

HostReadBehaviour::HostReadBehaviour(SimulatedTarget& target, PartialRead partial, ReadResult result,
                                     const TransferLimits& limits)
    : ForwardingServices(target), memory_(target.Memory()), partial_(partial), result_(result),
      limits_(limits) {}

uint32_t HostReadBehaviour::Result(bool whole, uint32_t copied) {
    switch (result_) {
    case ReadResult::kHonest:
        return whole ? 1 : 0;
    case ReadResult::kZero:
        return 0;
    case ReadResult::kOne:
        return 1;
    case ReadResult::kBytesCopied:
        return copied;
    case ReadResult::kRandom:
        // The state starts nonzero, and xorshift steps keep it so; this mode therefore never
        // returns 0.
        random_ ^= random_ << 13;
        random_ ^= random_ >> 17;
        random_ ^= random_ << 5;
        return random_;
    }
    return 0;
}

// Walks the range in stretches that are wholly readable or wholly unreadable, then takes away what
// the limits forbid. Runs are offsets from `address`, not addresses.
HostReadBehaviour::Runs HostReadBehaviour::TransferableRuns(uint32_t address, uint32_t length) const {
    Runs runs;
    for (uint32_t done = 0; done < length;) {
        // In 64 bits, so that a range passing 0xFFFFFFFF ends there instead of wrapping to address
        // 0. The bytes beyond belong to no run and count as failed.
        const uint64_t at = uint64_t{address} + done;
        if (at > UINT32_MAX) { // past the end of the address space
            break;
        }
        const int64_t run = memory_.RunFrom(static_cast<uint32_t>(at), length - done);
        // The sign tells readable (positive) from unreadable (negative), and the magnitude is the
        // length. It must not be 0, or the loop would not advance.
        const uint32_t size = static_cast<uint32_t>(run < 0 ? -run : run);
        if (run > 0) {
            runs.emplace_back(done, done + size);
        }
        done += size;
    }
    if (WordsOnly(length)) {
        // Rounds the start up and the end down to whole words. Nine bytes at 0x1002 end at 0x100B,
        // so just the word from 0x1004 to 0x1008 moves: offsets 2 to 6.
        const uint64_t firstWord = (uint64_t{address} + kWord - 1) / kWord * kWord;
        const uint64_t lastWordEnd = (uint64_t{address} + length) / kWord * kWord;
        // With no whole word inside, as for five bytes at address 1, the upper bound 0 leaves no
        // runs.
        runs = Inside(runs, firstWord - address, lastWordEnd > firstWord ? lastWordEnd - address : 0);
    }
    if (RunsThroughFailingPage(address, length)) {
        // The subtraction cannot wrap, as RunsThroughFailingPage requires the address to be below
        // the page.
        runs = Outside(runs, limits_.failingPage - address,
                       uint64_t{limits_.failingPage} + limits_.pageSize - address);
    }
    return runs;
}

bool HostReadBehaviour::WordsOnly(uint32_t length) const {
    return limits_.wholeWordsOnly && length > kWord;
}

bool HostReadBehaviour::RunsThroughFailingPage(uint32_t address, uint32_t length) const {
    // Both comparisons are strict. For a page at 0x2000 of 0x100 bytes, a read from 0x1FFF that
    // ends at 0x2100 succeeds, and one byte more makes it fail.
    return limits_.pageSize != 0 && address < limits_.failingPage &&
           uint64_t{address} + length > uint64_t{limits_.failingPage} + limits_.pageSize;
}

uint32_t HostReadBehaviour::ReadMemory(uint32_t address, uint32_t length, void* destination) {
    if (destination == nullptr) {
        return Result(false, 0);
    }
    auto* out = static_cast<uint8_t*>(destination);
    // The limits are tested before Read, which would otherwise copy bytes the host is meant to
    // lose.
    if (!WordsOnly(length) && !RunsThroughFailingPage(address, length) &&
        memory_.Read(address, length, out)) {
        return Result(true, length);
    }
    const Runs runs = TransferableRuns(address, length);
    // The limits may still allow everything, as for an aligned read of 8 bytes with whole words
    // only. An empty read counts as complete.
    if (length == 0 || (runs.size() == 1 && runs.front() == std::make_pair(uint32_t{0}, length))) {
        memory_.Read(address, length, out);
        return Result(true, length);
    }
    // The first byte that cannot be transferred, and the byte after the last.
    const uint32_t firstFailed = runs.empty() || runs.front().first != 0 ? 0 : runs.front().second;
    // For 10 bytes with runs [0, 3) and [6, 10), the prefix ends at 3 and the suffix starts at 6.
    // If the last run stops at 8, the suffix is empty.
    const uint32_t afterFailed = runs.empty()                   ? length
                                 : runs.back().second == length ? runs.back().first
                                                                : length;
    uint32_t copied = 0;
    // Copies the transferable bytes among offsets [from, to).
    auto copy = [&](uint32_t from, uint32_t to) {
        for (const auto& [begin, end] : Inside(runs, from, to)) {
            // Each run lands at its own offset, so gaps keep what the destination held before.
            memory_.Read(address + begin, end - begin, out + begin);
            copied += end - begin;
        }
    };
    switch (partial_) {
    case PartialRead::kUntouched:
        break;
    case PartialRead::kPrefix:
        copy(0, firstFailed);
        break;
    case PartialRead::kSuffix:
        copy(afterFailed, length);
        break;
    case PartialRead::kHoles:
        copy(0, length);
        break;
    case PartialRead::kZeroFill:
        std::memset(out, 0, length);
        break;
    case PartialRead::kOnesFill:
        std::memset(out, kOnes, length);
        break;
    case PartialRead::kPrefixZeroFill:
    case PartialRead::kPrefixOnesFill:
        // The fill begins at the first failed byte and also covers readable bytes after it.
        std::memset(out + firstFailed, partial_ == PartialRead::kPrefixZeroFill ? 0 : kOnes,
                    length - firstFailed);
        copy(0, firstFailed);
        break;
    case PartialRead::kHolesZeroFill:
        // Cleared before copying; the other way round would erase the copied bytes.
        std::memset(out, 0, length);
        copy(0, length);
        break;
    case PartialRead::kPatternFill:
        for (uint32_t i = 0; i < length; ++i) {
            // The pattern is aligned to the start of the destination, whatever the target address,
            // and a length that is no multiple of 4 cuts the last word short.
            out[i] = kPattern[i % kWord];
        }
        break;
    }
    // The fill modes that copy nothing pass a count of 0 here, although they wrote the whole
    // destination.
    return Result(false, copied);
}
