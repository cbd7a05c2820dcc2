// The registers of a task that never ran (a dormant one, or one not set up
// yet): it has no saved context, so it gets those it will start its function
// with, as the port's start of a task sets them up.
#pragma once

#include "context/rebuilt_registers.h"

#include <cstdint>
#include <optional>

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
// Every port of the demo kernel starts its tasks alike (port/cortex-m/services.c).
constexpr FreshTaskStart kCortexMFreshTask = {
    8,            // stackAlignment: the stack 8-byte aligned at every public interface
    0x01000000,   // xpsr: the Thumb bit alone
    "task_start", // caller: "blx r4" with the task's function in r4
    2,            // callReturn: after that 16-bit instruction
};

// The registers a task that never ran starts its function with (pc, sp, lr
// and xPSR): `entry` is its function, [stackBase, stackBase + stackSize) its
// stack, `caller` where the port's calling routine is (lr returns into it;
// without it lr is 0, a frame that ends a debugger's backtrace).
RebuiltRegisters FreshTaskRegisters(const FreshTaskStart& start, uint32_t entry, uint32_t stackBase,
                                    uint32_t stackSize, std::optional<uint32_t> caller);
