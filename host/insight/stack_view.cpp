/*
 * Renders a stack scan as a table, one row per task paired with its finding by index, and words
 * the overflow text. The fill belongs to the scan rather than to a stack, so its cell is the same
 * in each row.
 */
#include "stack_view.h"

#include "view_pane.h"

#include <cstdio>

namespace {
// The cells passed to AddRow in StacksPane follow this order; change both together.
const std::vector<HostColumn> kColumns = {
    {"ID", 4},          {"Task", 14}, {"Stack Size", 10}, {"Stack Used", 14},
    {"Stack Peak", 14}, {"Fill", 6},  {"Overflow", 40},
};

std::string FillText(const StackScan& scan) {
    if (!scan.fill) {
        return "none";
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", *scan.fill);
    return text;
}
} // namespace

std::string OverflowText(const StackFinding& finding) {
    if (finding.overflow.empty()) {
        return "";
    }
    return std::string(kStackOverflow) + ": " + finding.overflow + "; below: " + finding.below;
}

PaneSnapshot StacksPane(const std::vector<PaneTask>& tasks, const StackScan& scan) {
    PaneSnapshot pane = HostViewTable(kColumns);
    for (size_t i = 0; i < tasks.size() && i < scan.stacks.size(); ++i) {
        const PaneTask& task = tasks[i];
        const StackFinding& finding = scan.stacks[i];
        // Scan sets a peak only for a task with a nonzero size, so *task.size holds a value here
        // as long as `tasks` is the list that was scanned.
        std::string peak = finding.peak ? BytesOf(*finding.peak, *task.size) : finding.noPeak;
        AddRow(pane,
               {std::to_string(task.id), task.name, task.size ? std::to_string(*task.size) + " Bytes" : "",
                task.used, peak, FillText(scan), OverflowText(finding)},
               task.colour);
    }
    return pane;
}
