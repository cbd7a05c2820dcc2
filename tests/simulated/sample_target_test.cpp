// The built-in sample target: it discovers, it covers the task situations and
// object kinds the views show, and its scripted stops change the kernel.
#include "kernel/kernel_model.h"
#include "simulated/sample_target.h"
#include "standin/host_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kernel_image;

constexpr char kTcb[] = "_kernel_tcb";

// Connects the kernel model to the sample target through a host service record, as a host would.
// The helpers bypass the model and read target memory directly, so the tests of the scripted stops
// do not depend on discovery working.
struct Sample : ::testing::Test {
    void SetUp() override {
        records.SetTarget(&sample.Services());
        model.Host().Attach(records.ServiceRecord());
    }

    TargetMemory& Memory() { return sample.Target().Memory(); }
    KernelImage& Image() { return sample.Image(); }
    uint32_t Tcb(uint32_t id, const char* member, unsigned width) {
        return static_cast<uint32_t>(
            Memory().ReadLe(Image().ControlBlock(id) + Image().MemberOffset(kTcb, member), width));
    }
    uint8_t Attribute(uint32_t id) {
        return static_cast<uint8_t>(Memory().ReadLe(Image().AttributeTable() + id, 1));
    }
    uint32_t Running() {
        return static_cast<uint32_t>(
            Memory().ReadLe(Image().SystblAddress() + Image().MemberOffset("_kernel_systbl", "run"), 2));
    }
    uint64_t SystemTime() {
        uint32_t systim = Image().SystblAddress() + Image().MemberOffset("_kernel_systbl", "systim");
        // The upper word comes first in memory. It is widened before the shift, since shifting a
        // 32-bit value by 32 is undefined.
        return (uint64_t{Memory().ReadU32(systim)} << 32) | Memory().ReadU32(systim + 4);
    }
    std::set<uint32_t> Tasks() {
        std::set<uint32_t> tasks;
        // NextId is one past the last id in use, so it is not visited itself.
        for (uint32_t id = 0; id < Image().NextId(); ++id) {
            // Only the upper four bits tell the kind, so the lower ones are masked off.
            if ((Attribute(id) & 0xF0) == kAttrTask) {
                tasks.insert(id);
            }
        }
        return tasks;
    }

    SampleTarget sample;
    HostRecords records;
    KernelModel model;
};

TEST_F(Sample, DiscoversWithObjectsOfEveryKind) {
    model.DiscoverKernel();
    ASSERT_TRUE(model.discovered);
    const KernelLayout& layout = model.layout;
    // Lower bounds, so objects can be added to the sample without changing this test.
    EXPECT_GE(layout.tskCount, 12);
    EXPECT_GE(layout.semCount, 2);
    EXPECT_GE(layout.flgCount, 2);
    EXPECT_GE(layout.dtqCount, 2);
    EXPECT_GE(layout.mbxCount, 2);
    EXPECT_GE(layout.mpfCount, 2);
    EXPECT_GE(layout.cycCount, 2);
    EXPECT_NE(layout.stackLimitAddr, 0u);
    EXPECT_EQ(model.KernelVersion(), Image().Config().version);
}

