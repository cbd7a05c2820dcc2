// The kernel image builder: what it lays out in target memory, read back with
// the target's own accessors at the image's addresses and member offsets.
#include "simulated/kernel_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using namespace kernel_image;

constexpr char kTcb[] = "_kernel_tcb";

// Holds one simulated target and the kernel image built in its memory. The helpers read the raw
// bytes back through the target, so a test compares what the builder wrote with what a debugger
// would find there.
struct Image : ::testing::Test {
    explicit Image(KernelImageConfig config = KernelImageConfig{}) : image(target, config) {}

    TargetMemory& Memory() { return target.Memory(); }
    // The attribute table has one byte per id.
    uint8_t Attribute(uint32_t id) {
        return static_cast<uint8_t>(Memory().ReadLe(image.AttributeTable() + id, 1));
    }
    // A wait queue entry is two ids wide and its first id is the head. With two-byte ids the entry
    // of id 3 starts 3 * 2 * 2 = 12 bytes into the table.
    uint32_t WaitHead(uint32_t id) {
        unsigned idSize = image.Config().idSize;
        return static_cast<uint32_t>(Memory().ReadLe(image.WaitQueues() + id * 2 * idSize, idSize));
    }
    // The width must be that of the member, since the offset lookup gives only its position.
    uint32_t TcbField(uint32_t id, const char* member, unsigned width) {
        return static_cast<uint32_t>(
            Memory().ReadLe(image.ControlBlock(id) + image.MemberOffset(kTcb, member), width));
    }
    // The width of id_max follows the configured id size, unlike the running task's id below,
    // which is read as two bytes.
    uint32_t IdMax() {
        return static_cast<uint32_t>(Memory().ReadLe(
            image.CnstblAddress() + image.MemberOffset("_kernel_cnstbl", "id_max"), image.Config().idSize));
    }
    uint32_t Running() {
        return static_cast<uint32_t>(
            Memory().ReadLe(image.SystblAddress() + image.MemberOffset("_kernel_systbl", "run"), 2));
    }

    // The target must be declared before the image, because members are built in this order and
    // the image's constructor uses the target.
    SimulatedTarget target;
    KernelImage image;
};

// Ids are handed out in the order of the calls, whatever the kind. A data queue takes two of them,
// 3 for receiving and 4 for sending, so the mailbox gets 5. Skipping to 9 leaves 6 to 8 unused.
TEST_F(Image, ObjectsShareOneIdSpaceInTheTables) {
    TaskSpec task;
    uint32_t t = image.AddTask(task);
    uint32_t sem = image.AddSemaphore(1, 1, 1);
    uint32_t dtq = image.AddDataQueue(4);
    uint32_t mbx = image.AddMailbox();
    image.SkipTo(9);
    uint32_t flg = image.AddEventFlag(0, 0);
    uint32_t mpf = image.AddMemoryPool(2, 8, 2);
    uint32_t cyc = image.AddCyclicHandler("Tick", false, 0);
    struct Case {
        uint32_t id;
        uint8_t attribute;
    };
    // The attribute's upper four bits tell the kind. The list includes unused ids, the sending
    // half of the data queue and the id after the last object.
    const Case cases[] = {{0, 0x00}, {t, 0x40}, {sem, 0x50}, {dtq, 0x70}, {dtq + 1, 0x80}, {mbx, 0x90},
                          {6, 0x00}, {8, 0x00}, {flg, 0x60}, {mpf, 0xA0}, {cyc, 0x30},     {cyc + 1, 0x00}};
    EXPECT_EQ(t, 1u);
    EXPECT_EQ(sem, 2u);
    EXPECT_EQ(dtq, 3u);
    EXPECT_EQ(mbx, 5u);
    EXPECT_EQ(flg, 9u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Attribute(c.id), c.attribute);
        // Unused ids and the sending half of a data queue (0x80) have no blocks of their own, so
        // both address tables must hold zero there.
        bool object = c.attribute != 0x00 && c.attribute != 0x80;
        EXPECT_EQ(Memory().ReadU32(image.InfoTable() + 4 * c.id), object ? image.InfoBlock(c.id) : 0u);
        EXPECT_EQ(Memory().ReadU32(image.ControlTable() + 4 * c.id), object ? image.ControlBlock(c.id) : 0u);
        if (object) {
            EXPECT_NE(image.ControlBlock(c.id), 0u);
        }
    }
    // So far id_max has followed the last object added. Once it is set by hand, adding another
    // object no longer moves it.
    EXPECT_EQ(IdMax(), cyc);
    image.SetIdMaxWord(3);
    image.AddSemaphore(0, 0, 1);
    EXPECT_EQ(IdMax(), 3u); // an explicit id_max stays
}

