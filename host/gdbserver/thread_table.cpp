#include "thread_table.h"

#include "pane_tasks.h"

namespace {

constexpr char kProcessorInfo[] = "the processor, outside every task";
constexpr char kNamelessInfo[] = "a task without name or status";

} // namespace

ThreadTable ThreadTable::FromTasksPane(const PaneSnapshot& pane) {
    ThreadTable table;
    for (const PaneTask& row : ReadPaneTasks(pane)) {
        TaskThread task;
        task.id = row.id;
        task.name = row.name;
        task.status = row.status;
        task.cause = row.cause;
        task.running = row.Running();
        // A running task's cell shows the processor's stack pointer, not a saved context.
        if (!task.running) {
            task.context = row.stackPointer;
        }
        task.stackBytes = row.base && row.size ? *row.size : 0;
        task.stackBase = task.stackBytes != 0 ? *row.base : 0;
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
