// The stop's memory cache over a target whose every byte follows from its
// address and from how often the target ran (fake_memory.h).
#include "fake_memory.h"
#include "stop_cache.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kRamSize = 0x4000;
constexpr uint32_t kFlash = 0x1000;
constexpr uint32_t kFlashSize = 0x800;
// Lies in no declared section, so reads of it have to go to the target as they are asked.
constexpr uint32_t kDevice = 0x40001000;

// The cache between a fake target and a file image. RAM is declared to the cache only, flash to
// the cache and the check, with the file holding the target's flash bytes for zero runs. The check
// has not run yet, so flash too is read from the target until a test runs it.
class StopCacheTest : public ::testing::Test {
protected:
    StopCacheTest() {
        file.Map(kFlash, kFlashSize);
        for (uint32_t at = kFlash; at < kFlash + kFlashSize; ++at) {
            file.WriteU8(at, FakeMemory::ByteAt(at, 0));
        }
        cache.DeclareSection(kRam, kRamSize);
        cache.DeclareSection(kFlash, kFlashSize);
        check.DeclareSection(kFlash, kFlashSize);
    }

    // For reads that must succeed; a test that expects a refusal or a failure calls the cache
    // itself.
    std::vector<uint8_t> Read(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        EXPECT_EQ(cache.Read(address, length, bytes.data()), MemoryRead::kOk)
            << std::hex << address << "," << length;
        return bytes;
    }
    static std::vector<uint8_t> Expected(uint32_t address, uint32_t length, unsigned runs) {
        return FakeMemory::Bytes(address, length, runs);
    }
    // The target runs: every byte changes, and the cache is told.
    void Run() {
        // Each run adds 0x35 to every byte. That is odd, so 256 runs pass before a byte repeats,
        // and a stale one cannot pass for a fresh one in these tests.
        ++target.runs;
        cache.Drop();
    }

    FakeMemory target;
    TargetMemory file;
    ReadOnlyCheck check{file};
    // Last, because it is built from the three members above.
    StopCache cache{target, file, check};
};

TEST_F(StopCacheTest, EachByteIsReadOnceAStopAndNoByteOutlivesTheStop) {
    EXPECT_EQ(Read(kRam + 0x12, 8), Expected(kRam + 0x12, 8, 0));
    EXPECT_EQ(target.Take(), (Requests{{kRam, 0x40}})) << "the first read fills its 64-byte blocks";
    // Runs from 0x30 to 0x40, the rest of the block that the first read fetched.
    EXPECT_EQ(Read(kRam + 0x30, 0x10), Expected(kRam + 0x30, 0x10, 0));
    EXPECT_EQ(Read(kRam + 0x12, 2), Expected(kRam + 0x12, 2, 0));
    EXPECT_TRUE(target.Take().empty());
    EXPECT_EQ(cache.Counts().fromCache, 2u);

    Run();
    EXPECT_EQ(Read(kRam + 0x12, 8), Expected(kRam + 0x12, 8, 1)) << "a stop after a resume";
    EXPECT_EQ(target.Take().size(), 1u);
    EXPECT_EQ(Read(kRam + 0x30, 0x10), Expected(kRam + 0x30, 0x10, 1));

    // A breakpoint's bytes changed, nothing else did: they alone are read again.
    target.runs = 2;
    cache.Forget(kRam + 0x20, 2);
    EXPECT_EQ(Read(kRam + 0x20, 2), Expected(kRam + 0x20, 2, 2));
    // Only the two forgotten bytes are missing from the block, so the request is for these two and
    // not for the 64 around them.
    EXPECT_EQ(target.Take(), (Requests{{kRam + 0x20, 2}}));
    EXPECT_EQ(Read(kRam + 0x1E, 2), Expected(kRam + 0x1E, 2, 1));
    EXPECT_EQ(Read(kRam + 0x22, 2), Expected(kRam + 0x22, 2, 1));
    EXPECT_TRUE(target.Take().empty());
}

