// Memory images laid over the firmware's sections (a RAM dump changing the
// kernel's state) and over unmapped memory, and the errors of --memory.
#include "memory_images.h"
#include "real_fixture.h"
#include "support/child_process.h"

#include <cstdio>
#include <unistd.h>

namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Bytes go lowest first, the order the Cortex-M target reads them in: Le(0x0102, 2) gives {0x02,
// 0x01}. `width` must stay at 4 or less, because shifting a 32-bit value by 32 bits or more is
// undefined.
std::vector<uint8_t> Le(uint32_t value, unsigned width) {
    std::vector<uint8_t> bytes;
    for (unsigned i = 0; i < width; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

TEST(MemoryImages, ADumpOverTheSectionsChangesWhatTheKernelShows) {
    SKIP_WITHOUT_FIRMWARE();
    // The plain target opens the same ELF without images. It supplies the addresses the images are
    // laid at, as well as the values to compare with.
    RealWorld plain({kFirmwareElf, {}, "", 0});
    ASSERT_NE(plain.source, nullptr) << plain.error;
    ASSERT_TRUE(plain.Discover());
    const KernelLayout& layout = plain.model.layout;
    constexpr uint32_t kLogSem = 15;
    uint32_t run = layout.systblAddr + layout.systblOffsets[kSysRun];
    // The table holds 4-byte entries, so entry 15 lies 60 bytes in. What is read there is itself
    // an address, used below as the place of the count.
    uint32_t semaphore = plain.Read32(layout.ctrtblAddr + 4 * kLogSem);
    uint32_t untouched = layout.systblAddr + layout.systblOffsets[kSysSystim] + layout.sysTimeLowOffset;

    // Two images: the running task becomes task 2, the log semaphore's count 1.
    std::string runImage = WriteTempFile("run.bin", Le(2, 2));
    std::string semImage = WriteTempFile("sem.bin", Le(1, 1));
    // One address is written in hex with 0x and the other in decimal, so both forms of ADDRESS
    // pass through the parser here.
    RealWorld dumped(
        {kFirmwareElf, {runImage + "@" + Hex(run), semImage + "@" + std::to_string(semaphore)}, "", 0});
    ASSERT_NE(dumped.source, nullptr) << dumped.error;
    ASSERT_TRUE(dumped.Discover());
    EXPECT_EQ(plain.Read16(run), 0u) << "the kernel has not started in the file";
    EXPECT_EQ(dumped.Read16(run), 2u);
    EXPECT_EQ(plain.Read8(semaphore), 0u);
    EXPECT_EQ(dumped.Read8(semaphore), 1u);
    EXPECT_EQ(dumped.Read32(untouched), plain.Read32(untouched))
        << "bytes beside an image keep the ELF's values";
}

TEST(MemoryImages, AnImageAcrossMappedAndUnmappedMemoryIsReadableWhole) {
    TargetMemory sections;
    sections.Map(0x1000, 0x10);
    sections.WriteU32(0x1000, 0x11111111);
    sections.Map(0x1040, 4);
    sections.WriteU32(0x1040, 0x22222222);
    // Each byte holds its own offset in the image, so the byte at address A must read A - 0x0FF8.
    // A piece taken from the wrong place shows at once.
    std::vector<uint8_t> bytes;
    for (uint8_t i = 0; i < 0x20; ++i) {
        bytes.push_back(i);
    }
    std::vector<MemoryImage> images(1);
    std::string error;
    ASSERT_TRUE(LoadMemoryImage(WriteTempFile("across.bin", bytes) + "@0x0FF8", images[0], error)) << error;
    // 8 bytes before, 16 over, 8 after the first section.
    std::vector<uint8_t> back(0x20);
    ASSERT_TRUE(ReadOverlaid(images, sections, 0x0FF8, 0x20, back.data()));
    EXPECT_EQ(back, bytes);
    // A read from the image into a section beyond it; one that touches a gap fails whole.
    uint8_t word[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // The image starts at 0x0FF8, so the first two of these four bytes lie below it, where nothing
    // is mapped.
    EXPECT_FALSE(ReadOverlaid(images, sections, 0x0FF6, 4, word));
    // The image ends before 0x0FF8 + 0x20 = 0x1018. Bytes 0x1016 and 0x1017 are in it, but 0x1018
    // and 0x1019 fall in the gap before the section at 0x1040.
    EXPECT_FALSE(ReadOverlaid(images, sections, 0x1016, 4, word));
    // The fill of 0xAA is still there after both refusals: a failed read must not leave the bytes
    // it could find in the caller's buffer.
    EXPECT_EQ(Le32(word), 0xAAAAAAAAu);
    ASSERT_TRUE(ReadOverlaid(images, sections, 0x1040, 4, word));
    EXPECT_EQ(Le32(word), 0x22222222u);
    // 0x1014 - 0x0FF8 = 0x1C, so these are the image's last four bytes, 1C 1D 1E 1F, read as a
    // little-endian word. The end of the image is still inside it.
    ASSERT_TRUE(ReadOverlaid(images, sections, 0x1014, 4, word));
    EXPECT_EQ(Le32(word), 0x1F1E1D1Cu);
}

TEST(MemoryImages, OverlappingImagesAreRefusedNamingBoth) {
    std::string a = WriteTempFile("a.bin", std::vector<uint8_t>(16, 1));
    std::string b = WriteTempFile("b.bin", std::vector<uint8_t>(16, 2));
    // Both files are 16 bytes long, so an image at 0x100 covers 0x100 to 0x10F. One at 0x10F
    // shares a single byte with it, while one at 0x110 touches it without sharing any. The third
    // case swaps the first, since the order of the arguments must not matter.
    struct Case {
        uint32_t first, second;
        bool overlap;
    } cases[] = {{0x100, 0x10F, true}, {0x100, 0x110, false}, {0x10F, 0x100, true}, {0x100, 0x100, true}};
    for (const Case& c : cases) {
        std::vector<MemoryImage> images(2);
        std::string error;
        // Each image loads without complaint by itself; the clash shows up when
        // CheckImagesDisjoint sees the two together.
        ASSERT_TRUE(LoadMemoryImage(a + "@" + Hex(c.first), images[0], error)) << error;
        ASSERT_TRUE(LoadMemoryImage(b + "@" + Hex(c.second), images[1], error)) << error;
        EXPECT_EQ(CheckImagesDisjoint(images, error), !c.overlap) << Hex(c.first) << " " << Hex(c.second);
        if (c.overlap) {
            EXPECT_NE(error.find("overlap"), std::string::npos);
            EXPECT_NE(error.find(a), std::string::npos);
            EXPECT_NE(error.find(b), std::string::npos);
        }
    }
    // The checks above need no firmware. This part repeats the refusal through the opening of a
    // whole target, where 0x20000008 falls inside the first image's 0x20000000 to 0x2000000F.
    if (!kFirmwareElf.empty()) {
        std::string error;
        EXPECT_EQ(OpenRealTarget({kFirmwareElf, {a + "@0x20000000", b + "@0x20000008"}, "", 0}, error),
                  nullptr);
        EXPECT_NE(error.find("overlap"), std::string::npos) << error;
    }
}

TEST(MemoryImages, BadArgumentsGiveOneLineReasons) {
    std::string file = WriteTempFile("image.bin", {1, 2, 3, 4});
    std::string empty = WriteTempFile("empty.bin", {});
    // 0x100000000 and 4294967296 are the same number, 2^32, the first that does not fit a 32-bit
    // address. 0xFFFFFFFE does fit, but four bytes from there would need two more addresses than
    // exist, so it gets a reason of its own.
    struct Case {
        std::string argument;
        const char* expected;
    } cases[] = {
        {file, "expected FILE@ADDRESS"},
        {"@0x100", "expected FILE@ADDRESS"},
        {file + "@", "ADDRESS must be"},
        {file + "@0x", "ADDRESS must be"},
        {file + "@0xG0", "ADDRESS must be"},
        {file + "@12ab", "ADDRESS must be"},
        {file + "@-4", "ADDRESS must be"},
        {file + "@0x100000000", "ADDRESS must be"},
        {file + "@4294967296", "ADDRESS must be"},
        {file + "@0xFFFFFFFE", "reaches past the end"},
        {empty + "@0x100", "is empty"},
        {::testing::TempDir() + "no_such_image.bin@0x100", "cannot read memory image"},
    };
    for (const Case& c : cases) {
        MemoryImage image;
        std::string error;
        EXPECT_FALSE(LoadMemoryImage(c.argument, image, error)) << c.argument;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.argument << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    // The last '@' separates, so a file name may hold one.
    std::string odd = WriteTempFile("dump@crash.bin", {9});
    MemoryImage image;
    std::string error;
    // One byte at the highest address ends exactly at 2^32 and must still be accepted, the
    // counterpart of the refused 0xFFFFFFFE above.
    ASSERT_TRUE(LoadMemoryImage(odd + "@0xFFFFFFFF", image, error)) << error;
    EXPECT_EQ(image.address, 0xFFFFFFFFu);
    ASSERT_EQ(image.bytes.Size(), 1u);
    EXPECT_EQ(image.bytes.Data()[0], 9);
}

// Another program cuts an image short while corvane-host has it mapped (a
// dump copied over again): reading its pages would raise SIGBUS. The run
// ends with one line naming the image and status 1, not by the signal.
TEST(MemoryImages, AnImageCutShortWhileMappedEndsTheRunWithOneLine) {
    SKIP_WITHOUT_FIRMWARE();
    constexpr uint32_t kRamBase = 0x20000000;
    constexpr size_t kRamBytes = 0x2000;
    constexpr unsigned kStartMs = 10000;
    constexpr unsigned kEndMs = 20000;
    std::string image = WriteTempFile("shrinking.bin", std::vector<uint8_t>(kRamBytes, 0));
    // The large number of stops keeps the host busy long after the first one, so that it still has
    // reads to make when the file shrinks.
    ChildProcess host({CORVANE_HOST_PATH, "--elf", kFirmwareElf, "--memory", image + "@" + Hex(kRamBase),
                       "--stops", "100000", "--format", "json", "--quiet"});
    ASSERT_TRUE(host.Started());
    // The first stop in the output shows that the host is past its start-up. Truncating before
    // that could test the loading of an empty file instead.
    ASSERT_FALSE(host.AwaitOutputLine("\"stop\":1,", kStartMs).empty()) << host.Err();
    // Its output unread, corvane-host soon waits on a full pipe, mid-run.
    ASSERT_EQ(truncate(image.c_str(), 0), 0);
    EXPECT_EQ(host.Finish(kEndMs), 1) << host.Err();
    // Searching from size - 2 steps over the final newline and finds the one before the last line:
    // in "a\nb\n" it starts at 2, finds 1 and leaves "b\n". With a single line, npos + 1 wraps to
    // 0 and the whole text is kept.
    std::string lastLine = host.Err().substr(host.Err().rfind('\n', host.Err().size() - 2) + 1);
    EXPECT_NE(lastLine.find("memory image '" + image + "' was cut short"), std::string::npos) << host.Err();
}

} // namespace