// An empty queue is marked by its own id in the head, not by zero. The ids here are a = 1, b = 2,
// sem = 3 and dtq = 4, with 5 as the queue's sending half.
TEST_F(Image, WaitQueueHeadNamesTheFirstWaitingTaskOrItsOwnId) {
    uint32_t a = image.AddTask(TaskSpec{});
    uint32_t b = image.AddTask(TaskSpec{});
    uint32_t sem = image.AddSemaphore(0, 0, 1);
    uint32_t dtq = image.AddDataQueue(2, 2);
    EXPECT_EQ(WaitHead(sem), sem);
    EXPECT_EQ(WaitHead(dtq), dtq);
    EXPECT_EQ(WaitHead(dtq + 1), dtq + 1);

    TaskSpec waiting;
    waiting.state = TaskState::kWaiting;
    waiting.wait = TaskWait::kObject;
    waiting.waitObject = sem;
    // Both tasks now wait on the semaphore but the head names only a. That b waits too shows in
    // its own control block.
    image.UpdateTask(a, waiting);
    image.UpdateTask(b, waiting);
    EXPECT_EQ(WaitHead(sem), a);
    EXPECT_EQ(TcbField(b, "wobjid", 2), sem);

    // The default spec does not wait, so the update takes the task out of the queue: the head
    // moves on to b and a's wobjid returns to 0.
    TaskSpec ready;
    image.UpdateTask(a, ready);
    EXPECT_EQ(WaitHead(sem), b);
    EXPECT_EQ(TcbField(a, "wobjid", 2), 0u);

    TaskSpec sending;
    sending.state = TaskState::kWaiting;
    sending.wait = TaskWait::kSend;
    // The spec names the data queue itself, and the builder turns a sending wait into the second
    // id: wobjid becomes 5 for dtq = 4, while the receiving queue stays empty.
    sending.waitObject = dtq;
    image.UpdateTask(b, sending);
    EXPECT_EQ(WaitHead(sem), sem);
    EXPECT_EQ(WaitHead(dtq), dtq);
    EXPECT_EQ(WaitHead(dtq + 1), b);
    EXPECT_EQ(TcbField(b, "wobjid", 2), dtq + 1);
}

