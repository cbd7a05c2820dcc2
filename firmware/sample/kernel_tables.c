/* The kernel's data for the sample's objects:
 *   1 main_task (running)      6 uart_sem     11 command_mbx
 *   2 sensor_task (ready)      7 buffer_sem   12 buffer_mpf
 *   3 uart_task (waits on 6)   8 event_flg    13 led_cyclic (running)
 *   4 blink_task (sleeping)    9 sensor_dtq   14 stats_cyclic (stopped)
 *   5 update_task (dormant)   10 sensor_dtq's sending side */
#include "kernel.h"

#include <stddef.h>

#define TASKS 5
#define STACK_WORDS 64
#define STACK_BYTES (STACK_WORDS * 4)
#define STACK_IN_USE 24 /* words below the top where a saved context lies */
#define DTQ_CAPACITY 8
#define MPF_BLOCKS 8
#define MPF_BLOCK_SIZE 32
#define LED_PERIOD_MS 50
#define UART_TIMEOUT_MS 500

enum {
    MAIN_TASK = 1,
    SENSOR_TASK,
    UART_TASK,
    BLINK_TASK,
    UPDATE_TASK,
    UART_SEM,
    BUFFER_SEM,
    EVENT_FLG,
    SENSOR_DTQ,
    SENSOR_DTQ_SEND,
    COMMAND_MBX,
    BUFFER_MPF,
    LED_CYCLIC,
    STATS_CYCLIC
};

void main_task(void);
void sensor_task(void);
void uart_task(void);
void blink_task(void);
void update_task(void);
void led_cyclic(void);
void stats_cyclic(void);

/* Task bodies: the sample's kernel never dispatches them; they give the
 * tasks real entry addresses with names. */
void main_task(void) {}
void sensor_task(void) {}
void uart_task(void) {}
void blink_task(void) {}
void update_task(void) {}
void led_cyclic(void) {}
void stats_cyclic(void) {}

static uint32_t task_stacks[TASKS][STACK_WORDS];
static uint32_t dtq_area[DTQ_CAPACITY];
static uint8_t mpf_area[MPF_BLOCKS * MPF_BLOCK_SIZE];
static struct message messages[2];

const struct kernel_ver _kernel_ver = {0x0115, 0x0144, 0x0400, 0x0210, {0, 0, 0, 0}};
const struct kernel_ver* _kernel_version = &_kernel_ver;

static const struct task_info task_info[TASKS] = {
    {0x02, main_task, STACK_BYTES, task_stacks[0], 1},   {0x02, sensor_task, STACK_BYTES, task_stacks[1], 2},
    {0x02, uart_task, STACK_BYTES, task_stacks[2], 3},   {0x02, blink_task, STACK_BYTES, task_stacks[3], 4},
    {0x00, update_task, STACK_BYTES, task_stacks[4], 5},
};
static const struct sem_info sem_info[2] = {{0, 1}, {4, 4}};
static const struct flg_info flg_info = {0x00000001};
static const struct dtq_info dtq_info = {DTQ_CAPACITY, dtq_area};
static const struct mpf_info mpf_info = {MPF_BLOCKS, MPF_BLOCK_SIZE, mpf_area};
static const struct cyc_info cyc_info[2] = {{0x02, led_cyclic, LED_PERIOD_MS}, {0x00, stats_cyclic, 1000}};

#define STACK_CONTEXT(task) ((uint32_t)&task_stacks[task][STACK_WORDS - STACK_IN_USE])

struct kernel_tcb _kernel_tcb[TASKS] = {
    {0, 0, 0, 0, 0, TS_READY, 0x02, 1, 0, 0},
    {STACK_CONTEXT(1), 0, 0, 0, 0, TS_READY, 0x02, 2, 0, 0},
    {STACK_CONTEXT(2), UART_TIMEOUT_MS, 0, 0, UART_SEM, TS_WAIT | TS_TMO, 0x02, 3, 0, 0},
    {STACK_CONTEXT(3), 0, 0, 0, 0, TS_WAIT | TS_SLEEP, 0x02, 4, 0, 0},
    {0, 0, 0, 0, 0, TS_DORMANT, 0x00, 5, 0, 0},
};
struct kernel_sem _kernel_sem[2] = {{0}, {4}};
struct kernel_flg _kernel_flg[1] = {{0x00000001}};
struct kernel_dtq _kernel_dtq[1] = {{0, 2, 2}};
struct kernel_mbx _kernel_mbx[1] = {{&messages[0], &messages[1]}};
struct kernel_mpf _kernel_mpf[1] = {{mpf_area, 6}};
struct kernel_cyc _kernel_cyc[2] = {{LED_PERIOD_MS, 0, 0, 1}, {0, 0, 0, 0}};

static struct message messages[2] = {{&messages[1], 0x1234}, {NULL, 0x5678}};

