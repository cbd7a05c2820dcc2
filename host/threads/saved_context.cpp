/*
 * Produces the registers of a task that is not running, from its saved words or, if it never ran,
 * from its function and stack. RebuildFromContext leaves every register available, while
 * FreshTaskRegisters marks all but four unavailable.
 */
#include "threads/saved_context.h"

#include "base/byte_fields.h"

namespace {

constexpr unsigned kWordBytes = 4;
constexpr uint32_t kThumbBit = 1; // of a function's address, not of its code's

// The register each saved word holds, word by word from ctx: r4..r11 as the
// context switch pushed them, then the processor's frame.
constexpr unsigned kSavedOrder[saved_context::kSize / kWordBytes] = {
    4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 12, CoreRegisters::kLr, CoreRegisters::kPc, CoreRegisters::kXpsr};

} // namespace

CoreRegisters RebuildFromContext(uint32_t ctx, const uint8_t* saved) {
    CoreRegisters registers;
    const ByteReader words(saved, saved_context::kSize);
    for (unsigned word = 0; word < sizeof kSavedOrder / sizeof kSavedOrder[0]; ++word) {
        // Word 8, at byte 32, goes to r0, for example. The stack pointer is not among the saved
        // words and is worked out below.
        registers.value[kSavedOrder[word]] = words.U32(word * kWordBytes);
    }
    // For a ctx of 0x20001000 this gives 0x20001040, or 0x20001044 with the aligned bit set.
    uint32_t sp = ctx + saved_context::kSize;
    if ((registers.value[CoreRegisters::kXpsr] & saved_context::kAlignedBit) != 0) {
        sp += saved_context::kAlignmentWord;
    }
    registers.value[CoreRegisters::kSp] = sp;
    return registers;
}

CoreRegisters FreshTaskRegisters(const FreshTaskStart& start, uint32_t entry, uint32_t stackBase,
                                 uint32_t stackSize, std::optional<uint32_t> caller) {
    CoreRegisters registers;
    registers.unavailable.set();
    registers.value[CoreRegisters::kPc] = entry & ~kThumbBit;
    // The mask rounds down only for a power of two: with 8, a top of 0x200003FE becomes
    // 0x200003F8.
    registers.value[CoreRegisters::kSp] = (stackBase + stackSize) & ~(start.stackAlignment - 1);
    registers.value[CoreRegisters::kLr] =
        caller ? ((*caller & ~kThumbBit) + start.callReturn) | kThumbBit : 0;
    registers.value[CoreRegisters::kXpsr] = start.xpsr;
    for (unsigned known :
         {CoreRegisters::kPc, CoreRegisters::kSp, CoreRegisters::kLr, CoreRegisters::kXpsr}) {
        registers.unavailable.reset(known);
    }
    return registers;
}
