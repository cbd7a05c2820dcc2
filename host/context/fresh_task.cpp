/*
 * Makes up the four registers a task begins with, leaving all others unset so that looking them up
 * yields nothing.
 */
#include "context/fresh_task.h"

namespace {
constexpr uint32_t kThumbBit = 1; // of a function's address, not of its code's
} // namespace

RebuiltRegisters FreshTaskRegisters(const FreshTaskStart& start, uint32_t entry, uint32_t stackBase,
                                    uint32_t stackSize, std::optional<uint32_t> caller) {
    RebuiltRegisters registers;
    registers.Set("pc", entry & ~kThumbBit);
    // The mask needs a power of two: with alignment 8, a stack end of 0x200003fc gives 0x200003f8.
    registers.Set("sp", (stackBase + stackSize) & ~(start.stackAlignment - 1));
    // A caller at 0x101 with callReturn 2 gives (0x100 + 2) | 1 = 0x103, a return address in Thumb
    // state.
    registers.Set("lr", caller ? ((*caller & ~kThumbBit) + start.callReturn) | kThumbBit : 0);
    registers.Set("xpsr", start.xpsr);
    return registers;
}
