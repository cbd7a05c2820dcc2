// The target's runs as the debugger asks for them, and whether the debugger
// is attached to it: the halt reason, a resume passed on (naming no thread:
// continue and step act on the processor; a step of a task that is not
// running first runs the target until that task runs), the stop, and the
// debugger's attach and detach. At a stop the registers are read anew, the
// panes become stale, the running thread (from the kernel's running-task
// field alone: no view is refreshed) is selected, and the stop reply names
// it; the dashboard draws the stop once the debugger is quiet (the waits of
// a run are target_run.h's). A debugger that detaches lets the target run on its own and stays connected
// ('attach' takes the target again); a debugger that comes finds the target
// halted, as any GDB server halts it for a debugger. A target that does not
// run (a dump) refuses resumes.
#pragma once

#include "debugger_link.h"
#include "packet_router.h"
#include "running_task.h"
#include "server_cost.h"
#include "server_session.h"
#include "stop_display.h"
#include "target_link.h"
#include "target_run.h"
#include "target_side.h"
#include "task_switch.h"
#include "thread_provider.h"

#include <string>

class RunControl {
public:
    RunControl(TargetRun& run, TaskSwitch& taskSwitch, TargetLink& link, DebuggerLink& debugger,
               ThreadProvider& threads, RunningTask& running, StopDisplay& display, ServerCost& cost,
               ServerSession& session, ServedTarget& target)
        : run_(run), taskSwitch_(taskSwitch), link_(link), debugger_(debugger), threads_(threads),
          running_(running), display_(display), cost_(cost), session_(session), target_(target) {}

    Handled HaltReason(const std::string& packet); // ?
    Handled Resume(const std::string& packet);     // vCont;..., c, C, s, S
    Handled Attach(const std::string& packet);     // vAttach;PID

    // A debugger came: a target that runs on its own is halted for it.
    void DebuggerCame();
    // The debugger detached: the target runs on its own. False when the target failed.
    bool Detach();
    bool Attached() const { return attached_; }
    // The quiet time's work: a target that runs on its own may stop by itself.
    void Watch();

private:
    // The target stopped with `reply`: the debugger is told (unless `quiet`).
    void Stopped(const std::string& reply, bool quiet = false);

    TargetRun& run_;
    TaskSwitch& taskSwitch_;
    TargetLink& link_;
    DebuggerLink& debugger_;
    ThreadProvider& threads_;
    RunningTask& running_;
    StopDisplay& display_;
    ServerCost& cost_;
    ServerSession& session_;
    ServedTarget& target_;
    bool attached_ = false;
};
