// Stack peaks from the fill left at a stack's base, found by itself or named;
// overflows and what lies below the stack; what a scan reads stop by stop.
#include "stack_scan.h"

#include "target/simulated_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kRamSize = 0x10000;
constexpr uint32_t kStack = 0x200; // every stack's size
constexpr uint8_t kFill = 0xA5;

// Tasks with stacks side by side from kRam + 0x1000 up: the stack of the
// task at index i at kRam + 0x1000 + i * kStack.
class Stacks : public ::testing::Test {
protected:
    void SetUp() override { target.Memory().Map(kRam, kRamSize); }

    static uint32_t Base(size_t index) { return kRam + 0x1000 + static_cast<uint32_t>(index) * kStack; }

    // A task whose stack holds `fill` below its top `used` bytes (used bytes
    // hold `usedByte`) and whose saved stack pointer lies `current` below the top.
    void AddTask(const std::string& name, uint8_t fill, uint32_t used, uint32_t current,
                 const std::string& status = "WAITING", uint8_t usedByte = 0x11) {
        size_t index = tasks.size();
        PaneTask task;
        task.id = static_cast<uint32_t>(index + 1);
        task.name = name;
        task.status = status;
        task.base = Base(index);
        task.size = kStack;
        if (status != "DORMANT") {
            task.stackPointer = Base(index) + kStack - current;
        }
        tasks.push_back(task);
        Fill(index, fill, used, usedByte);
    }
    void Fill(size_t index, uint8_t fill, uint32_t used, uint8_t usedByte = 0x11) {
        for (uint32_t i = 0; i < kStack; ++i) {
            target.Memory().WriteU8(Base(index) + i, i < kStack - used ? fill : usedByte);
        }
    }
    StackScan Scan(StackScanner& scanner, ReadCost* cost = nullptr) {
        ReadCost own;
        StopReader reader(target, cost != nullptr ? *cost : own);
        return scanner.Scan(tasks, reader, &target.Symbols());
    }

    SimulatedTarget target;
    std::vector<PaneTask> tasks;
};

TEST_F(Stacks, ThePeakIsTheSizeLessTheFillAtTheBaseFoundByItselfOrNamed) {
    AddTask("a", 0x5C, 0x80, 0x40);
    AddTask("b", 0x5C, 0x1F0, 0x20);
    AddTask("c", 0x5C, 0x40, 0x40);
    for (bool named : {false, true}) {
        StackScanner scanner(named ? std::optional<uint8_t>(0x5C) : std::nullopt);
        StackScan scan = Scan(scanner);
        ASSERT_TRUE(scan.fill.has_value());
        EXPECT_EQ(*scan.fill, 0x5C);
        EXPECT_EQ(scan.fillNamed, named);
        std::vector<uint32_t> peaks;
        for (const StackFinding& stack : scan.stacks) {
            EXPECT_TRUE(stack.overflow.empty()) << stack.task << ": " << stack.overflow;
            peaks.push_back(stack.peak.value_or(0));
        }
        EXPECT_EQ(peaks, (std::vector<uint32_t>{0x80, 0x1F0, 0x40}));
    }
}

TEST_F(Stacks, WithoutARepeatedByteAtTheBasesThereIsNoPeak) {
    for (bool zeroed : {true, false}) {
        tasks.clear();
        AddTask("a", 0x00, 0x40, 0x40);
        AddTask("b", 0x00, 0x40, 0x40);
        for (uint32_t i = 0; !zeroed && i < kStack - 0x40; ++i) { // bytes that never repeat four times
            target.Memory().WriteU8(Base(0) + i, static_cast<uint8_t>(i));
            target.Memory().WriteU8(Base(1) + i, static_cast<uint8_t>(i * 7));
        }
        StackScanner scanner(std::nullopt);
        StackScan scan = Scan(scanner);
        EXPECT_FALSE(scan.fill.has_value()) << zeroed;
        for (const StackFinding& stack : scan.stacks) {
            EXPECT_FALSE(stack.peak.has_value()) << zeroed;
            EXPECT_EQ(stack.noPeak, "no fill found") << zeroed;
            EXPECT_TRUE(stack.overflow.empty()) << zeroed;
        }
    }
}

TEST_F(Stacks, TheFillIsTheByteMostBasesShowAndUsedWordsEndTheRunWhole) {
    AddTask("a", kFill, 0x40, 0x40);
    AddTask("b", kFill, 0x80, 0x40);
    AddTask("odd", 0x77, 0x40, 0x40); // another byte repeats at its base: not the kernel's fill
    // The lowest used word of b holds the fill in its two low bytes: still used.
    target.Memory().WriteU32(Base(1) + kStack - 0x80, 0x1234A5A5);
    StackScanner scanner(std::nullopt);
    StackScan scan = Scan(scanner);
    ASSERT_TRUE(scan.fill.has_value());
    EXPECT_EQ(*scan.fill, kFill);
    EXPECT_EQ(scan.stacks[1].peak.value_or(0), 0x80u);
    EXPECT_EQ(scan.stacks[2].peak.value_or(0), kStack) << "no fill of the kernel's at its base";
    EXPECT_NE(scan.stacks[2].overflow.find("fill gone at the base"), std::string::npos);
}

