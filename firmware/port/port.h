/* The Cortex-M3 port: how a task's context is kept while it does not run.
 *
 * Tasks run in thread mode on their own stacks (the process stack pointer);
 * the kernel runs in handler mode on the main stack. A task switch happens in
 * PendSV, which saves r4 to r11 below the frame the processor stacked on entry
 * and records the address in the task's control block (ctx):
 *
 *   ctx +  0 .. + 28   r4 to r11   saved by PendSV
 *   ctx + 32 .. + 44   r0 to r3    stacked by the processor
 *   ctx + 48           r12
 *   ctx + 52           lr
 *   ctx + 56           pc          where the task goes on
 *   ctx + 60           xPSR
 *
 * The task's stack pointer when it goes on is ctx + 64, plus 4 when bit 9 of
 * the saved xPSR is set (the processor aligned the stack to 8 bytes). ctx is
 * 0 while the task runs. A task waiting in a service was switched out right
 * after its supervisor call: pc is in the service's trap (services.c), lr in
 * the function that called it; when the wait ends, the kernel writes the
 * service's result into the saved r0. A task that has not run yet resumes
 * at task_start with its function in r4 and its extended information in r0.
 *
 * When a task is started (created or restarted), its stack below the fresh
 * context is filled with STACK_FILL_WORD: a debugger finds how deep a stack
 * has ever been as the run of fill bytes left from the stack's lowest address
 * upward, and a stack whose fill is gone at its base has overflowed. (A task
 * that calls ext_tsk deep in its function and is restarted at once keeps the
 * marks of that call's exception frames, stacked after the fill.) */
#ifndef PORT_H
#define PORT_H

#include "kernel.h"

enum {
    CTX_R4,
    CTX_R5,
    CTX_R6,
    CTX_R7,
    CTX_R8,
    CTX_R9,
    CTX_R10,
    CTX_R11,
    CTX_R0,
    CTX_R1,
    CTX_R2,
    CTX_R3,
    CTX_R12,
    CTX_LR,
    CTX_PC,
    CTX_XPSR,
    CTX_WORDS /* 16 words: 64 bytes */
};

#define XPSR_THUMB 0x01000000u        /* the Thumb state bit: always set */
#define XPSR_STACK_PADDED 0x00000200u /* the processor added 4 bytes to align the stack */
#define STACK_ALIGNMENT 8u
#define STACK_FILL_BYTE 0xA5u       /* every byte of an unused stack */
#define STACK_FILL_WORD 0xA5A5A5A5u /* ... as the word the port writes */

/* Where every task starts: calls the function in r4 with the argument in r0
 * and exits the task when the function returns. A debugger's backtrace of a
 * task ends here. */
void task_start(void);

/* The stack pointer of the code whose exception frame (r0 to xPSR) is at
 * `frame`, as it was before the exception. */
static inline const uint32_t* stack_before(const uint32_t* frame) {
    return frame + (CTX_WORDS - CTX_R0) + ((frame[CTX_XPSR - CTX_R0] & XPSR_STACK_PADDED) != 0 ? 1 : 0);
}

#endif
