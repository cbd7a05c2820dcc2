// The kernel image's tasks: information block, control block, the running
// task and the wait queues.
#include "kernel_image.h"
#include "kernel_image_blocks.h"

#include <algorithm>
#include <stdexcept>
#include <string>

using namespace kernel_image;
using namespace image_block;

// Stores a default spec first, so that UpdateTask finds a previous state to compare with: ready,
// on no queue and without a stack.
uint32_t KernelImage::AddTask(const TaskSpec& task) {
    uint32_t id = NewObject(kAttrTask, kTskInfoSize, kindArrays_[kAttrTask].elementSize);
    tasks_[id] = TaskSpec{};
    UpdateTask(id, task);
    return id;
}

const TaskSpec& KernelImage::Task(uint32_t id) const {
    // Called for its check alone: it throws when the ID is not a task.
    ObjectOf(id, kAttrTask);
    return tasks_.at(id);
}

// Derives the queue from the spec, with 0 free to mean none because IDs start at 1. Sleeping and
// delayed tasks wait but sit on no queue.
uint32_t KernelImage::QueueOf(const TaskSpec& task) const {
    bool waiting = task.state == TaskState::kWaiting || task.state == TaskState::kWaitingSuspended;
    if (!waiting) {
        return 0;
    }
    if (task.wait == TaskWait::kObject) {
        return task.waitObject;
    }
    if (task.wait == TaskWait::kSend) {
        // A data queue's senders wait on the ID above its own, so sending to data queue 5 queues
        // the task on 6.
        return task.waitObject + 1;
    }
    return 0;
}

void KernelImage::UpdateTask(uint32_t id, const TaskSpec& task) {
    ObjectOf(id, kAttrTask);
    TaskSpec& stored = tasks_.at(id);
    // Must be read before `stored` is overwritten below, or the task could not be taken off its
    // former queue.
    uint32_t oldQueue = QueueOf(stored);
    TaskSpec next = task;
    if (next.entry == 0 && !next.name.empty()) {
        // AddFunction returns an even address, and the stored entry carries the Thumb bit. An
        // entry supplied by the caller is kept as given, and its symbol is placed at the address
        // with that bit cleared.
        next.entry = AddFunction(next.name) | kThumbBit;
    } else if (next.entry != 0 && !next.name.empty() && functions_.count(next.name) == 0) {
        uint32_t code = next.entry & ~kThumbBit;
        target_.Symbols().AddCodeSymbol(next.name, code);
        functions_[next.name] = code;
    }
    if (next.stackBase == 0 && next.stackSize != 0) {
        // Reusing the stack while its size is unchanged keeps repeated updates from using up RAM.
        // A new size takes a fresh allocation, and the old area is not reclaimed.
        next.stackBase = stored.stackBase != 0 && stored.stackSize == next.stackSize
                             ? stored.stackBase
                             : AllocateRam(next.stackSize);
    }
    // The new spec must be in place before Enqueue, because WriteLinks looks up the task's queue
    // in it.
    stored = next;
    uint32_t newQueue = QueueOf(stored);
    // A task that stays on the same queue keeps its place in the order.
    if (oldQueue != newQueue) {
        if (oldQueue != 0) {
            Dequeue(oldQueue, id);
        }
        if (newQueue != 0) {
            Enqueue(newQueue, id);
        }
    }
    // Comes after the queue changes so that the links are final. It also links a task that left
    // its queue back to itself, which Dequeue does not do.
    WriteTask(id);
}

void KernelImage::WriteTask(uint32_t id) {
    const TaskSpec& task = tasks_.at(id);
    const Object& object = ObjectOf(id, kAttrTask);

    memory_.WriteU32(object.info + kTskInfoAttribute, kTaskAttribute);
    memory_.WriteU32(object.info + kTskInfoEntry, task.entry);
    memory_.WriteU32(object.info + kTskInfoStackSize, task.stackSize);
    memory_.WriteU32(object.info + kTskInfoStack, task.stackBase);
    memory_.WriteU8(object.info + kTskInfoPriority,
                    task.basePriority != 0 ? task.basePriority : task.priority);

    uint8_t status = 0;
    uint32_t waitObject = 0;
    switch (task.state) {
    case TaskState::kRunning:
    // Running and ready share one state byte; the system table's `run` member tells them apart.
    case TaskState::kReady:
        status = kStsReady;
        break;
    case TaskState::kSuspended:
        status = kStsSuspended;
        break;
    case TaskState::kDormant:
        status = kStsDormant;
        break;
    case TaskState::kWaiting:
    case TaskState::kWaitingSuspended:
        status = task.state == TaskState::kWaiting ? kStsWaiting : kStsWaitSuspended;
        if (task.wait == TaskWait::kSleep) {
            status |= kStsSleeping;
        }
        if (task.withTimeout) {
            status |= kStsTimeout;
        }
        waitObject = QueueOf(task);
        break;
    }
    // Replaces the byte alone; `wobjid`, the links and the timeout still follow `state`.
    if (task.statusByte >= 0) {
        status = static_cast<uint8_t>(task.statusByte);
    }
    uint32_t ctx = task.ctx;
    if (ctx == 0 && task.stackUsed != 0) {
        // Stacks grow down, so the saved context is measured from the top: base 0x20001000, size
        // 0x400 and 0x40 used give 0x200013C0.
        ctx = task.stackBase + task.stackSize - task.stackUsed;
    }
    // The timeout is absolute and wraps in 32 bits like the low word of the clock. At system time
    // 1000, a `leftTime` of -5 stores 995, already past.
    uint32_t rtime = task.withTimeout ? TimeLow() + static_cast<uint32_t>(task.leftTime) : 0;

    memory_.WriteU32(TcbMember(id, "ctx"), ctx);
    memory_.WriteU32(TcbMember(id, "rtime"), rtime);
    WriteLinks(id);
    WriteId(TcbMember(id, "wobjid"), waitObject);
    memory_.WriteU8(TcbMember(id, "msts"), status);
    memory_.WriteU8(TcbMember(id, "catr"), kTaskAttribute);
    memory_.WriteU8(TcbMember(id, "cpri"), task.priority);
    memory_.WriteU8(TcbMember(id, "wup"), 0);
    memory_.WriteU8(TcbMember(id, "act"), 0);
    // Leaving the running state does not clear `run`; the caller names the next task through
    // SetRunning.
    if (task.state == TaskState::kRunning) {
        SetRunning(id);
    }
    WriteStack(task);
}

