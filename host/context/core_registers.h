// The processor's core registers as one set: r0..r15 (r13 = sp, r14 = lr,
// r15 = pc) and xPSR, as a core dump's thread holds them; a register's index
// in the set by the name a target description gives it, and the set of a
// task's registers rebuilt from its saved context.
#pragma once

#include "context/rebuilt_registers.h"

#include <array>
#include <cstdint>
#include <string>

struct CoreRegisters {
    static constexpr unsigned kSp = 13;
    static constexpr unsigned kLr = 14;
    static constexpr unsigned kPc = 15;
    static constexpr unsigned kXpsr = 16;
    static constexpr unsigned kCount = 17;

    std::array<uint32_t, kCount> value{};
};

// The CoreRegisters index of the register of this name (any letter case)
// and size, or -1 when it is none of the core's.
int CoreRegisterIndex(const std::string& name, unsigned bits);

// The core registers of a rebuilt context (every one a context holds).
CoreRegisters CoreRegistersOf(const RebuiltRegisters& rebuilt);
