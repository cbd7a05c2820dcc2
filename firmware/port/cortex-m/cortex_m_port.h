/* What every Cortex-M port of the kernel shares: the frame the processor
 * stacks when it takes an exception, the Thumb state bit, the stack alignment,
 * the stack fill and where every task starts. A port's port.h includes it and
 * lays out its saved context around the frame.
 *
 * When a task is started (created or restarted), its stack below the fresh
 * context is filled with STACK_FILL_WORD: a debugger finds how deep a stack
 * has ever been as the run of fill bytes left from the stack's lowest address
 * upward, and a stack whose fill is gone at its base has overflowed. (A task
 * that calls ext_tsk deep in its function and is restarted at once keeps the
 * marks of that call's exception frames, stacked after the fill.) */
#ifndef CORTEX_M_PORT_H
#define CORTEX_M_PORT_H

#include "kernel.h"

/* The frame the processor stacks on exception entry, lowest address first. */
enum {
    FRAME_R0,
    FRAME_R1,
    FRAME_R2,
    FRAME_R3,
    FRAME_R12,
    FRAME_LR,
    FRAME_PC,
    FRAME_XPSR,
    FRAME_WORDS /* 8 words: 32 bytes */
};

#define XPSR_THUMB 0x01000000u        /* the Thumb state bit: always set */
#define XPSR_STACK_PADDED 0x00000200u /* the processor added 4 bytes to align the stack */
#define STACK_ALIGNMENT 8u
#define STACK_FILL_BYTE 0xA5u       /* every byte of an unused stack */
#define STACK_FILL_WORD 0xA5A5A5A5u /* ... as the word the port writes */

/* A port's context ends with the frame: after it says where the frame
 * begins (CTX_FRAME, in its enumeration of the context's words), this gives
 * the frame's registers their places (those of the standard frame) and the
 * size of a start context (CTX_WORDS). */
#define CTX_FRAME_REGISTERS                                                                                  \
    CTX_R0 = CTX_FRAME + FRAME_R0, CTX_R1 = CTX_FRAME + FRAME_R1, CTX_R2 = CTX_FRAME + FRAME_R2,             \
    CTX_R3 = CTX_FRAME + FRAME_R3, CTX_R12 = CTX_FRAME + FRAME_R12, CTX_LR = CTX_FRAME + FRAME_LR,           \
    CTX_PC = CTX_FRAME + FRAME_PC, CTX_XPSR = CTX_FRAME + FRAME_XPSR, CTX_WORDS = CTX_FRAME + FRAME_WORDS

/* On a core with a floating-point unit, the frame of code whose floating-
 * point registers were live goes on with s0 to s15, FPSCR and one more word
 * (reserved; VPR on ARMv8.1-M): the extended frame. A port then saves s16 to
 * s31 itself. */
#define FP_FRAME_WORDS 18u
#define FP_SAVED_WORDS 16u

/* EXC_RETURN, what lr holds in an exception handler: the value that returns
 * to thread mode on the process stack with a standard frame, and the bit
 * (FType) that is clear when the frame is the extended one. */
#define EXC_RETURN_THREAD_PSP 0xFFFFFFFDu
#define EXC_RETURN_STANDARD_FRAME 0x10u

/* The frame of a context whose port keeps EXC_RETURN at word `exc_return`
 * and, when it tells the extended frame, s16 to s31 at word `frame`, before
 * the frame. */
static inline uint32_t* frame_after_fp_words(uint32_t* ctx, unsigned exc_return, unsigned frame) {
    bool extended = (ctx[exc_return] & EXC_RETURN_STANDARD_FRAME) == 0;
    return ctx + frame + (extended ? FP_SAVED_WORDS : 0);
}

/* ARMv6-M moves no immediate into r12: there a service's number is the
 * immediate of its supervisor call, elsewhere it is passed in r12. */
#if defined(__ARM_ARCH_6M__)
#define SERVICE_NUMBER_IN_SVC 1
#else
#define SERVICE_NUMBER_IN_SVC 0
#endif

/* Where every task starts: calls the function in r4 with the argument in r0
 * and exits the task when the function returns. A debugger's backtrace of a
 * task ends here. */
void task_start(void);

/* The stack pointer of the code whose exception frame is at `frame`, as it
 * was before the exception; `exc_return` tells the standard frame from the
 * extended one. */
static inline const uint32_t* stack_before(const uint32_t* frame, uint32_t exc_return) {
    unsigned words = FRAME_WORDS + ((exc_return & EXC_RETURN_STANDARD_FRAME) == 0 ? FP_FRAME_WORDS : 0);
    return frame + words + ((frame[FRAME_XPSR] & XPSR_STACK_PADDED) != 0 ? 1 : 0);
}

#endif