void KernelImage::WriteStack(const TaskSpec& task) {
    if (!config_.stackFill || task.stackBase == 0) {
        return;
    }
    // Capping at the stack size keeps the subtraction below from wrapping. With size 0x400, 0x40
    // used and a peak of 0x100, the lowest 0x300 bytes get the fill and the top 0x100 are zero.
    // Each WriteTask repeats this over the whole stack.
    uint32_t used = std::min(std::max(task.stackPeak, task.stackUsed), task.stackSize);
    uint32_t untouched = task.stackSize - used;
    std::vector<uint8_t> stack(task.stackSize, 0);
    std::fill(stack.begin(), stack.begin() + untouched, *config_.stackFill);
    memory_.Write(task.stackBase, stack.data(), task.stackSize);
}

void KernelImage::WriteLinks(uint32_t taskId) {
    uint32_t queue = QueueOf(tasks_.at(taskId));
    // Linking to itself is the default, and it stands when the task is on no queue.
    uint32_t next = taskId;
    uint32_t previous = taskId;
    auto waiting = queues_.find(queue);
    if (queue != 0 && waiting != queues_.end()) {
        const std::vector<uint32_t>& order = waiting->second;
        auto at = std::find(order.begin(), order.end(), taskId);
        if (at != order.end()) {
            // At either end the neighbour is the queue's own ID. With tasks 2, 3, 4 on queue 5,
            // task 2 gets next 3 and previous 5, and task 4 gets next 5 and previous 3.
            next = at + 1 == order.end() ? queue : *(at + 1);
            previous = at == order.begin() ? queue : *(at - 1);
        }
    }
    WriteId(TcbMember(taskId, "nid"), next);
    WriteId(TcbMember(taskId, "pid"), previous);
}

void KernelImage::SetRunning(uint32_t taskId) {
    WriteId(SystemMember("run"), taskId);
}

void KernelImage::Enqueue(uint32_t queue, uint32_t taskId) {
    // Appending keeps tasks in the order they started waiting.
    queues_[queue].push_back(taskId);
    WriteWaitQueue(queue);
}

void KernelImage::Dequeue(uint32_t queue, uint32_t taskId) {
    std::vector<uint32_t>& waiting = queues_[queue];
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (*it == taskId) {
            waiting.erase(it);
            // Erasing invalidates the iterator, so the loop has to stop here.
            break;
        }
    }
    WriteWaitQueue(queue);
}

void KernelImage::WriteWaitQueue(uint32_t queue) {
    // A queue ID beyond `maxId` has no entry in the table, and writing one would land in the
    // memory after it.
    if (queue > config_.maxId) {
        return;
    }
    auto waiting = queues_.find(queue);
    bool empty = waiting == queues_.end() || waiting->second.empty();
    uint32_t head = waique_ + queue * 2 * config_.idSize;
    // First waiting task, then last. For queue 5 with 2-byte IDs the pair lies 20 bytes into the
    // table.
    WriteId(head, empty ? queue : waiting->second.front());
    WriteId(head + config_.idSize, empty ? queue : waiting->second.back());
    // Adding or removing one task changes its neighbours' links, so the whole ring is rewritten.
    for (uint32_t task : empty ? std::vector<uint32_t>{} : waiting->second) {
        WriteLinks(task);
    }
}

uint32_t KernelImage::TimeoutOf(uint32_t taskId) const {
    // Read back from target memory, so a raw change to the control block shows up here.
    return memory_.ReadU32(TcbMember(taskId, "rtime"));
}
