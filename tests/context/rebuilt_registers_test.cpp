// A task's registers rebuilt from its saved context by each layout: target
// memory whose words follow from their address, a context put there word by
// word as the layout's port would save it, and what a debugger is handed.
#include "context/context_layout.h"
#include "context/rebuilt_registers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

constexpr uint32_t kBase = 0x20001000; // the fake memory's first address
constexpr uint32_t kBytes = 0x400;
constexpr uint32_t kCtx = 0x20001100;
constexpr uint32_t kStandardReturn = 0xFFFFFFFD;
constexpr uint32_t kExtendedReturn = 0xFFFFFFED;
constexpr uint32_t kPadded = 1u << 9;

// Memory of `kBytes` from kBase; every word is its address until written.
class FakeMemory {
public:
    FakeMemory() : bytes_(kBytes) {
        for (uint32_t at = 0; at < kBytes; at += 4) {
            Write(kBase + at, kBase + at);
        }
    }
    void Write(uint32_t address, uint32_t value) { std::memcpy(&bytes_[address - kBase], &value, 4); }
    ReadContextMemory Reader() {
        return [this](uint32_t address, uint32_t length, uint8_t* into) {
            reads.push_back({address, length});
            if (address < kBase || address - kBase > kBytes || length > kBytes - (address - kBase)) {
                return false;
            }
            std::memcpy(into, &bytes_[address - kBase], length);
            return true;
        };
    }
    std::vector<std::pair<uint32_t, uint32_t>> reads;

private:
    std::vector<uint8_t> bytes_;
};

// A value of its own for every register a context can hold.
uint32_t Known(const std::string& name) {
    uint32_t value = 0x5EED0000;
    for (char c : name) {
        value = value * 31 + static_cast<uint8_t>(c);
    }
    return value;
}

const char* const kFrame[] = {"r0", "r1", "r2", "r3", "r12", "lr", "pc", "xpsr"};

// Puts a context at kCtx as the layout's port saves it: its words from ctx
// up, then the frame; returns the address the frame ends at.
uint32_t SaveContext(FakeMemory& memory, const ContextLayout& layout, bool extended, uint32_t xpsr) {
    uint32_t at = kCtx;
    for (const ContextLayout::Word& word : layout.saved) {
        if (word.extendedOnly && !extended) {
            continue;
        }
        uint32_t value = Known(word.name);
        if (word.name == "exc_return") {
            value = extended ? kExtendedReturn : kStandardReturn;
        }
        memory.Write(at, value);
        at += 4;
    }
    for (const char* name : kFrame) {
        memory.Write(at, std::string(name) == "xpsr" ? xpsr : Known(name));
        at += 4;
    }
    if (extended) {
        for (int s = 0; s < 16; ++s) {
            memory.Write(at, Known("s" + std::to_string(s)));
            at += 4;
        }
        memory.Write(at, Known("fpscr"));
        memory.Write(at + 4, Known("vpr"));
        at += 8;
    }
    return at;
}

ContextLayout Layout(const std::string& nameOrText) {
    std::string error;
    std::optional<ContextLayout> layout = nameOrText.find('\n') == std::string::npos
                                              ? LoadContextLayout(nameOrText, error)
                                              : ParseContextLayout(nameOrText, error);
    EXPECT_TRUE(layout) << error;
    return layout.value_or(ContextLayout{});
}

