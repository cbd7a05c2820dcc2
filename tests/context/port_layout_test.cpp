// A port's start context and the result the kernel writes into a saved
// context, built natively from the port's own headers (port.h and the
// portable context.c), against the layout shipped for the port: the rebuild
// finds every value where the port put it. One test program per port.
extern "C" {
#include "port.h"
}

#include "context/context_layout.h"
#include "context/rebuilt_registers.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" void task_start(void) {}

namespace {

constexpr uint32_t kStandardReturn = 0xFFFFFFFD;
constexpr uint32_t kExtendedReturn = 0xFFFFFFED;
constexpr intptr_t kExinf = 0x1234;
constexpr ER kResult = -17;
constexpr unsigned kContextWords = 64; // more than any context with the extended frame

void TaskBody(intptr_t) {}

uint32_t Word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Natively, target memory is this process's own.
bool ReadNative(uint32_t address, uint32_t length, uint8_t* into) {
    std::memcpy(into, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), length);
    return true;
}

ContextLayout PortLayout() {
    std::string error;
    std::optional<ContextLayout> layout = LoadContextLayout(CORVANE_PORT_LAYOUT, error);
    EXPECT_TRUE(layout) << error;
    return layout.value_or(ContextLayout{});
}

TEST(PortLayout, AStartContextIsRebuiltAsThePortMadeIt) {
    ContextLayout layout = PortLayout();
    // An odd size: the port aligns the context to the stack's 8-byte top.
    alignas(8) static STK_T stack[100];
    T_TINIB tinib{TA_ACT, TaskBody, sizeof stack - 4, stack + 1, 1, kExinf};
    T_TCB tcb{};
    port_start_context(&tcb, &tinib);
    ASSERT_NE(tcb.ctx, nullptr);

    std::optional<RebuiltRegisters> rebuilt = RebuildRegisters(layout, Word(tcb.ctx), ReadNative);
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->Extended()) << "a task starts with the standard frame";
    uint32_t top = (Word(stack + 1) + tinib.stksz) & ~uint32_t{STACK_ALIGNMENT - 1};
    EXPECT_EQ(rebuilt->Value("sp", 32), top) << "the task starts with its whole stack";
    EXPECT_EQ(rebuilt->Value("r4", 32), Word(reinterpret_cast<const void*>(TaskBody)));
    EXPECT_EQ(rebuilt->Value("r0", 32), uint32_t{kExinf});
    EXPECT_EQ(rebuilt->Value("pc", 32), Word(reinterpret_cast<const void*>(task_start)) & ~1u);
    EXPECT_EQ(rebuilt->Value("xpsr", 32), XPSR_THUMB);
    for (const ContextLayout::Word& word : layout.saved) {
        if (word.name == context_layout::kPsplim) {
            uint32_t base = (Word(stack + 1) + STACK_ALIGNMENT - 1) & ~uint32_t{STACK_ALIGNMENT - 1};
            EXPECT_EQ(rebuilt->Value("psplim", 32), base) << "the limit is the stack's aligned base";
        }
    }
}

TEST(PortLayout, TheKernelWritesAServicesResultWhereTheLayoutFindsR0) {
    ContextLayout layout = PortLayout();
    for (bool extended : {false, true}) {
        if (extended && layout.frame == ContextLayout::Frame::kStandard) {
            continue;
        }
        SCOPED_TRACE(extended ? "extended frame" : "standard frame");
        uint32_t words[kContextWords];
        for (unsigned i = 0; i < kContextWords; ++i) {
            words[i] = 0xA0000000 + i;
        }
        for (unsigned i = 0; i < layout.saved.size(); ++i) {
            if (layout.saved[i].name == context_layout::kExcReturn) {
                words[i] = extended ? kExtendedReturn : kStandardReturn;
            }
        }
        T_TCB tcb{};
        tcb.ctx = words;
        port_set_result(&tcb, kResult);
        std::optional<RebuiltRegisters> rebuilt = RebuildRegisters(layout, Word(words), ReadNative);
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(rebuilt->Extended(), extended);
        EXPECT_EQ(rebuilt->Value("r0", 32), static_cast<uint32_t>(kResult));
    }
}

} // namespace
