// Waits and their ends: timeouts, delays, sleep and wake-up, and the clock
// they are counted on.
#include "kernel_harness.h"

#include <functional>

namespace {

constexpr uint32_t kForever = static_cast<uint32_t>(TMO_FEVR);
// Used to fill objects as well: a polling call returns at once instead of waiting.
constexpr uint32_t kPoll = static_cast<uint32_t>(TMO_POL);
// Deliberately no multiple of the 2 ms tick, so the rounding up to a tick shows in the results.
constexpr TMO kTimeout = 5;

// The tick arithmetic of a timeout: a wait of 5 ms begun at time 0 times out
// at 0 + 5 + one tick (7), which the 2 ms tick reaches at 8: after 4 ticks,
// never before its 5 ms are over.
constexpr unsigned kTicksBeforeTimeout = 3;

// Each row puts T1 into one kind of wait, checks how the wait is recorded, then ticks up to and
// past its end. The expected times hold only for a wait begun at time 0.
TEST_F(KernelTest, EveryWaitWithATimeoutEndsWithETmoutOneTickAfterItsTime) {
    // Static, so that the fill lambdas can use block without capturing it.
    static uint32_t flgptn, data, block;
    static T_MSG* message;
    struct Case {
        const char* wait;
        ID object; // the queue the task waits in (0: none)
        // The extra state bit expected while waiting; only a sleep has one.
        uint8_t sleep;
        std::function<void(KernelTest&)> fill; // makes the object unavailable first
        uint32_t number;
        std::vector<uint32_t> args;
    } cases[] = {
        {"semaphore", SEM_TPRI, 0, nullptr, SVC_TWAI_SEM, {SEM_TPRI, kTimeout}},
        {"sleep", 0, TS_SLEEP, nullptr, SVC_TSLP_TSK, {kTimeout}},
        {"event flag", FLG, 0, nullptr, SVC_TWAI_FLG, {FLG, 1, TWF_ANDW, Word(&flgptn), kTimeout}},
        {"data queue receive", DTQ, 0, nullptr, SVC_TRCV_DTQ, {DTQ, Word(&data), kTimeout}},
        {"data queue send",
         DTQ + 1,
         0,
         [](KernelTest& test) {
             // Two data use up DTQ_DEPTH, so the third send has to wait, in the queue of the
             // sending side, DTQ + 1.
             test.Call(SVC_TSND_DTQ, {DTQ, 1, kPoll});
             test.Call(SVC_TSND_DTQ, {DTQ, 2, kPoll});
         },
         SVC_TSND_DTQ,
         {DTQ, 3, kTimeout}},
        {"mailbox", MBX, 0, nullptr, SVC_TRCV_MBX, {MBX, Word(&message), kTimeout}},
        {"memory pool",
         MPF,
         0,
         [](KernelTest& test) {
             // Both blocks of the pool are taken. Their addresses are not needed again, so the
             // second may overwrite the first.
             test.Call(SVC_TGET_MPF, {MPF, Word(&block), kPoll});
             test.Call(SVC_TGET_MPF, {MPF, Word(&block), kPoll});
         },
         SVC_TGET_MPF,
         {MPF, Word(&block), kTimeout}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        // Starts the kernel anew for every row: time is back at 0, T1 runs, and nothing of the
        // last row's fill remains.
        SetUp();
        if (c.fill) {
            c.fill(*this);
        }
        uint32_t args[SERVICE_ARGS] = {};
        std::copy(c.args.begin(), c.args.end(), args);
        // The return value is ignored because T1 is now waiting; its result is read with Result
        // once the wait has ended.
        CallAs(T1, c.number, {args[0], args[1], args[2], args[3], args[4]});
        EXPECT_EQ(Running(), T2);
        EXPECT_EQ(Tcb(T1).msts, TS_WAIT | TS_TMO | c.sleep);
        EXPECT_EQ(Tcb(T1).wobjid, c.object);
        EXPECT_EQ(Tcb(T1).rtime, static_cast<uint32_t>(kTimeout + TEST_TICK_MS));
        if (c.object != 0) {
            EXPECT_EQ(Queue(c.object), std::vector<ID>{T1});
        }

        // Three ticks bring the clock to 6 ms, still short of 7; the fourth makes it 8 and ends
        // the wait.
        Tick(kTicksBeforeTimeout);
        EXPECT_EQ(Running(), T2) << "still waiting at " << _kernel_systbl.systim.ltime << " ms";
        Tick();
        EXPECT_EQ(Running(), T1);
        EXPECT_EQ(Result(T1), E_TMOUT);
        EXPECT_EQ(Tcb(T1).msts, TS_READY);
        EXPECT_EQ(Tcb(T1).wobjid, 0);
        if (c.object != 0) {
            // The timeout must also unlink T1 from the object's queue, or a later release would
            // pick a task that no longer waits.
            EXPECT_TRUE(Queue(c.object).empty());
        }
    }
}

TEST_F(KernelTest, AWaitWithoutTimeoutNeverTimesOut) {
    CallAs(T1, SVC_TWAI_SEM, {SEM_TPRI, kForever});
    // Without TS_TMO the clock has no hold on the wait.
    EXPECT_EQ(Tcb(T1).msts, TS_WAIT);
    Tick(1000);
    EXPECT_EQ(Running(), T2);
    // The signal shows that T1 was still queued after 2000 ms and can be released normally.
    EXPECT_EQ(CallAs(T2, SVC_SIG_SEM, {SEM_TPRI}), E_OK);
    EXPECT_EQ(Running(), T1);
    EXPECT_EQ(Result(T1), E_OK);
}

// Timed just like a timeout, but reaching the time is what was asked for, so the result is E_OK
// and not E_TMOUT.
TEST_F(KernelTest, ADelayEndsWellWhenItsTimeComes) {
    CallAs(T1, SVC_DLY_TSK, {kTimeout});
    EXPECT_EQ(Tcb(T1).msts, TS_WAIT | TS_TMO) << "no wait object and not sleeping: a delay";
    EXPECT_EQ(Tcb(T1).wobjid, 0);
    Tick(kTicksBeforeTimeout);
    EXPECT_EQ(Running(), T2);
    Tick();
    EXPECT_EQ(Running(), T1);
    EXPECT_EQ(Result(T1), E_OK);
}

TEST_F(KernelTest, AWakeUpEndsASleepOrWaitsForTheNext) {
    CallAs(T1, SVC_TSLP_TSK, {kForever});
    EXPECT_EQ(Tcb(T1).msts, TS_WAIT | TS_SLEEP);
    EXPECT_EQ(CallAs(T2, SVC_WUP_TSK, {T1}), E_OK);
    EXPECT_EQ(Running(), T1);
    EXPECT_EQ(Result(T1), E_OK);

    // Not sleeping: the wake-up is kept for the next sleep, one at most.
    EXPECT_EQ(CallAs(T1, SVC_WUP_TSK, {T1}), E_OK);
    EXPECT_EQ(CallAs(T1, SVC_WUP_TSK, {T1}), E_QOVR);
    EXPECT_EQ(CallAs(T1, SVC_TSLP_TSK, {kForever}), E_OK);
    EXPECT_EQ(Running(), T1) << "the kept wake-up ends the sleep at once";
    // The sleep before used up the kept wake-up, so a polling sleep finds none and fails at once.
    EXPECT_EQ(CallAs(T1, SVC_TSLP_TSK, {kPoll}), E_TMOUT);
    EXPECT_EQ(CallAs(T1, SVC_WUP_TSK, {T5}), E_OBJ) << "a dormant task";
}

TEST_F(KernelTest, TheClockCarriesIntoItsUpperWordAndTimeoutsCountAcrossTheWrap) {
    // The lower word stands 4 ms, or two ticks, before its wrap.
    _kernel_systbl.systim = {0, 0xFFFFFFFCu};
    CallAs(T1, SVC_TWAI_SEM, {SEM_TPRI, kTimeout});
    // The sum wraps as well: 0xFFFFFFFC + 7 is 3, a smaller number than the current time. A plain
    // comparison of the two would end the wait too early.
    EXPECT_EQ(Tcb(T1).rtime, 0xFFFFFFFCu + kTimeout + TEST_TICK_MS);
    Tick(2);
    EXPECT_EQ(_kernel_systbl.systim.utime, 1u);
    EXPECT_EQ(_kernel_systbl.systim.ltime, 0u);
    // One more tick makes the lower word 2, below the 3 waited for; the next makes it 4, past it.
    Tick(kTicksBeforeTimeout - 2);
    EXPECT_EQ(Running(), T2);
    Tick();
    EXPECT_EQ(Running(), T1);
    EXPECT_EQ(Result(T1), E_TMOUT);
}

TEST_F(KernelTest, SettingTheTimeOfDayKeepsTheSystemTimeAndAddsTheDifference) {
    Tick(3);
    SYSTIM day = {2, 1000};
    EXPECT_EQ(CallAs(T1, SVC_SET_TIM, {Word(&day)}), E_OK);
    EXPECT_EQ(_kernel_systbl.systim.ltime, 3u * TEST_TICK_MS) << "timeouts keep counting on it";
    EXPECT_EQ(_kernel_systbl.diftim.utime, 2u);
    // 1000 - 6 = 994 is kept as the difference, so the system time itself need not move.
    EXPECT_EQ(_kernel_systbl.diftim.ltime, 1000u - 3u * TEST_TICK_MS);
    Tick();
    SYSTIM now = {};
    EXPECT_EQ(CallAs(T1, SVC_GET_TIM, {Word(&now)}), E_OK);
    EXPECT_EQ(now.utime, 2u);
    // After the fourth tick the system time is 8 ms, and 8 + 994 gives 1002: the time of day
    // advances with the ticks.
    EXPECT_EQ(now.ltime, 1000u + TEST_TICK_MS);
}

} // namespace