TEST(RebuiltRegisters, EveryLayoutGivesTheSavedRegistersAndTheStackPointerAfterTheFrame) {
    struct Case {
        const char* layout;
        bool extended;
        bool padded;
        uint32_t frameEndsAt; // from ctx
    } cases[] = {
        {"cortex-m3", false, false, 64},
        {"cortex-m3", false, true, 64},
        {"cortex-m0", false, false, 64},
        {"cortex-m4f", false, false, 68},
        {"cortex-m4f", true, false, 68 + 64 + 72},
        {"cortex-m4f", true, true, 68 + 64 + 72},
        {"cortex-m33", false, false, 72},
        {"cortex-m33", true, false, 72 + 64 + 72},
        // A private order: an unused word, EXC_RETURN, r8 to r11 before r4 to r7.
        {"layout private\nsaved - exc_return r8-r11 r4-r7 [s31-s16]\nframe exc_return\n", true, false,
         40 + 64 + 32 + 72},
        {"layout always\nsaved [s16-s31] r11-r4\nframe extended\n", true, true, 32 + 64 + 32 + 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + (c.extended ? ", extended" : ", standard") +
                     (c.padded ? ", padded" : ""));
        ContextLayout layout = Layout(c.layout);
        FakeMemory memory;
        uint32_t xpsr = 0x01000000 | (c.padded ? kPadded : 0);
        uint32_t end = SaveContext(memory, layout, c.extended, xpsr);
        ASSERT_EQ(end - kCtx, c.frameEndsAt);

        std::optional<RebuiltRegisters> rebuilt = RebuildRegisters(layout, kCtx, memory.Reader());
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(rebuilt->Extended(), c.extended);
        for (int r = 4; r <= 11; ++r) {
            std::string name = "r" + std::to_string(r);
            EXPECT_EQ(rebuilt->Value(name, 32), Known(name)) << name;
        }
        for (const char* name : kFrame) {
            EXPECT_EQ(rebuilt->Value(name, 32), std::string(name) == "xpsr" ? xpsr : Known(name)) << name;
        }
        EXPECT_EQ(rebuilt->Value("sp", 32), end + (c.padded ? 4 : 0));
        // The other names of the same registers.
        EXPECT_EQ(rebuilt->Value("r13", 32), rebuilt->Value("sp", 32));
        EXPECT_EQ(rebuilt->Value("R15", 32), Known("pc"));
        EXPECT_EQ(rebuilt->Value("cpsr", 32), xpsr);
        for (int s = 0; s < 32; ++s) {
            std::string name = "s" + std::to_string(s);
            EXPECT_EQ(rebuilt->Value(name, 32),
                      c.extended ? std::optional<uint64_t>(Known(name)) : std::nullopt)
                << name;
        }
        for (int d = 0; d < 16; ++d) {
            std::optional<uint64_t> expected;
            if (c.extended) {
                expected = uint64_t{Known("s" + std::to_string(2 * d))} |
                           uint64_t{Known("s" + std::to_string(2 * d + 1))} << 32;
            }
            EXPECT_EQ(rebuilt->Value("d" + std::to_string(d), 64), expected) << d;
        }
        EXPECT_EQ(rebuilt->Value("fpscr", 32),
                  c.extended ? std::optional<uint64_t>(Known("fpscr")) : std::nullopt);
        EXPECT_EQ(rebuilt->Value("vpr", 32),
                  c.extended ? std::optional<uint64_t>(Known("vpr")) : std::nullopt);
        bool hasLimit = std::string(c.layout) == "cortex-m33";
        EXPECT_EQ(rebuilt->Value("psplim", 32),
                  hasLimit ? std::optional<uint64_t>(Known("psplim")) : std::nullopt);
        // EXC_RETURN is how the context was saved, no register of the task's.
        EXPECT_EQ(rebuilt->Value("exc_return", 32), std::nullopt);
    }
}

TEST(RebuiltRegisters, ARegisterOfAnotherSizeOrNameIsNotKnown) {
    ContextLayout layout = Layout("cortex-m4f");
    FakeMemory memory;
    SaveContext(memory, layout, true, 0x01000000);
    std::optional<RebuiltRegisters> rebuilt = RebuildRegisters(layout, kCtx, memory.Reader());
    ASSERT_TRUE(rebuilt);
    struct Case {
        const char* name;
        unsigned bits;
    } cases[] = {{"r4", 64},  {"d3", 32},  {"s3", 64},  {"d16", 64}, {"d03", 64}, {"f0", 96},
                 {"fps", 32}, {"msp", 32}, {"q0", 128}, {"", 32},    {"r4 ", 32}};
    for (const Case& c : cases) {
        EXPECT_EQ(rebuilt->Value(c.name, c.bits), std::nullopt)
            << "'" << c.name << "' of " << c.bits << " bits";
    }
}

TEST(RebuiltRegisters, TheContextIsReadInOnePieceOrTwoAndAnUnreadableOneGivesNothing) {
    struct Case {
        const char* layout;
        bool extended;
        std::vector<std::pair<uint32_t, uint32_t>> reads;
    } cases[] = {
        {"cortex-m3", false, {{kCtx, 64}}},
        {"cortex-m4f", false, {{kCtx, 68}}},
        {"cortex-m4f", true, {{kCtx, 68}, {kCtx + 68, 64 + 72}}},
        {"layout always\nsaved [s16-s31] r4-r11\nframe extended\n", true, {{kCtx, 32 + 64 + 104}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ContextLayout layout = Layout(c.layout);
        FakeMemory memory;
        SaveContext(memory, layout, c.extended, 0x01000000);
        ASSERT_TRUE(RebuildRegisters(layout, kCtx, memory.Reader()));
        EXPECT_EQ(memory.reads, c.reads);
    }

    // A context that lies past readable memory: the first piece, or only the second.
    ContextLayout layout = Layout("cortex-m4f");
    FakeMemory memory;
    EXPECT_FALSE(RebuildRegisters(layout, kBase + kBytes - 32, memory.Reader()));
    uint32_t ctx = kBase + kBytes - 100;
    memory.Write(ctx + 32, kExtendedReturn);
    EXPECT_FALSE(RebuildRegisters(layout, ctx, memory.Reader()));
    memory.Write(ctx + 32, kStandardReturn);
    EXPECT_TRUE(RebuildRegisters(layout, ctx, memory.Reader()));
}

} // namespace
