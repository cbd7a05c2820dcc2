/* The task switch of the Cortex-M3 port (the context layout of port.h). */
#include "port.h"

void PendSV_Handler(void);

/* Saves r4 to r11 of the outgoing task below its frame (none before the first
 * dispatch, when the process stack pointer is still 0), lets kernel_switch
 * pick the incoming task and restores its r4 to r11; the processor restores
 * the rest when the handler returns to thread mode on the process stack. */
__attribute__((naked)) void PendSV_Handler(void) {
    __asm volatile("mrs   r0, psp\n"
                   "cbz   r0, 1f\n"
                   "stmdb r0!, {r4-r11}\n"
                   "1:\n"
                   "bl    kernel_switch\n"
                   "ldmia r0!, {r4-r11}\n"
                   "msr   psp, r0\n"
                   "mvn   lr, #2\n" /* EXC_RETURN 0xFFFFFFFD: thread mode, process stack */
                   "bx    lr\n");
}
