// The check of the program's read-only bytes against the target: by the
// target's CRC where it computes one, else by reads, where they differ, what
// a refusal and a lost connection leave, and a check made again only where a
// write made it due.
#include "fake_memory.h"
#include "read_only_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kText = 0x1000;
// Three pieces of 0x10000 bytes each, as the expected reads below spell out.
constexpr uint32_t kTextSize = 0x30000; // more than one piece of reads
constexpr uint32_t kRodata = 0x40000;
constexpr uint32_t kRodataSize = 0x100;

using Verdict = ReadOnlyCheck::Verdict;

// The CRC starts from 0xFFFFFFFF and is not inverted at the end, so no bytes at all give the start
// value back. That also lets a CRC be carried on: the result of the first four bytes, passed as
// the third argument, leads over the other five to the same value as all nine at once.
TEST(RemoteCrc32, IsTheCrcGdbAsksServersFor) {
    const std::string check = "123456789";
    EXPECT_EQ(RemoteCrc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x0376E6E7u);
    EXPECT_EQ(RemoteCrc32(nullptr, 0), 0xFFFFFFFFu);
    uint32_t half = RemoteCrc32(reinterpret_cast<const uint8_t*>(check.data()), 4);
    EXPECT_EQ(RemoteCrc32(reinterpret_cast<const uint8_t*>(check.data()) + 4, 5, half), 0x0376E6E7u);
}

// A file image and a target that agree: both sections hold the fake target's bytes for zero runs,
// and the target starts at zero runs. Each test then spoils one side or switches something on in
// the target before it runs the check.
class ReadOnlyCheckTest : public ::testing::Test {
protected:
    ReadOnlyCheckTest() {
        for (const Request& section : {Request{kText, kTextSize}, Request{kRodata, kRodataSize}}) {
            // The section is mapped before its bytes are written into it.
            file.Map(section.first, section.second);
            std::vector<uint8_t> bytes = FakeMemory::Bytes(section.first, section.second, 0);
            file.Write(section.first, bytes.data(), section.second);
            check.DeclareSection(section.first, section.second);
        }
        check.DeclareSection(0x40000000, 0x100); // in the peripheral region: never read
    }

    FakeMemory target;
    TargetMemory file;
    // Declared after the file it is built from, since members are constructed in this order.
    ReadOnlyCheck check{file};
};

TEST_F(ReadOnlyCheckTest, ATargetThatComputesCrcsIsCheckedWithOneRequestASection) {
    target.computesCrc = true;
    // Before the first run nothing is known, so nothing is held either.
    EXPECT_EQ(check.Overall(), Verdict::kUnchecked);
    EXPECT_FALSE(check.Holds(kText, 4));
    ASSERT_EQ(check.Run(target), MemoryRead::kOk);
    EXPECT_EQ(target.crcRequests, (Requests{{kText, kTextSize}, {kRodata, kRodataSize}}));
    EXPECT_TRUE(target.requests.empty());
    EXPECT_EQ(check.Overall(), Verdict::kHolds);
    EXPECT_TRUE(check.Holds(kText, kTextSize));
    // Starts two bytes before the section's end and asks for four, so half of it was never
    // checked.
    EXPECT_FALSE(check.Holds(kRodata + kRodataSize - 2, 4)) << "past the section";
    EXPECT_FALSE(check.Due());
}

TEST_F(ReadOnlyCheckTest, OtherwiseItsBytesAreReadInLargePiecesAndTheCrcIsNotAskedAgain) {
    ASSERT_EQ(check.Run(target), MemoryRead::kOk);
    // The target refuses the first CRC request, and the second section goes straight to reads
    // without another try.
    EXPECT_EQ(target.crcRequests, (Requests{{kText, kTextSize}}));
    EXPECT_EQ(target.Take(), (Requests{{kText, 0x10000},
                                       {kText + 0x10000, 0x10000},
                                       {kText + 0x20000, 0x10000},
                                       {kRodata, kRodataSize}}));
    EXPECT_EQ(check.Overall(), Verdict::kHolds);
}

