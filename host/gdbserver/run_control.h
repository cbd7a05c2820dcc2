// The target's runs as the debugger asks for them: the halt reason, a
// resume passed on (naming no thread: continue and step act on the
// processor; a target that does not run, a dump, refuses it), and the wait
// for the target's stop, during which its console output is relayed, the
// debugger's interrupt passed on (the stop is then due within the reply
// timeout), its other packets held and newcomers refused. At a stop the
// registers are read anew, the panes become stale, the running thread (from
// the kernel's running-task field alone: no view is refreshed) is selected,
// and the stop reply names it; the dashboard draws the stop once the debugger
// is quiet.
#pragma once

#include "gdbserver/client_refusal.h"
#include "gdbserver/debugger_link.h"
#include "gdbserver/interruption.h"
#include "gdbserver/open_views.h"
#include "gdbserver/packet_router.h"
#include "gdbserver/running_task.h"
#include "gdbserver/server_cost.h"
#include "gdbserver/server_session.h"
#include "gdbserver/stop_display.h"
#include "gdbserver/target_link.h"
#include "gdbserver/target_side.h"
#include "gdbserver/thread_provider.h"

#include <string>

// The rooms a run goes through.
struct RunRooms {
    TargetLink& link;
    DebuggerLink& debugger;
    ThreadProvider& threads;
    RunningTask& running;
    OpenViews& views;
    ServedTarget& target;
    Interruption& interruption;
    ClientRefusal& refusal;
    StopDisplay& display;
    ServerCost& cost;
    ServerSession& session;
};

class RunControl {
public:
    explicit RunControl(const RunRooms& rooms) : rooms_(rooms) {}

    Handled HaltReason(const std::string& packet); // ?
    Handled Resume(const std::string& packet);     // vCont;..., c, C, s, S

private:
    void AwaitStop();
    void Stopped(const std::string& reply);

    RunRooms rooms_;
};
