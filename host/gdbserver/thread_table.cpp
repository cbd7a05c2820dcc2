#include "thread_table.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr char kIdColumn[] = "ID";
constexpr char kHandlerColumn[] = "Handler";
constexpr char kNameColumn[] = "Task";
constexpr char kPriorityColumn[] = "Pri";
constexpr char kStatusColumn[] = "Status";
constexpr char kCauseColumn[] = "Waiting Cause";
constexpr char kStackUsedColumn[] = "Stack Used";
constexpr char kStackSizeColumn[] = "Stack Size";
constexpr char kStackPointerColumn[] = "Stack Pointer";
constexpr char kStackBaseColumn[] = "Stack Base";
constexpr char kRunning[] = "RUNNING";
constexpr char kDormant[] = "DORMANT";
constexpr char kBytesSuffix[] = " Bytes";
constexpr char kProcessorInfo[] = "the processor, outside every task";
constexpr char kNoKernelInfo[] = "the processor, no kernel found yet";
constexpr char kNamelessInfo[] = "a task without name or status";
constexpr unsigned long kMaxTaskId = 0xFFFF;
constexpr unsigned long kMaxWord = 0xFFFFFFFFul;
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
    if (text.compare(0, 2, kHexPrefix) != 0 || !ParseNumber(text.substr(2), 16, kMaxWord, value)) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// "N Bytes" of the stack size column.
std::optional<uint32_t> ParseBytes(const std::string& text) {
    const size_t suffix = sizeof kBytesSuffix - 1;
    unsigned long value = 0;
    if (text.size() <= suffix || text.compare(text.size() - suffix, suffix, kBytesSuffix) != 0 ||
        !ParseNumber(text.substr(0, text.size() - suffix), 10, kMaxWord, value)) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// The start of a dormant task whose function and stack the row shows.
std::optional<TaskEntry> ParseStart(const std::optional<uint32_t>& entry, const std::optional<uint32_t>& base,
                                    const std::optional<uint32_t>& size) {
    if (!entry || !base || !size || *size == 0 || uint64_t{*base} + *size > uint64_t{kMaxWord} + 1) {
        return std::nullopt;
    }
    return TaskEntry{*entry, *base, *size};
}

void Append(std::string& list, const std::string& part) {
    if (!part.empty()) {
        list += (list.empty() ? "" : ", ") + part;
    }
}

} // namespace

ThreadTable ThreadTable::FromTasksPane(const PaneSnapshot& pane) {
    ThreadTable table;
    if (!pane.hasTable) {
        return table;
    }
    const int id = ColumnOf(pane, kIdColumn);
    const int handler = ColumnOf(pane, kHandlerColumn);
    const int name = ColumnOf(pane, kNameColumn);
    const int priority = ColumnOf(pane, kPriorityColumn);
    const int status = ColumnOf(pane, kStatusColumn);
    const int cause = ColumnOf(pane, kCauseColumn);
    const int stackUsed = ColumnOf(pane, kStackUsedColumn);
    const int stackSize = ColumnOf(pane, kStackSizeColumn);
    const int stackPointer = ColumnOf(pane, kStackPointerColumn);
    const int stackBase = ColumnOf(pane, kStackBaseColumn);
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
        task.priority = CellText(row, priority);
        task.stackUsed = CellText(row, stackUsed);
        task.running = task.status == kRunning;
        // A running task's cell shows the processor's stack pointer, not a saved context.
        if (!task.running) {
            task.context = ParseAddress(CellText(row, stackPointer));
        }
        if (task.status == kDormant) {
            task.start =
                ParseStart(ParseAddress(CellText(row, handler)), ParseAddress(CellText(row, stackBase)),
                           ParseBytes(CellText(row, stackSize)));
        }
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
    if (Current() == kProcessorThread) {
        ids.push_back(kProcessorThread);
    }
    return ids;
}

bool ThreadTable::Exists(uint32_t id) const {
    return Find(id) != nullptr || (id == kProcessorThread && Current() == kProcessorThread);
}

const TaskThread* ThreadTable::Find(uint32_t id) const {
    for (const TaskThread& task : tasks_) {
        if (task.id == id) {
            return &task;
        }
    }
    return nullptr;
}

std::string ThreadTable::Details(uint32_t id) const {
    const TaskThread* task = Find(id);
    if (task == nullptr) {
        return !Exists(id) ? "" : Known() ? kProcessorInfo : kNoKernelInfo;
    }
    std::string details;
    Append(details, task->status);
    Append(details, task->cause);
    Append(details, task->priority.empty() ? "" : "priority " + task->priority);
    Append(details, task->stackUsed.empty() ? "" : "stack used " + task->stackUsed);
    return details;
}

std::string ThreadTable::ExtraInfo(uint32_t id) const {
    const TaskThread* task = Find(id);
    std::string info = task == nullptr ? "" : task->name;
    Append(info, Details(id));
    // An empty reply would tell the debugger the request is not supported.
    return info.empty() && Exists(id) ? kNamelessInfo : info;
}
