// A blocked task's registers: rebuilt from the words of its saved context,
// read out of a target description, and answered in the layout the target's
// own 'g' and 'p' replies have.
#include "context/fresh_task.h"
#include "context/layout_choice.h"
#include "threads/register_layout.h"
#include "threads/target_description.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The core registers, in the order of the M profile's 'g' packet.
const char* const kCoreNames[] = {"r0", "r1",  "r2",  "r3",  "r4", "r5", "r6", "r7",  "r8",
                                  "r9", "r10", "r11", "r12", "sp", "lr", "pc", "xpsr"};

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (unsigned shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    return bytes;
}

TEST(SavedContext, TheWordsFromCtxAreR4ToR11ThenTheProcessorsFrame) {
    struct Case {
        uint32_t xpsr;
        uint32_t sp; // for ctx 0x20001000
    } cases[] = {{0x01000000, 0x20001040}, {0x01000200, 0x20001044}, {0xFFFFFDFF, 0x20001040}};
    for (const Case& c : cases) {
        std::vector<uint8_t> saved = Bytes({0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, // r4..r11
                                            0x00, 0x11, 0x22, 0x33, 0xCC, 0x1235, 0x2468, c.xpsr});
        std::optional<RebuiltRegisters> registers = RebuildRegisters(
            ShippedLayout("cortex-m3"), 0x20001000, [&](uint32_t address, uint32_t length, uint8_t* into) {
                if (address < 0x20001000 || address - 0x20001000 + length > saved.size()) {
                    return false;
                }
                std::copy_n(saved.begin() + (address - 0x20001000), length, into);
                return true;
            });
        ASSERT_TRUE(registers);
        const uint32_t expected[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,   0x66,   0x77,  0x88,
                                     0x99, 0xAA, 0xBB, 0xCC, c.sp, 0x1235, 0x2468, c.xpsr};
        for (unsigned r = 0; r < 17; ++r) {
            EXPECT_EQ(registers->Value(kCoreNames[r], 32), expected[r])
                << kCoreNames[r] << " " << std::hex << c.xpsr;
        }
    }
}

// A task that never ran starts at its function (without the Thumb bit of its
// address) on its empty stack, aligned down to 8 bytes, in Thumb state, as
// called by the port's task_start (or from 0, where the program has none);
// the rest is unavailable.
TEST(SavedContext, AFreshTaskStartsAtItsEntryOnTheTopOfItsStack) {
    struct Case {
        uint32_t base;
        uint32_t size;
        std::optional<uint32_t> caller;
        uint32_t sp;
        uint32_t lr;
    } cases[] = {
        {0x20000538, 2048, 0x1218, 0x20000D38, 0x121B},
        {0x20000539, 1023, 0x1219, 0x20000938, 0x121B}, // the caller's address with its Thumb bit
        {0x20000538, 2048, std::nullopt, 0x20000D38, 0},
    };
    for (const Case& c : cases) {
        RebuiltRegisters registers =
            FreshTaskRegisters(kCortexMFreshTask, 0x08000281, c.base, c.size, c.caller);
        const std::map<std::string, uint32_t> known = {
            {"pc", 0x08000280u}, {"sp", c.sp}, {"lr", c.lr}, {"xpsr", 0x01000000u}};
        for (const char* name : kCoreNames) {
            auto expected = known.find(name);
            EXPECT_EQ(registers.Value(name, 32),
                      expected == known.end() ? std::nullopt : std::optional<uint64_t>(expected->second))
                << name << " " << std::hex << c.base;
        }
    }
}

// A target whose documents are these texts.
DescriptionFetch Documents(std::map<std::string, std::string> documents) {
    return [documents](const std::string& annex, std::string& text) {
        auto found = documents.find(annex);
        if (found == documents.end()) {
            return false;
        }
        text = found->second;
        return true;
    };
}

std::vector<std::string> Names(const std::vector<DescribedRegister>& registers) {
    std::vector<std::string> names;
    for (const DescribedRegister& reg : registers) {
        names.push_back(reg.name);
    }
    return names;
}