// Reads are widened to blocks only within declared memory. The section of 0x30 bytes ends inside
// its block, so a read at 0x28 fetches 0x30 bytes, not 0x40. One of 8 bytes at 0x2C has four bytes
// beyond the end, which are asked for separately and exactly.
TEST_F(StopCacheTest, NothingOutsideDeclaredMemoryIsReadAheadOrKept) {
    cache.DeclareSection(0x20008000, 0x30);   // ends inside a block
    cache.DeclareSection(0x40000000, 0x2000); // a section in the peripheral region
    cache.DeclareSection(0xE000E000, 0x100);  // ... in the system region
    struct Case {
        const char* what;
        uint32_t address;
        uint32_t length;
        Requests expected; // for each of two reads at the same stop
    } cases[] = {
        {"a device register", kDevice, 4, {{kDevice, 4}}},
        {"a section in the peripheral region", 0x40000010, 4, {{0x40000010, 4}}},
        {"a section in the system region", 0xE000ED00, 4, {{0xE000ED00, 4}}},
        {"the end of a section", 0x20008028, 8, {{0x20008000, 0x30}}},
        {"past the end of a section", 0x2000802C, 8, {{0x20008000, 0x30}, {0x20008030, 4}}},
    };
    for (const Case& c : cases) {
        // Each case starts with nothing cached, and the requests left over from the repeated read
        // of the case before are discarded.
        cache.Drop();
        target.Take();
        EXPECT_EQ(Read(c.address, c.length), Expected(c.address, c.length, 0)) << c.what;
        EXPECT_EQ(target.Take(), c.expected) << c.what;
        Read(c.address, c.length);
        Requests again = target.Take();
        // What the second read still asks for must lie outside declared memory altogether.
        for (const Request& request : again) {
            EXPECT_FALSE(cache.Declared().Overlaps(request.first, request.second)) << c.what << ": kept";
        }
        // The second read is silent exactly when all of its range is declared.
        EXPECT_EQ(again.empty(), cache.Declared().Contains(c.address, c.length)) << c.what;
    }
}

TEST_F(StopCacheTest, ReadOnlyBytesComeFromTheFileWhereTheCheckSawTheTargetHoldThem) {
    // Until the check has run, flash is handled like RAM: the 64-byte block around the read comes
    // from the target.
    EXPECT_EQ(Read(kFlash + 0x100, 0x20), Expected(kFlash + 0x100, 0x20, 0));
    EXPECT_EQ(target.Take(), (Requests{{kFlash + 0x100, 0x40}})) << "not checked yet: read";
    ASSERT_EQ(check.Run(target), MemoryRead::kOk);
    target.Take();
    for (unsigned stop = 0; stop < 3; ++stop) {
        Run();
        // The target has run, so its own flash bytes no longer match run 0. The expected bytes can
        // only have come from the file, on the strength of a check that outlasts the stops.
        EXPECT_EQ(Read(kFlash + 0x110, 0x10), Expected(kFlash + 0x110, 0x10, 0));
        EXPECT_TRUE(target.Take().empty()) << "stop " << stop;
    }
    EXPECT_EQ(cache.Counts().fromFile, 3u);

    check.Distrust(kFlash + 0x118, 1); // written
    Run();
    // Puts the target's flash back to what the file holds after Run has counted up.
    target.runs = 0;
    Read(kFlash + 0x110, 0x10);
    // One distrusted byte in the range is enough to send the read to the target again.
    EXPECT_EQ(target.Take().size(), 1u);
}

