#include "stop_reader.h"

#include "target/simulated_target.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {
constexpr char kStackPointerExpression[] = "`SP";
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kMaxValueWidth = 4;

uint64_t End(const ByteRange& range) {
    return uint64_t{range.address} + range.length;
}
} // namespace

uint32_t LittleEndian(const uint8_t* bytes, unsigned width) {
    uint32_t value = 0;
    for (unsigned i = 0; i < width && i < kMaxValueWidth; ++i) {
        value |= uint32_t{bytes[i]} << (kBitsPerByte * i);
    }
    return value;
}

bool StopReader::ReadRegion(uint32_t address, uint32_t length, uint8_t* destination) {
    for (uint32_t done = 0; done < length;) {
        uint32_t part = std::min(length - done, kMaxRequest);
        if (cost_.bytes + part > kMaxStopBytes) {
            return false;
        }
        ++cost_.requests;
        cost_.bytes += part;
        if (target_.ReadMemory(address + done, part, destination + done) == 0) {
            return false;
        }
        done += part;
    }
    return true;
}

std::vector<std::optional<std::vector<uint8_t>>> StopReader::Read(const std::vector<ByteRange>& ranges) {
    std::vector<std::optional<std::vector<uint8_t>>> result(ranges.size());
    std::vector<size_t> order(ranges.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&ranges](size_t a, size_t b) { return ranges[a].address < ranges[b].address; });
    // A range that wraps past 2^32 is no memory.
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&ranges](size_t i) {
                                   return ranges[i].length == 0 || End(ranges[i]) > UINT32_MAX + 1ull;
                               }),
                order.end());
    for (size_t first = 0; first < order.size();) {
        uint64_t end = End(ranges[order[first]]);
        size_t last = first + 1;
        while (last < order.size() && ranges[order[last]].address <= end + kMergeGap) {
            end = std::max(end, End(ranges[order[last]]));
            ++last;
        }
        uint32_t start = ranges[order[first]].address;
        std::vector<uint8_t> region(static_cast<size_t>(end - start));
        bool whole = ReadRegion(start, static_cast<uint32_t>(region.size()), region.data());
        for (size_t k = first; k < last; ++k) {
            const ByteRange& range = ranges[order[k]];
            std::vector<uint8_t> bytes(range.length);
            if (whole) {
                std::memcpy(bytes.data(), region.data() + (range.address - start), range.length);
            } else if (last - first == 1 || !ReadRegion(range.address, range.length, bytes.data())) {
                continue;
            }
            result[order[k]] = std::move(bytes);
        }
        first = last;
    }
    return result;
}

std::optional<uint32_t> StopReader::ReadValue(uint32_t address, unsigned width) {
    std::vector<std::optional<std::vector<uint8_t>>> read = Read({{address, width}});
    if (!read[0]) {
        return std::nullopt;
    }
    return LittleEndian(read[0]->data(), width);
}

std::optional<uint32_t> StopReader::StackPointer() {
    uint8_t request[target_command::kRequestSize] = {};
    uint32_t text = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kStackPointerExpression));
    std::memcpy(request + target_command::kRequestText, &text, sizeof text);
    ++cost_.commands;
    target_.Command(target_command::kEvaluate, request);
    if (LittleEndian(request + target_command::kRequestFailed, sizeof(uint32_t)) != 0) {
        return std::nullopt;
    }
    return LittleEndian(request + target_command::kRequestValue, sizeof(uint32_t));
}
