// The registers of a task that is not running, in the Cortex-M3 port
// convention. A task that ran is rebuilt from the context the kernel saved on
// its stack: the task's `ctx` points at r4..r11 as the context switch pushed
// them, followed by the frame the processor stacked on exception entry (r0..r3,
// r12, lr, pc, xPSR). When the task resumes, its stack pointer is ctx + 64,
// plus 4 when bit 9 of the saved xPSR says the processor aligned the frame by
// one more word. A task that never ran (a dormant one) has no saved context:
// it gets the registers it will start its function with, as the port's fresh
// frame sets them up (FreshTaskStart).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

namespace saved_context {
constexpr uint32_t kSize = 64; // bytes from ctx: 8 words pushed, 8 stacked
constexpr uint32_t kAlignedBit = 1u << 9;
constexpr uint32_t kAlignmentWord = 4;
} // namespace saved_context

// r0..r15 (r13 = sp, r14 = lr, r15 = pc) and xPSR.
struct CoreRegisters {
    static constexpr unsigned kSp = 13;
    static constexpr unsigned kLr = 14;
    static constexpr unsigned kPc = 15;
    static constexpr unsigned kXpsr = 16;
    static constexpr unsigned kCount = 17;

    std::array<uint32_t, kCount> value{};
    std::bitset<kCount> unavailable; // registers with no known value
};

// The registers saved in the kSize bytes at `ctx` (`saved` holds them).
CoreRegisters RebuildFromContext(uint32_t ctx, const uint8_t* saved);

// How the port starts a task that never ran: its function is called, on an
// empty stack whose top is aligned down to `stackAlignment`, in Thumb state,
// by the port's routine `caller` (whose call returns `callReturn` bytes into
// it); the other registers hold nothing the task depends on, so they are
// unavailable. A port with another start is another rule.
struct FreshTaskStart {
    uint32_t stackAlignment;
    uint32_t xpsr;
    const char* caller;
    uint32_t callReturn;
};
constexpr FreshTaskStart kCortexMFreshTask = {
    8,            // stackAlignment: the stack 8-byte aligned at every public interface
    0x01000000,   // xpsr: the Thumb bit alone
    "task_start", // caller: "blx r4" with the task's function in r4 (services.c)
    2,            // callReturn: after that 16-bit instruction
};

// The registers a task that never ran starts its function with: `entry` is
// its function, [stackBase, stackBase + stackSize) its stack, `caller` where
// the port's calling routine is (lr returns into it; without it lr is 0, a
// frame that ends a debugger's backtrace).
CoreRegisters FreshTaskRegisters(const FreshTaskStart& start, uint32_t entry, uint32_t stackBase,
                                 uint32_t stackSize, std::optional<uint32_t> caller);
