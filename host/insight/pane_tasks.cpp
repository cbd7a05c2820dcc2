/*
 * Turns the text cells of a Tasks pane into typed rows. Columns are found by heading, so their
 * order in the pane does not matter. The ID, addresses and stack size are parsed, while the
 * remaining cells keep their text as shown.
 */
#include "pane_tasks.h"

#include "panes/pane_cells.h"

namespace {
constexpr char kRunning[] = "RUNNING";
constexpr uint32_t kMaxTaskId = 0xFFFF;
} // namespace

bool PaneTask::Running() const {
    return status == kRunning;
}

std::vector<PaneTask> ReadPaneTasks(const PaneSnapshot& tasks) {
    std::vector<PaneTask> rows;
    if (!tasks.hasTable) {
        return rows;
    }
    int id = ColumnOf(tasks, "ID");
    int name = ColumnOf(tasks, "Task");
    int status = ColumnOf(tasks, "Status");
    int cause = ColumnOf(tasks, "Waiting Cause");
    int pointer = ColumnOf(tasks, "Stack Pointer");
    int base = ColumnOf(tasks, "Stack Base");
    int size = ColumnOf(tasks, "Stack Size");
    int used = ColumnOf(tasks, "Stack Used");
    int handler = ColumnOf(tasks, "Handler");
    int priority = ColumnOf(tasks, "Pri");
    for (const std::vector<CellView>& cells : tasks.rows) {
        std::optional<uint32_t> number = ParseDecimal(TextAt(cells, id), kMaxTaskId);
        // The first row of an ID wins: FindTask searches the rows gathered so far, so IDs 1, 2, 1
        // give two tasks.
        if (!number || FindTask(rows, *number) != nullptr) {
            continue;
        }
        PaneTask row;
        row.id = *number;
        row.name = TextAt(cells, name);
        row.status = TextAt(cells, status);
        row.cause = TextAt(cells, cause);
        row.stackPointer = ParseHexAddress(TextAt(cells, pointer));
        row.base = ParseHexAddress(TextAt(cells, base));
        row.size = ParseLeadingDecimal(TextAt(cells, size));
        row.used = TextAt(cells, used);
        row.entry = ParseHexAddress(TextAt(cells, handler));
        row.priority = TextAt(cells, priority);
        // The first cell's colour stands for the whole row; front() must not be called on an empty
        // row.
        if (!cells.empty()) {
            row.colour = cells.front().colour;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The result points into `tasks`, so it holds only until that vector grows or is destroyed.
const PaneTask* FindTask(const std::vector<PaneTask>& tasks, uint32_t id) {
    for (const PaneTask& task : tasks) {
        if (task.id == id) {
            return &task;
        }
    }
    return nullptr;
}
