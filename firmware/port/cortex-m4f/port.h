/* The Cortex-M4F port (ARMv7E-M with its floating-point unit, also for the
 * M7): how a task's context is kept while it does not run.
 *
 * As on the Cortex-M3, PendSV saves a task's registers below the frame the
 * processor stacked and records the address in the task's control block
 * (ctx). A task whose floating-point registers are live (it ran a floating-
 * point instruction) is stacked with the extended frame, and PendSV saves its
 * s16 to s31 as well; the EXC_RETURN PendSV was entered with tells which:
 *
 *   ctx +  0 .. + 28   r4 to r11    saved by PendSV
 *   ctx + 32           EXC_RETURN   bit 4 clear: floating-point registers saved
 *   ctx + 36 .. + 96   s16 to s31   saved by PendSV, only when bit 4 is clear
 *   then the frame     r0 to r3, r12, lr, pc, xPSR (32 bytes), with bit 4
 *                      clear followed by s0 to s15, FPSCR and a reserved word
 *                      (72 bytes)
 *
 * The frame is at ctx + 36 (standard) or ctx + 100 (extended); the task's
 * stack pointer when it goes on is the frame's end, plus 4 when bit 9 of the
 * saved xPSR is set. Lazy stacking is on: the processor reserves the extended
 * frame's room on exception entry and stores s0 to s15 only when the handler
 * itself uses the floating-point unit, as PendSV does when it saves s16 to
 * s31. A task that has not run yet has the standard frame and EXC_RETURN
 * 0xFFFFFFFD. Everything else is as on the Cortex-M3 (cortex-m3/port.h). */
#ifndef PORT_H
#define PORT_H

#include "cortex_m_port.h"

enum {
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

/* A task starts with the standard frame. */
static inline void port_start_words(uint32_t* ctx, const T_TINIB* tinib) {
    (void)tinib;
    ctx[CTX_EXC_RETURN] = EXC_RETURN_THREAD_PSP;
}

#endif