TEST(TargetDescription, IncludesAreExpandedWhereTheyStand) {
    std::vector<DescribedRegister> registers = ReadDescription(Documents({
        {"target.xml", "<target><xi:include href='a.xml'/><reg name='mid' bitsize='32'/>"
                       "<xi:include href=\"b.xml\"/></target>"},
        {"a.xml", "<feature><reg name=\"r0\" bitsize=\"32\"/><!-- <reg name='hidden' bitsize='32'/> -->"
                  "<reg bitsize = \"64\" name = \"d0\" regnum=\"40\"/></feature>"},
        {"b.xml", "<feature><reg name='last' bitsize='8'></reg></feature>"},
    }));
    EXPECT_EQ(Names(registers), (std::vector<std::string>{"r0", "d0", "mid", "last"}));
    EXPECT_EQ(registers[1].bits, 64u);
    EXPECT_EQ(registers[1].number, 40u);
    EXPECT_FALSE(registers[0].number);
}

TEST(TargetDescription, WhatATargetMaySendCannotMisleadOrExhaustIt) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> documents;
        std::vector<std::string> names;
    } cases[] = {
        {"no description", {}, {}},
        {"an include of itself",
         {{"target.xml", "<reg name='r0' bitsize='32'/><xi:include href='target.xml'/>"}},
         std::vector<std::string>(5, "r0")},
        {"a path as include",
         {{"target.xml", "<xi:include href='../etc/passwd'/><xi:include href='/x.xml'/><reg name='r0' "
                         "bitsize='32'/>"},
          {"../etc/passwd", "<reg name='leak' bitsize='32'/>"}},
         {"r0"}},
        {"registers without a size or a name",
         {{"target.xml", "<reg name='a'/><reg name='b' bitsize='0'/><reg bitsize='32'/><reg name='c' "
                         "bitsize='x'/><reg name='d' bitsize='99999'/><reg name='e' bitsize='32'/>"}},
         {"e"}},
        {"cut off", {{"target.xml", "<reg name='r0' bitsize='32'/><reg name='r1' bitsize='3"}}, {"r0"}},
        {"an unclosed comment", {{"target.xml", "<reg name='r0' bitsize='32'/><!-- <reg name='r1'"}}, {"r0"}},
        {"an unclosed quote", {{"target.xml", "<reg name='r0 bitsize='32'/>"}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Names(ReadDescription(Documents(c.documents))), c.names) << c.what;
    }
}

TEST(RegisterLayout, RegistersStandInTheOrderOfTheirNumbers) {
    // r0..r15 and xpsr numbered 25 after a gap, a wide register numbered in between.
    std::vector<DescribedRegister> described;
    for (unsigned r = 0; r < 16; ++r) {
        described.push_back({"r" + std::to_string(r), 32, std::nullopt});
    }
    described.push_back({"xPSR", 32, 25u});
    described.push_back({"d0", 64, 17u});
    described.push_back({"msp", 32, std::nullopt}); // 18, after d0
    RegisterLayout layout = RegisterLayout::FromDescription(described);
    std::vector<unsigned> numbers;
    for (const RegisterSlot& slot : layout.Slots()) {
        numbers.push_back(slot.number);
    }
    EXPECT_EQ(numbers,
              (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 25}));

    // What a context holds: r0..r12, sp, lr, pc and xPSR.
    RebuiltRegisters known;
    const char* const core[] = {"r0", "r1",  "r2",  "r3",  "r4", "r5", "r6", "r7",  "r8",
                                "r9", "r10", "r11", "r12", "sp", "lr", "pc", "xpsr"};
    for (unsigned r = 0; r < 17; ++r) {
        known.Set(core[r], 0x01020300 + r);
    }
    std::string all = layout.AllRegisters(&known);
    ASSERT_EQ(all.size(), 2 * (16 * 4 + 8 + 4 + 4));
    EXPECT_EQ(all.substr(0, 8), "00030201");
    EXPECT_EQ(all.substr(13 * 8, 8), "0d030201");
    EXPECT_EQ(all.substr(16 * 8, 24), std::string(24, 'x')) << "d0 and msp are not in a saved context";
    EXPECT_EQ(all.substr(16 * 8 + 24), "10030201");
    EXPECT_EQ(layout.OneRegister(25, &known), "10030201");
    EXPECT_EQ(layout.OneRegister(17, &known), std::string(16, 'x'));
    EXPECT_EQ(layout.OneRegister(16, &known), std::nullopt);
    EXPECT_EQ(layout.AllRegisters(nullptr), std::string(all.size(), 'x')) << "no saved context";
}

