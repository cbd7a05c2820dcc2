#include "stop_report.h"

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
    Cost total;
    total.countsPlugin = true; // all views' calls and commands, also of none
    for (size_t i = 0; i < report.views.size(); ++i) {
        const ViewResult& view = report.views[i];
        PaneTextStyle paneStyle = style;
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
    return out;
}
