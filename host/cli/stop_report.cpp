/*
 * Builds the text of one target stop from a finished report and leaves the printing to the caller.
 * StopText goes from the header through any reason for a missing kernel to the panes in report
 * order; with stats it also sums the views' costs for a closing total and ends with the target's
 * traffic.
 */
#include "stop_report.h"

namespace {

// Adds an s for every count but 1: 0 gives "0 bytes", 1 gives "1 byte".
std::string Counted(unsigned long long count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

} // namespace

std::string DescribeTraffic(const TargetTraffic& traffic) {
    return Counted(traffic.memoryRequests, "memory request") + " (" + Counted(traffic.memoryBytes, "byte") +
           "), " + Counted(traffic.registerRequests, "register request") + "; " +
           Counted(traffic.reads, "read") + ": " + std::to_string(traffic.fromCache) +
           " from the stop's cache, " + std::to_string(traffic.fromFile) + " from the program's file";
}

std::string StopText(const StopReport& report, bool stats, const PaneTextStyle& style,
                     const std::vector<ViewResult>* previous) {
    std::string out = "\n######## target stop " + std::to_string(report.stop);
    out += (report.stops != 0 ? " of " + std::to_string(report.stops) : "") + " ########\n";
    if (!report.notFound.empty()) {
        out += "no kernel found: " + report.notFound + "\n";
    }
    if (stats && report.discovery != nullptr) {
        out += "discovery cost: " + DescribeCost(*report.discovery) + "\n";
    }
    // The discovery has its own line above and is not added to this total.
    Cost total;
    total.countsPlugin = true; // all views' calls and commands, also of none
    for (size_t i = 0; i < report.views.size(); ++i) {
        const ViewResult& view = report.views[i];
        // A fresh copy for each view, so that one view's earlier pane is not compared with the
        // next view's.
        PaneTextStyle paneStyle = style;
        // Position and title must both match, or the view is drawn without a comparison.
        if (previous != nullptr && i < previous->size() && (*previous)[i].title == view.title) {
            paneStyle.changedSince = &(*previous)[i].pane;
        }
        out += RenderPaneText(view.pane, "\n== " + view.title + " ==", paneStyle);
        if (stats) {
            out += "  refresh cost: " + DescribeCost(view.cost) + "\n";
            total += view.cost;
        }
    }
    if (stats) {
        out += "\nall views at stop " + std::to_string(report.stop) + ": " + DescribeCost(total) + "\n";
    }
    if (stats && report.traffic) {
        out +=
            "target at stop " + std::to_string(report.stop) + ": " + DescribeTraffic(*report.traffic) + "\n";
    }
    return out;
}
