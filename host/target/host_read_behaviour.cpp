#include "host_read_behaviour.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {
constexpr uint8_t kOnes = 0xFF;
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

HostReadBehaviour::HostReadBehaviour(SimulatedTarget& target, PartialRead partial, ReadResult result)
    : ForwardingServices(target), memory_(target.Memory()), partial_(partial), result_(result) {}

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
        random_ ^= random_ << 13;
        random_ ^= random_ >> 17;
        random_ ^= random_ << 5;
        return random_;
    }
    return 0;
}

uint32_t HostReadBehaviour::ReadMemory(uint32_t address, uint32_t length, void* destination) {
    if (destination == nullptr) {
        return Result(false, 0);
    }
    auto* out = static_cast<uint8_t*>(destination);
    if (memory_.Read(address, length, out)) {
        return Result(true, length);
    }
    // The readable runs of the range, as offsets [begin, end).
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    uint32_t firstUnreadable = length;
    uint32_t afterUnreadable = 0;
    for (uint32_t done = 0; done < length;) {
        const uint64_t at = uint64_t{address} + done;
        if (at > UINT32_MAX) { // past the end of the address space
            firstUnreadable = std::min(firstUnreadable, done);
            afterUnreadable = length;
            break;
        }
        const int64_t run = memory_.RunFrom(static_cast<uint32_t>(at), length - done);
        const uint32_t size = static_cast<uint32_t>(run < 0 ? -run : run);
        if (run > 0) {
            runs.emplace_back(done, done + size);
        } else {
            firstUnreadable = std::min(firstUnreadable, done);
            afterUnreadable = done + size;
        }
        done += size;
    }
    uint32_t copied = 0;
    // Copies the readable bytes among offsets [from, to).
    auto copy = [&](uint32_t from, uint32_t to) {
        for (const auto& [begin, end] : runs) {
            const uint32_t b = std::max(begin, from);
            const uint32_t e = std::min(end, to);
            if (b < e) {
                memory_.Read(address + b, e - b, out + b);
                copied += e - b;
            }
        }
    };
    switch (partial_) {
    case PartialRead::kUntouched:
        break;
    case PartialRead::kPrefix:
        copy(0, firstUnreadable);
        break;
    case PartialRead::kSuffix:
        copy(afterUnreadable, length);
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
    }
    return Result(false, copied);
}
