// What a request sent to the target's GDB server may change, as far as a
// stop's cache is concerned: nothing (a read, a query), the few bytes of a
// software breakpoint, or anything (a resume, a step, a write of memory or
// registers, a reset, a monitor command, a request this host does not know);
// and whether the program's read-only bytes may have been written (a memory
// write, a load, a flash or monitor command).
#pragma once

#include <cstdint>
#include <string>

struct RequestEffect {
    enum Kind {
        kNothing, // memory and registers stay as they are
        kBytes,   // only [address, address + length) of memory may change
        kTarget,  // memory and registers may all have changed
    } kind = kTarget;
    enum ReadOnly {
        kNone,        // no read-only byte was written
        kRange,       // read-only bytes of [address, address + length) may have been written
        kAllReadOnly, // any of them may have been (a load, a flash or monitor command)
    } readOnly = kNone;
    uint32_t address = 0;
    uint32_t length = 0;
};

// The effect of `payload`, a request as the target gets it.
RequestEffect EffectOf(const std::string& payload);
