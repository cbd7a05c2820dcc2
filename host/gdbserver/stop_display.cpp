/*
 * Keeps a reported stop apart from its drawing: StopReported only records the signal and the cost
 * so far, and ShowDueStop later builds the heading, panes and notes from that record. A stop
 * reported before the last one was drawn overwrites it. Panes come from the shared views and the
 * running thread from the thread table, so a drawing shows the target as it is when drawn.
 */
#include "stop_display.h"

#include "target/target_source.h"

void StopDisplay::ShowAttached() {
    std::vector<DashboardPane> panes = ShownPanes();
    std::vector<std::string> notes;
    // Comes after ShownPanes, so that the count takes in reads refused while the panes were made.
    SayRefusedReads("attached", notes);
    dashboard_.Show("attached: " + WhoRuns(), panes, notes);
}

void StopDisplay::SayRefusedReads(const std::string& when, std::vector<std::string>& notes) {
    unsigned refused = target_.RefusedReads();
    if (refused == 0) {
        return;
    }
    notes.push_back(RefusedReadsText(refused));
    std::fprintf(log_, "corvane-host: %s: %s\n", when.c_str(), notes.back().c_str());
    std::fflush(log_);
}

std::string StopDisplay::WhoRuns() {
    const ThreadTable& threads = threads_.Threads();
    if (!threads.Known()) {
        return "no kernel found yet: one thread, the target's own";
    }
    // As GDB writes thread ids to its user: in decimal.
    std::string thread = "thread " + std::to_string(threads.Current());
    const TaskThread* task = threads.Find(threads.Current());
    if (task == nullptr) {
        return "no task runs: " + thread + " is the processor's own";
    }
    // Thread 3 named "idle" gives "thread 3 (idle) runs"; with an empty name, "thread 3 runs".
    return thread + (task->name.empty() ? "" : " (" + task->name + ")") + " runs";
}

std::vector<DashboardPane> StopDisplay::ShownPanes() {
    std::vector<DashboardPane> panes;
    for (const std::string& label : shown_) {
        // A label that names no view is skipped, so there may be fewer panes than labels.
        if (std::optional<DashboardPane> pane = views_.Pane(label)) {
            panes.push_back(std::move(*pane));
        }
    }
    return panes;
}

void StopDisplay::StopReported(int signal, const CostMeter& meter) {
    // Which thread runs is said when the stop is drawn: no view is read for
    // a stop the debugger passes straight on.
    dueStop_.signal = signal;
    dueStop_.cost = meter.Taken();
    dueStop_.due = true;
    cost_.AtStop(dueStop_.cost);
}

void StopDisplay::ShowDueStop() {
    if (!dueStop_.due) {
        return;
    }
    // Cleared before drawing: a second call returns at once until another stop is reported.
    dueStop_.due = false;
    CostMeter meter = cost_.Meter();
    const std::string heading = "stop " + std::to_string(cost_.Stops()) + ": signal " +
                                std::to_string(dueStop_.signal) + ", " + WhoRuns();
    std::vector<DashboardPane> panes = ShownPanes();
    // Taken before the notes and Show, so the figure covers finding the thread and making the
    // panes, not the output itself.
    Cost cost = meter.Taken();
    cost_.AtDashboard(cost);
    std::vector<std::string> notes;
    SayRefusedReads("stop " + std::to_string(cost_.Stops()), notes);
    if (stats_) {
        notes.push_back("server cost of stop " + std::to_string(cost_.Stops()) + ": " +
                        DescribeCost(dueStop_.cost) + " before GDB had the stop reply; the dashboard " +
                        DescribeCost(cost) + " more");
    }
    dashboard_.Show(heading, panes, notes);
}
