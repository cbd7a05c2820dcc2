// The host views' reads: ranges close together in one request, a failing
// request read again range by range, requests and a stop's bytes bounded.
#include "stop_reader.h"

#include "target/simulated_target.h"

#include <gtest/gtest.h>

namespace {

// Checks how StopReader turns the ranges asked for into requests to the target. The tests read
// through a reader on a simulated target that logs each ReadMemory call, then compare the log, the
// ReadCost the reader fills and the results. A result is an optional at the same index as its
// range, whatever order the requests were made in.
constexpr uint32_t kRam = 0x20000000;
// Has to exceed StopReader::kMaxRequest + 8, the largest region a case below reads with success.
constexpr uint32_t kRamSize = 0x40000;

// Memory whose every byte is its address's low byte; every read is logged.
class CountingTarget : public SimulatedTarget {
public:
    CountingTarget() {
        Memory().Map(kRam, kRamSize);
        for (uint32_t i = 0; i < kRamSize; ++i) {
            Memory().WriteU8(kRam + i, static_cast<uint8_t>(i));
        }
    }
    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override {
        // Logged before the read is tried, so a failing request is in the log too.
        requests.push_back({address, length});
        return SimulatedTarget::ReadMemory(address, length, destination);
    }
    std::vector<ByteRange> requests;
};

bool SameRequests(const std::vector<ByteRange>& got, const std::vector<ByteRange>& expected) {
    if (got.size() != expected.size()) {
        return false;
    }
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].address != expected[i].address || got[i].length != expected[i].length) {
            return false;
        }
    }
    return true;
}

TEST(StopReader, RangesCloseTogetherShareARequestAndComeBackInTheirOrder) {
    struct Case {
        const char* what;
        std::vector<ByteRange> ranges;
        // The requests expected, by rising address. In the first case the ranges end at 0x200 and
        // start at 0x300, so the gap of 256 is read along and one request of 0x310 bytes covers
        // both.
        std::vector<ByteRange> requests;
    } cases[] = {
        {"a gap of 256 bytes", {{kRam + 0x300, 16}, {kRam, 0x200}}, {{kRam, 0x310}}},
        {"a gap of 257 bytes", {{kRam, 0x100}, {kRam + 0x201, 4}}, {{kRam, 0x100}, {kRam + 0x201, 4}}},
        {"overlapping", {{kRam, 0x40}, {kRam + 0x20, 0x40}}, {{kRam, 0x60}}},
        {"empty ranges ask for nothing", {{kRam, 0}}, {}},
        {"past 2^32", {{0xFFFFFFF0u, 0x20}}, {}},
        {"a region larger than a request",
         {{kRam, StopReader::kMaxRequest + 8}},
         {{kRam, StopReader::kMaxRequest}, {kRam + StopReader::kMaxRequest, 8}}},
    };
    for (const Case& c : cases) {
        CountingTarget target;
        ReadCost cost;
        StopReader reader(target, cost);
        auto read = reader.Read(c.ranges);
        EXPECT_TRUE(SameRequests(target.requests, c.requests)) << c.what;
        EXPECT_EQ(cost.requests, c.requests.size()) << c.what;
        ASSERT_EQ(read.size(), c.ranges.size()) << c.what;
        for (size_t i = 0; i < read.size(); ++i) {
            // An empty request list also covers the range past 2^32, which has a length but yields
            // no bytes.
            if (c.ranges[i].length == 0 || c.requests.empty()) {
                EXPECT_FALSE(read[i].has_value()) << c.what;
                continue;
            }
            ASSERT_TRUE(read[i].has_value()) << c.what;
            ASSERT_EQ(read[i]->size(), c.ranges[i].length) << c.what;
            // Shows that a range is cut from the shared region at its own offset: the second
            // overlapping range must begin with 0x20, not 0.
            EXPECT_EQ((*read[i])[0], static_cast<uint8_t>(c.ranges[i].address))
                << c.what << ": its own bytes";
        }
    }
}

TEST(StopReader, AFailingSharedRequestIsReadAgainRangeByRange) {
    CountingTarget target;
    ReadCost cost;
    StopReader reader(target, cost);
    // The second range runs past the end of RAM: the shared read fails, the first alone does not.
    auto read = reader.Read({{kRam + kRamSize - 0x100, 0x10}, {kRam + kRamSize - 0x10, 0x20}});
    ASSERT_TRUE(read[0].has_value());
    EXPECT_FALSE(read[1].has_value());
    EXPECT_EQ(cost.requests, 3u);
    // Failed requests cost their full length: 0x110 for the shared one, from 0x100 before the end
    // of RAM to 0x10 past it, then each range alone.
    EXPECT_EQ(cost.bytes, 0x110u + 0x10 + 0x20);
}

TEST(StopReader, AStopReadsNoMoreThanItsBound) {
    CountingTarget target;
    // Makes all five ranges readable, so that only the bound can refuse the last.
    target.Memory().Map(kRam + kRamSize, 5 * 1024 * 1024);
    ReadCost cost;
    StopReader reader(target, cost);
    std::vector<ByteRange> ranges;
    for (uint32_t at = 0; at < 5; ++at) {
        ranges.push_back(
            {kRam + at * (1024 * 1024), 1024 * 1024 - 4096}); // far enough apart to read one by one
    }
    auto read = reader.Read(ranges);
    // Four ranges come to 4177920 bytes and five to 5222400; the bound has to admit the first sum
    // and not the second.
    EXPECT_TRUE(read[0].has_value());
    EXPECT_TRUE(read[3].has_value());
    EXPECT_FALSE(read[4].has_value()) << "beyond the stop's bytes";
    EXPECT_LE(cost.bytes, StopReader::kMaxStopBytes);
}

} // namespace
