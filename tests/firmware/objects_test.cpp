// The objects: the order in which waiting tasks are released, and what each
// kind does with its count, pattern, data, messages and blocks.
#include "kernel_harness.h"

#include <algorithm>

namespace {

// Takes each kind of kernel object through its boundary cases by letting chosen tasks call
// services, then checks return codes, wait queues, control blocks and which task runs next. T1
// runs ahead of T2, T2 ahead of T3 and T3 ahead of T4, so a task must wait or sleep before a later
// one can make its call. A waiting task's outcome shows up only after another task's call or a
// tick, in Result or in the variable whose address it passed.
constexpr uint32_t kForever = static_cast<uint32_t>(TMO_FEVR);
// Service arguments travel as unsigned 32-bit words, hence the casts. A poll that cannot be met
// returns E_TMOUT at once and leaves the caller running.
constexpr uint32_t kPoll = static_cast<uint32_t>(TMO_POL);

// T3, T2 and T1 come to wait on `semaphore` in that order (T1 and T2 sleep
// first, and T4 wakes them one by one); T4 then signals it three times.
std::vector<ID> ReleaseOrder(KernelTest& test, ID semaphore) {
    test.CallAs(T1, SVC_TSLP_TSK, {kForever});
    test.CallAs(T2, SVC_TSLP_TSK, {kForever});
    test.CallAs(T3, SVC_TWAI_SEM, {semaphore, kForever});
    test.CallAs(T4, SVC_WUP_TSK, {T2});
    test.CallAs(T2, SVC_TWAI_SEM, {semaphore, kForever});
    test.CallAs(T4, SVC_WUP_TSK, {T1});
    test.CallAs(T1, SVC_TWAI_SEM, {semaphore, kForever});
    std::vector<ID> released;
    for (int i = 0; i < 3; ++i) {
        test.CallAs(T4, SVC_SIG_SEM, {semaphore});
        for (ID task : {T1, T2, T3}) {
            // A task counts as newly released when it no longer waits on the semaphore, is ready
            // and is not yet listed. Those released by an earlier signal are asleep again and fail
            // the second test.
            if (test.Tcb(task).wobjid == semaphore || test.Tcb(task).msts != TS_READY ||
                std::find(released.begin(), released.end(), task) != released.end()) {
                continue;
            }
            released.push_back(task);
            EXPECT_EQ(test.Result(task), E_OK);
            if (test.Running() == task) {
                test.Call(SVC_TSLP_TSK, {kForever}); // out of T4's way again
            }
        }
    }
    return released;
}

TEST_F(KernelTest, WaitingTasksAreReleasedInTheOrderOfTheirQueue) {
    // Both cases queue T3, T2, T1; only the semaphore differs, so the result shows the queue's
    // ordering and nothing else.
    struct Case {
        const char* order;
        ID semaphore;
        std::vector<ID> released;
    } cases[] = {
        {"priority (TA_TPRI)", SEM_TPRI, {T1, T2, T3}},
        {"arrival (FIFO)", SEM_FIFO, {T3, T2, T1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        // googletest calls SetUp once per test, not per case. A finished case leaves T1, T2 and T3
        // asleep, while ReleaseOrder needs T1 running at its start.
        SetUp();
        EXPECT_EQ(ReleaseOrder(*this, c.semaphore), c.released);
    }
}

TEST_F(KernelTest, ASemaphoreCountsUpToItsMaximum) {
    // The timeout shows that the count starts at 0. Two signals bring it to the maximum of 2, the
    // third is refused and changes nothing, and the later wait takes one: 2 - 1 = 1.
    EXPECT_EQ(CallAs(T1, SVC_TWAI_SEM, {SEM_TPRI, kPoll}), E_TMOUT);
    EXPECT_EQ(Call(SVC_SIG_SEM, {SEM_TPRI}), E_OK);
    EXPECT_EQ(Call(SVC_SIG_SEM, {SEM_TPRI}), E_OK);
    EXPECT_EQ(Call(SVC_SIG_SEM, {SEM_TPRI}), E_QOVR);
    EXPECT_EQ(static_cast<T_SEMCB*>(_kernel_cnstbl.ctrtbl[SEM_TPRI])->semcnt, 2);
    EXPECT_EQ(Call(SVC_TWAI_SEM, {SEM_TPRI, kForever}), E_OK);
    EXPECT_EQ(Running(), T1) << "a count was there: no wait";
    EXPECT_EQ(static_cast<T_SEMCB*>(_kernel_cnstbl.ctrtbl[SEM_TPRI])->semcnt, 1);
}

// The pattern is set first; then a task waits for `waiptn` in `mode`.
TEST_F(KernelTest, AnEventFlagWaitHoldsForAllOrAnyBitsOfItsPattern) {
    // TWF_ANDW needs every awaited bit: 0x1 & 0x3 is 0x1 and fails, 0x7 & 0x3 is 0x3 and holds.
    // TWF_ORW needs one shared bit: 0x4 & 0x3 is 0 and fails.
    struct Case {
        FLGPTN pattern, waiptn;
        MODE mode;
        bool holds;
    } cases[] = {
        {0x1, 0x3, TWF_ANDW, false}, {0x3, 0x3, TWF_ANDW, true}, {0x7, 0x3, TWF_ANDW, true},
        {0x4, 0x3, TWF_ORW, false},  {0x2, 0x3, TWF_ORW, true},  {0x0, 0x1, TWF_ORW, false},
    };
    for (const Case& c : cases) {
        // Setting a flag adds to the bits already there. Without a restart the 0x7 of the third
        // case would remain and make the 0x4 case hold.
        SetUp();
        FLGPTN got = 0;
        CallAs(T1, SVC_SET_FLG, {FLG, c.pattern});
        EXPECT_EQ(Call(SVC_TWAI_FLG, {FLG, c.waiptn, c.mode, Word(&got), kPoll}), c.holds ? E_OK : E_TMOUT)
            << std::hex << c.pattern << " " << c.waiptn << " " << c.mode;
        // A wait that holds stores the whole pattern, not just the awaited bits: 0x7 for a wait on
        // 0x3. A timeout leaves the variable at 0.
        EXPECT_EQ(got, c.holds ? c.pattern : 0u);
    }
}

TEST_F(KernelTest, SettingBitsReleasesEveryTaskWhoseConditionThenHolds) {
    // The kernel writes these during T3's later call, so they must live until the waits end.
    FLGPTN t1 = 0, t2 = 0;
    CallAs(T1, SVC_TWAI_FLG, {FLG, 0x3, TWF_ANDW, Word(&t1), kForever});
    CallAs(T2, SVC_TWAI_FLG, {FLG, 0x6, TWF_ORW, Word(&t2), kForever});
    EXPECT_EQ(Queue(FLG), (std::vector<ID>{T1, T2}));
    // 0x1 gives T1 one of its two bits and T2 none. Adding 0x2 makes 0x3, which completes T1's
    // pattern and shares a bit with T2's 0x6, so one call releases both.
    CallAs(T3, SVC_SET_FLG, {FLG, 0x1});
    EXPECT_EQ(Running(), T3) << "neither condition holds";
    CallAs(T3, SVC_SET_FLG, {FLG, 0x2});
    EXPECT_EQ(Running(), T1);
    EXPECT_EQ(Queue(FLG), std::vector<ID>{}) << "both released";
    EXPECT_EQ(t1, 0x3u);
    EXPECT_EQ(t2, 0x3u);
    // The argument is a mask of the bits to keep: 0x3 & ~0x1 leaves 0x2.
    EXPECT_EQ(CallAs(T1, SVC_CLR_FLG, {FLG, ~0x1u}), E_OK);
    EXPECT_EQ(static_cast<T_FLGCB*>(_kernel_cnstbl.ctrtbl[FLG])->flgptn, 0x2u);

    // TA_CLR: the first released task takes the pattern and clears it.
    FLGPTN first = 0, second = 0;
    CallAs(T1, SVC_TWAI_FLG, {FLG_CLR, 0x1, TWF_ORW, Word(&first), kForever});
    CallAs(T2, SVC_TWAI_FLG, {FLG_CLR, 0x1, TWF_ORW, Word(&second), kForever});
    CallAs(T3, SVC_SET_FLG, {FLG_CLR, 0x1});
    EXPECT_EQ(first, 0x1u);
    // T2 waits for the same bit, but by its turn the pattern is 0 again, so it stays queued.
    EXPECT_EQ(Queue(FLG_CLR), std::vector<ID>{T2});
    EXPECT_EQ(static_cast<T_FLGCB*>(_kernel_cnstbl.ctrtbl[FLG_CLR])->flgptn, 0u);
}

TEST_F(KernelTest, AFullDataQueueBlocksItsSenderUntilAReceiverMakesRoom) {
    const T_DTQCB& dtq = *static_cast<T_DTQCB*>(_kernel_cnstbl.ctrtbl[DTQ]);
    EXPECT_EQ(CallAs(T1, SVC_TSND_DTQ, {DTQ, 10, kForever}), E_OK);
    EXPECT_EQ(Call(SVC_TSND_DTQ, {DTQ, 11, kForever}), E_OK);
    EXPECT_EQ(dtq.count, 2);
    EXPECT_EQ(Call(SVC_TSND_DTQ, {DTQ, 12, kPoll}), E_TMOUT) << "full";
    // The queue has room for two, so the third datum makes its sender wait.
    Call(SVC_TSND_DTQ, {DTQ, 12, kForever});
    EXPECT_EQ(Tcb(T1).wobjid, DTQ + 1) << "senders wait on the queue's sending side";
    EXPECT_EQ(Queue(DTQ + 1), std::vector<ID>{T1});
    EXPECT_EQ(Queue(DTQ), std::vector<ID>{}) << "no receiver waits";

    // T2 takes the oldest datum; the sender's moves in and the sender goes on.
    uint32_t data = 0;
    EXPECT_EQ(CallAs(T2, SVC_TRCV_DTQ, {DTQ, Word(&data), kForever}), E_OK);
    EXPECT_EQ(data, 10u);
    EXPECT_EQ(Running(), T1);
    EXPECT_EQ(Result(T1), E_OK);
    // One datum left and the waiting one moved in: 2 - 1 + 1 = 2, still full.
    EXPECT_EQ(dtq.count, 2);
    // T1 has to sleep before T2 can drain the queue. Reading 11 before 12 shows that the blocked
    // sender's datum went in behind the older one.
    CallAs(T1, SVC_TSLP_TSK, {kForever});
    for (uint32_t expected : {11u, 12u}) {
        EXPECT_EQ(CallAs(T2, SVC_TRCV_DTQ, {DTQ, Word(&data), kPoll}), E_OK);
        EXPECT_EQ(data, expected);
    }
    EXPECT_EQ(CallAs(T2, SVC_TRCV_DTQ, {DTQ, Word(&data), kPoll}), E_TMOUT) << "empty";

    // An empty queue: the receiver waits, and a datum goes straight to it.
    CallAs(T2, SVC_TRCV_DTQ, {DTQ, Word(&data), kForever});
    EXPECT_EQ(Queue(DTQ), std::vector<ID>{T2});
    // E_OK is T3's own result, although T2 is running by the time the call returns.
    EXPECT_EQ(CallAs(T3, SVC_TSND_DTQ, {DTQ, 13, kForever}), E_OK);
    EXPECT_EQ(Running(), T2);
    EXPECT_EQ(data, 13u);
    EXPECT_EQ(dtq.count, 0);
}

TEST_F(KernelTest, AQueueWithoutRoomHandsEachDatumFromSenderToReceiver) {
    uint32_t data = 0;
    // With no buffer even the first send waits. T2's poll still succeeds, because a waiting sender
    // counts as available data.
    CallAs(T1, SVC_TSND_DTQ, {DTQ_EMPTY, 42, kForever});
    EXPECT_EQ(Queue(DTQ_EMPTY + 1), std::vector<ID>{T1});
    EXPECT_EQ(CallAs(T2, SVC_TRCV_DTQ, {DTQ_EMPTY, Word(&data), kPoll}), E_OK);
    EXPECT_EQ(data, 42u);
    EXPECT_EQ(Running(), T1);
}

TEST_F(KernelTest, AMailboxKeepsItsMessagesInOrderOrHandsOneToAWaitingReceiver) {
    // The mailbox links the messages themselves through pk_next and makes no copies, so the array
    // must live as long as they are queued.
    T_MSG messages[2] = {};
    T_MSG* got = nullptr;
    EXPECT_EQ(CallAs(T1, SVC_SND_MBX, {MBX, Word(&messages[0])}), E_OK);
    EXPECT_EQ(Call(SVC_SND_MBX, {MBX, Word(&messages[1])}), E_OK);
    const T_MBXCB& mbx = *static_cast<T_MBXCB*>(_kernel_cnstbl.ctrtbl[MBX]);
    EXPECT_EQ(mbx.head, &messages[0]);
    EXPECT_EQ(messages[0].pk_next, &messages[1]);
    for (T_MSG* expected : {&messages[0], &messages[1]}) {
        EXPECT_EQ(Call(SVC_TRCV_MBX, {MBX, Word(&got), kPoll}), E_OK);
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(mbx.head, nullptr);

    CallAs(T1, SVC_TRCV_MBX, {MBX, Word(&got), kForever});
    EXPECT_EQ(Queue(MBX), std::vector<ID>{T1});
    EXPECT_EQ(CallAs(T2, SVC_SND_MBX, {MBX, Word(&messages[1])}), E_OK);
    EXPECT_EQ(Running(), T1);
    EXPECT_EQ(got, &messages[1]);
    EXPECT_EQ(mbx.head, nullptr) << "straight to the receiver";
}

TEST_F(KernelTest, AMemoryPoolHandsOutItsBlocksThenMakesTasksWaitForAReleasedOne) {
    const T_MPFCB& mpf = *static_cast<T_MPFCB*>(_kernel_cnstbl.ctrtbl[MPF]);
    EXPECT_EQ(mpf.fblkcnt, 2u);
    void* blocks[2] = {};
    EXPECT_EQ(CallAs(T1, SVC_TGET_MPF, {MPF, Word(&blocks[0]), kPoll}), E_OK);
    EXPECT_EQ(Call(SVC_TGET_MPF, {MPF, Word(&blocks[1]), kPoll}), E_OK);
    // Blocks are handed out from the start of the pool upwards, so the second lies one block size
    // above the first.
    EXPECT_EQ(blocks[0], test_pool);
    EXPECT_EQ(blocks[1], test_pool + MPF_BLOCK_SIZE);
    EXPECT_EQ(mpf.fblkcnt, 0u);

    void* waited = nullptr;
    Call(SVC_TGET_MPF, {MPF, Word(&waited), kForever});
    EXPECT_EQ(Queue(MPF), std::vector<ID>{T1});
    // While a task waits, a released block never counts as free. The later release finds nobody
    // waiting, so it raises the count to 1 and puts its block at the head of the free list.
    EXPECT_EQ(CallAs(T2, SVC_REL_MPF, {MPF, Word(blocks[1])}), E_OK);
    EXPECT_EQ(Running(), T1);
    EXPECT_EQ(waited, blocks[1]);
    EXPECT_EQ(mpf.fblkcnt, 0u) << "the block went straight to the waiting task";
    EXPECT_EQ(Call(SVC_REL_MPF, {MPF, Word(blocks[0])}), E_OK);
    EXPECT_EQ(mpf.fblkcnt, 1u);
    EXPECT_EQ(mpf.freelist, blocks[0]);
}

TEST_F(KernelTest, ACyclicHandlerRunsEveryPeriodWhileStarted) {
    const T_CYCCB& cyc = *static_cast<T_CYCCB*>(_kernel_cnstbl.ctrtbl[CYC]);
    // Twenty ticks of 2 ms bring the time to 40 ms, the base of the due time below.
    Tick(20);
    EXPECT_EQ(cyclic_calls, 0u) << "not started at start";

    // Started at 40 ms: due at 40 + 10 + one tick, which the 2 ms tick meets
    // exactly, then every 10 ms.
    EXPECT_EQ(CallAs(T1, SVC_STA_CYC, {CYC}), E_OK);
    EXPECT_EQ(cyc.evttim, 52u);
    EXPECT_EQ(cyc.cycstat & TCYC_STA, TCYC_STA);
    // T1 waits on the semaphore that the handler signals, so its return to running proves that the
    // handler took effect.
    CallAs(T1, SVC_TWAI_SEM, {SEM_FIFO, kForever});
    // Five ticks reach 50 ms, short of 52; the sixth meets it and moves the due time to 52 + 10 =
    // 62.
    Tick(5);
    EXPECT_EQ(cyclic_calls, 0u);
    EXPECT_EQ(Running(), T2);
    Tick();
    EXPECT_EQ(cyclic_calls, 1u);
    EXPECT_EQ(Running(), T1) << "the handler's isig_sem released T1";
    EXPECT_EQ(cyc.evttim, 62u);
    // Ten ticks lead from 52 to 72 ms and meet 62 and 72: 1 + 2 = 3 calls.
    Tick(10);
    EXPECT_EQ(cyclic_calls, 3u);
    EXPECT_EQ(cyc.actcnt, 3u);

    EXPECT_EQ(CallAs(T1, SVC_STP_CYC, {CYC}), E_OK);
    // This is 40 ms, or four periods, in which a handler still started would have run again.
    Tick(20);
    EXPECT_EQ(cyclic_calls, 3u);
}

} // namespace
