// Which task the processor runs, from a read of the kernel's running-task
// field alone (_kernel_systbl.run, where the program's symbols and debug
// information put it): what names the thread of a stop reply without the
// Tasks pane, so that a stop the debugger passes straight on (an internal
// stop of a step) costs no refresh of the views.
#pragma once

#include "host_records.h"
#include "target/symbol_table.h"

#include <cstdint>
#include <optional>

class RunningTask {
public:
    // Finds the field in `symbols` (none: no field); reads it from `memory`.
    RunningTask(const SymbolTable* symbols, TargetServices& memory);

    // The running task's ID (0: none runs), or nothing when the program has
    // no such field or the target refused to read it.
    std::optional<uint32_t> Read();

private:
    TargetServices& memory_;
    uint32_t address_ = 0;
    uint32_t width_ = 0; // 0: no field
};
