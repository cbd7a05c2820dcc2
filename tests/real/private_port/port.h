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
    CTX_FRAME_REGISTERS
};

static inline uint32_t* context_frame(uint32_t* ctx) {
    return ctx + CTX_FRAME;
}

static inline void port_start_words(uint32_t* ctx, const T_TINIB* tinib) {
    (void)tinib;
    ctx[CTX_EXC_RETURN] = EXC_RETURN_THREAD_PSP;
}

#endif
