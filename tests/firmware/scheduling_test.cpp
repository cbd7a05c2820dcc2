// Scheduling: the first ready task runs, a released task of a higher
// priority preempts, rotation among equals, the contexts a task starts and
// stops with, and exit and activation.
#include "kernel_harness.h"

#include <algorithm>

namespace {

TEST_F(KernelTest, StartDispatchesTheHighestReadyTaskAndEveryOtherWaitsInItsStartContext) {
    EXPECT_EQ(Running(), T1);
    EXPECT_EQ(_kernel_systbl.pri, 1);
    EXPECT_EQ(Tcb(T1).ctx, nullptr) << "a running task has no saved context";
    EXPECT_EQ(Queue(READY_QUEUE), (std::vector<ID>{T1, T2, T3, T4, IDLE}));
    EXPECT_EQ(Tcb(T5).msts, TS_DORMANT);

    for (ID task : {T2, T3, T4, IDLE}) {
        const uint32_t* ctx = Tcb(task).ctx;
        ASSERT_NE(ctx, nullptr) << task;
        EXPECT_EQ(Tcb(task).msts, TS_READY) << task;
        EXPECT_EQ(Word(ctx) + CTX_WORDS * 4, StackTop(task)) << "the context fills the top of the stack";
        EXPECT_EQ(Word(stack_before(ctx + CTX_R0, EXC_RETURN_THREAD_PSP)), StackTop(task)) << task;
        EXPECT_EQ(ctx[CTX_PC], Word(task_start) & ~1u) << "without the Thumb bit";
        EXPECT_EQ(ctx[CTX_R4], Word(reinterpret_cast<const void*>(Tinib(task).task)));
        EXPECT_EQ(ctx[CTX_XPSR], XPSR_THUMB);
    }
    // The running task was started the same way: its argument in r0.
    EXPECT_EQ(Result(T1), T1_EXINF);
}

TEST_F(KernelTest, AReleasedTaskOfHigherPriorityPreemptsOneOfLowerPriorityWaitsItsTurn) {
    ASSERT_EQ(CallAs(T1, SVC_TWAI_SEM, {SEM_FIFO, static_cast<uint32_t>(TMO_FEVR)}), E_OK);
    ASSERT_EQ(CallAs(T2, SVC_TWAI_SEM, {SEM_TPRI, static_cast<uint32_t>(TMO_FEVR)}), E_OK);
    EXPECT_EQ(Running(), T3);
    EXPECT_NE(Tcb(T1).ctx, nullptr) << "a waiting task's context is saved";

    // T3 releases T2: T2 runs at once, T3 keeps its place among the ready.
    EXPECT_EQ(CallAs(T3, SVC_SIG_SEM, {SEM_TPRI}), E_OK);
    EXPECT_EQ(Running(), T2);
    EXPECT_EQ(Result(T2), E_OK);
    EXPECT_EQ(Queue(READY_QUEUE), (std::vector<ID>{T2, T3, T4, IDLE}));

    // T2 sleeps; T3 releases T1, which runs.
    ASSERT_EQ(CallAs(T2, SVC_TSLP_TSK, {static_cast<uint32_t>(TMO_FEVR)}), E_OK);
    EXPECT_EQ(CallAs(T3, SVC_SIG_SEM, {SEM_FIFO}), E_OK);
    EXPECT_EQ(Running(), T1);

    // T1 wakes T2, of lower priority: T1 goes on.
    EXPECT_EQ(CallAs(T1, SVC_WUP_TSK, {T2}), E_OK);
    EXPECT_EQ(Running(), T1);
    EXPECT_EQ(Queue(READY_QUEUE), (std::vector<ID>{T1, T2, T3, T4, IDLE}));
}

TEST_F(KernelTest, RotationGivesTheProcessorToTheNextTaskOfThatPriority) {
    ASSERT_EQ(CallAs(T1, SVC_TSLP_TSK, {static_cast<uint32_t>(TMO_FEVR)}), E_OK);
    ASSERT_EQ(CallAs(T2, SVC_TSLP_TSK, {static_cast<uint32_t>(TMO_FEVR)}), E_OK);
    EXPECT_EQ(Running(), T3);
    EXPECT_EQ(CallAs(T3, SVC_ROT_RDQ, {3}), E_OK);
    EXPECT_EQ(Running(), T4);
    EXPECT_EQ(Queue(READY_QUEUE), (std::vector<ID>{T4, T3, IDLE}));
    EXPECT_EQ(CallAs(T4, SVC_ROT_RDQ, {TPRI_RUN}), E_OK) << "the running task's priority";
    EXPECT_EQ(Running(), T3);
    EXPECT_EQ(CallAs(T3, SVC_ROT_RDQ, {5}), E_OK) << "no task of that priority: nothing moves";
    EXPECT_EQ(Running(), T3);
    EXPECT_EQ(Queue(READY_QUEUE), (std::vector<ID>{T3, T4, IDLE}));
}

// A task that exits while an activation is queued starts again from its
// entry: the context it exited with must not replace its fresh one.
TEST_F(KernelTest, AnExitingTaskWithAQueuedActivationStartsAfresh) {
    EXPECT_EQ(CallAs(T1, SVC_ACT_TSK, {T5}), E_OK);
    EXPECT_EQ(Tcb(T5).msts, TS_READY);
    EXPECT_EQ(Running(), T1) << "T5 has a lower priority";
    ASSERT_EQ(CallAs(T1, SVC_TSLP_TSK, {static_cast<uint32_t>(TMO_FEVR)}), E_OK);
    ASSERT_EQ(CallAs(T2, SVC_TSLP_TSK, {static_cast<uint32_t>(TMO_FEVR)}), E_OK);
    ASSERT_EQ(Running(), T5) << "T5 was queued behind T2, of the same priority";

    EXPECT_EQ(CallAs(T5, SVC_ACT_TSK, {T5}), E_OK);
    EXPECT_EQ(Tcb(T5).act, 1);
    EXPECT_EQ(CallAs(T5, SVC_ACT_TSK, {T5}), E_QOVR);
    CallAs(T5, SVC_EXT_TSK);
    EXPECT_EQ(Running(), T5);
    EXPECT_EQ(Tcb(T5).act, 0);
    ASSERT_NE(Resumed(T5), nullptr);
    EXPECT_EQ(Word(Resumed(T5)) + CTX_WORDS * 4, StackTop(T5)) << "its start context, not its last one";
    EXPECT_EQ(Resumed(T5)[CTX_PC], Word(task_start) & ~1u);

    CallAs(T5, SVC_EXT_TSK);
    EXPECT_EQ(Tcb(T5).msts, TS_DORMANT);
    EXPECT_EQ(Running(), T3);
    EXPECT_EQ(Queue(READY_QUEUE), (std::vector<ID>{T3, T4, IDLE}));
}

// Below its fresh context a started task's stack holds the fill, so that the
// untouched part shows how deep the stack has been; a restart fills it again.
TEST_F(KernelTest, AStartedTaskHasItsStackFilledBelowItsContextAndARestartFillsItAgain) {
    auto filled = [](ID task) {
        const uint8_t* byte = reinterpret_cast<const uint8_t*>(Tinib(task).stk);
        const uint8_t* context = reinterpret_cast<const uint8_t*>(StackTop(task) - CTX_WORDS * 4);
        return std::all_of(byte, context, [](uint8_t value) { return value == STACK_FILL_BYTE; });
    };
    for (ID task : {T2, T3, T4, IDLE}) {
        EXPECT_TRUE(filled(task)) << task;
    }
    EXPECT_FALSE(filled(T5)) << "a dormant task's stack is as the program left it";

    EXPECT_EQ(CallAs(T1, SVC_ACT_TSK, {T5}), E_OK);
    EXPECT_TRUE(filled(T5));
    ASSERT_EQ(CallAs(T1, SVC_TSLP_TSK, {static_cast<uint32_t>(TMO_FEVR)}), E_OK);
    ASSERT_EQ(CallAs(T2, SVC_TSLP_TSK, {static_cast<uint32_t>(TMO_FEVR)}), E_OK);
    ASSERT_EQ(Running(), T5);
    uint32_t* stack = reinterpret_cast<uint32_t*>(Tinib(T5).stk);
    stack[0] = 0; // the task ran past all of its stack
    EXPECT_FALSE(filled(T5));
    EXPECT_EQ(CallAs(T5, SVC_ACT_TSK, {T5}), E_OK);
    CallAs(T5, SVC_EXT_TSK);
    ASSERT_EQ(Running(), T5);
    EXPECT_TRUE(filled(T5)) << "restarted";
}

} // namespace
