/* The stack lab: a firmware whose tasks a debugger drives by writing globals.
 *   depth_task    calls descend() lab_depth levels deep and waits at the
 *                 bottom until lab_depth changes (0: waits without descending);
 *   overrun_task  when lab_overrun is set, recurses until it has run
 *                 OVERRUN_BYTES past the base of its stack, into the stack of
 *                 the dormant spare_task below it, then returns and clears it;
 *   gate_*_task   three tasks of priorities 6, 4 and 5 that wait on GATE_SEM,
 *                 in the order they first ran (B, C, A);
 *   idle_task     the lowest priority. */
#ifndef LAB_H
#define LAB_H

#include "corvane.h"

#define DESCEND_WORDS 8  /* the local words of each level of descend() */
#define OVERRUN_BYTES 64 /* how far past its stack's base the overrun task goes */
#define POLL_MS 10

extern volatile uint32_t lab_depth;
extern volatile uint32_t lab_depth_reached; /* the depth the task waits at now */
extern volatile uint32_t lab_overrun;
extern volatile uint32_t lab_overruns; /* overruns done */
extern STK_T* const lab_overrun_stack; /* the overrun task's stack */

void depth_task(intptr_t exinf);
void spare_task(intptr_t exinf);
void overrun_task(intptr_t exinf);
void gate_a_task(intptr_t exinf);
void gate_b_task(intptr_t exinf);
void gate_c_task(intptr_t exinf);
void idle_task(intptr_t exinf);

#endif
