/* A small Corvane kernel whose tables are declared the way kernel
 * configurators write them: a const object of a typedef'd structure, a
 * volatile one, an array of a structure named through a typedef of a typedef.
 * Built with 2-byte IDs and (ID_BYTES=1) with 1-byte IDs, where the system
 * table's member after `run` holds a nonzero scheduler state.
 *   1 alpha_task (ready)   2 beta_task (running)   3 gamma_task (waits on 4)
 *   4 lock_sem
 * Its stacks hold a fill of its own (STACK_FILL) below the most each task
 * has used (configured_stack_peaks). */
#include <stddef.h>
#include <stdint.h>

#ifndef ID_BYTES
#define ID_BYTES 2
#endif
#if ID_BYTES == 1
typedef uint8_t ID;
#else
typedef uint16_t ID;
#endif

#define ID_MAX 4
#define TASKS 3
#define STACK_WORDS 32
#define ATR_TSK 0x40
#define ATR_SEM 0x50
#define TS_READY 0x02
#define TS_WAIT 0x04
#define RUNNING_TASK 2
#define SCHEDULER_STATE 3

typedef struct {
    uint32_t utime;
    uint32_t ltime;
} SYSTIM;

typedef struct {
    uint16_t tick;
    ID id_max;
    ID tskpri_max;
    const uint8_t* atrtbl;
    const void* const* inftbl;
    void* waique;
    void* const* ctrtbl;
} T_CNSTBL;

typedef struct t_systbl {
    SYSTIM systim;
    SYSTIM diftim;
    uint8_t pri;
    ID run;
    ID sch; /* the scheduler's state, right after run */
} T_SYSTBL;

struct t_tcb {
    uint32_t ctx;
    uint32_t rtime;
    ID nid;
    ID pid;
    ID wobjid;
    uint8_t msts;
    uint8_t catr;
    uint8_t cpri;
    uint8_t wup;
    uint8_t act;
};
typedef struct t_tcb T_TCB_BODY;
typedef T_TCB_BODY T_TCB;

typedef struct {
    uint8_t semcnt;
} T_SEMCB;

typedef struct {
    uint16_t maker;
    uint16_t prid;
    uint16_t spver;
    uint16_t prver;
    uint16_t prno[4];
} T_VER;

typedef struct {
    uint32_t atr;
    void (*task)(void);
    uint32_t stksz;
    uint32_t* stk;
} T_TINIB;

typedef struct {
    uint8_t isemcnt;
    uint8_t maxsem;
} T_SEMINIB;

typedef struct {
    ID first;
    ID last;
} T_WAIQUE;

void alpha_task(void);
void beta_task(void);
void gamma_task(void);
void configured_reset(void);

void alpha_task(void) {}
void beta_task(void) {}
void gamma_task(void) {}

#define STACK_FILL 0x5C5C5C5Cu
#define PEAK_WORDS_ALPHA 12
#define PEAK_WORDS_BETA 20
#define PEAK_WORDS_GAMMA 8
#define STACK(peak)                                                                                          \
    { [0 ... STACK_WORDS - 1 - (peak)] = STACK_FILL }
static uint32_t stacks[TASKS][STACK_WORDS] = {STACK(PEAK_WORDS_ALPHA), STACK(PEAK_WORDS_BETA),
                                              STACK(PEAK_WORDS_GAMMA)};
/* The peaks in bytes, for the tests to compare with what corvane-host finds. */
const uint32_t configured_stack_peaks[TASKS] = {PEAK_WORDS_ALPHA * 4, PEAK_WORDS_BETA * 4,
                                                PEAK_WORDS_GAMMA * 4};
static const T_TINIB tinib[TASKS] = {
    {0x02, alpha_task, sizeof stacks[0], stacks[0]},
    {0x02, beta_task, sizeof stacks[1], stacks[1]},
    {0x02, gamma_task, sizeof stacks[2], stacks[2]},
};
static const T_SEMINIB seminib = {0, 1};

T_TCB _kernel_tcb[TASKS] = {
    {(uint32_t)&stacks[0][STACK_WORDS - 8], 0, 1, 1, 0, TS_READY, 0x02, 3, 0, 0},
    {(uint32_t)&stacks[1][STACK_WORDS - 8], 0, 2, 2, 0, TS_READY, 0x02, 2, 0, 0},
    {(uint32_t)&stacks[2][STACK_WORDS - 8], 0, 4, 4, 4, TS_WAIT, 0x02, 1, 0,
     0}, /* alone on lock_sem's queue */
};
T_SEMCB _kernel_sem[1] = {{0}};

static const uint8_t atrtbl[ID_MAX + 1] = {0, ATR_TSK, ATR_TSK, ATR_TSK, ATR_SEM};
static const void* const inftbl[ID_MAX + 1] = {NULL, &tinib[0], &tinib[1], &tinib[2], &seminib};
static void* const ctrtbl[ID_MAX + 1] = {NULL, &_kernel_tcb[0], &_kernel_tcb[1], &_kernel_tcb[2],
                                         &_kernel_sem[0]};
static T_WAIQUE waique[ID_MAX + 1] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {3, 3}};

const T_CNSTBL _kernel_cnstbl = {10, ID_MAX, 8, atrtbl, inftbl, waique, ctrtbl};
volatile T_SYSTBL _kernel_systbl = {{0, 1234}, {0, 0}, 2, RUNNING_TASK, SCHEDULER_STATE};
const T_VER _kernel_ver = {0x0115, 0x0144, 0x0400, 0x0210, {0, 0, 0, 0}};
const T_VER* _kernel_version = &_kernel_ver;

/* offsetof() of the 21 members in the order the plug-in looks them up, for
 * the tests to compare with what discovery finds. */
const uint16_t configured_member_offsets[] = {
    offsetof(T_TCB, rtime),     offsetof(T_TCB, nid),           offsetof(T_TCB, pid),
    offsetof(T_TCB, msts),      offsetof(T_TCB, catr),          offsetof(T_TCB, wobjid),
    offsetof(T_TCB, cpri),      offsetof(T_TCB, wup),           offsetof(T_TCB, act),
    offsetof(T_TCB, ctx),       offsetof(T_SYSTBL, pri),        offsetof(T_SYSTBL, run),
    offsetof(T_SYSTBL, systim), offsetof(T_SYSTBL, diftim),     offsetof(T_CNSTBL, atrtbl),
    offsetof(T_CNSTBL, inftbl), offsetof(T_CNSTBL, waique),     offsetof(T_CNSTBL, ctrtbl),
    offsetof(T_CNSTBL, tick),   offsetof(T_CNSTBL, tskpri_max), offsetof(T_CNSTBL, id_max),
};

/* What the kernel starts from: it keeps every table in the linked image. */
static void touch(const volatile void* object) {
    (void)*(const volatile uint8_t*)object;
}

void configured_reset(void) {
    touch(&_kernel_cnstbl);
    touch(&_kernel_systbl);
    touch(_kernel_tcb);
    touch(_kernel_sem);
    touch(&_kernel_version);
    touch(configured_member_offsets);
    touch(configured_stack_peaks);
    for (;;) {
    }
}
