/*
 * Turns the rows of the Tasks pane into TaskThread records and answers questions about them by
 * searching in row order. When no row is running, Current, Ids and Exists all bring in
 * kProcessorThread. That thread has no record, so Find gives null for it and Details supplies a
 * fixed text instead.
 */
#include "thread_table.h"

#include "pane_tasks.h"

namespace {

constexpr char kProcessorInfo[] = "the processor, outside every task";
constexpr char kNoKernelInfo[] = "the processor, no kernel found yet";
constexpr char kNamelessInfo[] = "a task without name or status";

void Append(std::string& list, const std::string& part) {
    // Skipping empty parts avoids stray commas: "READY", "" and "priority 5" become "READY,
    // priority 5".
    if (!part.empty()) {
        list += (list.empty() ? "" : ", ") + part;
    }
}

} // namespace

ThreadTable ThreadTable::FromTasksPane(const PaneSnapshot& pane) {
    ThreadTable table;
    for (const PaneTask& row : ReadPaneTasks(pane)) {
        TaskThread task;
        task.id = row.id;
        task.name = row.name;
        task.status = row.status;
        task.cause = row.cause;
        task.priority = row.priority;
        task.stackUsed = row.used;
        task.running = row.Running();
        // A running task's cell shows the processor's stack pointer, not a saved context.
        if (!task.running) {
            task.context = row.stackPointer;
        }
        // A stack counts only with both base and size. If either is missing, or the size is 0,
        // both fields become 0, and the test on stackBytes keeps an absent base from being read.
        task.stackBytes = row.base && row.size ? *row.size : 0;
        task.stackBase = task.stackBytes != 0 ? *row.base : 0;
        // A task without a saved context that does not run has not started
        // (dormant, or not set up yet): it will start at its function.
        if (!task.running && !task.context) {
            task.entry = row.entry;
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
    // The processor's id exists only while no task runs; once one does, 0x10000 is as unknown as
    // any other unused id.
    return Find(id) != nullptr || (id == kProcessorThread && Current() == kProcessorThread);
}

// The pointer leads into tasks_, so it must not be kept beyond the table's life or its
// replacement.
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
        // An unknown id gets an empty text. For the processor's thread, the wording depends on
        // whether the pane had any tasks.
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