// The byte combines a state bit with modifiers: 0x40 for a sleep and 0x80 for a timeout. Sleeping
// with a timeout is therefore 0x04 + 0x40 + 0x80 = 0xC4. A delay gives the same 0x84 as a timed
// wait on an object, and only wobjid tells the two apart.
TEST_F(Image, TaskStateByteFollowsStateWaitAndTimeout) {
    struct Case {
        const char* name;
        TaskState state;
        TaskWait wait;
        bool timeout;
        int statusByte;
        uint8_t msts;
    };
    // A statusByte of -1 lets the builder work out the byte. Any other value is stored as it is,
    // so the last case reads 0x08 although its state is ready.
    const Case cases[] = {
        {"running", TaskState::kRunning, TaskWait::kNone, false, -1, 0x02},
        {"ready", TaskState::kReady, TaskWait::kNone, false, -1, 0x02},
        {"suspended", TaskState::kSuspended, TaskWait::kNone, false, -1, 0x08},
        {"dormant", TaskState::kDormant, TaskWait::kNone, false, -1, 0x10},
        {"waiting forever", TaskState::kWaiting, TaskWait::kObject, false, -1, 0x04},
        {"waiting with timeout", TaskState::kWaiting, TaskWait::kObject, true, -1, 0x84},
        {"sleeping", TaskState::kWaiting, TaskWait::kSleep, false, -1, 0x44},
        {"sleeping with timeout", TaskState::kWaiting, TaskWait::kSleep, true, -1, 0xC4},
        {"delayed", TaskState::kWaiting, TaskWait::kDelay, true, -1, 0x84},
        {"waiting suspended", TaskState::kWaitingSuspended, TaskWait::kObject, false, -1, 0x20},
        {"raw byte", TaskState::kReady, TaskWait::kNone, false, 0x08, 0x08},
    };
    uint32_t sem = image.AddSemaphore(0, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskSpec task;
        task.state = c.state;
        task.wait = c.wait;
        // Set in every case on purpose: the builder must leave wobjid at 0 unless the task really
        // waits on an object.
        task.waitObject = sem;
        task.withTimeout = c.timeout;
        task.statusByte = c.statusByte;
        uint32_t id = image.AddTask(task);
        EXPECT_EQ(TcbField(id, "msts", 1), c.msts);
        uint32_t expectedObject = c.wait == TaskWait::kObject ? sem : 0;
        EXPECT_EQ(TcbField(id, "wobjid", 2), expectedObject);
    }
}

TEST_F(Image, TaskBlocksHoldEntryStackTimeoutAndPriority) {
    // The time lies above 32 bits, so the test shows that rtime is worked out from the lower word
    // alone: 0x10 - 5 = 0x0B. The negative remainder stands for a timeout that has already passed.
    image.SetSystemTime(0x1'0000'0010ULL);
    TaskSpec task;
    task.name = "UartRxTask";
    task.priority = 3;
    task.stackSize = 0x100;
    task.stackUsed = 0x40;
    task.state = TaskState::kWaiting;
    task.wait = TaskWait::kDelay;
    task.withTimeout = true;
    task.leftTime = -5;
    uint32_t id = image.AddTask(task);
    const TaskSpec& stored = image.Task(id);
    uint32_t info = image.InfoBlock(id);

    EXPECT_EQ(stored.entry & 1u, 1u); // Thumb bit
    EXPECT_EQ(Memory().ReadU32(info + 4), stored.entry);
    // The stored entry is odd because of the Thumb bit, while the symbol lies at the even address,
    // so the bit is cleared for the lookup.
    const void* name = target.SymbolAt(stored.entry & ~1u, 0, 8);
    ASSERT_NE(name, nullptr);
    uint32_t text = 0;
    // The symbol record holds the address of its name as a 32-bit value at offset 8, which is
    // widened to a pointer before the text can be read.
    std::memcpy(&text, static_cast<const uint8_t*>(name) + 8, 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(text)), "UartRxTask");

    EXPECT_EQ(Memory().ReadU32(info + 8), 0x100u);
    EXPECT_NE(stored.stackBase, 0u);
    EXPECT_EQ(Memory().ReadU32(info + 12), stored.stackBase);
    // The stack grows down from its top, so 0x40 used bytes of 0x100 put the saved pointer 0xC0
    // above the base.
    EXPECT_EQ(TcbField(id, "ctx", 4), stored.stackBase + 0x100 - 0x40);
    EXPECT_EQ(TcbField(id, "rtime", 4), 0x10u - 5);
    EXPECT_EQ(TcbField(id, "cpri", 1), 3u);

    // Starting from the stored spec carries the stack base along, so the update keeps the same
    // stack. An explicit ctx replaces the value derived from stackUsed, and the odd entry 0x125
    // gets its symbol at 0x124.
    TaskSpec moved = stored;
    moved.ctx = 0x2C0;
    moved.entry = 0x125;
    moved.name = "Odd";
    image.UpdateTask(id, moved);
    EXPECT_EQ(TcbField(id, "ctx", 4), 0x2C0u);
    EXPECT_EQ(Memory().ReadU32(info + 4), 0x125u);
    EXPECT_NE(target.SymbolAt(0x124, 0, 8), nullptr);
    EXPECT_EQ(Memory().ReadU32(info + 12), stored.stackBase); // same stack kept
}

