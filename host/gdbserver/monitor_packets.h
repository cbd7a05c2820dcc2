// "qRcmd" (GDB's monitor command) as the server answers it: "corvane" and
// "corvane VIEW" print the views (monitor_command.h), in console output
// packets of the server's size before the final "OK"; "help" lists the
// server's commands, then the target's; any other command goes to the
// target, and may have changed it. While the debugger is detached and the
// target runs on its own, nothing reaches the target and its views cannot be
// read: the reply says so.
#pragma once

#include "debugger_link.h"
#include "host_session.h"
#include "open_views.h"
#include "packet_router.h"
#include "target_link.h"

#include <functional>
#include <string>

class MonitorPackets {
public:
    // `attached` says whether the debugger is attached to the target.
    MonitorPackets(HostSession& session, OpenViews& views, TargetLink& target, DebuggerLink& debugger,
                   std::function<bool()> attached)
        : session_(session), views_(views), target_(target), debugger_(debugger),
          attached_(std::move(attached)) {}

    Handled Monitor(const std::string& packet); // qRcmd,HEX

private:
    // The text of the view the user named.
    std::string ViewText(const std::string& label, const std::string& names);
    void Say(const std::string& text);

    HostSession& session_;
    OpenViews& views_;
    TargetLink& target_;
    DebuggerLink& debugger_;
    std::function<bool()> attached_;
};
