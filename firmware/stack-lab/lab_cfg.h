/* The stack lab's objects: their IDs, in the one ID space of the kernel. */
#ifndef LAB_CFG_H
#define LAB_CFG_H

/* Tasks. */
#define DEPTH_TASK 1
#define SPARE_TASK 2 /* dormant: its stack lies right below the overrun task's */
#define OVERRUN_TASK 3
#define GATE_A_TASK 4
#define GATE_B_TASK 5
#define GATE_C_TASK 6
#define IDLE_TASK 7
/* Semaphores. */
#define GATE_SEM 8 /* never signalled: the gate tasks queue on it */

#define TMAX_ID 8
#define TMAX_TPRI 16 /* the idle task's priority */
#define TICK_MS 10

#endif