TEST_F(Image, RunningTaskIsTheSystemTablesRun) {
    TaskSpec task;
    uint32_t a = image.AddTask(task);
    task.state = TaskState::kRunning;
    uint32_t b = image.AddTask(task);
    // Adding a task in the running state is enough to set the system table's run. SetRunning can
    // then name another task.
    EXPECT_EQ(Running(), b);
    image.SetRunning(a);
    EXPECT_EQ(Running(), a);
}

// Each 64-bit time is two words with the upper one at the lower address, so reading it as a single
// little-endian value would swap the halves.
TEST_F(Image, SystemTimeUpperWordFirst) {
    image.SetSystemTime(0x0000000112345678ULL);
    image.SetTimeDifference(0x0000000200000020ULL);
    uint32_t systim = image.SystblAddress() + image.MemberOffset("_kernel_systbl", "systim");
    uint32_t diftim = image.SystblAddress() + image.MemberOffset("_kernel_systbl", "diftim");
    EXPECT_EQ(Memory().ReadU32(systim), 1u);
    EXPECT_EQ(Memory().ReadU32(systim + 4), 0x12345678u);
    EXPECT_EQ(Memory().ReadU32(diftim), 2u);
    EXPECT_EQ(Memory().ReadU32(diftim + 4), 0x20u);
    image.AdvanceTime(0x10);
    EXPECT_EQ(Memory().ReadU32(systim + 4), 0x12345688u);
}

TEST_F(Image, SemaphoreFlagQueueAndMailboxBlocks) {
    // The first argument is the current count and goes to the control block, while 2 and 9 go to
    // the first two bytes of the information block. 0xFF checks that the count uses its whole
    // byte.
    uint32_t sem = image.AddSemaphore(0xFF, 2, 9);
    EXPECT_EQ(Memory().ReadLe(image.ControlBlock(sem), 1), 0xFFu);
    EXPECT_EQ(Memory().ReadLe(image.InfoBlock(sem), 1), 2u);
    EXPECT_EQ(Memory().ReadLe(image.InfoBlock(sem) + 1, 1), 9u);

    uint32_t flg = image.AddEventFlag(0x1F, 0x80000001);
    EXPECT_EQ(Memory().ReadU32(image.ControlBlock(flg)), 0x1Fu);
    EXPECT_EQ(Memory().ReadU32(image.InfoBlock(flg)), 0x80000001u);

    uint32_t dtq = image.AddDataQueue(8, 3);
    EXPECT_EQ(Memory().ReadU32(image.InfoBlock(dtq)), 8u);
    // The builder must also provide the buffer the block points to: 8 entries of 4 bytes.
    EXPECT_TRUE(Memory().IsMapped(Memory().ReadU32(image.InfoBlock(dtq) + 4), 8 * 4));
    EXPECT_EQ(Memory().ReadLe(image.ControlBlock(dtq) + 2, 2), 3u);
    // The count is written as given and not limited to the queue's 8 entries, so a test can set up
    // implausible values.
    image.SetQueueCount(dtq, 0xFFFF);
    EXPECT_EQ(Memory().ReadLe(image.ControlBlock(dtq) + 2, 2), 0xFFFFu);

    uint32_t mbx = image.AddMailbox();
    EXPECT_EQ(Memory().ReadU32(image.ControlBlock(mbx)), 0u);
    // The mailbox's control block starts with the address of the first message, and each message
    // starts with the address of the next.
    uint32_t first = image.PostMessage(mbx);
    uint32_t second = image.PostMessage(mbx);
    EXPECT_EQ(Memory().ReadU32(image.ControlBlock(mbx)), first);
    EXPECT_EQ(Memory().ReadU32(first), second); // messages are linked
    image.TakeMessage(mbx);
    EXPECT_EQ(Memory().ReadU32(image.ControlBlock(mbx)), second);
    image.TakeMessage(mbx);
    // One more take than there were messages: on an empty mailbox it must leave the head at zero.
    image.TakeMessage(mbx);
    EXPECT_EQ(Memory().ReadU32(image.ControlBlock(mbx)), 0u);
}

