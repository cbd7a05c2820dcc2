/*
 * Fills a simulated kernel image with 64 tasks and with objects of every other kind, in varied but
 * repeatable states. The constructor creates everything first and gives tasks their waits in a
 * second pass, because a wait needs the ID of an existing object. NextStop then advances the time,
 * hands the running state to another task and posts a message, so that successive stops differ. It
 * works out the tasks involved from the stop number alone, so stops have to be asked for in order,
 * one by one.
 */
#include "simulated/reference_target.h"

namespace {

constexpr unsigned kTasks = 64;
constexpr unsigned kSemaphores = 32;
constexpr unsigned kEventFlags = 16;
constexpr unsigned kEachOther = 8;
constexpr uint32_t kHighestId = 200;
constexpr uint16_t kTickMs = 1;
constexpr unsigned kStops = 3;
constexpr uint32_t kStopIntervalMs = 10;
constexpr uint8_t kMaxCount = 8;
constexpr uint32_t kPoolBlocks = 16;
constexpr uint32_t kBlockSize = 64;
constexpr uint32_t kQueueCapacity = 8;
constexpr uint32_t kCyclicPeriodMs = 100;
constexpr uint32_t kStackSize = 0x200;
constexpr uint32_t kStackUsedStep = 0x10;
constexpr unsigned kPriorities = 8;

KernelImageConfig Config() {
    KernelImageConfig config;
    config.maxId = kHighestId;
    config.tick = kTickMs;
    // Each kind's blocks in arrays of its objects, as a configured kernel has them.
    config.blockArrays = {
        {kernel_image::kAttrTask, kTasks},           {kernel_image::kAttrSemaphore, kSemaphores},
        {kernel_image::kAttrEventFlag, kEventFlags}, {kernel_image::kAttrDataQueue, kEachOther},
        {kernel_image::kAttrMailbox, kEachOther},    {kernel_image::kAttrMemoryPool, kEachOther},
        {kernel_image::kAttrCyclic, kEachOther}};
    return config;
}

} // namespace

ReferenceTarget::ReferenceTarget() : image_(target_, Config()) {
    // Tasks take IDs 1 to 64; the objects they wait on follow.
    for (unsigned i = 0; i < kTasks; ++i) {
        TaskSpec task;
        task.name = "Worker" + std::to_string(i);
        // Priorities run from 1 to 8 and repeat, and stack use grows with them: task 9 gets
        // priority 2 and 0x20 bytes used. The deepest use, 0x80, stays well inside the 0x200-byte
        // stack.
        task.priority = static_cast<uint8_t>(1 + i % kPriorities);
        task.stackSize = kStackSize;
        task.stackUsed = kStackUsedStep * (1 + i % kPriorities);
        task.state = i == 0 ? TaskState::kRunning : TaskState::kReady;
        tasks_.push_back(image_.AddTask(task));
    }
    for (unsigned i = 0; i < kSemaphores; ++i) {
        semaphores_.push_back(image_.AddSemaphore(static_cast<uint8_t>(i % kMaxCount), 1, kMaxCount));
    }
    std::vector<uint32_t> flags, queues, pools;
    for (unsigned i = 0; i < kEventFlags; ++i) {
        // Each flag has a single bit set, at its own index: flag 3 holds 0x8.
        flags.push_back(image_.AddEventFlag(1u << i, 0));
    }
    for (unsigned i = 0; i < kEachOther; ++i) {
        queues.push_back(image_.AddDataQueue(kQueueCapacity, static_cast<uint16_t>(i)));
        mailboxes_.push_back(image_.AddMailbox());
        // Free blocks go from 16 in the first pool down to 9 in the last.
        pools.push_back(image_.AddMemoryPool(kPoolBlocks, kBlockSize, kPoolBlocks - i));
        image_.AddCyclicHandler("CyclicHandler" + std::to_string(i), i % 2 == 0,
                                static_cast<int32_t>(kCyclicPeriodMs - i));
    }
    // Set to the configured maximum, above the 152 IDs in use: 112 for tasks, semaphores and event
    // flags, and 40 for the rest, as a data queue takes two.
    image_.SetIdMaxWord(kHighestId);

    // Every task but the ready ones (each kPriorities-th) waits, dozes or is dormant.
    for (unsigned i = 0; i < kTasks; ++i) {
        // Starts from the stored specification, so that UpdateTask keeps the name, priority and
        // stack.
        TaskSpec task = image_.Task(tasks_[i]);
        task.state = TaskState::kWaiting;
        switch (i % kPriorities) {
        case 0:
            // Skips UpdateTask, so the waiting state set on the copy above is dropped: task 0
            // stays running, and tasks 8, 16 and so on stay ready.
            continue;
        case 1:
            task.wait = TaskWait::kObject;
            // Gives a semaphore two waiters: tasks 1 and 33 share semaphore 1.
            task.waitObject = semaphores_[i % kSemaphores];
            break;
        case 2:
            task.wait = TaskWait::kObject;
            task.waitObject = flags[i % kEventFlags];
            task.withTimeout = true;
            task.leftTime = static_cast<int32_t>(i);
            break;
        case 3:
            task.wait = TaskWait::kObject;
            // The index is 3 for all eight tasks of this case, so they share one queue. The
            // mailbox and pool cases likewise put their tasks on one object each.
            task.waitObject = queues[i % kEachOther];
            break;
        case 4:
            task.wait = TaskWait::kObject;
            task.waitObject = mailboxes_[i % kEachOther];
            break;
        case 5:
            task.wait = TaskWait::kObject;
            task.waitObject = pools[i % kEachOther];
            break;
        case 6:
            task.wait = TaskWait::kDelay;
            task.withTimeout = true;
            task.leftTime = static_cast<int32_t>(kStopIntervalMs * i);
            break;
        default:
            task.state = TaskState::kDormant;
            break;
        }
        image_.UpdateTask(tasks_[i], task);
    }
    image_.SetRunning(tasks_.front());
    image_.PostMessage(mailboxes_.back());
}

bool ReferenceTarget::NextStop(unsigned stop, std::string&) {
    // The first stop shows the image as the constructor left it.
    if (stop <= 1) {
        return true;
    }
    image_.AdvanceTime(kStopIntervalMs);
    // The running task moves on among the ready ones (every kPriorities-th task).
    uint32_t previous = tasks_[(stop - 2) * kPriorities % kTasks];
    // Stop 2 moves from task 0 to task 8, and stop 9 from task 56 back to task 0.
    uint32_t next = tasks_[(stop - 1) * kPriorities % kTasks];
    TaskSpec was = image_.Task(previous);
    was.state = TaskState::kReady;
    image_.UpdateTask(previous, was);
    TaskSpec now = image_.Task(next);
    now.state = TaskState::kRunning;
    image_.UpdateTask(next, now);
    image_.SetRunning(next);
    image_.SetSemaphoreCount(semaphores_[stop % kSemaphores], static_cast<uint8_t>(stop % kMaxCount));
    image_.PostMessage(mailboxes_[stop % kEachOther]);
    return true;
}

unsigned ReferenceTarget::DefaultStops() const {
    return kStops;
}
