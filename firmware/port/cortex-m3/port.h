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
 * Below its start context a started task's stack holds the fill of
 * cortex_m_port.h. */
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
    CTX_FRAME, /* the frame the processor stacked */
    CTX_FRAME_REGISTERS
};

/* The frame the processor stacked for the task whose context is at ctx. */
static inline uint32_t* context_frame(uint32_t* ctx) {
    return ctx + CTX_FRAME;
}

/* The words of a start context that only the port knows: none here. */
static inline void port_start_words(uint32_t* ctx, const T_TINIB* tinib) {
    (void)ctx;
    (void)tinib;
}

#endif
