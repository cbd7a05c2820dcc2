// "qRcmd" (GDB's monitor command) as the server answers it: "corvane",
// "corvane VIEW" and "corvane json VIEW" print the views (monitor_command.h),
// the plug-in's and corvane-host's own, in console output packets of the
// server's size before the final "OK"; any other command goes to the target,
// and may have changed it.
#pragma once

#include "debugger_link.h"
#include "packet_router.h"
#include "server_views.h"
#include "target_link.h"

#include <string>

class MonitorPackets {
public:
    MonitorPackets(ServerViews& views, TargetLink& target, DebuggerLink& debugger)
        : views_(views), target_(target), debugger_(debugger) {}

    Handled Monitor(const std::string& packet); // qRcmd,HEX

private:
    // The view the user named, as text or as one line of JSON.
    std::string ViewText(const std::string& label, bool json);

    ServerViews& views_;
    TargetLink& target_;
    DebuggerLink& debugger_;
};
