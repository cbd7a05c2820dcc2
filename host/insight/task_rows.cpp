#include "task_rows.h"

#include "panes/pane_cells.h"

namespace {
constexpr char kRunning[] = "RUNNING";
constexpr uint32_t kMaxTaskId = 0xFFFF;
} // namespace

bool TaskRow::Running() const {
    return status == kRunning;
}

std::vector<TaskRow> ReadTaskRows(const PaneSnapshot& tasks) {
    std::vector<TaskRow> rows;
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
    for (const std::vector<CellView>& cells : tasks.rows) {
        std::optional<uint32_t> number = ParseDecimal(CellText(cells, id), kMaxTaskId);
        if (!number || FindTask(rows, *number) != nullptr) {
            continue;
        }
        TaskRow row;
        row.id = *number;
        row.name = CellText(cells, name);
        row.status = CellText(cells, status);
        row.cause = CellText(cells, cause);
        row.stackPointer = ParseHexAddress(CellText(cells, pointer));
        row.base = ParseHexAddress(CellText(cells, base));
        row.size = ParseLeadingDecimal(CellText(cells, size));
        row.used = CellText(cells, used);
        if (!cells.empty()) {
            row.colour = cells.front().colour;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

const TaskRow* FindTask(const std::vector<TaskRow>& tasks, uint32_t id) {
    for (const TaskRow& task : tasks) {
        if (task.id == id) {
            return &task;
        }
    }
    return nullptr;
}
