/*
 * Builds a fixed kernel in a simulated target and changes it stop by stop. The constructor sets
 * the clock, then creates tasks and objects, and only then the waits, which need the IDs collected
 * in ids_. NextStop applies one step of the script, or just moves the time once the script is used
 * up, and then lets RunTimers bring timeouts and cyclic handlers up to the new time. The steps
 * build on each other's state, so they work only in order.
 */
#include "sample_target.h"

#include <functional>
#include <vector>

namespace {

constexpr char kStackPointer[] = "SP";
// Comes to 12345678 ms.
constexpr uint64_t kBootTime = 3 * 3600000ULL + 25 * 60000ULL + 45 * 1000ULL + 678; // 03h:25m:45s:678ms
constexpr uint64_t kTimeDifference = 0;

// Periods of the cyclic handlers, in ms.
constexpr uint32_t kLedPeriod = 500;
constexpr uint32_t kSamplePeriod = 50;
constexpr uint32_t kWatchdogPeriod = 1000;
constexpr uint32_t kStatsPeriod = 1000;

// What the running task has on its stack when the target stops.
constexpr uint32_t kRunningStackUse = 0x128;
// The byte the kernel fills its tasks' stacks with.
constexpr uint8_t kStackFill = 0xA5;

// With two IDs for a data queue, the sample's objects take 38 IDs, within the 63 allowed here;
// adding objects uses up the rest.
KernelImageConfig SampleConfig() {
    KernelImageConfig config;
    config.idSize = 2;
    config.maxId = 63;
    config.version = 0x0210;
    config.specification = 0x0400;
    config.productId = 0x0144; // Corvane/Lite for Cortex-M3
    config.tick = 1;
    config.tskpriMax = 16;
    config.stackFill = kStackFill;
    return config;
}

// `stackPeak`: the most the task's stack has been used.
TaskSpec Task(const char* name, uint8_t priority, uint32_t stackSize, uint32_t stackUsed,
              uint32_t stackPeak) {
    TaskSpec task;
    task.name = name;
    task.priority = priority;
    task.stackSize = stackSize;
    task.stackUsed = stackUsed;
    task.stackPeak = stackPeak;
    return task;
}

// A task that is not running has its context saved on its stack.
void SaveContext(TaskSpec& spec) {
    // Only a spec without any saved stack gets the default: Run clears both fields, while a task
    // built with its own stackUsed keeps it. The new state must already be in the spec, because a
    // dormant task is left without a context.
    if (spec.state != TaskState::kDormant && spec.ctx == 0 && spec.stackUsed == 0) {
        spec.stackUsed = kRunningStackUse;
    }
}

void Wait(KernelImage& image, uint32_t task, TaskWait wait, uint32_t object, bool withTimeout,
          int32_t leftTime) {
    // Edits a copy; the image changes only when UpdateTask gets it back.
    TaskSpec spec = image.Task(task);
    spec.state = TaskState::kWaiting;
    spec.wait = wait;
    spec.waitObject = object;
    spec.withTimeout = withTimeout;
    spec.leftTime = leftTime;
    SaveContext(spec);
    image.UpdateTask(task, spec);
}

void SetState(KernelImage& image, uint32_t task, TaskState state) {
    TaskSpec spec = image.Task(task);
    spec.state = state;
    // The old wait is cleared along with the state, and without withTimeout RunTimers passes the
    // task over, whatever leftTime still holds.
    spec.wait = TaskWait::kNone;
    spec.waitObject = 0;
    spec.withTimeout = false;
    SaveContext(spec);
    image.UpdateTask(task, spec);
}

// Makes `task` the running one: the previous one becomes ready, its context
// saved; the stack pointer register lies inside the new one's stack.
void Run(KernelImage& image, uint32_t previous, uint32_t task) {
    // Zero stands for no previous task, as when BuildWaits starts the first one.
    if (previous != 0 && previous != task) {
        TaskSpec spec = image.Task(previous);
        // A previous task that has already been put to wait keeps that state: in the second stop
        // UartRxTask waits again before StorageTask runs, and must not become ready here.
        if (spec.state == TaskState::kRunning) {
            spec.state = TaskState::kReady;
            spec.stackUsed = kRunningStackUse;
            image.UpdateTask(previous, spec);
        }
    }
    TaskSpec spec = image.Task(task);
    spec.state = TaskState::kRunning;
    spec.wait = TaskWait::kNone;
    spec.withTimeout = false;
    // A running task's context is in the registers, so nothing is recorded as saved; SaveContext
    // or a later Run fills this in when the task stops running.
    spec.stackUsed = 0;
    spec.ctx = 0;
    image.UpdateTask(task, spec);
    // The stack grows down from its upper end: for MainTask, 0x800 - 0x128 puts SP 0x6D8 bytes
    // above the base. A task run here needs a stack larger than 0x128 bytes, which BlinkLedTask's
    // 0x100 is not.
    image.Target().SetRegister(kStackPointer, spec.stackBase + spec.stackSize - kRunningStackUse);
}

void BuildTasks(KernelImage& image, SampleIds& ids) {
    // MainTask must stay the first and PowerManagerTask the last task created, since RunTimers
    // walks the IDs from one to the other. MainTask starts with no saved stack because BuildWaits
    // makes it the running task.
    ids.mainTask = image.AddTask(Task("MainTask", 8, 0x800, 0, 0x3A0));
    ids.uartRxTask = image.AddTask(Task("UartRxTask", 3, 0x400, 0x0B8, 0x1E0));
    ids.uartTxTask = image.AddTask(Task("UartTxTask", 4, 0x400, 0x0A0, 0x2F8));
    ids.buttonTask = image.AddTask(Task("ButtonTask", 6, 0x200, 0x060, 0x0C0));
    ids.sensorTask = image.AddTask(Task("SensorTask", 5, 0x600, 0x1F0, 0x4B0));
    ids.commandTask = image.AddTask(Task("CommandTask", 7, 0x800, 0x2C8, 0x5E8));
    ids.networkTask = image.AddTask(Task("NetworkTask", 5, 0x1000, 0x7A0, 0xE10));
    ids.watchdogTask = image.AddTask(Task("WatchdogTask", 1, 0x200, 0x048, 0x090));
    ids.idleMonitorTask = image.AddTask(Task("IdleMonitorTask", 15, 0x200, 0x058, 0x0A8));
    // Its stack ran out once: the fill at its base is gone.
    ids.blinkLedTask = image.AddTask(Task("BlinkLedTask", 12, 0x100, 0x040, 0x100));
    ids.storageTask = image.AddTask(Task("StorageTask", 9, 0xC00, 0x350, 0x7C0));
    ids.displayTask = image.AddTask(Task("DisplayTask", 10, 0x800, 0x1A4, 0x330));
    ids.updateTask = image.AddTask(Task("FirmwareUpdateTask", 11, 0x1000, 0, 0));
    ids.shellTask = image.AddTask(Task("ShellTask", 13, 0x600, 0x110, 0x2A0));
    ids.powerTask = image.AddTask(Task("PowerManagerTask", 2, 0x300, 0x084, 0x148));
}

void BuildObjects(KernelImage& image, SampleIds& ids) {
    // The starting numbers have to agree with BuildWaits: SensorTask waits for i2cLock, which
    // starts at 0, and UartTxTask waits to send to uartTxQueue, which starts with 8 of 8.
    ids.i2cLock = image.AddSemaphore(0, 1, 1);
    ids.spiLock = image.AddSemaphore(1, 1, 1);
    ids.consoleSem = image.AddSemaphore(0, 0, 4);
    ids.freeSlots = image.AddSemaphore(3, 8, 8);

    ids.buttonFlags = image.AddEventFlag(0x00000000, 0x00000000);
    ids.systemFlags = image.AddEventFlag(0x00000011, 0x00000001);
    ids.netFlags = image.AddEventFlag(0x80000000, 0x00000000);

    ids.uartRxQueue = image.AddDataQueue(16, 0);
    ids.uartTxQueue = image.AddDataQueue(8, 8);
    ids.sensorQueue = image.AddDataQueue(4, 2);

    ids.commandMailbox = image.AddMailbox();
    ids.logMailbox = image.AddMailbox();
    ids.eventMailbox = image.AddMailbox();
    // Three messages to begin with; the first stop takes one and the third posts two, which leaves
    // four.
    for (int message = 0; message < 3; ++message) {
        image.PostMessage(ids.logMailbox);
    }
    image.PostMessage(ids.eventMailbox);

    ids.netPool = image.AddMemoryPool(8, 256, 0);
    ids.messagePool = image.AddMemoryPool(16, 32, 10);
    ids.largePool = image.AddMemoryPool(4, 1024, 4);

    ids.ledCyclic = image.AddCyclicHandler("LedBlinkHandler", true, 250);
    ids.sampleCyclic = image.AddCyclicHandler("SensorSampleHandler", true, 40);
    ids.watchdogCyclic = image.AddCyclicHandler("WatchdogKickHandler", false, 0);
    ids.statsCyclic = image.AddCyclicHandler("StatsHandler", true, 900);
}

void BuildWaits(KernelImage& image, const SampleIds& ids) {
    // StorageTask and DisplayTask are not touched in this function, so they keep the state AddTask
    // gave them.
    Run(image, 0, ids.mainTask);
    Wait(image, ids.uartRxTask, TaskWait::kObject, ids.uartRxQueue, false, 0);
    Wait(image, ids.uartTxTask, TaskWait::kSend, ids.uartTxQueue, true, 120);
    Wait(image, ids.buttonTask, TaskWait::kObject, ids.buttonFlags, false, 0);
    Wait(image, ids.sensorTask, TaskWait::kObject, ids.i2cLock, true, 35);
    Wait(image, ids.commandTask, TaskWait::kObject, ids.commandMailbox, false, 0);
    Wait(image, ids.networkTask, TaskWait::kObject, ids.netPool, true, 500);
    Wait(image, ids.watchdogTask, TaskWait::kDelay, 0, true, 80);
    Wait(image, ids.idleMonitorTask, TaskWait::kSleep, 0, false, 0);
    Wait(image, ids.blinkLedTask, TaskWait::kSleep, 0, true, 190);
    SetState(image, ids.updateTask, TaskState::kDormant);
    Wait(image, ids.shellTask, TaskWait::kObject, ids.consoleSem, false, 0);
    // Set by hand because Wait can only produce kWaiting. The stack use given in BuildTasks stays
    // as it is.
    TaskSpec power = image.Task(ids.powerTask);
    power.state = TaskState::kWaitingSuspended;
    power.wait = TaskWait::kObject;
    power.waitObject = ids.systemFlags;
    image.UpdateTask(ids.powerTask, power);
}

// Stop 1: a UART frame arrived; the receiver runs.
void StopUartFrame(KernelImage& image, const SampleIds& ids) {
    // Time moves before anything else, so that left times set below count from the new time. The
    // 150 ms outlast the waits of 120, 35 and 80 ms, which RunTimers then renews, but not those of
    // 190 and 500 ms.
    image.AdvanceTime(150);
    image.SetQueueCount(ids.uartRxQueue, 3);
    Run(image, ids.mainTask, ids.uartRxTask);
    image.SetFlagPattern(ids.buttonFlags, 0x00000001);
    SetState(image, ids.buttonTask, TaskState::kReady);
    image.TakeMessage(ids.logMailbox);
    image.SetFreeBlocks(ids.messagePool, 7);
    image.SetCyclic(ids.ledCyclic, true, 100);
    image.SetCyclic(ids.sampleCyclic, true, 30);
    image.SetCyclic(ids.statsCyclic, true, 750);
}

// Stop 2: the sensor got its bus; storage runs; the network got buffers.
void StopSensorRead(KernelImage& image, const SampleIds& ids) {
    image.AdvanceTime(1000);
    image.SetQueueCount(ids.uartRxQueue, 0);
    // Must come before the Run below, which would otherwise turn the still running receiver into a
    // ready task.
    Wait(image, ids.uartRxTask, TaskWait::kObject, ids.uartRxQueue, false, 0);
    SetState(image, ids.sensorTask, TaskState::kReady);
    image.SetSemaphoreCount(ids.freeSlots, 5);
    image.SetFlagPattern(ids.systemFlags, 0x00000013);
    image.SetFreeBlocks(ids.netPool, 2);
    SetState(image, ids.networkTask, TaskState::kReady);
    image.PostMessage(ids.commandMailbox);
    SetState(image, ids.commandTask, TaskState::kReady);
    Run(image, ids.uartRxTask, ids.storageTask);
    image.SetQueueCount(ids.sensorQueue, 4);
    image.SetCyclic(ids.watchdogCyclic, true, 500);
    image.SetCyclic(ids.ledCyclic, true, 350);
    image.SetCyclic(ids.sampleCyclic, true, 20);
    image.SetCyclic(ids.statsCyclic, true, 150);
}

// Stop 3: a firmware update starts; the display waits for the SPI bus.
void StopUpdateStart(KernelImage& image, const SampleIds& ids) {
    image.AdvanceTime(2500);
    // The task leaves kDormant with no saved stack, so SaveContext gives it 0x128 bytes here.
    SetState(image, ids.updateTask, TaskState::kReady);
    image.SetSemaphoreCount(ids.spiLock, 0);
    Wait(image, ids.displayTask, TaskWait::kObject, ids.spiLock, true, 60);
    // A stopped handler is skipped by RunTimers, so it stays stopped through the idle stops.
    image.SetCyclic(ids.ledCyclic, false, 0);
    image.PostMessage(ids.logMailbox);
    image.PostMessage(ids.logMailbox);
    image.SetFreeBlocks(ids.largePool, 1);
    image.SetQueueCount(ids.uartTxQueue, 5);
    SetState(image, ids.uartTxTask, TaskState::kReady);
    // StorageTask has been running since the second stop; Run makes it ready and saves its
    // context. The first argument must name the task that the step before left running.
    Run(image, ids.storageTask, ids.mainTask);
    image.SetCyclic(ids.sampleCyclic, true, 10);
    image.SetCyclic(ids.statsCyclic, true, 650);
}

const std::vector<std::function<void(KernelImage&, const SampleIds&)>>& Script() {
    // Entry 0 is stop 1. DefaultStops takes its count from this list, so a step added at the end
    // is counted without further change.
    static const std::vector<std::function<void(KernelImage&, const SampleIds&)>> script = {
        StopUartFrame, StopSensorRead, StopUpdateStart};
    return script;
}

// After the script the firmware idles: time moves on, timers keep firing.
constexpr uint32_t kIdleStep = 1000;

// True when `time` is not after `now` (32-bit times that wrap).
bool Passed(uint32_t time, uint32_t now) {
    // The signed difference survives a wrap while the times are less than 2^31 apart: for time
    // 0xFFFFFFF0 and now 0x10 it is -32, so the time has passed. Equal times count as passed.
    return static_cast<int32_t>(time - now) <= 0;
}

// What the kernel's timers did while the target ran: a task whose timeout
// passed timed out and waits again with the same timeout; a running cyclic
// handler whose activation passed was activated and is due one period on.
void RunTimers(KernelImage& image, const SampleIds& ids) {
    // Cut to 32 bits, the width in which timeouts and activations are compared.
    uint32_t now = static_cast<uint32_t>(image.SystemTime());
    for (uint32_t task = ids.mainTask; task <= ids.powerTask; ++task) {
        const TaskSpec& spec = image.Task(task);
        if (spec.state == TaskState::kWaiting && spec.withTimeout && Passed(image.TimeoutOf(task), now)) {
            // The spec goes back unchanged; the update is made only to start the same leftTime
            // again from now. However many timeouts fitted into the step, the wait is renewed
            // once.
            image.UpdateTask(task, spec);
        }
    }
    struct Period {
        uint32_t id;
        uint32_t ms;
    };
    const Period periods[] = {{ids.ledCyclic, kLedPeriod},
                              {ids.sampleCyclic, kSamplePeriod},
                              {ids.watchdogCyclic, kWatchdogPeriod},
                              {ids.statsCyclic, kStatsPeriod}};
    for (const Period& period : periods) {
        uint32_t next = image.NextActivation(period.id);
        if (image.CyclicRunning(period.id) && Passed(next, now)) {
            // Keeps the handler on its own beat instead of restarting it from now.
            // SensorSampleHandler, due 10 ms after the third stop, is 990 ms late after an idle
            // step of 1000: 990 % 50 is 40, so it is due in 10 ms. The result lies between 1 and
            // the period, never 0.
            uint32_t late = (now - next) % period.ms;
            image.SetCyclic(period.id, true, static_cast<int32_t>(period.ms - late));
        }
    }
}

} // namespace

SampleTarget::SampleTarget() : image_(target_, SampleConfig()) {
    image_.SetSystemTime(kBootTime);
    image_.SetTimeDifference(kTimeDifference);
    BuildTasks(image_, ids_);
    BuildObjects(image_, ids_);
    BuildWaits(image_, ids_);
}

unsigned SampleTarget::DefaultStops() const {
    return static_cast<unsigned>(Script().size());
}

bool SampleTarget::NextStop(unsigned stop, std::string& error) {
    // A stop that is repeated, skipped or 0 is refused before anything changes, so the caller can
    // still ask for the right one.
    if (stop != applied_ + 1) {
        error = "the sample target stops in order: stop " + std::to_string(applied_ + 1) + " comes next";
        return false;
    }
    if (stop <= Script().size()) {
        Script()[stop - 1](image_, ids_);
    } else {
        image_.AdvanceTime(kIdleStep);
    }
    // Runs after scripted and idle steps alike, and needs the time already advanced.
    RunTimers(image_, ids_);
    // Idle stops are counted too, which keeps the order check working past the script.
    applied_ = stop;
    return true;
}