TEST_F(ReadOnlyCheckTest, ABytesDifferenceIsFoundWhereItIsAndNothingIsHeldThen) {
    for (bool crc : {false, true}) {
        target.computesCrc = crc;
        // The target's byte at 0x13345 is 0x16 (0xE3 from the product plus 0x33 from the shifted
        // address, cut to a byte), so a zero in the file does differ.
        file.WriteU8(kText + 0x12345, 0);
        // Makes the sections due again; the second pass works on the same check, which already has
        // a verdict from the first.
        check.DistrustAll();
        ASSERT_EQ(check.Run(target), MemoryRead::kOk);
        EXPECT_EQ(check.Overall(), Verdict::kDiffers) << crc;
        ASSERT_TRUE(check.FirstDifference()) << crc;
        EXPECT_EQ(*check.FirstDifference(), kText + 0x12345) << crc;
        EXPECT_FALSE(check.Holds(kRodata, 4)) << "another program: not even its other sections";
    }
}

// The target's four bytes there are C0 C7 CE D5, so each of them differs from the value written to
// the file. Leaving out all four makes the rest hold; leaving out only the middle two does not, as
// the outer two still differ.
TEST_F(ReadOnlyCheckTest, BytesThatDifferOnlyInsideOneVariableLeaveTheProgramHeldApartFromThem) {
    const uint32_t variable = kRodata + 0x40;
    file.WriteU32(variable, 0x12345678); // the target's reads another value (not set up yet)
    ASSERT_EQ(check.Run(target), MemoryRead::kOk);
    EXPECT_EQ(check.Overall(), Verdict::kDiffers);
    EXPECT_TRUE(check.HoldsApartFrom(variable, 4));
    EXPECT_FALSE(check.HoldsApartFrom(variable + 1, 2));
    EXPECT_FALSE(check.HoldsApartFrom(kText, 4));

    // Another program: too many differences to tell.
    for (uint32_t at = kText; at < kText + 2 * 17; at += 2) {
        // One more than the target's byte is a different byte for every value, as 0xFF wraps to 0.
        file.WriteU8(at, static_cast<uint8_t>(FakeMemory::ByteAt(at, 0) + 1));
    }
    check.DistrustAll();
    ASSERT_EQ(check.Run(target), MemoryRead::kOk);
    EXPECT_FALSE(check.HoldsApartFrom(kText, 2 * 17));
}

TEST_F(ReadOnlyCheckTest, ARefusedSectionIsNotHeldAndALostConnectionLeavesItDue) {
    // One refused byte makes the section unreadable as a whole. The run itself still succeeds, and
    // the other section keeps its own result.
    target.refused.Add(kRodata + 0x10, 1);
    ASSERT_EQ(check.Run(target), MemoryRead::kOk);
    EXPECT_EQ(check.Overall(), Verdict::kUnreadable);
    EXPECT_TRUE(check.Holds(kText, 4));
    EXPECT_FALSE(check.Holds(kRodata, 4));

    check.DistrustAll();
    target.broken = true;
    // Unlike a refusal, a lost connection fails the run and settles nothing, so the check stays
    // due.
    EXPECT_EQ(check.Run(target), MemoryRead::kFailed);
    EXPECT_TRUE(check.Due());
    EXPECT_FALSE(check.Holds(kText, 4));
}

TEST_F(ReadOnlyCheckTest, AWriteMakesItsSectionDueAndOnlyThatOneIsCheckedAgain) {
    ASSERT_EQ(check.Run(target), MemoryRead::kOk);
    // Empties the record, so that the next Take shows the second run alone.
    target.Take();
    // Four bytes are distrusted but the whole section is read again, while the other one stays
    // held throughout.
    check.Distrust(kRodata + 8, 4);
    EXPECT_TRUE(check.Due());
    EXPECT_FALSE(check.Holds(kRodata, 4));
    EXPECT_TRUE(check.Holds(kText, 4));
    ASSERT_EQ(check.Run(target), MemoryRead::kOk);
    EXPECT_EQ(target.Take(), (Requests{{kRodata, kRodataSize}}));
    EXPECT_TRUE(check.Holds(kRodata, 4));
}

} // namespace
