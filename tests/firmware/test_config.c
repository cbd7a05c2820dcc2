/* The configuration of test_config.h, in the tables' usual form, and the
 * stand-in port: the native kernel never runs a task, so starting the first
 * one and the task entry are never used; a dispatch request is recorded. */
#include "test_config.h"

#include <stdlib.h>

/* Indexed by object ID, so that TASK can find a task's stack from its ID alone; only the rows of
   T1 to IDLE are given to tasks. */
STK_T test_stacks[TEST_ID_MAX + 1][64];
unsigned cyclic_calls;
/* Only ever set in this file: whoever acts on a request has to clear it before the next one can be
   seen. */
bool port_dispatch_requested;

static intptr_t dtq_buffer[DTQ_DEPTH];
/* Room for exactly the two blocks that mpfinib declares; change both together. */
uint8_t test_pool[2 * MPF_BLOCK_SIZE];

/* Never runs, but its address is what a start context must carry as the task's entry. */
static void task_body(intptr_t exinf) {
    (void)exinf;
}
/* The cyclic handler signals SEM_FIFO, as handlers use the kernel. */
static void cyclic_body(intptr_t exinf) {
    (void)exinf;
    /* Counted apart from the semaphore, whose maximum of 1 cannot show how many calls there were. */
    ++cyclic_calls;
    isig_sem(SEM_FIFO);
}

/* The ID selects the stack row, and sizeof gives that row's size in bytes. */
#define TASK(atr, id, pri, exinf)                                                                            \
    { (atr), task_body, sizeof test_stacks[id], test_stacks[id], (pri), (exinf) }

/* The order matters: inftbl and ctrtbl refer to these entries by position, T1 at 0 up to IDLE at
   5. */
static const T_TINIB tinib[] = {
    TASK(TA_ACT, T1, 1, T1_EXINF), TASK(TA_ACT, T2, 2, 0),  TASK(TA_ACT, T3, 3, 0),
    TASK(TA_ACT, T4, 3, 0),        TASK(TA_NULL, T5, 2, 0), TASK(TA_ACT, IDLE, TEST_PRI_MAX, 0),
};
static T_TCB tcb[sizeof tinib / sizeof tinib[0]];
static const T_SEMINIB seminib[] = {{0, 2}, {0, 1}};
static T_SEMCB semcb[2];
static const T_FLGINIB flginib[] = {{0, TA_NULL}, {0, TA_CLR}};
static T_FLGCB flgcb[2];
/* The second queue has depth 0 and so needs no buffer. */
static const T_DTQINIB dtqinib[] = {{DTQ_DEPTH, dtq_buffer}, {0, NULL}};
static T_DTQCB dtqcb[2];
static T_MBXCB mbxcb[1];
static const T_MPFINIB mpfinib[] = {{2, MPF_BLOCK_SIZE, test_pool}};
static T_MPFCB mpfcb[1];
/* A period of 10 ms is five ticks of 2 ms. */
static const T_CYCINIB cycinib[] = {{TA_NULL, cyclic_body, 10, 0}};
static T_CYCCB cyccb[1];

/* Each sending side has a kind of its own, so that a service given DTQ + 1 can tell it from the
   data queue itself. */
static const uint8_t atrtbl[TEST_ID_MAX + 1] = {
    [T1] = KIND_TSK,
    [T2] = KIND_TSK,
    [T3] = KIND_TSK,
    [T4] = KIND_TSK,
    [T5] = KIND_TSK,
    [IDLE] = KIND_TSK,
    [SEM_TPRI] = KIND_SEM | TA_TPRI,
    [SEM_FIFO] = KIND_SEM,
    [FLG] = KIND_FLG,
    [FLG_CLR] = KIND_FLG,
    [DTQ] = KIND_DTQ,
    [DTQ + 1] = KIND_DTQ_SEND,
    [DTQ_EMPTY] = KIND_DTQ,
    [DTQ_EMPTY + 1] = KIND_DTQ_SEND,
    [MBX] = KIND_MBX,
    [MPF] = KIND_MPF | TA_TPRI,
    [CYC] = KIND_CYC,
};
/* IDs without an entry, such as MBX and the sending sides, hold a null pointer. */
static const void* const inftbl[TEST_ID_MAX + 1] = {
    [T1] = &tinib[0],    [T2] = &tinib[1],        [T3] = &tinib[2],         [T4] = &tinib[3],
    [T5] = &tinib[4],    [IDLE] = &tinib[5],      [SEM_TPRI] = &seminib[0], [SEM_FIFO] = &seminib[1],
    [FLG] = &flginib[0], [FLG_CLR] = &flginib[1], [DTQ] = &dtqinib[0],      [DTQ_EMPTY] = &dtqinib[1],
    [MPF] = &mpfinib[0], [CYC] = &cycinib[0],
};
static void* const ctrtbl[TEST_ID_MAX + 1] = {
    [T1] = &tcb[0],    [T2] = &tcb[1],        [T3] = &tcb[2],         [T4] = &tcb[3],
    [T5] = &tcb[4],    [IDLE] = &tcb[5],      [SEM_TPRI] = &semcb[0], [SEM_FIFO] = &semcb[1],
    [FLG] = &flgcb[0], [FLG_CLR] = &flgcb[1], [DTQ] = &dtqcb[0],      [DTQ_EMPTY] = &dtqcb[1],
    [MBX] = &mbxcb[0], [MPF] = &mpfcb[0],     [CYC] = &cyccb[0],
};
static T_WAIQUE waique[TEST_ID_MAX + 1];

/* Initialised by position: the tick, the last ID and the lowest priority are all plain numbers, so
   a swapped pair would still compile. */
const T_CNSTBL _kernel_cnstbl = {TEST_TICK_MS, TEST_ID_MAX, TEST_PRI_MAX, atrtbl, inftbl, waique, ctrtbl};
T_SYSTBL _kernel_systbl;

void port_request_dispatch(void) {
    port_dispatch_requested = true;
}
void port_start(void) {
    abort();
}
/* Aborts if entered, yet must exist: saved start contexts hold its address as their pc. */
void task_start(void) {
    abort();
}
