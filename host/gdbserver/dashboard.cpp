/*
 * Prints a stop's panes and notes as one text, written and flushed together. Show keeps each
 * pane's snapshot by title, which lets the next stop mark what changed.
 */
#include "dashboard.h"

std::string PaneText(const DashboardPane& pane, unsigned lineWidth, bool colour,
                     const PaneSnapshot* changedSince) {
    PaneTextStyle style;
    style.lineWidth = lineWidth;
    style.colour = colour;
    style.changedSince = changedSince;
    return RenderPaneText(pane.snapshot, "== " + pane.title + " ==", style);
}

void Dashboard::Show(const std::string& heading, const std::vector<DashboardPane>& panes,
                     const std::vector<std::string>& notes) {
    std::string text = "######## " + heading + " ########\n";
    for (const DashboardPane& pane : panes) {
        auto before = previous_.find(pane.title);
        // A pane's first showing has nothing to compare with.
        const bool redrawn = terminal_.isTerminal && before != previous_.end();
        text +=
            "\n" + PaneText(pane, terminal_.columns, terminal_.colour, redrawn ? &before->second : nullptr);
        // Must follow PaneText: `before` points at this same entry, whose old snapshot the
        // comparison has just used.
        previous_[pane.title] = pane.snapshot;
    }
    for (const std::string& note : notes) {
        text += note + "\n";
    }
    text = terminal_.isTerminal ? screen_.Frame(text) : "\n" + text;
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

void Dashboard::Note(const std::string& line) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}
