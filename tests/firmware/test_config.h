/* A small kernel configuration for the native kernel tests: tasks of three
 * priorities (two sharing one), a dormant task, the idle task and one or two
 * objects of every kind. The tick is 2 ms, so that tick arithmetic shows. */
#ifndef TEST_CONFIG_H
#define TEST_CONFIG_H

#include "kernel.h"

enum {
    T1 = 1,         /* priority 1 */
    T2,             /* priority 2 */
    T3,             /* priority 3 */
    T4,             /* priority 3 */
    T5,             /* priority 2, dormant at start */
    IDLE,           /* the lowest priority */
    SEM_TPRI,       /* waits in priority order; count 0 of 2 */
    SEM_FIFO,       /* waits in arrival order; count 0 of 1 */
    FLG,            /* pattern 0 */
    FLG_CLR,        /* pattern 0, cleared when it releases a task */
    DTQ,            /* two data; its sending side is the next ID */
    DTQ_EMPTY = 13, /* no room at all: data go from sender to receiver */
    MBX = 15,
    MPF, /* two blocks of MPF_BLOCK_SIZE bytes */
    CYC, /* every 10 ms, stopped at start; signals SEM_FIFO */
    TEST_ID_MAX = CYC
};

#define TEST_TICK_MS 2
#define TEST_PRI_MAX 8
#define MPF_BLOCK_SIZE 16
#define DTQ_DEPTH 2
#define T1_EXINF 0x5A

/* The test tasks' stacks and the cyclic handler's count of calls. */
extern STK_T test_stacks[TEST_ID_MAX + 1][64];
extern unsigned cyclic_calls;
extern uint8_t test_pool[];

/* The stand-in port's record of dispatch requests. */
extern bool port_dispatch_requested;

#endif
