/* The task switch of the Cortex-M4F port (the context layout of port.h). */
#include "port.h"

/* Without the floating-point unit, a Cortex-M4 or M7 uses the Cortex-M3 port. */
#ifndef __ARM_FP
#error "the Cortex-M4F port needs the floating-point unit (-mfpu, -mfloat-abi)"
#endif

void PendSV_Handler(void);

/* Saves the outgoing task's s16 to s31 when its frame is the extended one
 * (bit 4 of EXC_RETURN clear), then its r4 to r11 and EXC_RETURN, below its
 * frame (none before the first dispatch, when the process stack pointer is
 * still 0); lets kernel_switch pick the incoming task and restores the same
 * from its context. Storing s16 makes the processor store the lazily stacked
 * s0 to s15 into the frame first. The processor restores the rest when the
 * handler returns with the incoming task's EXC_RETURN. */
__attribute__((naked)) void PendSV_Handler(void) {
    __asm volatile("mrs     r0, psp\n"
                   "cbz     r0, 1f\n"
                   "tst     lr, #0x10\n"
                   "it      eq\n"
                   "vstmdbeq r0!, {s16-s31}\n"
                   "stmdb   r0!, {r4-r11, lr}\n"
                   "1:\n"
                   "bl      kernel_switch\n"
                   "ldmia   r0!, {r4-r11, lr}\n"
                   "tst     lr, #0x10\n"
                   "it      eq\n"
                   "vldmiaeq r0!, {s16-s31}\n"
                   "msr     psp, r0\n"
                   "bx      lr\n");
}
