/* The Cortex-M0 port (ARMv6-M, also for M0+ and M1) keeps a task's context as
 * the Cortex-M3 port does: r4 to r11 below the frame the processor stacked.
 * ARMv6-M stores and loads only r0 to r7 with one instruction, so its task
 * switch moves r8 to r11 through r4 to r7 (context_switch.c). */
#include "../cortex-m3/port.h"
