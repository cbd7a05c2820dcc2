// corvane-host --serve-gdb through thousands of stops holds its memory flat:
// nothing it keeps grows with the stops.
#include "server_soak.h"

#include "real/real_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr unsigned kStops = 5000;
constexpr unsigned kSampleEvery = 500;
constexpr unsigned kSettledAt = 500; // stops before the memory is taken as the start
constexpr long kGrowthKb = 2048;     // what the remaining stops may add, at most

TEST(ServedSoak, FiveThousandStopsStayWithinAFewMegabytes) {
    SKIP_WITHOUT_FIRMWARE();
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator holds freed memory back: resident memory tells nothing "
                    "of what the server keeps";
#endif
    ServerSoak soak;
    std::string why;
    ASSERT_TRUE(soak.Start(why)) << why;
    long settledKb = -1;
    long lastKb = -1;
    bool ran = soak.Run(
        kStops, kSampleEvery,
        [&](unsigned stops, long residentKb) {
            lastKb = residentKb;
            if (stops == kSettledAt) {
                settledKb = residentKb;
            }
            // A server that grows ends the run at once: it would only grow more.
            return settledKb < 0 || residentKb - settledKb <= kGrowthKb;
        },
        why);
    ASSERT_TRUE(ran) << why;
    ASSERT_GT(settledKb, 0) << "the server's memory could not be read";
    EXPECT_LE(lastKb - settledKb, kGrowthKb)
        << "kB after " << kSettledAt << " stops: " << settledKb << ", at the end: " << lastKb;
    ASSERT_TRUE(soak.End(why)) << why;
}

} // namespace
