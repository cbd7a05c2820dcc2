/* The task switch of the Cortex-M0 port (the context layout of port.h). */
#include "port.h"

void PendSV_Handler(void);

/* Saves r4 to r11 of the outgoing task below its frame (none before the first
 * dispatch, when the process stack pointer is still 0): r4 to r7 first, then
 * r8 to r11 through them; lets kernel_switch pick the incoming task and
 * restores its r8 to r11, then its r4 to r7. The processor restores the rest
 * when the handler returns to thread mode on the process stack. */
__attribute__((naked)) void PendSV_Handler(void) {
    __asm volatile(".syntax unified\n" /* GCC hands ARMv6-M inline assembly over in the older syntax */
                   "mrs   r0, psp\n"
                   "cmp   r0, #0\n"
                   "beq   1f\n"
                   "subs  r0, #32\n"
                   "stmia r0!, {r4-r7}\n"
                   "mov   r4, r8\n"
                   "mov   r5, r9\n"
                   "mov   r6, r10\n"
                   "mov   r7, r11\n"
                   "stmia r0!, {r4-r7}\n"
                   "subs  r0, #32\n"
                   "1:\n"
                   "bl    kernel_switch\n"
                   "adds  r0, #16\n"
                   "ldmia r0!, {r4-r7}\n"
                   "mov   r8, r4\n"
                   "mov   r9, r5\n"
                   "mov   r10, r6\n"
                   "mov   r11, r7\n"
                   "subs  r0, #32\n"
                   "ldmia r0!, {r4-r7}\n"
                   "adds  r0, #16\n"
                   "msr   psp, r0\n"
                   "movs  r0, #2\n"
                   "mvns  r0, r0\n" /* EXC_RETURN 0xFFFFFFFD: thread mode, process stack */
                   "bx    r0\n");
}
