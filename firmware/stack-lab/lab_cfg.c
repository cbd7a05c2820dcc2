/* The kernel's configuration for the stack lab, in the form kernel_cfg.c of
 * the demo application has. */
#include "lab_cfg.h"

#include "kernel.h"
#include "lab.h"

#define STACK_UNITS(bytes) ((bytes) / sizeof(STK_T))
#define DEPTH_STACK 1024
#define TASK_STACK 512
#define SMALL_STACK 256

static STK_T depth_stack[STACK_UNITS(DEPTH_STACK)];
/* One block, so that the spare task's stack lies right below the overrun task's. */
static struct {
    STK_T spare[STACK_UNITS(TASK_STACK)];
    STK_T overrun[STACK_UNITS(TASK_STACK)];
} adjacent_stacks;
STK_T* const lab_overrun_stack = adjacent_stacks.overrun;
static STK_T gate_a_stack[STACK_UNITS(SMALL_STACK)];
static STK_T gate_b_stack[STACK_UNITS(SMALL_STACK)];
static STK_T gate_c_stack[STACK_UNITS(SMALL_STACK)];
static STK_T idle_stack[STACK_UNITS(SMALL_STACK)];

#define TASK(atr, entry, stack, pri)                                                                         \
    { (atr), (entry), sizeof(stack), (stack), (pri), 0 }

const T_TINIB _kernel_tinib[] = {
    TASK(TA_ACT, depth_task, depth_stack, 2),
    TASK(TA_NULL, spare_task, adjacent_stacks.spare, 9),
    TASK(TA_ACT, overrun_task, adjacent_stacks.overrun, 3),
    TASK(TA_ACT, gate_a_task, gate_a_stack, 6),
    TASK(TA_ACT, gate_b_task, gate_b_stack, 4),
    TASK(TA_ACT, gate_c_task, gate_c_stack, 5),
    TASK(TA_ACT, idle_task, idle_stack, TMAX_TPRI),
};
T_TCB _kernel_tcb[sizeof _kernel_tinib / sizeof _kernel_tinib[0]];

const T_SEMINIB _kernel_seminib[] = {
    {0, 1}, /* GATE_SEM */
};
T_SEMCB _kernel_sem[sizeof _kernel_seminib / sizeof _kernel_seminib[0]];

const uint8_t _kernel_atrtbl[TMAX_ID + 1] = {
    [DEPTH_TASK] = KIND_TSK,  [SPARE_TASK] = KIND_TSK,         [OVERRUN_TASK] = KIND_TSK,
    [GATE_A_TASK] = KIND_TSK, [GATE_B_TASK] = KIND_TSK,        [GATE_C_TASK] = KIND_TSK,
    [IDLE_TASK] = KIND_TSK,   [GATE_SEM] = KIND_SEM | TA_NULL,
};

const void* const _kernel_inftbl[TMAX_ID + 1] = {
    [DEPTH_TASK] = &_kernel_tinib[0],  [SPARE_TASK] = &_kernel_tinib[1],  [OVERRUN_TASK] = &_kernel_tinib[2],
    [GATE_A_TASK] = &_kernel_tinib[3], [GATE_B_TASK] = &_kernel_tinib[4], [GATE_C_TASK] = &_kernel_tinib[5],
    [IDLE_TASK] = &_kernel_tinib[6],   [GATE_SEM] = &_kernel_seminib[0],
};

void* const _kernel_ctrtbl[TMAX_ID + 1] = {
    [DEPTH_TASK] = &_kernel_tcb[0],  [SPARE_TASK] = &_kernel_tcb[1],  [OVERRUN_TASK] = &_kernel_tcb[2],
    [GATE_A_TASK] = &_kernel_tcb[3], [GATE_B_TASK] = &_kernel_tcb[4], [GATE_C_TASK] = &_kernel_tcb[5],
    [IDLE_TASK] = &_kernel_tcb[6],   [GATE_SEM] = &_kernel_sem[0],
};

T_WAIQUE _kernel_waique[TMAX_ID + 1];

const T_CNSTBL _kernel_cnstbl = {
    TICK_MS, TMAX_ID, TMAX_TPRI, _kernel_atrtbl, _kernel_inftbl, _kernel_waique, _kernel_ctrtbl,
};
T_SYSTBL _kernel_systbl;

const T_VER _kernel_ver = {0x0115, 0x0144, 0x0400, 0x0300, {0, 0, 0, 0}};
const T_VER* const _kernel_version = &_kernel_ver;
