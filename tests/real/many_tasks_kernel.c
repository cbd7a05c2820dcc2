/* A Corvane kernel with 64 tasks and a few objects of every other kind, on
 * the demo firmware's kernel and Cortex-M3 port, for measurements at a
 * larger scale than the demo's 13 tasks. Tasks 1 to 63 wait in every way the
 * kernel has, each on its own period, so that the views change from stop to
 * stop; task 64 is the idle task.
 *   65, 66 semaphores    67 event flag    68 data queue (69 its senders)
 *   70 mailbox           71 memory pool   72, 73 cyclic handlers */
#include "corvane.h"
#include "kernel.h"

#define TASKS 64
#define IDLE_TASK 64
#define TICK_SEM 65
#define SPARE_SEM 66
#define EVENT_FLG 67
/* Takes two IDs: 69, the next one, is the queue of tasks waiting to send, so NOTE_MBX starts at
   70. */
#define WORK_DTQ 68
#define NOTE_MBX 70
#define BLOCK_MPF 71
#define TICK_CYC 72
#define EVENT_CYC 73
#define TMAX_ID 73
#define TMAX_TPRI 16
#define TICK_MS 10

#define STACK_BYTES 256
#define WAYS 6 /* how a worker waits: its ID modulo this */
#define WORK_DEPTH 4
#define BLOCKS 2
#define BLOCK_SIZE 16

static STK_T stacks[TASKS][STACK_BYTES / sizeof(STK_T)];
static intptr_t work_buffer[WORK_DEPTH];
static uint32_t block_pool[BLOCKS * BLOCK_SIZE / sizeof(uint32_t)];

/* Waits in the way its ID chooses, for a time its ID chooses. */
static void worker_task(intptr_t exinf) {
    const ID self = (ID)exinf;
    /* Gives 10 to 90 ms in steps of 10: task 9 waits 10 ms, task 1 waits 20 and task 17 waits 90. */
    const TMO period = (TMO)(10 + 10 * (self % 9));
    for (;;) {
        FLGPTN pattern;
        intptr_t datum;
        T_MSG* message;
        void* block;
        /* Task 7, for example, has 7 % 6 = 1 and waits for TICK_SEM for up to 80 ms. The results
           of these waits are ignored, since a timeout is as good as a success: the loop just waits
           again. */
        switch (self % WAYS) {
        case 0:
            dly_tsk((RELTIM)period);
            break;
        case 1:
            twai_sem(TICK_SEM, period);
            break;
        case 2:
            twai_flg(EVENT_FLG, 1u << (self % 8), TWF_ORW, &pattern, period);
            break;
        case 3:
            trcv_dtq(WORK_DTQ, &datum, period);
            break;
        case 4:
            trcv_mbx(NOTE_MBX, &message, period);
            break;
        default:
            /* The block is kept for one more period, so with BLOCKS at 2 the other tasks of this
               kind have to wait. After a timeout no block is held and none may be released. */
            if (tget_mpf(BLOCK_MPF, &block, period) == E_OK) {
                dly_tsk((RELTIM)period);
                rel_mpf(BLOCK_MPF, block);
            }
            break;
        }
    }
}

static void idle_task(intptr_t exinf) {
    (void)exinf;
    /* Spins without waiting, so there is a task to run when all the workers wait. Its priority,
       16, is below the workers' 1 to 14. */
    for (;;) {
    }
}

static void tick_cyclic(intptr_t exinf) {
    (void)exinf;
    isig_sem(TICK_SEM);
    /* A handler cannot wait, so this polling send gives up when the queue already holds its 4
       entries. */
    ipsnd_dtq(WORK_DTQ, exinf);
}

static void event_cyclic(intptr_t exinf) {
    static FLGPTN next = 1;
    (void)exinf;
    /* Successive runs set bits 1, 2, 4 and so on up to 128, so tasks that wait for different bits
       wake at different times. */
    iset_flg(EVENT_FLG, next);
    next = next << 1 | next >> 7;
}

/* The last field reaches the task as exinf, from which worker_task takes its own ID. IDs start at
   1 and arrays at 0, hence id - 1. Priorities are 1 + id % 14: task 13 gets 14, task 14 gets 1. */
#define TASK(id)                                                                                             \
    {TA_ACT, (id) == IDLE_TASK ? idle_task : worker_task, STACK_BYTES, stacks[(id) - 1],                     \
     (PRI)((id) == IDLE_TASK ? TMAX_TPRI : 1 + (id) % (TMAX_TPRI - 2)), (id)}
/* Passes bare sums such as 9 + 1 as the argument, so a macro used as M must put `id` in
   parentheses before it computes with it. */
