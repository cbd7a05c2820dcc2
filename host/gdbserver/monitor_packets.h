// "qRcmd" (GDB's monitor command) as the server answers it: "corvane",
// "corvane VIEW" and "corvane json VIEW" print the views (monitor_command.h),
// the plug-in's and corvane-host's own, with the reads the target refused
// while a view was made ("refusedReads" in its JSON); "corvane dump FILE"
// saves the stop as a dump (a new file in corvane-host's working folder,
// never one written over); "help" lists the server's commands, then the
// target's; each in console output packets of the server's size before the
// final "OK". Any other command goes to the target, and may have changed it.
// While the debugger is detached and the target runs on its own, nothing
// reaches the target and no view can be read: the reply says so.
#pragma once

#include "debugger_link.h"
#include "host_session.h"
#include "packet_router.h"
#include "server_views.h"
#include "target_link.h"
#include "target_side.h"

#include <functional>
#include <string>

class MonitorPackets {
public:
    // `attached` says whether the debugger is attached to the target.
    MonitorPackets(HostSession& session, ServerViews& views, TargetLink& target, ServedTarget& served,
                   DebuggerLink& debugger, std::function<bool()> attached)
        : session_(session), views_(views), target_(target), served_(served), debugger_(debugger),
          attached_(std::move(attached)) {}

    Handled Monitor(const std::string& packet); // qRcmd,HEX

private:
    // The view the user named, as text or as one line of JSON.
    std::string ViewText(const std::string& label, bool json);
    // The line that says what a dump saved as `name` holds, or why there is none.
    std::string DumpText(const std::string& name);
    void Say(const std::string& text);

    HostSession& session_;
    ServerViews& views_;
    TargetLink& target_;
    ServedTarget& served_;
    DebuggerLink& debugger_;
    std::function<bool()> attached_;
};
