// The set of address ranges: merging on insertion, cutting on removal, and
// the questions the cache asks of it, up to the top of the address space.
#include "address_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One past the last 32-bit address. Range ends are exclusive, so a range reaching the top ends
// here, which needs 64 bits.
constexpr uint64_t kTop = uint64_t{1} << 32;

// The length is 64-bit so that a change could span the whole address space, 2^32 bytes, which a
// uint32_t cannot hold.
struct Change {
    bool add;
    uint32_t start;
    uint64_t length;
};

// Writes the set as decimal "start-end" pairs with one space between them, in the order ForEach
// visits them, so a comparison also catches a wrong order or two ranges left unmerged. An empty
// set gives "".
std::string Shown(const AddressRanges& ranges) {
    std::string text;
    ranges.ForEach([&text](const AddressSpan& range) {
        text += (text.empty() ? "" : " ") + std::to_string(range.start) + "-" + std::to_string(range.end);
    });
    return text;
}

TEST(AddressRanges, AddingMergesWhatTouchesAndRemovingCutsWhatItHits) {
    struct Case {
        const char* what;
        std::vector<Change> changes;
        const char* expected;
    } cases[] = {
        {"apart", {{true, 10, 5}, {true, 30, 5}}, "10-15 30-35"},
        {"touching", {{true, 10, 5}, {true, 15, 5}}, "10-20"},
        {"one over several", {{true, 10, 5}, {true, 30, 5}, {true, 50, 5}, {true, 12, 40}}, "10-55"},
        {"inside", {{true, 10, 20}, {true, 12, 2}}, "10-30"},
        {"empty adds nothing", {{true, 10, 0}}, ""},
        {"a hole", {{true, 10, 20}, {false, 15, 5}}, "10-15 20-30"},
        {"an end", {{true, 10, 20}, {false, 25, 100}}, "10-25"},
        {"across two", {{true, 10, 10}, {true, 30, 10}, {false, 15, 20}}, "10-15 35-40"},
        {"all", {{true, 10, 10}, {false, 0, 100}}, ""},
        {"up to the top", {{true, 0xFFFFFFF0u, 16}, {true, 0xFFFFFF00u, 0xF0}}, "4294967040-4294967296"},
    };
    // The changes of a case build on each other in order, from an empty set. In "one over several"
    // the last one covers 12 to 52, which bridges 10-15, 30-35 and 50-55 into 10-55.
    for (const Case& c : cases) {
        AddressRanges ranges;
        for (const Change& change : c.changes) {
            if (change.add) {
                ranges.Add(change.start, change.length);
            } else {
                ranges.Remove(change.start, change.length);
            }
        }
        EXPECT_EQ(Shown(ranges), c.expected) << c.what;
    }
}

TEST(AddressRanges, ContainsOverlapsAroundAndInside) {
    AddressRanges ranges;
    ranges.Add(100, 50);
    ranges.Add(200, 50);
    ranges.Add(0xFFFFFF00u, 0x100);
    EXPECT_TRUE(ranges.Contains(100, 50));
    EXPECT_TRUE(ranges.Contains(0xFFFFFF00u, 0x100));
    EXPECT_FALSE(ranges.Contains(100, 51));
    // 140 to 210 runs over the gap from 150 to 200: not contained, yet overlapping at both ends.
    EXPECT_FALSE(ranges.Contains(140, 70)) << "a gap inside";
    EXPECT_FALSE(ranges.Contains(100, 0));
    EXPECT_TRUE(ranges.Overlaps(140, 70));
    // Exactly the gap: it touches a range on either side but shares no byte with them.
    EXPECT_FALSE(ranges.Overlaps(150, 50));
    EXPECT_EQ(ranges.Around(149).start, 100u);
    EXPECT_EQ(ranges.Around(149).end, 150u);
    // 150 is the exclusive end of the first range, so nothing lies around it and the span is
    // empty.
    EXPECT_EQ(ranges.Around(150).Size(), 0u);
    EXPECT_EQ(ranges.Around(0xFFFFFFFFu).end, kTop);
    std::vector<std::pair<uint32_t, uint64_t>> inside;
    // The window is 120 to 220; both ranges are clipped to it.
    ranges.ForEachInside(
        120, 100, [&inside](const AddressSpan& piece) { inside.emplace_back(piece.start, piece.end); });
    EXPECT_EQ(inside, (std::vector<std::pair<uint32_t, uint64_t>>{{120, 150}, {200, 220}}));
    // 50 + 50 + 0x100 bytes.
    EXPECT_EQ(ranges.Bytes(), 356u);
}

} // namespace
