/* The task switch of the Cortex-M33 port (the context layout of port.h). */
#include "port.h"

void PendSV_Handler(void);

/* Built without the floating-point unit, every frame is the standard one and
 * there are no s16 to s31 to keep. */
#ifdef __ARM_FP
#define SAVE_FP                                                                                              \
    "tst     lr, #0x10\n"                                                                                    \
    "it      eq\n"                                                                                           \
    "vstmdbeq r0!, {s16-s31}\n"
#define RESTORE_FP                                                                                           \
    "tst     lr, #0x10\n"                                                                                    \
    "it      eq\n"                                                                                           \
    "vldmiaeq r0!, {s16-s31}\n"
#else
#define SAVE_FP ""
#define RESTORE_FP ""
#endif

/* As the Cortex-M4F port's, with the task's stack limit saved below its r4
 * and restored before its stack pointer. */
__attribute__((naked)) void PendSV_Handler(void) {
    __asm volatile("mrs     r0, psp\n"
                   "cbz     r0, 1f\n" SAVE_FP "mrs     r1, psplim\n"
                   "stmdb   r0!, {r1, r4-r11, lr}\n"
                   "1:\n"
                   "bl      kernel_switch\n"
                   "ldmia   r0!, {r1, r4-r11, lr}\n" RESTORE_FP "msr     psplim, r1\n"
                   "msr     psp, r0\n"
                   "bx      lr\n");
}
