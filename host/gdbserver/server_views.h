// The views the GDB server shows (on the dashboard, for a monitor command):
// the plug-in's, opened on the plug-in's session and refreshed when stale
// (OpenViews), and corvane-host's own (host_views.h), made from them at most
// once per state of the target. With overflows asked for, a task's stack
// overflow for its thread's details, from the same Stacks view; each task's
// overflow is told once per run in the server's log.
#pragma once

#include "dashboard.h"
#include "host_views.h"
#include "open_views.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>

class ServerViews {
public:
    // `overflows`: threads' details say a stack overflowed (the stacks are
    // scanned at a stop only when someone asks).
    ServerViews(HostSession& session, OpenViews& views, TargetServices& target, const SymbolTable* symbols,
                const HostViewOptions& options, bool overflows, FILE* log)
        : session_(session), views_(views), target_(target), symbols_(symbols), hostViews_(options),
          overflows_(overflows), log_(log) {}

    // The view `label` names (a registered label of the plug-in's, with or
    // without the '&' and in any case, or corvane-host's view) as it is now;
    // nullopt when there is no such view.
    std::optional<DashboardPane> Pane(const std::string& label);
    // Whether task `id`'s stack overflowed at this state of the target
    // (false unless overflows were asked for).
    bool Overflowed(uint32_t id);
    // The plug-in's views' names; Names: then corvane-host's too.
    std::string PluginNames() const;
    std::string Names() const;

private:
    struct Made {
        unsigned long generation = 0;
        HostViewResult result;
        unsigned refusedReads = 0; // while it was made
    };
    // A host view at this state of the target, made once.
    const Made& HostView(const HostViewSpec& view);

    HostSession& session_;
    OpenViews& views_;
    TargetServices& target_;
    const SymbolTable* symbols_;
    HostViews hostViews_;
    bool overflows_;
    FILE* log_;
    std::map<const HostViewSpec*, Made> made_;
};
