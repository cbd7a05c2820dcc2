/* The Cortex-M33 port (ARMv8-M Mainline with its floating-point unit, also
 * for the M55): how a task's context is kept while it does not run.
 *
 * As on the Cortex-M4F (cortex-m4f/port.h), with one word more: ARMv8-M
 * checks the process stack against its limit register, PSPLIM, which holds
 * the lowest address of the running task's stack. PendSV saves and restores
 * it with the rest of the task's registers, so a task that overflows its
 * stack faults (a UsageFault) instead of overwriting what lies below:
 *
 *   ctx +  0           PSPLIM       the task's stack base, 8-byte aligned
 *   ctx +  4 .. + 32   r4 to r11    saved by PendSV
 *   ctx + 36           EXC_RETURN   bit 4 clear: floating-point registers saved
 *   ctx + 40 .. +100   s16 to s31   saved by PendSV, only when bit 4 is clear
 *   then the frame     r0 to r3, r12, lr, pc, xPSR (32 bytes), with bit 4
 *                      clear followed by s0 to s15, FPSCR and a reserved word
 *                      (VPR on the M55; 72 bytes)
 *
 * The frame is at ctx + 40 (standard) or ctx + 104 (extended); the task's
 * stack pointer when it goes on is the frame's end, plus 4 when bit 9 of the
 * saved xPSR is set. The kernel runs in the Secure state, as the core starts,
 * and so do its tasks (EXC_RETURN 0xFFFFFFFD for a task that has not run). */
#ifndef PORT_H
#define PORT_H

#include "cortex_m_port.h"

enum {
    CTX_PSPLIM,
    CTX_R4,
    CTX_R5,
    CTX_R6,
    CTX_R7,
    CTX_R8,
    CTX_R9,
    CTX_R10,
    CTX_R11,
    CTX_EXC_RETURN,
    CTX_S16,             /* with the extended frame: s16 to s31 */
    CTX_FRAME = CTX_S16, /* the frame the processor stacked (standard frame) */
    CTX_FRAME_REGISTERS
};

/* The frame the processor stacked for the task whose context is at ctx. */
static inline uint32_t* context_frame(uint32_t* ctx) {
    return frame_after_fp_words(ctx, CTX_EXC_RETURN, CTX_FRAME);
}

/* A task starts with the standard frame and its stack's limit. */
static inline void port_start_words(uint32_t* ctx, const T_TINIB* tinib) {
    uintptr_t base = ((uintptr_t)tinib->stk + STACK_ALIGNMENT - 1) & ~(uintptr_t)(STACK_ALIGNMENT - 1);
    ctx[CTX_PSPLIM] = (uint32_t)base;
    ctx[CTX_EXC_RETURN] = EXC_RETURN_THREAD_PSP;
}

#endif
