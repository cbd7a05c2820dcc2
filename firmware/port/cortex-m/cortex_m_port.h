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

/* Where every task starts: calls the function in r4 with the argument in r0
 * and exits the task when the function returns. A debugger's backtrace of a
 * task ends here. */
void task_start(void);

/* The stack pointer of the code whose exception frame (r0 to xPSR) is at
 * `frame`, as it was before the exception. */
static inline const uint32_t* stack_before(const uint32_t* frame) {
    return frame + FRAME_WORDS + ((frame[FRAME_XPSR] & XPSR_STACK_PADDED) != 0 ? 1 : 0);
}

#endif
