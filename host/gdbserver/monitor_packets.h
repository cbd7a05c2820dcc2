// "qRcmd" (GDB's monitor command) as the server answers it: "corvane" and
// "corvane VIEW" print the views (monitor_command.h), in console output
// packets of the server's size before the final "OK"; any other command goes
// to the target, and may have changed it.
#pragma once

#include "debugger_link.h"
#include "host_session.h"
#include "open_views.h"
#include "packet_router.h"
#include "target_link.h"

#include <string>

class MonitorPackets {
public:
    MonitorPackets(HostSession& session, OpenViews& views, TargetLink& target, DebuggerLink& debugger)
        : session_(session), views_(views), target_(target), debugger_(debugger) {}

    Handled Monitor(const std::string& packet); // qRcmd,HEX

private:
    // The text of the view the user named.
    std::string ViewText(const std::string& label, const std::string& names);

    HostSession& session_;
    OpenViews& views_;
    TargetLink& target_;
    DebuggerLink& debugger_;
};
