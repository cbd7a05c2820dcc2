// The registers of a task that is not running, rebuilt from the context the
// kernel saved on its stack, in the Cortex-M3 port convention: the task's
// `ctx` points at r4..r11 as the context switch pushed them, followed by the
// frame the processor stacked on exception entry (r0..r3, r12, lr, pc, xPSR).
// When the task resumes, its stack pointer is ctx + 64, plus 4 when bit 9 of
// the saved xPSR says the processor aligned the frame by one more word.
#pragma once

#include <array>
#include <cstdint>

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
};

// The registers saved in the kSize bytes at `ctx` (`saved` holds them).
CoreRegisters RebuildFromContext(uint32_t ctx, const uint8_t* saved);
