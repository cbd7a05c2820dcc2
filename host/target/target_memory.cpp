/*
 * Keeps the simulated memory as a map from base address to byte vector and turns 32-bit address
 * ranges into pieces of those vectors. Map refuses overlapping segments, which lets FindSegment
 * decide with a single lookup. Read and Write ask IsMapped about the whole range before
 * ForEachChunk copies, so a range may run across adjoining segments but is never half copied.
 * WriteLe and ReadLe pass integers through a small byte buffer on top of them.
 */
#include "target_memory.h"

#include "byte_fields.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace {
// One past the highest address. Range ends are computed in 64 bits, because an end of 2^32 would
// wrap to 0 in 32.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

// The segment holding `address`, or the map's end.
template <class Segments> auto FindSegment(Segments& segments, uint32_t address) -> decltype(segments.end()) {
    // This finds the first segment that begins above the address, so only the one before it can
    // hold the address. With segments at 0x1000 and 0x3000, 0x2000 steps back to 0x1000, whose
    // size then decides.
    auto next = segments.upper_bound(address);
    if (next == segments.begin()) {
        return segments.end();
    }
    auto segment = std::prev(next);
    if (uint64_t{address} >= uint64_t{segment->first} + segment->second.size()) {
        return segments.end();
    }
    return segment;
}

// Calls copy(segment bytes, offset into the range, chunk length) for each
// segment piece of a mapped range.
template <class Segments, class Copy>
void ForEachChunk(Segments& segments, uint32_t address, uint32_t length, Copy copy) {
    // The range must have passed IsMapped: the segment found below is used without a check for the
    // map's end.
    uint32_t done = 0;
    while (done < length) {
        auto segment = FindSegment(segments, address + done);
        uint32_t offset = address + done - segment->first;
        // A chunk stops at the end of the range or of the segment, whichever comes first: 8 bytes
        // from 0x1FFC over segments that meet at 0x2000 go as 4 and 4.
        uint32_t chunk =
            std::min<uint32_t>(length - done, static_cast<uint32_t>(segment->second.size()) - offset);
        copy(segment->second.data() + offset, done, chunk);
        done += chunk;
    }
}
} // namespace

void TargetMemory::Map(uint32_t base, uint32_t size) {
    if (size == 0 || uint64_t{base} + size > kAddressSpace) {
        throw std::invalid_argument("segment is empty or wraps the address space");
    }
    uint64_t end = uint64_t{base} + size;
    for (const auto& segment : segments_) {
        uint64_t otherEnd = uint64_t{segment.first} + segment.second.size();
        // Both ranges are half-open, so segments that merely touch are accepted.
        if (base < otherEnd && segment.first < end) {
            throw std::invalid_argument("segment overlaps a mapped one");
        }
    }
    segments_.emplace(base, std::vector<uint8_t>(size, 0));
}

bool TargetMemory::IsMapped(uint32_t address, uint32_t length) const {
    uint64_t position = address;
    uint64_t end = position + length;
    if (end > kAddressSpace) {
        return false;
    }
    // Jumps from one segment's end to the next address; a length of 0 skips the loop and counts as
    // mapped.
    while (position < end) {
        auto segment = FindSegment(segments_, static_cast<uint32_t>(position));
        if (segment == segments_.end()) {
            return false;
        }
        position = uint64_t{segment->first} + segment->second.size();
    }
    return true;
}

int64_t TargetMemory::RunFrom(uint32_t address, uint32_t limit) const {
    auto segment = FindSegment(segments_, address);
    if (segment != segments_.end()) {
        const uint64_t end = uint64_t{segment->first} + segment->second.size();
        return static_cast<int64_t>(std::min<uint64_t>(end - address, limit));
    }
    auto next = segments_.upper_bound(address);
    // The gap lasts until the next segment, or to the end of the address space after the last one.
    // From 0x2FF0 with a segment at 0x3000 and a limit of 256, the result is -16.
    const uint64_t gapEnd = next == segments_.end() ? kAddressSpace : next->first;
    return -static_cast<int64_t>(std::min<uint64_t>(gapEnd - address, limit));
}

bool TargetMemory::Read(uint32_t address, uint32_t length, void* destination) const {
    if (!IsMapped(address, length)) {
        return false;
    }
    auto* out = static_cast<uint8_t*>(destination);
    ForEachChunk(segments_, address, length, [out](const uint8_t* bytes, uint32_t done, uint32_t chunk) {
        std::memcpy(out + done, bytes, chunk);
    });
    return true;
}

bool TargetMemory::Write(uint32_t address, const void* source, uint32_t length) {
    if (!IsMapped(address, length)) {
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(source);
    ForEachChunk(segments_, address, length, [in](uint8_t* bytes, uint32_t done, uint32_t chunk) {
        std::memcpy(bytes, in + done, chunk);
    });
    return true;
}

bool TargetMemory::WriteLe(uint32_t address, uint64_t value, unsigned width) {
    uint8_t bytes[byte_fields::kMaxWidth] = {};
    // Nothing is written to the target when Le returns false.
    return ByteWriter(bytes, sizeof bytes).Le(0, value, width) && Write(address, bytes, width);
}

uint64_t TargetMemory::ReadLe(uint32_t address, unsigned width) const {
    uint8_t bytes[byte_fields::kMaxWidth] = {};
    // The width is tested first, so that Read cannot run past the buffer.
    if (width > sizeof bytes || !Read(address, width, bytes)) {
        return 0;
    }
    return ByteReader(bytes, width).Le(0, width);
}