static const uint8_t atrtbl[ID_MAX + 1] = {
    0,       ATR_TSK, ATR_TSK, ATR_TSK, ATR_TSK,      ATR_TSK, ATR_SEM, ATR_SEM,
    ATR_FLG, ATR_DTQ, ATR_DTQ_SEND, ATR_MBX, ATR_MPF, ATR_CYC, ATR_CYC,
};
static const void* const inftbl[ID_MAX + 1] = {
    NULL,         &task_info[0], &task_info[1], &task_info[2], &task_info[3],
    &task_info[4], &sem_info[0], &sem_info[1],  &flg_info,     &dtq_info,
    NULL,         NULL,          &mpf_info,     &cyc_info[0],  &cyc_info[1],
};
static void* const ctrtbl[ID_MAX + 1] = {
    NULL,           &_kernel_tcb[0], &_kernel_tcb[1], &_kernel_tcb[2], &_kernel_tcb[3],
    &_kernel_tcb[4], &_kernel_sem[0], &_kernel_sem[1], &_kernel_flg[0], &_kernel_dtq[0],
    NULL,           &_kernel_mbx[0], &_kernel_mpf[0], &_kernel_cyc[0], &_kernel_cyc[1],
};
/* Every queue is empty (its head names its own ID) but the UART semaphore's. */
static struct kernel_waique waique[ID_MAX + 1] = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {UART_TASK, UART_TASK}, {7, 7},
    {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14},
};

const struct kernel_cnstbl _kernel_cnstbl = {TICK_MS, ID_MAX, TSKPRI_MAX, atrtbl, inftbl, waique, ctrtbl};
struct kernel_systbl _kernel_systbl = {MAIN_TASK, 1, {0, 0}, {0, 0}};

/* The member offsets as this compiler laid them out, in the order the
 * plug-in looks them up: 10 of the task control block, 4 of the system table,
 * 7 of the configuration table. Tests compare what discovery found with them. */
const uint16_t sample_member_offsets[] = {
    offsetof(struct kernel_tcb, rtime),         offsetof(struct kernel_tcb, nid),
    offsetof(struct kernel_tcb, pid),           offsetof(struct kernel_tcb, msts),
    offsetof(struct kernel_tcb, catr),          offsetof(struct kernel_tcb, wobjid),
    offsetof(struct kernel_tcb, cpri),          offsetof(struct kernel_tcb, wup),
    offsetof(struct kernel_tcb, act),           offsetof(struct kernel_tcb, ctx),
    offsetof(struct kernel_systbl, pri),        offsetof(struct kernel_systbl, run),
    offsetof(struct kernel_systbl, systim),     offsetof(struct kernel_systbl, diftim),
    offsetof(struct kernel_cnstbl, atrtbl),     offsetof(struct kernel_cnstbl, inftbl),
    offsetof(struct kernel_cnstbl, waique),     offsetof(struct kernel_cnstbl, ctrtbl),
    offsetof(struct kernel_cnstbl, tick),       offsetof(struct kernel_cnstbl, tskpri_max),
    offsetof(struct kernel_cnstbl, id_max),
};

static void add_time(struct systime* time, uint32_t ms) {
    uint32_t low = time->ltime + ms;
    if (low < time->ltime) {
        ++time->utime;
    }
    time->ltime = low;
}

/* The running task moves on every ROTATE_TICKS ticks through the main, the
 * sensor and the blink task (which goes back to sleep when it leaves); the
 * buffer semaphore's count changes with it, the event flag at every tick. */
#define ROTATE_TICKS 25
#define ROTATING 3
static const ID rotation[ROTATING] = {MAIN_TASK, SENSOR_TASK, BLINK_TASK};
static const uint8_t resting_state[ROTATING] = {TS_READY, TS_READY, TS_WAIT | TS_SLEEP};

void kernel_tick(void) {
    static uint32_t ticks;
    add_time(&_kernel_systbl.systim, TICK_MS);
    uint32_t now = _kernel_systbl.systim.ltime;
    ++ticks;

    if ((int32_t)(now - _kernel_cyc[0].evttim) >= 0) {
        _kernel_cyc[0].evttim += LED_PERIOD_MS;
    }
    if ((int32_t)(now - _kernel_tcb[UART_TASK - 1].rtime) >= 0) {
        _kernel_tcb[UART_TASK - 1].rtime = now + UART_TIMEOUT_MS;
    }
    _kernel_flg[0].flgptn = (_kernel_flg[0].flgptn << 1) | (_kernel_flg[0].flgptn >> 31);
    if (ticks % ROTATE_TICKS == 0) {
        static unsigned current;
        struct kernel_tcb* from = &_kernel_tcb[rotation[current] - 1];
        from->msts = resting_state[current];
        from->ctx = STACK_CONTEXT(rotation[current] - 1);
        current = (current + 1) % ROTATING;
        _kernel_tcb[rotation[current] - 1].msts = TS_READY;
        _kernel_systbl.run = rotation[current];
        _kernel_sem[1].semcnt = (uint8_t)((_kernel_sem[1].semcnt + 1) % (sem_info[1].maxsem + 1));
    }
}