// Looks for at least one task in each situation, and one task may serve several of them. The
// status byte and the kind of the awaited object together decide a match.
TEST_F(Sample, TasksCoverEveryStateAndWait) {
    // What each situation looks like in a task control block.
    struct Situation {
        const char* name;
        std::function<bool(uint8_t msts, uint8_t waitKind, uint32_t taskId)> matches;
    };
    uint32_t running = Running();
    // A task waits if it is waiting suspended (0x20), or if 0x04 is the only bit set among 0x02,
    // 0x04 and 0x10. For example 0x84 & 0x16 = 0x04 counts as waiting, whereas a ready task leaves
    // 0x02.
    auto waiting = [](uint8_t msts) { return (msts & 0x20) != 0 || (msts & 0x16) == 0x04; };
    // Builds the test for one kind of object. The captures are copies because the returned
    // function is called after this one has returned.
    auto on = [waiting](uint8_t kind) {
        return [waiting, kind](uint8_t msts, uint8_t waitKind, uint32_t) {
            return waiting(msts) && waitKind == kind;
        };
    };
    // Running is told by the id in the system table, because running and ready tasks share the bit
    // 0x02. A wait without an object is a sleep if 0x40 is set and a delay if not.
    const Situation situations[] = {
        {"running", [running](uint8_t, uint8_t, uint32_t id) { return id == running; }},
        {"ready",
         [running](uint8_t msts, uint8_t, uint32_t id) { return id != running && (msts & 0x16) == 0x02; }},
        {"dormant", [](uint8_t msts, uint8_t, uint32_t) { return (msts & 0x16) == 0x10; }},
        {"on a semaphore", on(kAttrSemaphore)},
        {"on an event flag", on(kAttrEventFlag)},
        {"receiving from a data queue", on(kAttrDataQueue)},
        {"sending to a data queue", on(kAttrDataQueueSend)},
        {"on a mailbox", on(kAttrMailbox)},
        {"on a memory pool", on(kAttrMemoryPool)},
        {"sleeping", [waiting](uint8_t msts, uint8_t kind,
                               uint32_t) { return waiting(msts) && kind == 0 && (msts & 0x40); }},
        {"delayed", [waiting](uint8_t msts, uint8_t kind,
                              uint32_t) { return waiting(msts) && kind == 0 && !(msts & 0x40); }},
        {"waiting with timeout",
         [waiting](uint8_t msts, uint8_t, uint32_t) { return waiting(msts) && (msts & 0x80); }},
        {"waiting forever",
         [waiting](uint8_t msts, uint8_t, uint32_t) { return waiting(msts) && !(msts & 0x80); }},
    };
    for (const Situation& situation : situations) {
        SCOPED_TRACE(situation.name);
        bool found = false;
        for (uint32_t id : Tasks()) {
            uint8_t msts = static_cast<uint8_t>(Tcb(id, "msts", 1));
            uint32_t object = Tcb(id, "wobjid", 2);
            // Kind 0 means that the task waits on no object. A task sending to a data queue names
            // the queue's second id, whose own attribute tells it from a receiving one.
            uint8_t kind = object == 0 ? 0 : static_cast<uint8_t>(Attribute(object) & 0xF0);
            found = found || situation.matches(msts, kind, id);
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(Sample, TasksHaveFirmwareNamesAndTheStackPointerIsInTheRunningTasksStack) {
    for (uint32_t id : Tasks()) {
        SCOPED_TRACE(id);
        uint32_t entry = Memory().ReadU32(Image().InfoBlock(id) + 4);
        // The lookup needs the even code address, so the Thumb bit is cleared first.
        const void* record = sample.Target().SymbolAt(entry & ~1u, 0, 8);
        ASSERT_NE(record, nullptr);
        uint32_t text = 0;
        // Offset 8 of the symbol record holds the name's address as 32 bits.
        std::memcpy(&text, static_cast<const uint8_t*>(record) + 8, 4);
        std::string name = reinterpret_cast<const char*>(static_cast<uintptr_t>(text));
        EXPECT_NE(name.find("Task"), std::string::npos);
    }
    uint32_t sp = 0;
    ASSERT_TRUE(sample.Target().Evaluate("`SP", sp));
    const TaskSpec& running = Image().Task(Running());
    // Both bounds are strict: the pointer may be neither at the lowest address nor at the very
    // top, so the running task has some stack in use.
    EXPECT_GT(sp, running.stackBase);
    EXPECT_LT(sp, running.stackBase + running.stackSize);
}

TEST_F(Sample, ObjectsHaveWaitingTasksAndMessages) {
    const SampleIds& ids = sample.Ids();
    uint32_t waitQueues = Image().WaitQueues();
    // Each entry is two ids of two bytes, hence id * 4, and the first one is the head.
    auto head = [&](uint32_t id) { return static_cast<uint32_t>(Memory().ReadLe(waitQueues + id * 4, 2)); };
    // The id after uartTxQueue is its sending side, where tasks wait for room in the queue.
    const uint32_t waitedOn[] = {ids.i2cLock,         ids.buttonFlags,    ids.uartRxQueue,
                                 ids.uartTxQueue + 1, ids.commandMailbox, ids.netPool};
    for (uint32_t id : waitedOn) {
        SCOPED_TRACE(id);
        // An empty queue holds its own id, so a different value means that somebody waits, and
        // that must be a task.
        EXPECT_NE(head(id), id);
        EXPECT_EQ(Attribute(head(id)) & 0xF0, kAttrTask);
    }
    // The counterpart: nobody waits for this lock, so its queue names itself.
    EXPECT_EQ(head(ids.spiLock), ids.spiLock);
    EXPECT_NE(Memory().ReadU32(Image().ControlBlock(ids.logMailbox)), 0u);
}

TEST_F(Sample, ScriptedStopsAdvanceTimeSwitchTasksAndChangeCounts) {
    const SampleIds& ids = sample.Ids();
    // Collects the counts and the first message's address that a stop may change. They are
    // compared as a whole, so each stop has to change at least one of them, not all.
    auto counts = [&]() {
        return std::vector<uint32_t>{
            static_cast<uint32_t>(Memory().ReadLe(Image().ControlBlock(ids.freeSlots), 1)),
            static_cast<uint32_t>(Memory().ReadLe(Image().ControlBlock(ids.uartRxQueue) + 2, 2)),
            static_cast<uint32_t>(Memory().ReadLe(Image().ControlBlock(ids.messagePool) + 4, 4)),
            static_cast<uint32_t>(Memory().ReadLe(Image().ControlBlock(ids.netPool) + 4, 4)),
            static_cast<uint32_t>(Memory().ReadLe(Image().ControlBlock(ids.largePool) + 4, 4)),
            static_cast<uint32_t>(Memory().ReadLe(Image().ControlBlock(ids.uartTxQueue) + 2, 2)),
            Memory().ReadU32(Image().ControlBlock(ids.logMailbox)),
        };
    };
    ASSERT_GE(sample.DefaultStops(), 3u);
    std::string error;
    // Stops must be asked for one by one, starting at 1. The values taken before each one are what
    // it is measured against.
    for (unsigned stop = 1; stop <= sample.DefaultStops(); ++stop) {
        SCOPED_TRACE(stop);
        uint64_t time = SystemTime();
        uint32_t running = Running();
        std::vector<uint32_t> before = counts();
        ASSERT_TRUE(sample.NextStop(stop, error)) << error;
        EXPECT_GT(SystemTime(), time);
        EXPECT_NE(Running(), running);
        EXPECT_NE(counts(), before);
        uint32_t sp = 0;
        ASSERT_TRUE(sample.Target().Evaluate("`SP", sp));
        const TaskSpec& task = Image().Task(Running());
        // The SP expression must follow the switch and lie in the new running task's stack, not in
        // that of the previous one.
        EXPECT_TRUE(sp > task.stackBase && sp < task.stackBase + task.stackSize);
        // The running task has no saved context, so its ctx must be zero. A stale address here
        // would remain from the time it was switched out.
        EXPECT_EQ(Tcb(Running(), "ctx", 4), 0u);
    }
    // Past the script the firmware idles: time moves, nothing else.
    uint64_t time = SystemTime();
    uint32_t running = Running();
    ASSERT_TRUE(sample.NextStop(sample.DefaultStops() + 1, error));
    EXPECT_GT(SystemTime(), time);
    EXPECT_EQ(Running(), running);
}

// Without this, a view could show a timeout or an activation that should already have happened.
TEST_F(Sample, TimersLieAheadOfTheSystemTimeAtEveryStop) {
    const SampleIds& ids = sample.Ids();
    const uint32_t cyclics[] = {ids.ledCyclic, ids.sampleCyclic, ids.watchdogCyclic, ids.statsCyclic};
    std::string error;
    // Round 0 checks the sample as built, and the three rounds past the script check that timers
    // are still renewed while the firmware idles.
    for (unsigned stop = 0; stop <= sample.DefaultStops() + 3; ++stop) {
        SCOPED_TRACE(stop);
        if (stop > 0) {
            ASSERT_TRUE(sample.NextStop(stop, error));
        }
        // Timer values are 32 bits wide, so only the lower word of the time is comparable with
        // them.
        uint32_t now = static_cast<uint32_t>(SystemTime());
        for (uint32_t task : Tasks()) {
            uint8_t msts = static_cast<uint8_t>(Tcb(task, "msts", 1));
            if ((msts & 0x80) != 0) {
                // The signed difference stays right when the clock wraps: with now at 0xFFFFFFF0
                // and rtime at 0x10 it is 32, although rtime is the smaller number.
                EXPECT_GT(static_cast<int32_t>(Tcb(task, "rtime", 4) - now), 0) << "task " << task;
            }
        }
        for (uint32_t cyclic : cyclics) {
            // Stopped handlers are left out, since they have no activation to wait for.
            if (Image().CyclicRunning(cyclic)) {
                EXPECT_GT(static_cast<int32_t>(Image().NextActivation(cyclic) - now), 0)
                    << "handler " << cyclic;
            }
        }
    }
}

TEST_F(Sample, StopsComeInOrder) {
    std::string error;
    // Stop 2 is refused because 1 has not happened yet. A refusal must not count as a stop, which
    // is why 1 still works afterwards, and only once.
    EXPECT_FALSE(sample.NextStop(2, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(sample.NextStop(0, error));
    EXPECT_TRUE(sample.NextStop(1, error));
    EXPECT_FALSE(sample.NextStop(1, error));
}

TEST_F(Sample, StillDiscoveredTheSameAfterEveryStop) {
    std::string error;
    for (unsigned stop = 1; stop <= sample.DefaultStops(); ++stop) {
        ASSERT_TRUE(sample.NextStop(stop, error));
        // Cleared so that a true value afterwards can only come from this discovery and not from
        // the one at an earlier stop.
        model.discovered = false;
        model.DiscoverKernel();
        EXPECT_TRUE(model.discovered);
    }
}

} // namespace