TEST_F(Image, ChangingAnObjectOfAnotherKindThrows) {
    uint32_t sem = image.AddSemaphore(0, 0, 1);
    EXPECT_THROW(image.SetFlagPattern(sem, 1), std::invalid_argument);
    EXPECT_THROW(image.UpdateTask(sem, TaskSpec{}), std::invalid_argument);
    // Id 1 already belongs to the semaphore, and skipping can only go forward.
    EXPECT_THROW(image.SkipTo(1), std::invalid_argument);
}

TEST(ImageIds, WidthLimitsTheIdsAndLinksOfTheBlocks) {
    struct Case {
        unsigned idSize;
        uint32_t cycStatus;
    };
    // The status byte follows a four-byte time and two ids, so it lies at 4 + 2 * idSize: 6, 8 or
    // 12.
    const Case cases[] = {{1, 6}, {2, 8}, {4, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idSize);
        KernelImageConfig config;
        config.idSize = c.idSize;
        SimulatedTarget target;
        KernelImage image(target, config);
        uint32_t running = image.AddCyclicHandler("Run", true, 25);
        uint32_t stopped = image.AddCyclicHandler("Stop", false, 0);
        EXPECT_EQ(target.Memory().ReadLe(image.ControlBlock(running) + c.cycStatus, 1), 1u);
        EXPECT_EQ(target.Memory().ReadLe(image.ControlBlock(stopped) + c.cycStatus, 1), 0u);
        EXPECT_EQ(target.Memory().ReadU32(image.ControlBlock(running)), 25u);
        // The code address is stored with the Thumb bit, which is masked off here. Asking for the
        // function "Run" again yields the address already given to it, not a second symbol.
        EXPECT_EQ(target.Memory().ReadU32(image.InfoBlock(running) + 4) & ~1u,
                  image.AddFunction("Run")); // the handler's code symbol
    }
    KernelImageConfig narrow;
    narrow.idSize = 1;
    // One byte holds ids up to 255, so 256 must be refused.
    narrow.maxId = 256;
    SimulatedTarget target;
    EXPECT_THROW(KernelImage(target, narrow), std::invalid_argument);
    // The highest id is small again, so only the unsupported width of 3 can cause the refusal.
    narrow.idSize = 3;
    narrow.maxId = 10;
    SimulatedTarget other;
    EXPECT_THROW(KernelImage(other, narrow), std::invalid_argument);
}

// Block count and block size are two bytes wide below version 0x0200 and four from there on. The
// area's address follows them, at offset 4 or 8.
TEST(ImageVersion, MemoryPoolFieldWidthsFollowTheVersion) {
    struct Case {
        uint16_t version;
        unsigned width;
    };
    const Case cases[] = {{0x01FF, 2}, {0x0200, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KernelImageConfig config;
        config.version = c.version;
        SimulatedTarget target;
        KernelImage image(target, config);
        uint32_t pool = image.AddMemoryPool(0x1234, 0xFFFF, 7, 0x20010000);
        // No address is given here, so the builder has to map an area itself, 4 * 32 = 128 bytes.
        // The pool above uses the address passed in.
        uint32_t small = image.AddMemoryPool(4, 32, 4);
        TargetMemory& memory = target.Memory();
        uint32_t info = image.InfoBlock(pool);
        EXPECT_EQ(memory.ReadLe(info, c.width), 0x1234u);
        EXPECT_EQ(memory.ReadLe(info + c.width, c.width), 0xFFFFu);
        EXPECT_EQ(memory.ReadU32(info + 2 * c.width), 0x20010000u);
        uint32_t area = memory.ReadU32(image.InfoBlock(small) + 2 * c.width);
        EXPECT_TRUE(memory.IsMapped(area, 4 * 32));
        EXPECT_EQ(memory.ReadLe(image.ControlBlock(pool) + 4, c.width), 7u);
        EXPECT_EQ(memory.ReadLe(image.VersionRecordAddress() + 6, 2), c.version);
    }
}

} // namespace
