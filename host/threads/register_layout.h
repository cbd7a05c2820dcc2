// Where each register stands in a target's 'g' packet and which number 'p'
// gives it, as the debugger and the target agreed (the target description,
// or the debugger's own ARM layout when the target has none), so that a
// task's rebuilt registers can be answered in the very form the target's own
// answers take: by name and size. Registers a saved context does not hold
// are unavailable ('x').
#pragma once

#include "context/rebuilt_registers.h"
#include "threads/target_description.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct RegisterSlot {
    std::string name;
    unsigned number = 0; // the 'p' and 'P' number
    unsigned bits = 0;
    unsigned bytes = 0;
};

class RegisterLayout {
public:
    // What the debugger assumes of an ARM target without a description:
    // r0..r15, f0..f7 (12 bytes each), fps and cpsr (number 25).
    static RegisterLayout Legacy();
    // The described registers, numbered as given or one above the one
    // before, in the order of their numbers; the legacy layout when the
    // description names no register.
    static RegisterLayout FromDescription(const std::vector<DescribedRegister>& described);

    const std::vector<RegisterSlot>& Slots() const { return slots_; }
    // The target's own 'g' replies hold `bytes` bytes, and a debugger takes
    // the first one's size for every one: a task's are cut (or filled) to it,
    // and the registers past it are left to 'p', as the target leaves them.
    void LimitPacket(size_t bytes) { packetBytes_ = bytes; }
    // The reply to 'g': every register in order (to the target's size), those
    // of `known` with their values, the rest (or all, when `known` is null)
    // unavailable.
    std::string AllRegisters(const RebuiltRegisters* known) const;
    // The reply to 'p' of register `number`, or nothing when the layout has none.
    std::optional<std::string> OneRegister(unsigned number, const RebuiltRegisters* known) const;
    // Register `number` out of `all`, a 'g' reply of this layout; nothing
    // when the layout has no such register or the reply does not reach it.
    std::optional<std::string> OneOf(unsigned number, const std::string& all) const;

    // The slot of core register `core` (a CoreRegisters index), or null.
    const RegisterSlot* SlotOf(unsigned core) const;

private:
    std::string Value(const RegisterSlot& slot, const RebuiltRegisters* known) const;

    std::vector<RegisterSlot> slots_; // in 'g' order
    std::optional<size_t> packetBytes_;
};
