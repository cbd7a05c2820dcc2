#include "dashboard.h"

namespace {
constexpr char kClearScreen[] = "\x1b[H\x1b[2J";
} // namespace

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
    std::string text = terminal_ ? kClearScreen : "\n";
    text += "######## " + heading + " ########\n";
    for (const DashboardPane& pane : panes) {
        auto before = previous_.find(pane.title);
        text += "\n" + PaneText(pane, lineWidth_, colour_,
                                terminal_ && before != previous_.end() ? &before->second : nullptr);
        previous_[pane.title] = pane.snapshot;
    }
    for (const std::string& note : notes) {
        text += note + "\n";
    }
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

void Dashboard::Note(const std::string& line) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}
