// The system view: the 64-bit clock with its carry, tick, highest priority,
// object counts and the version text.
#include "loaded_plugin.h"

#include <algorithm>

namespace {

// Checks the value column of the system view, row by row, on small kernels built for each case.
// SystemValues loads a new plug-in on a finished kernel, opens the view and returns the texts,
// which the tests index with these row numbers. The kernel must therefore be set up completely
// before that call. The last test drives the plug-in itself, because it changes a host record
// between loading and opening.
enum SystemRow { kClock, kTick, kPriority, kCount, kVersion };

// The value column of the system view on `kernel`.
RowTexts SystemValues(TestKernel& kernel) {
    // Lives only for this call; the returned texts are copies. Readiness is checked with
    // EXPECT_TRUE because ASSERT_TRUE can't be used in a function that returns a value.
    LoadedPlugin plugin(&kernel.target);
    EXPECT_TRUE(plugin.Ready());
    return plugin.Column(plugin.Open("System"), 1);
}

// The shown time is the 64-bit sum of both values in milliseconds. 3723004 is 3600000 + 120000 +
// 3000 + 4, so 01h:02m:03s:004ms.
TEST(SystemView, ClockAddsSystemTimeAndDifferenceWithCarryIn64Bits) {
    struct Case {
        uint64_t systim;
        uint64_t diftim;
        const char* shown;
    };
    // In the carry case the sum is 2^32 + 16 = 4294967312 ms; without the carry it would show 16
    // ms. Hours have at least two digits and don't roll over into days.
    const Case cases[] = {
        {3723004, 0, "01h:02m:03s:004ms"},
        {0, 0, "00h:00m:00s:000ms"},
        {3000000, 723004, "01h:02m:03s:004ms"},
        {0xFFFFFFF0u, 32, "1193h:02m:47s:312ms"}, // the lower words carry into the upper
        {360000000, 0, "100h:00m:00s:000ms"},
        {(5ull << 32) + 10, 3ull << 32, "9544h:22m:18s:378ms"},
        {0xFFFFFFFF00000000ull, 0, "5124095574837h:23m:04s:320ms"}, // the hours exceed 32 bits
    };
    for (const Case& c : cases) {
        TestKernel kernel;
        kernel.image.AddTask(TaskSpec{});
        kernel.image.SetSystemTime(c.systim);
        kernel.image.SetTimeDifference(c.diftim);
        const RowTexts values = SystemValues(kernel);
        // Stops before the index below could run past a short table.
        ASSERT_EQ(values.size(), 5u);
        EXPECT_EQ(values[kClock], c.shown) << c.systim << " + " << c.diftim;
    }
}

// A specification or product ID of 0 drops its part of the text, while a version of 0 replaces the
// whole text, whatever the other two hold.
TEST(SystemView, VersionTextByVersionSpecificationAndProductId) {
    struct Case {
        uint16_t version;
        uint16_t specification;
        uint16_t productId;
        const char* shown;
    };
    // Edition and processor are looked up separately: 0x0345 finds neither and leaves just the
    // three spaces, 0x0044 finds only the processor. Trailing spaces are part of the expected
    // text.
    const Case cases[] = {
        {0x0102, 0x0400, 0x0141,
         "Version: 0x0102 , Specification: 0x0400 , Product Id: 0x0141   Corvane/Lite for ARMv4T"},
        {0x0102, 0, 0, "Version: 0x0102 "},
        {0x0102, 0x0400, 0, "Version: 0x0102 , Specification: 0x0400 "},
        {0x0210, 0, 0x0244, "Version: 0x0210 , Product Id: 0x0244   Corvane/Plus for Cortex-M3"},
        {0x0210, 0x0400, 0x0142,
         "Version: 0x0210 , Specification: 0x0400 , Product Id: 0x0142   Corvane/Lite for ARMv5T"},
        {0x0210, 0x0400, 0x0243,
         "Version: 0x0210 , Specification: 0x0400 , Product Id: 0x0243   Corvane/Plus for ARMv6T"},
        {0x0210, 0x0400, 0x0345, "Version: 0x0210 , Specification: 0x0400 , Product Id: 0x0345   "},
        {0x0210, 0x0400, 0x0044,
         "Version: 0x0210 , Specification: 0x0400 , Product Id: 0x0044   for Cortex-M3"},
        {0, 0x0400, 0x0141, "<not available>"},
    };
    for (const Case& c : cases) {
        KernelImageConfig config;
        config.version = c.version;
        config.specification = c.specification;
        config.productId = c.productId;
        TestKernel kernel(config);
        kernel.image.AddTask(TaskSpec{});
        const RowTexts values = SystemValues(kernel);
        ASSERT_EQ(values.size(), 5u) << c.shown;
        EXPECT_EQ(values[kVersion], c.shown);
    }
}

TEST(SystemView, TickPriorityAndObjectCounts) {
    struct Case {
        unsigned idSize;
        uint16_t tick;
        uint32_t tskpriMax;
    };
    // Repeats the same objects at each ID width, with a different tick and priority limit each
    // time; 300 doesn't fit in one byte.
    for (const Case& c : {Case{1, 10, 32}, Case{2, 1, 255}, Case{4, 5, 300}}) {
        KernelImageConfig config;
        config.idSize = c.idSize;
        config.tick = c.tick;
        config.tskpriMax = c.tskpriMax;
        TestKernel kernel(config);
        KernelImage& image = kernel.image;
        for (int task = 0; task < 5; ++task) {
            image.AddTask(TaskSpec{});
        }
        image.AddSemaphore(0, 0, 1);
        image.AddSemaphore(0, 0, 1);
        image.AddDataQueue(2);
        for (int pool = 0; pool < 3; ++pool) {
            image.AddMemoryPool(2, 8, 2);
        }
        image.AddCyclicHandler("Tick", true, 5);
        const RowTexts values = SystemValues(kernel);
        ASSERT_EQ(values.size(), 5u);
        EXPECT_EQ(values[kTick], std::to_string(c.tick) + " ms") << "idSize " << c.idSize;
        EXPECT_EQ(values[kPriority], std::to_string(c.tskpriMax)) << "idSize " << c.idSize;
        // Kinds without any object still appear, with 0. The data queue counts once although it
        // takes two IDs.
        EXPECT_EQ(values[kCount], "TSK = 5, SEM = 2, FLG = 0, DTQ = 1, MBX = 0, MPF = 3, CYC = 1");
    }
}

// A host without an expression service cannot tell the ID width: the kernel
// is not discovered and the view stays as the host made it.
TEST(SystemView, StaysEmptyWithoutAnExpressionService) {
    TestKernel kernel;
    kernel.image.AddTask(TaskSpec{});
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    auto* record = static_cast<uint8_t*>(plugin.Session().Records().ServiceRecord());
    // Clears just this one 32-bit field of the loaded host record. It must happen before the view
    // is opened, so that the opening already finds no service.
    std::fill(record + hostrec::kCommand, record + hostrec::kCommand + sizeof(uint32_t), 0);
    HostPane* system = plugin.Open("System");
    EXPECT_TRUE(plugin.Rows(system).empty());
    // A stop must not fill the view either.
    plugin.Session().TargetStop();
    EXPECT_TRUE(plugin.Rows(system).empty());
}

} // namespace
