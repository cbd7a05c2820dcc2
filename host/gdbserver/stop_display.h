// When the dashboard draws: the target as it stands when the server starts,
// and each stop the debugger was told of, once the debugger is quiet (so that
// a run of steps draws only its last stop), or before it detaches. The
// heading says which thread runs; the reads the target refused since it
// stopped are said under the panes and in the log; with --stats the stop's
// cost follows.
#pragma once

#include "dashboard.h"
#include "server_cost.h"
#include "server_views.h"
#include "thread_provider.h"

#include <cstdio>
#include <string>
#include <vector>

class StopDisplay {
public:
    // `shown`: the dashboard's views, as ServerViews::Pane names them.
    StopDisplay(Dashboard& dashboard, ServerViews& views, std::vector<std::string> shown,
                ThreadProvider& threads, ServerCost& cost, const ServedTarget& target, FILE* log, bool stats)
        : dashboard_(dashboard), views_(views), shown_(std::move(shown)), threads_(threads), cost_(cost),
          target_(target), log_(log), stats_(stats) {}

    void ShowAttached();
    // The debugger has the reply to a stop with `signal`; `meter` measured
    // the stop from its reply on.
    void StopReported(int signal, const CostMeter& meter);
    // The last stop, unless it is on the dashboard already.
    void ShowDueStop();
    // A line of its own (e.g. the program exited).
    void Note(const std::string& line) { dashboard_.Note(line); }

private:
    // Which thread the processor runs, for the headings.
    std::string WhoRuns();
    // The dashboard's panes, refreshed where stale.
    std::vector<DashboardPane> ShownPanes();
    // The reads the target refused since it stopped, `when` (e.g. "stop 3"):
    // a line in the log and one among `notes`; nothing when there were none.
    void SayRefusedReads(const std::string& when, std::vector<std::string>& notes);

    Dashboard& dashboard_;
    ServerViews& views_;
    std::vector<std::string> shown_;
    ThreadProvider& threads_;
    ServerCost& cost_;
    const ServedTarget& target_;
    FILE* log_;
    bool stats_;
    struct DueStop {
        bool due = false;
        int signal = 0;
        Cost cost; // what the stop cost before the debugger had its reply
    } dueStop_;
};
