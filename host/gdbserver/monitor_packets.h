// "qRcmd" (GDB's monitor command) as the server answers it: "corvane" and
// "corvane VIEW" print the views (monitor_command.h), "corvane dump FILE"
// saves the stop as a dump (a new file in corvane-host's working folder,
// never one written over), each in console output packets of the server's
// size before the final "OK"; any other command goes to the target, and may
// have changed it.
#pragma once

#include "debugger_link.h"
#include "host_session.h"
#include "open_views.h"
#include "packet_router.h"
#include "target_link.h"
#include "target_side.h"

#include <string>

class MonitorPackets {
public:
    MonitorPackets(HostSession& session, OpenViews& views, TargetLink& target, ServedTarget& served,
                   DebuggerLink& debugger)
        : session_(session), views_(views), target_(target), served_(served), debugger_(debugger) {}

    Handled Monitor(const std::string& packet); // qRcmd,HEX

private:
    // The text of the view the user named.
    std::string ViewText(const std::string& label, const std::string& names);
    // The line that says what a dump saved as `name` holds, or why there is none.
    std::string DumpText(const std::string& name);

    HostSession& session_;
    OpenViews& views_;
    TargetLink& target_;
    ServedTarget& served_;
    DebuggerLink& debugger_;
};
