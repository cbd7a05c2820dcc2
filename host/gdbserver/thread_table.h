// The kernel's tasks as a debugger's threads, read off the Tasks pane as the
// plug-in filled it at the last stop: a thread per task row (thread id = task
// ID) with the name, status, waiting cause, priority and stack use the pane
// shows, where a task that is not running keeps its saved context (its "Stack
// Pointer" cell), its stack ("Stack Base" and "Stack Size") and, for a
// dormant one, where it will start (its "Handler"). The processor is a thread
// of its own, with an id no task has, whenever no task runs: before the
// kernel is found, and in an idle loop of the kernel's own.
#pragma once

#include "panes/pane_render.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TaskThread {
    uint32_t id = 0;
    std::string name;
    std::string status;
    std::string cause;
    std::string priority;
    std::string stackUsed;
    bool running = false;
    // Where the task's saved context begins (non-running tasks that have one).
    std::optional<uint32_t> context;
    // Its stack, where the pane shows one (0 bytes: none).
    uint32_t stackBase = 0;
    uint32_t stackBytes = 0;
    // Where a dormant task's function begins, the start it will have.
    std::optional<uint32_t> entry;
};

class ThreadTable {
public:
    // The processor's own thread while no task runs: its registers are the
    // CPU's. Above every 16-bit task ID, so that it never names a task.
    static constexpr uint32_t kProcessorThread = 0x10000;

    // The table of a Tasks pane; without tasks (Known() false) when the pane
    // has no table or no row with a task ID (no kernel found yet, or no tasks).
    static ThreadTable FromTasksPane(const PaneSnapshot& pane);

    // Whether the kernel's tasks are known.
    bool Known() const { return !tasks_.empty(); }
    // The thread the processor runs: the running task, else kProcessorThread.
    uint32_t Current() const;
    // Every thread id, the tasks in the pane's order (by task ID), then the
    // processor's own when no task runs.
    std::vector<uint32_t> Ids() const;
    bool Exists(uint32_t id) const;
    // The task of a thread id; null for the processor's thread or an unknown id.
    const TaskThread* Find(uint32_t id) const;
    // What a debugger shows beside the thread's name: "STATUS, cause,
    // priority N, stack used U" of what the pane shows (empty parts left out).
    std::string Details(uint32_t id) const;
    // The name and the details, for a debugger that gets no names: "name,
    // STATUS, cause, ..." (never empty for a thread).
    std::string ExtraInfo(uint32_t id) const;

private:
    std::vector<TaskThread> tasks_;
};
