// The plug-in's views that the server keeps open, and whether each pane
// shows the target as it is now. A target stop, or a write to the target's
// memory or registers, makes every pane stale; a stale pane gets a target stop
// of its own when someone looks at it, so that each stop costs only the views
// that are looked at (the Tasks pane, the dashboard's, a monitor command's).
// Each pane keeps the number of reads the target refused while it was last
// filled: the values they read show as 0.
#pragma once

#include "host_session.h"
#include "target_side.h"

#include <map>
#include <string>

class OpenViews {
public:
    // `target` answers the views' reads.
    OpenViews(HostSession& session, const ServedTarget& target) : session_(session), target_(target) {}

    // The pane of the view with this registered label, opened (and so filled)
    // unless it is open already; null when the plug-in has no such view.
    HostPane* Open(const std::string& label);
    // The target stopped or changed: every pane is stale.
    void TargetChanged() { ++generation_; }
    // Counts TargetChanged calls.
    unsigned long Generation() const { return generation_; }
    // What the pane shows, refreshed first when it is stale.
    PaneSnapshot Fresh(HostPane& pane);
    // The reads the target refused while the pane was last filled.
    unsigned Refused(const HostPane& pane) const;
    // The reads the target refused since it last stopped.
    unsigned RefusedSinceStop() const { return target_.RefusedReads(); }

private:
    struct Fill {
        unsigned long generation;
        unsigned refused;
    };
    // The pane was just filled; the target had refused `refusedBefore` reads before.
    void Filled(const HostPane& pane, unsigned refusedBefore);

    HostSession& session_;
    const ServedTarget& target_;
    unsigned long generation_ = 0;
    std::map<const HostPane*, Fill> filled_;
};
