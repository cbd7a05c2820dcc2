// The debugger's ways of leaving the target: a detach (the last stop is drawn
// first, while the target is still halted; then the target runs on its own
// and the debugger may stay connected, to attach again or to leave) and a
// kill (the target may end with its program and close the connection without
// a reply; 'k' itself expects none), which leaves nothing to serve.
#pragma once

#include "debugger_link.h"
#include "packet_router.h"
#include "run_control.h"
#include "server_session.h"
#include "stop_display.h"
#include "target_link.h"

#include <string>

class LeavePackets {
public:
    LeavePackets(TargetLink& target, DebuggerLink& debugger, RunControl& run, StopDisplay& display,
                 ServerSession& session)
        : target_(target), debugger_(debugger), run_(run), display_(display), session_(session) {}

    Handled Detach(const std::string& packet); // D, D;PID
    Handled Kill(const std::string& packet);   // k, vKill;PID

private:
    TargetLink& target_;
    DebuggerLink& debugger_;
    RunControl& run_;
    StopDisplay& display_;
    ServerSession& session_;
};