TEST_F(Stacks, APeakNeverShrinksUntilTheStackIsFilledAgainAndLaterStopsReadOnlyTheUntouchedPart) {
    AddTask("a", kFill, 0x40, 0x40);
    AddTask("b", kFill, 0x60, 0x40);
    StackScanner scanner(std::nullopt);
    ReadCost first;
    EXPECT_EQ(Scan(scanner, &first).stacks[0].peak.value_or(0), 0x40u);
    EXPECT_EQ(first.requests, 1u) << "both stacks up to their stack pointers, 0x40 apart";
    EXPECT_EQ(first.bytes, 2 * (kStack - 0x40) + 0x40);

    Fill(0, kFill, 0x180); // a went deeper and is there now
    tasks[0].stackPointer = Base(0) + kStack - 0x180;
    ReadCost second;
    StackScan deeper = Scan(scanner, &second);
    EXPECT_EQ(deeper.stacks[0].peak.value_or(0), 0x180u);
    EXPECT_EQ(deeper.stacks[1].peak.value_or(0), 0x60u);
    EXPECT_EQ(second.requests, 2u) << "the untouched parts, 0x180 apart";
    EXPECT_EQ(second.bytes, (kStack - 0x180) + (kStack - 0x60 + 4))
        << "each up to its stack pointer or one word past";

    tasks[0].stackPointer = Base(0) + kStack - 0x40; // back up: the peak stays
    EXPECT_EQ(Scan(scanner).stacks[0].peak.value_or(0), 0x180u);

    Fill(0, kFill, 0x40); // restarted: its stack filled again
    ReadCost refill;
    EXPECT_EQ(Scan(scanner, &refill).stacks[0].peak.value_or(0), 0x40u);
    EXPECT_EQ(refill.requests, 3u)
        << "the untouched parts, then the rest of a's, all fill, up to its stack pointer";
}

TEST_F(Stacks, AnOverflowIsFlaggedAndWhatLiesBelowTheBaseNamed) {
    target.Symbols().AddSymbol("sample_log", Base(0) - 0x40, 0x40);
    AddTask("low", kFill, 0x1F8, 0x40);            // fill gone but 8 bytes at the base: below, a symbol
    AddTask("mid", kFill, kStack, 0x40);           // no fill left at all: below, task 1's stack
    AddTask("saved", kFill, 0x40, kStack + 0x20);  // saved SP below the base
    AddTask("running", kFill, 0x40, 0, "RUNNING"); // the processor's SP below the base
    AddTask("fine", kFill, 0x100, 0x40);
    target.SetRegister("SP", Base(3) - 0x10);
    StackScanner scanner(std::nullopt);
    StackScan scan = Scan(scanner);
    struct Expected {
        const char* why;
        const char* below;
    } expected[] = {
        {"fill gone at the base", "sample_log+63"},
        {"fill gone at the base", "stack of task 1 (low)"},
        {"saved SP 0x200013E0 outside the stack", "stack of task 2 (mid)"},
        {"SP 0x200015F0 below the base", "stack of task 3 (saved)"},
        {"", ""},
    };
    for (size_t i = 0; i < scan.stacks.size(); ++i) {
        EXPECT_EQ(scan.stacks[i].overflow, expected[i].why) << tasks[i].name;
        EXPECT_EQ(scan.stacks[i].below, expected[i].below) << tasks[i].name;
    }
    EXPECT_EQ(BelowBase(Base(0), {}, nullptr), "nothing the program's symbols name");
}

TEST_F(Stacks, ADormantTaskWithoutFillHasNoPeakAndNoOverflow) {
    AddTask("a", kFill, 0x40, 0x40);
    AddTask("never started", 0x00, 0, 0, "DORMANT");
    AddTask("ran and exited", kFill, 0x60, 0, "DORMANT");
    StackScanner scanner(std::nullopt);
    StackScan scan = Scan(scanner);
    EXPECT_FALSE(scan.stacks[1].peak.has_value());
    EXPECT_EQ(scan.stacks[1].noPeak, "no fill at its base");
    EXPECT_TRUE(scan.stacks[1].overflow.empty());
    EXPECT_EQ(scan.stacks[2].peak.value_or(0), 0x60u) << "its last run's";
}

TEST_F(Stacks, StacksThatCannotBeMeasuredSaySo) {
    AddTask("a", kFill, 0x40, 0x40);
    PaneTask unreadable = tasks[0];
    unreadable.id = 2;
    unreadable.base = kRam + kRamSize - 0x100; // runs past the end of memory
    unreadable.stackPointer.reset();
    PaneTask huge = tasks[0];
    huge.id = 3;
    huge.size = StackScanner::kMaxStackBytes + 1;
    PaneTask none = tasks[0];
    none.id = 4;
    none.size = 0;
    tasks.insert(tasks.end(), {unreadable, huge, none});
    StackScanner scanner(std::nullopt);
    StackScan scan = Scan(scanner);
    EXPECT_EQ(scan.stacks[0].peak.value_or(0), 0x40u);
    EXPECT_EQ(scan.stacks[1].noPeak, "stack unreadable");
    EXPECT_EQ(scan.stacks[2].noPeak, "stack size beyond reason");
    EXPECT_EQ(scan.stacks[3].noPeak, "no stack");
    for (size_t i = 1; i < scan.stacks.size(); ++i) {
        EXPECT_TRUE(scan.stacks[i].overflow.empty()) << i;
    }
}

} // namespace
