// A target for the memory tests whose every byte follows from its address
// and from how often the target ran, with switches for refused reads, a
// lost connection and a CRC of its own, and a record of every request.
#pragma once

#include "address_ranges.h"
#include "memory_fetch.h"
#include "read_only_check.h"

#include <utility>
#include <vector>

using Request = std::pair<uint32_t, uint32_t>; // address, length
using Requests = std::vector<Request>;

class FakeMemory : public MemoryFetch {
public:
    static uint8_t ByteAt(uint32_t address, unsigned runs) {
        return static_cast<uint8_t>(address * 7 + (address >> 8) + runs * 0x35);
    }
    static std::vector<uint8_t> Bytes(uint32_t address, uint32_t length, unsigned runs) {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < length; ++i) {
            bytes.push_back(ByteAt(address + i, runs));
        }
        return bytes;
    }

    MemoryRead Fetch(uint32_t address, uint32_t length, uint8_t* destination) override {
        requests.emplace_back(address, length);
        if (broken) {
            return MemoryRead::kFailed;
        }
        if (refused.Overlaps(address, length)) {
            return MemoryRead::kRefused;
        }
        std::vector<uint8_t> bytes = Bytes(address, length, runs);
        std::copy(bytes.begin(), bytes.end(), destination);
        return MemoryRead::kOk;
    }
    MemoryRead Crc(uint32_t address, uint32_t length, uint32_t& crc) override {
        crcRequests.emplace_back(address, length);
        if (!computesCrc || broken) {
            return broken ? MemoryRead::kFailed : MemoryRead::kRefused;
        }
        std::vector<uint8_t> bytes = Bytes(address, length, runs);
        crc = RemoteCrc32(bytes.data(), bytes.size());
        return MemoryRead::kOk;
    }
    // The memory requests since the last call.
    Requests Take() { return std::exchange(requests, {}); }

    unsigned runs = 0; // how often the target ran: every byte changes with it
    AddressRanges refused;
    bool broken = false;
    bool computesCrc = false;
    Requests requests;
    Requests crcRequests;
};
