// The debugger's ways of leaving: a detach (the target's server lets the
// target go; the last stop is drawn first, while the target is still halted)
// and a kill (the target may end with its program and close the connection
// without a reply; 'k' itself expects none). Either ends the session.
#pragma once

#include "debugger_link.h"
#include "packet_router.h"
#include "server_session.h"
#include "stop_display.h"
#include "target_link.h"

#include <string>

class LeavePackets {
public:
    LeavePackets(TargetLink& target, DebuggerLink& debugger, StopDisplay& display, ServerSession& session)
        : target_(target), debugger_(debugger), display_(display), session_(session) {}

    Handled Detach(const std::string& packet); // D, D;PID
    Handled Kill(const std::string& packet);   // k, vKill;PID

private:
    TargetLink& target_;
    DebuggerLink& debugger_;
    StopDisplay& display_;
    ServerSession& session_;
};
