/* The task switch of the private-order port (port.h). */
#include "port.h"

void PendSV_Handler(void);

__attribute__((naked)) void PendSV_Handler(void) {
    /* With psp at 0 there is no context to store. kernel_switch takes the saved context in r0 and
       returns the next one there; the call overwrites lr, which is then reloaded from that
       context. */
    __asm volatile("mrs   r0, psp\n"
                   "cbz   r0, 1f\n"
                   "stmdb r0!, {r4-r7}\n"
                   "stmdb r0!, {r8-r11}\n"
                   "mrs   r1, basepri\n"
                   "stmdb r0!, {r1, lr}\n"
                   "1:\n"
                   "bl    kernel_switch\n"
                   "ldmia r0!, {r1, lr}\n"
                   "msr   basepri, r1\n"
                   "ldmia r0!, {r8-r11}\n"
                   "ldmia r0!, {r4-r7}\n"
                   "msr   psp, r0\n"
                   "bx    lr\n");
}
