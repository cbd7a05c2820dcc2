#include "thread_table.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr char kIdColumn[] = "ID";
constexpr char kNameColumn[] = "Task";
constexpr char kStatusColumn[] = "Status";
constexpr char kCauseColumn[] = "Waiting Cause";
constexpr char kStackPointerColumn[] = "Stack Pointer";
constexpr char kStackBaseColumn[] = "Stack Base";
constexpr char kStackSizeColumn[] = "Stack Size";
constexpr char kBytesSuffix[] = " Bytes";
constexpr char kRunning[] = "RUNNING";
constexpr char kProcessorInfo[] = "the processor, outside every task";
constexpr char kNamelessInfo[] = "a task without name or status";
constexpr unsigned long kMaxTaskId = 0xFFFF;
constexpr char kHexPrefix[] = "0x";

std::string CellText(const std::vector<CellView>& row, int column) {
    return column >= 0 && static_cast<size_t>(column) < row.size() ? row[column].text : std::string();
}

// A whole number of `base` in `text` no greater than `max`.
bool ParseNumber(const std::string& text, int base, unsigned long max, unsigned long& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, base);
    return *end == '\0' && errno == 0 && value <= max;
}

std::optional<uint32_t> ParseAddress(const std::string& text) {
    unsigned long value = 0;
    if (text.compare(0, 2, kHexPrefix) != 0 || !ParseNumber(text.substr(2), 16, 0xFFFFFFFFul, value)) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// "512 Bytes": a size the pane shows; 0 for anything else.
uint32_t ParseBytes(const std::string& text) {
    size_t suffix = text.size() > sizeof kBytesSuffix - 1 ? text.size() - (sizeof kBytesSuffix - 1) : 0;
    unsigned long value = 0;
    if (suffix == 0 || text.compare(suffix, std::string::npos, kBytesSuffix) != 0 ||
        !ParseNumber(text.substr(0, suffix), 10, 0xFFFFFFFFul, value)) {
        return 0;
    }
    return static_cast<uint32_t>(value);
}

} // namespace

ThreadTable ThreadTable::FromTasksPane(const PaneSnapshot& pane) {
    ThreadTable table;
    if (!pane.hasTable) {
        return table;
    }
    int id = ColumnOf(pane, kIdColumn);
    int name = ColumnOf(pane, kNameColumn);
    int status = ColumnOf(pane, kStatusColumn);
    int cause = ColumnOf(pane, kCauseColumn);
    int stackPointer = ColumnOf(pane, kStackPointerColumn);
    int stackBase = ColumnOf(pane, kStackBaseColumn);
    int stackSize = ColumnOf(pane, kStackSizeColumn);
    for (const std::vector<CellView>& row : pane.rows) {
        unsigned long number = 0;
        if (!ParseNumber(CellText(row, id), 10, kMaxTaskId, number) || table.Exists(number)) {
            continue;
        }
        TaskThread task;
        task.id = static_cast<uint32_t>(number);
        task.name = CellText(row, name);
        task.status = CellText(row, status);
        task.cause = CellText(row, cause);
        task.running = task.status == kRunning;
        // A running task's cell shows the processor's stack pointer, not a saved context.
        if (!task.running) {
            task.context = ParseAddress(CellText(row, stackPointer));
        }
        std::optional<uint32_t> base = ParseAddress(CellText(row, stackBase));
        task.stackBytes = base ? ParseBytes(CellText(row, stackSize)) : 0;
        task.stackBase = task.stackBytes != 0 ? *base : 0;
        table.tasks_.push_back(std::move(task));
    }
    return table;
}

uint32_t ThreadTable::Current() const {
    for (const TaskThread& task : tasks_) {
        if (task.running) {
            return task.id;
        }
    }
    return kProcessorThread;
}

std::vector<uint32_t> ThreadTable::Ids() const {
    std::vector<uint32_t> ids;
    for (const TaskThread& task : tasks_) {
        ids.push_back(task.id);
    }
    if (Known() && Current() == kProcessorThread) {
        ids.push_back(kProcessorThread);
    }
    return ids;
}

bool ThreadTable::Exists(uint32_t id) const {
    return Find(id) != nullptr || (Known() && id == kProcessorThread && Current() == kProcessorThread);
}

const TaskThread* ThreadTable::Find(uint32_t id) const {
    for (const TaskThread& task : tasks_) {
        if (task.id == id) {
            return &task;
        }
    }
    return nullptr;
}

std::string ThreadTable::ExtraInfo(uint32_t id) const {
    const TaskThread* task = Find(id);
    if (task == nullptr) {
        return Exists(id) ? kProcessorInfo : "";
    }
    std::string info;
    for (const std::string* part : {&task->name, &task->status, &task->cause}) {
        if (!part->empty()) {
            info += (info.empty() ? "" : ", ") + *part;
        }
    }
    // An empty reply would tell the debugger the request is not supported.
    return info.empty() ? kNamelessInfo : info;
}
