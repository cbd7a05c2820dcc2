// Texts in the host's records, read only where the platform reports readable
// memory: behind a pointer, in a record field of either form, and the names
// symbol lookup by address hands out.
#include "kernel/host_text.h"
#include "kernel_world.h"
#include "support/guarded_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Shown(const HostText& text) {
    return std::string(text.chars, text.length);
}

TEST(HostText, PointedTextEndsAtItsNulOrWhereReadableMemoryEnds) {
    GuardedPage page;
    ASSERT_TRUE(page.Ready());
    const std::string heap = "UartRxTask";
    struct Case {
        const char* what;
        const void* pointer;
        std::string shown;
        bool complete;
    };
    const Case cases[] = {
        {"heap", heap.c_str(), "UartRxTask", true},
        {"program data", "Cortex-M3", "Cortex-M3", true},
        {"running into untouchable memory", page.AtEnd("msts"), "msts", false},
        {"untouchable memory", page.Untouchable(), "", false},
        {"null", nullptr, "", false},
        {"the first page of the address space", reinterpret_cast<const void*>(0x10), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostText text = TextAt(c.pointer);
        EXPECT_EQ(Shown(text), c.shown);
        EXPECT_EQ(text.complete, c.complete);
    }
}

TEST(HostText, InlineFieldEndsAtItsNulOrAtTheNextField) {
    struct Case {
        std::string bytes; // the field's room of 11 bytes
        std::string shown;
    };
    const Case cases[] = {
        {std::string("ctx\0\x7F\x7F\x7F\x7F\x7F\x7F\x7F", 11), "ctx"},
        {"tskpri_maxx", "tskpri_maxx"},
        {std::string(11, '\0'), ""},
    };
    for (const Case& c : cases) {
        // Bytes before the field and the next field after it: never text.
        std::vector<uint8_t> record(8 + 11 + 2, 0xEE);
        std::copy(c.bytes.begin(), c.bytes.end(), record.begin() + 8);
        const HostText text = TextField(ByteRecord(record.data()), 8, 11).Inline();
        EXPECT_EQ(Shown(text), c.shown);
        EXPECT_TRUE(text.complete) << c.shown;
    }
    EXPECT_TRUE(TextField(ByteRecord(nullptr), 8, 11).Inline().Empty());
}

TEST(HostText, ComparedWholeAndSearchedAsFarAsRead) {
    GuardedPage page;
    ASSERT_TRUE(page.Ready());
    const HostText whole = TextAt("msts");
    EXPECT_TRUE(whole.EqualsIgnoringCase("MSTS"));
    EXPECT_FALSE(whole.EqualsIgnoringCase("mst"));
    EXPECT_FALSE(whole.EqualsIgnoringCase("msts_"));
    // A text that runs into untouchable memory has no known end: never equal,
    // but searched in what could be read.
    const HostText cut = TextAt(page.AtEnd("ARM Cortex-M3"));
    EXPECT_FALSE(cut.EqualsIgnoringCase("ARM Cortex-M3"));
    EXPECT_TRUE(cut.Contains("Cortex-M"));
    EXPECT_FALSE(TextAt(page.AtEnd("ARM Cortex-")).Contains("Cortex-M"));
}

// Either form of a field: the characters first, then what the first word
// points to.
TEST(HostText, FieldMatchesInEitherForm) {
    const std::string name = "wobjid";
    const uint32_t pointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name.c_str()));
    std::vector<uint8_t> pointed(11, 0);
    for (unsigned i = 0; i < 4; ++i) {
        pointed[i] = static_cast<uint8_t>(pointer >> (8 * i));
    }
    std::vector<uint8_t> inlined(name.begin(), name.end());
    inlined.resize(11, 0);
    for (const std::vector<uint8_t>* bytes : {&pointed, &inlined}) {
        const TextField field(ByteRecord(bytes->data()), 0, 11);
        ReadableRegion region;
        EXPECT_TRUE(field.EqualsIgnoringCase("WobjID", region));
        EXPECT_FALSE(field.EqualsIgnoringCase("wobj", region));
        EXPECT_TRUE(field.Contains("obj"));
    }
}

TEST(SymbolAt, NameBehindAWildPointerIsReadOnlyAsFarAsMemoryAllows) {
    GuardedPage page;
    ASSERT_TRUE(page.Ready());
    KernelWorld world;
    const uint32_t untouchable = world.image.AddFunction("Untouchable");
    const uint32_t cut = world.image.AddFunction("Cut");
    ASSERT_TRUE(world.target.Symbols().PointCodeSymbolNameAt(untouchable, page.Untouchable()));
    ASSERT_TRUE(world.target.Symbols().PointCodeSymbolNameAt(cut, page.AtEnd("SensorTa")));
    EXPECT_TRUE(world.model.SymbolAt(untouchable).Empty());
    const HostText name = world.model.SymbolAt(cut);
    EXPECT_EQ(Shown(name), "SensorTa");
    EXPECT_FALSE(name.complete);
}

} // namespace