TEST_F(StopCacheTest, ATargetWhoseReadOnlyBytesDifferFromTheFileIsReadNotServedFromTheFile) {
    // One byte near the end of flash differs. That costs the file its say over the whole section,
    // so the read at 0x100, far from the difference, has to ask the target as well.
    file.WriteU8(kFlash + 0x723, static_cast<uint8_t>(FakeMemory::ByteAt(kFlash + 0x723, 0) + 1));
    ASSERT_EQ(check.Run(target), MemoryRead::kOk);
    target.Take();
    for (unsigned stop = 0; stop < 2; ++stop) {
        Run();
        target.runs = 0; // what the target holds there does not change
        EXPECT_EQ(Read(kFlash + 0x100, 4), Expected(kFlash + 0x100, 4, 0))
            << "the target's bytes, not the file's";
        EXPECT_EQ(Read(kFlash + 0x720, 8), Expected(kFlash + 0x720, 8, 0));
        EXPECT_EQ(target.Take().size(), 2u) << "stop " << stop;
    }
    EXPECT_EQ(cache.Counts().fromFile, 0u);
}

TEST_F(StopCacheTest, ARefusedReadIsRefusedAgainAtThatStopWithoutAsking) {
    target.refused.Add(kRam + 0x104, 4);
    std::vector<uint8_t> bytes(8, 0xEE);
    EXPECT_EQ(cache.Read(kRam + 0x100, 8, bytes.data()), MemoryRead::kRefused);
    EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0xEE)) << "the destination is untouched";
    // The whole block is tried first. When that is refused, the 8 bytes asked for are tried alone,
    // since the refusal might have come from a neighbour.
    EXPECT_EQ(target.Take(), (Requests{{kRam + 0x100, 0x40}, {kRam + 0x100, 8}}));
    EXPECT_EQ(cache.Read(kRam + 0x100, 8, bytes.data()), MemoryRead::kRefused);
    // 0xF0 to 0x130 includes the 8 bytes already refused, so the answer is known without a
    // request.
    EXPECT_EQ(cache.Read(kRam + 0xF0, 0x40, bytes.data()), MemoryRead::kRefused) << "a read around it";
    EXPECT_TRUE(target.Take().empty());
    // Only the range asked for is remembered as refused, not its block, so bytes 0x110 to 0x114
    // can still be fetched.
    EXPECT_EQ(Read(kRam + 0x110, 4), Expected(kRam + 0x110, 4, 0)) << "a neighbour is still read";
    EXPECT_EQ(cache.Counts().refused, 3u);

    Run();
    target.refused.Clear();
    EXPECT_EQ(Read(kRam + 0x100, 8), Expected(kRam + 0x100, 8, 1)) << "asked again at the next stop";
}

// With 0x400 bytes a request, the four blocks from 0 to 0x340 fit into one. With 0x200, the first
// two end at 0x140, but the third would stretch the request to 0x240, so a second one starts at
// 0x200. The blocks at 0x20010000 and 0x20010080 stay apart at either size, because the 0x40 bytes
// between them are not declared.
TEST_F(StopCacheTest, AReadGoesOnAlongWhatTheLastStopReadAsFarAsOneRequestGoes) {
    cache.DeclareSection(0x20010000, 0x40);
    cache.DeclareSection(0x20010080, 0x40); // an undeclared gap before it
    // Four saved contexts a stack apart, one far away, and two across a gap
    // that is no memory of the program's.
    const Request reads[] = {{kRam, 4},          {kRam + 0x100, 4}, {kRam + 0x200, 4}, {kRam + 0x300, 4},
                             {kRam + 0x1000, 4}, {0x20010000, 4},   {0x20010080, 4}};
    struct Case {
        uint32_t readAhead;
        Requests expected; // at the stop after one that read all of `reads`
    } cases[] = {
        {0x400, {{kRam, 0x340}, {kRam + 0x1000, 0x40}, {0x20010000, 0x40}, {0x20010080, 0x40}}},
        {0x200,
         {{kRam, 0x140},
          {kRam + 0x200, 0x140},
          {kRam + 0x1000, 0x40},
          {0x20010000, 0x40},
          {0x20010080, 0x40}}},
    };
    for (const Case& c : cases) {
        cache.SetReadAhead(c.readAhead);
        // This first stop only leaves a trail of what was read; its own requests are thrown away
        // below.
        for (const Request& read : reads) {
            Read(read.first, read.second);
        }
        Run();
        target.Take();
        // The same reads at the next stop: the first of them already brings in its neighbours from
        // the trail.
        for (const Request& read : reads) {
            EXPECT_EQ(Read(read.first, read.second), Expected(read.first, read.second, target.runs));
        }
        EXPECT_EQ(target.Take(), c.expected) << std::hex << c.readAhead;
        // Ends the stop, so the next case does not start with these bytes cached.
        Run();
    }

    // A stop that reads little costs one request of at most the read-ahead,
    // and one at which nothing is read keeps what the next one goes on along.
    Run();
    Run();
    // The read-ahead is still 0x200 from the last case, so this single read fetches the same 0x140
    // bytes as that case's first request.
    Read(kRam, 4);
    EXPECT_EQ(target.Take(), (Requests{{kRam, 0x140}}));
}

