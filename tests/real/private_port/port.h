/* A test-only port of the demo kernel for ARMv7-M that keeps a task's
 * context in an order of its own, as a port written elsewhere might: the
 * tests describe it with a context layout file (private.layout) and check
 * that the registers rebuilt through it are the task's.
 *
 *   ctx +  0           BASEPRI      the task's interrupt mask (no register a debugger shows)
 *   ctx +  4           EXC_RETURN
 *   ctx +  8 .. + 20   r8 to r11
 *   ctx + 24 .. + 36   r4 to r7
 *   ctx + 40 .. + 68   the frame the processor stacked: r0 to r3, r12, lr, pc, xPSR */
#ifndef PORT_H
#define PORT_H

#include "cortex_m_port.h"

enum {
    CTX_BASEPRI,
    CTX_EXC_RETURN,
    CTX_R8,
    CTX_R9,
    CTX_R10,
    CTX_R11,
    CTX_R4,
    CTX_R5,
    CTX_R6,
    CTX_R7,
    CTX_FRAME,
    CTX_R0 = CTX_FRAME + FRAME_R0,
    CTX_R1 = CTX_FRAME + FRAME_R1,
    CTX_R2 = CTX_FRAME + FRAME_R2,
    CTX_R3 = CTX_FRAME + FRAME_R3,
    CTX_R12 = CTX_FRAME + FRAME_R12,
    CTX_LR = CTX_FRAME + FRAME_LR,
    CTX_PC = CTX_FRAME + FRAME_PC,
    CTX_XPSR = CTX_FRAME + FRAME_XPSR,
    CTX_WORDS = CTX_FRAME + FRAME_WORDS
};

static inline uint32_t* context_frame(uint32_t* ctx) {
    return ctx + CTX_FRAME;
}

static inline void port_start_words(uint32_t* ctx, const T_TINIB* tinib) {
    (void)tinib;
    ctx[CTX_EXC_RETURN] = EXC_RETURN_THREAD_PSP;
}

#endif
