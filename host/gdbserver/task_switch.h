// A step of a task that is not running: the target runs until the kernel
// switches that task in, and only then steps, so that the step ends in the
// task the debugger stepped and never in another. The task goes on where its
// registers say (its saved pc, or the entry of a task that never ran): a
// breakpoint of the server's own there stops the target each time any task
// gets there (tasks share code), and the stop is the task's once the kernel
// runs it; another task is stepped past the breakpoint and the target runs on.
// Any other stop on the way (the debugger's breakpoint, its interrupt, a
// fault) ends the run as it is. The breakpoint is taken out whatever happens.
#pragma once

#include "register_context.h"
#include "running_task.h"
#include "target_link.h"
#include "target_run.h"
#include "target_side.h"
#include "thread_provider.h"

#include <cstdint>
#include <string>

class TaskSwitch {
public:
    TaskSwitch(TargetRun& run, TargetLink& link, ThreadProvider& threads, RunningTask& running,
               ProcessorRegisters& processor, ServedTarget& target)
        : run_(run), link_(link), threads_(threads), running_(running), processor_(processor),
          target_(target) {}

    enum class Outcome {
        kSwitchedIn, // the task runs, where its registers said it would go on
        kStopped,    // something else stopped the target first: `stop`
        kRefused,    // it cannot be done: `why`
        kEnded,      // the session ended on the way
    };
    // Runs the target until task `id` runs; `resume` is how the target is
    // let run ('c' or "vCont;c"), `step` how it steps.
    Outcome RunUntilRunning(uint32_t id, const std::string& resume, const std::string& step,
                            std::string& stop, std::string& why);

private:
    // The breakpoint's request, 'Z' or 'z'.
    std::string Breakpoint(char letter) const;
    bool Insert(std::string& why);
    // Takes the breakpoint out (a target that runs on its own is halted for
    // it first, and let go again).
    void Remove();
    // Whether the target, settled at a trap, stopped at the breakpoint.
    bool AtBreakpoint();

    TargetRun& run_;
    TargetLink& link_;
    ThreadProvider& threads_;
    RunningTask& running_;
    ProcessorRegisters& processor_;
    ServedTarget& target_;
    uint32_t address_ = 0;
    unsigned kind_ = 0;
    bool inserted_ = false;
};