TEST(RegisterLayout, WithoutADescriptionTheDebuggersOwnArmLayout) {
    for (const RegisterLayout& layout :
         {RegisterLayout::Legacy(), RegisterLayout::FromDescription(std::vector<DescribedRegister>{})}) {
        RebuiltRegisters known;
        known.Set("sp", 0x20000400);
        known.Set("xpsr", 0x61000000);
        std::string all = layout.AllRegisters(&known);
        // r0..r15, f0..f7 of 12 bytes, fps, cpsr.
        ASSERT_EQ(all.size(), 2 * (16 * 4 + 8 * 12 + 4 + 4));
        EXPECT_EQ(all.substr(13 * 8, 8), "00040020");
        EXPECT_EQ(all.substr(2 * 164), "00000061");
        EXPECT_EQ(layout.OneRegister(25, &known), "00000061");
        EXPECT_EQ(layout.OneRegister(24, &known), "xxxxxxxx");
    }
}

// An FPU target's description: what a task's extended frame holds goes by
// name and size (d8 from s16 and s17); 'g' holds no more than the target's own.
TEST(RegisterLayout, FloatingPointRegistersGoByNameAndGHoldsWhatTheTargetsOwnHolds) {
    std::vector<DescribedRegister> described;
    for (unsigned r = 0; r < 13; ++r) {
        described.push_back({"r" + std::to_string(r), 32, r});
    }
    described.push_back({"sp", 32, 13u});
    described.push_back({"lr", 32, 14u});
    described.push_back({"pc", 32, 15u});
    described.push_back({"xpsr", 32, 25u});
    for (unsigned d = 0; d < 16; ++d) {
        described.push_back({"d" + std::to_string(d), 64, 26 + d});
    }
    described.push_back({"fpscr", 32, 42u});
    RegisterLayout layout = RegisterLayout::FromDescription(described);
    RebuiltRegisters known;
    known.Set("r0", 0x11223344);
    known.Set("s16", 0x41800000);
    known.Set("s17", 0x41880000);
    known.Set("fpscr", 0x03000000);
    EXPECT_EQ(layout.OneRegister(34, &known), "0000804100008841") << "d8";
    EXPECT_EQ(layout.OneRegister(42, &known), "00000003");
    EXPECT_EQ(layout.OneRegister(26, &known), std::string(16, 'x')) << "d0: s0 and s1 are not known";
    ASSERT_EQ(layout.AllRegisters(&known).size(), 2 * (17 * 4 + 16 * 8 + 4));
    // QEMU's 'g' holds the core registers only (68 bytes): the rest goes by 'p'.
    layout.LimitPacket(68);
    std::string all = layout.AllRegisters(&known);
    EXPECT_EQ(all.size(), 2u * 68);
    EXPECT_EQ(all.substr(0, 8), "44332211");
    // A target whose 'g' ends inside a register, or past the last one: as long as its own.
    layout.LimitPacket(70);
    EXPECT_EQ(layout.AllRegisters(&known).substr(2 * 68), "xxxx");
    layout.LimitPacket(400);
    EXPECT_EQ(layout.AllRegisters(&known).size(), 2u * 400);
    EXPECT_EQ(layout.OneRegister(34, &known), "0000804100008841") << "'p' still answers every register";
}

} // namespace
