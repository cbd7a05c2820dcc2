// "qRcmd" (GDB's monitor command) as the server answers it: "corvane",
// "corvane VIEW" and "corvane json VIEW" print the views (monitor_command.h),
// the plug-in's and corvane-host's own, with the reads the target refused
// while a view was made ("refusedReads" in its JSON); "corvane dump FILE"
// saves the stop as a dump (a new file in corvane-host's working folder,
// never one written over); each in console output packets of the server's
// size before the final "OK". Any other command goes to the target, and may
// have changed it.
#pragma once

#include "debugger_link.h"
#include "host_session.h"
#include "packet_router.h"
#include "server_views.h"
#include "target_link.h"
#include "target_side.h"

#include <string>

class MonitorPackets {
public:
    MonitorPackets(HostSession& session, ServerViews& views, TargetLink& target, ServedTarget& served,
                   DebuggerLink& debugger)
        : session_(session), views_(views), target_(target), served_(served), debugger_(debugger) {}

    Handled Monitor(const std::string& packet); // qRcmd,HEX

private:
    // The view the user named, as text or as one line of JSON.
    std::string ViewText(const std::string& label, bool json);
    // The line that says what a dump saved as `name` holds, or why there is none.
    std::string DumpText(const std::string& name);

    HostSession& session_;
    ServerViews& views_;
    TargetLink& target_;
    ServedTarget& served_;
    DebuggerLink& debugger_;
};