TEST_F(StopCacheTest, ReadingAheadTakesAsFewRequestsAsThePiecesAndOneRequestsSizeAllow) {
    // Flash has to be held before the read-ahead, or its range would be requested from the target
    // too.
    ASSERT_EQ(check.Run(target), MemoryRead::kOk);
    cache.SetReadAhead(0x400);
    Read(kRam + 0x700, 4); // this stop has it already
    target.Take();
    AddressRanges wanted;
    for (uint32_t context = 0; context < 8; ++context) {
        wanted.Add(kRam + context * 0x100, 0x40);
    }
    wanted.Add(kFlash + 0x100, 0x40); // the file answers for it
    wanted.Add(kDevice, 4);           // read as asked, by its reader only
    ASSERT_EQ(cache.ReadAhead(wanted), MemoryRead::kOk);
    // The blocks up to 0x340 go in one request, since taking in the one at 0x400 would make it
    // 0x440 bytes, over the limit. The second runs from 0x400 to 0x640 and stops there because the
    // block at 0x700 is cached.
    EXPECT_EQ(target.Take(), (Requests{{kRam, 0x340}, {kRam + 0x400, 0x240}}));
    for (uint32_t context = 0; context < 8; ++context) {
        EXPECT_EQ(Read(kRam + context * 0x100, 0x40), Expected(kRam + context * 0x100, 0x40, 0));
    }
    EXPECT_TRUE(target.Take().empty());
}

TEST_F(StopCacheTest, AReadPartlyInDeclaredMemoryIsAllOrNothing) {
    const uint32_t end = kRam + kRamSize;
    EXPECT_EQ(Read(end - 4, 8), Expected(end - 4, 8, 0));
    // The declared half is widened back to its block; the four bytes past the end are requested
    // exactly.
    EXPECT_EQ(target.Take(), (Requests{{end - 0x40, 0x40}, {end, 4}}));
    target.refused.Add(end, 4);
    // Drops the declared half cached by the read above, so both halves are needed from the target
    // again.
    Run();
    std::vector<uint8_t> bytes(8, 0xEE);
    EXPECT_EQ(cache.Read(end - 4, 8, bytes.data()), MemoryRead::kRefused);
    // The declared half can be read, but none of it may reach the destination when the other half
    // is refused.
    EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0xEE));
}

TEST_F(StopCacheTest, ALostConnectionFailsTheRead) {
    target.broken = true;
    std::vector<uint8_t> bytes(4, 0xEE);
    // Cached RAM, flash not yet checked, and undeclared memory take different ways through the
    // cache; each must report a failure, not a refusal, and leave the destination alone.
    for (uint32_t address : {kRam, kFlash, kDevice}) {
        EXPECT_EQ(cache.Read(address, 4, bytes.data()), MemoryRead::kFailed) << std::hex << address;
    }
    EXPECT_EQ(bytes, std::vector<uint8_t>(4, 0xEE));
}

} // namespace
