/*
 * Ties register names to slots of CoreRegisters through one table used both ways:
 * CoreRegisterIndex searches it for a name, and CoreRegistersOf walks it to fill the set from a
 * rebuilt context.
 */
#include "context/core_registers.h"

#include <cctype>

namespace {

constexpr unsigned kCoreBits = 32;

// Register names of the processor's core registers, by CoreRegisters index.
struct CoreName {
    const char* name;
    unsigned core;
};
constexpr CoreName kCoreNames[] = {
    {"r0", 0},
    {"r1", 1},
    {"r2", 2},
    {"r3", 3},
    {"r4", 4},
    {"r5", 5},
    {"r6", 6},
    {"r7", 7},
    {"r8", 8},
    {"r9", 9},
    {"r10", 10},
    {"r11", 11},
    {"r12", 12},
    {"r13", 13},
    {"sp", 13},
    {"r14", 14},
    {"lr", 14},
    {"r15", 15},
    {"pc", 15},
    {"xpsr", CoreRegisters::kXpsr},
    {"cpsr", CoreRegisters::kXpsr},
};

} // namespace

int CoreRegisterIndex(const std::string& name, unsigned bits) {
    if (bits != kCoreBits) {
        return -1;
    }
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const CoreName& core : kCoreNames) {
        if (lower == core.name) {
            return static_cast<int>(core.core);
        }
    }
    return -1;
}

CoreRegisters CoreRegistersOf(const RebuiltRegisters& rebuilt) {
    CoreRegisters core;
    for (const CoreName& name : kCoreNames) {
        // Slots with two names are written twice with the same word, because Value maps r13 to sp
        // and so on. A register that the context does not hold keeps the zero it was initialised
        // with, such as r4 of a task that never ran.
        if (std::optional<uint64_t> value = rebuilt.Value(name.name, kCoreBits)) {
            core.value[name.core] = static_cast<uint32_t>(*value);
        }
    }
    return core;
}