#define EIGHT(M, first)                                                                                      \
    M(first), M(first + 1), M(first + 2), M(first + 3), M(first + 4), M(first + 5), M(first + 6), M(first + 7)
/* Eight groups of eight, the last from 57 to 64, so that each ID from 1 to TASKS appears once and
   in order. _kernel_tinib relies on that order, as its entries carry no index. */
#define ALL_TASKS(M)                                                                                         \
    EIGHT(M, 1), EIGHT(M, 9), EIGHT(M, 17), EIGHT(M, 25), EIGHT(M, 33), EIGHT(M, 41), EIGHT(M, 49), EIGHT(M, 57)

const T_TINIB _kernel_tinib[TASKS] = {ALL_TASKS(TASK)};
T_TCB _kernel_tcb[TASKS];

const T_SEMINIB _kernel_seminib[] = {{0, 4}, {1, 1}};
T_SEMCB _kernel_sem[2];
const T_FLGINIB _kernel_flginib[] = {{0, TA_CLR}};
T_FLGCB _kernel_flg[1];
const T_DTQINIB _kernel_dtqinib[] = {{WORK_DEPTH, work_buffer}};
T_DTQCB _kernel_dtq[1];
T_MBXCB _kernel_mbx[1];
const T_MPFINIB _kernel_mpfinib[] = {{BLOCKS, BLOCK_SIZE, block_pool}};
T_MPFCB _kernel_mpf[1];
const T_CYCINIB _kernel_cycinib[] = {{TA_STA, tick_cyclic, 20, 0}, {TA_STA, event_cyclic, 30, 0}};
T_CYCCB _kernel_cyc[2];

#define TASK_KIND(id) [id] = KIND_TSK
#define TASK_INFO(id) [id] = &_kernel_tinib[(id) - 1]
#define TASK_BLOCK(id) [id] = &_kernel_tcb[(id) - 1]

/* This table and the next two are indexed by ID directly, hence the extra entry: 0 is no object
   and stays zero. A new object needs its ID here and in the tables that follow. */
const uint8_t _kernel_atrtbl[TMAX_ID + 1] = {
    ALL_TASKS(TASK_KIND),
    [TICK_SEM] = KIND_SEM,
    [SPARE_SEM] = KIND_SEM | TA_TPRI,
    [EVENT_FLG] = KIND_FLG,
    [WORK_DTQ] = KIND_DTQ,
    [WORK_DTQ + 1] = KIND_DTQ_SEND,
    [NOTE_MBX] = KIND_MBX,
    [BLOCK_MPF] = KIND_MPF | TA_TPRI,
    [TICK_CYC] = KIND_CYC,
    [EVENT_CYC] = KIND_CYC,
};

/* NOTE_MBX has no entry, so its pointer is null: the mailbox has a control block but no
   initialisation block. ID 69 is null here and in _kernel_ctrtbl, as it shares the data queue's
   blocks at 68. */
const void* const _kernel_inftbl[TMAX_ID + 1] = {
    ALL_TASKS(TASK_INFO),
    [TICK_SEM] = &_kernel_seminib[0],
    [SPARE_SEM] = &_kernel_seminib[1],
    [EVENT_FLG] = &_kernel_flginib[0],
    [WORK_DTQ] = &_kernel_dtqinib[0],
    [BLOCK_MPF] = &_kernel_mpfinib[0],
    [TICK_CYC] = &_kernel_cycinib[0],
    [EVENT_CYC] = &_kernel_cycinib[1],
};

void* const _kernel_ctrtbl[TMAX_ID + 1] = {
    ALL_TASKS(TASK_BLOCK),
    [TICK_SEM] = &_kernel_sem[0],
    [SPARE_SEM] = &_kernel_sem[1],
    [EVENT_FLG] = &_kernel_flg[0],
    [WORK_DTQ] = &_kernel_dtq[0],
    [NOTE_MBX] = &_kernel_mbx[0],
    [BLOCK_MPF] = &_kernel_mpf[0],
    [TICK_CYC] = &_kernel_cyc[0],
    [EVENT_CYC] = &_kernel_cyc[1],
};

/* One wait queue per ID, which is why the senders of the data queue need an ID of their own. */
T_WAIQUE _kernel_waique[TMAX_ID + 1];

const T_CNSTBL _kernel_cnstbl = {
    TICK_MS, TMAX_ID, TMAX_TPRI, _kernel_atrtbl, _kernel_inftbl, _kernel_waique, _kernel_ctrtbl,
};
T_SYSTBL _kernel_systbl;

const T_VER _kernel_ver = {0x0115, 0x0144, 0x0400, 0x0300, {0, 0, 0, 0}};
const T_VER* const _kernel_version = &_kernel_ver;

int main(void) {
    kernel_start();
}
