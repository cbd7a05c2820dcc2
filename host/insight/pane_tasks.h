// The tasks as the plug-in's Tasks pane shows them at a stop: what the host
// views take from it instead of reading the kernel's task tables again.
#pragma once

#include "panes/pane_render.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PaneTask {
    uint32_t id = 0;
    std::string name;
    std::string status;                   // "RUNNING", "WAITING", "DORMANT", ...
    std::string cause;                    // the "Waiting Cause" cell
    std::optional<uint32_t> stackPointer; // the "Stack Pointer" cell: a saved context, or the processor's
    std::optional<uint32_t> base;         // the stack's lowest address
    std::optional<uint32_t> size;         // in bytes
    std::string used;                     // the "Stack Used" cell as shown
    std::optional<uint32_t> entry;        // the "Handler" cell: where the task's function begins
    std::string priority;                 // the "Pri" cell as shown
    std::optional<uint32_t> colour;       // the row's highlight: the running task's

    bool Running() const;
};

// The rows of a Tasks pane with a task ID (each ID once, in the pane's order);
// empty for a pane without a table.
std::vector<PaneTask> ReadPaneTasks(const PaneSnapshot& tasks);

// The row of a task ID, or null.
const PaneTask* FindTask(const std::vector<PaneTask>& tasks, uint32_t id);
