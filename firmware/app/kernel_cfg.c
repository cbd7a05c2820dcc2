/* The kernel's configuration for the demo application, written the way a
 * configurator generates it: the information blocks of every object, the
 * control blocks they start from, the per-ID tables and the kernel's own
 * records. The kernel reaches every object through these tables only. */
#include "kernel_cfg.h"

#include "app.h"
#include "kernel.h"

#define STACK_UNITS(bytes) ((bytes) / sizeof(STK_T))
#define TASK_STACK 512
#define IDLE_STACK 256

static STK_T watchdog_stack[STACK_UNITS(TASK_STACK)];
static STK_T alarm_stack[STACK_UNITS(TASK_STACK)];
static STK_T sampler_stack[STACK_UNITS(TASK_STACK)];
static STK_T control_stack[STACK_UNITS(TASK_STACK)];
static STK_T shell_stack[STACK_UNITS(TASK_STACK)];
static STK_T logger_stack[STACK_UNITS(TASK_STACK)];
static STK_T command_stack[STACK_UNITS(TASK_STACK)];
static STK_T console_stack[STACK_UNITS(TASK_STACK)];
static STK_T blink_stack[STACK_UNITS(TASK_STACK)];
static STK_T report_stack[STACK_UNITS(TASK_STACK)];
static STK_T checksum_stack[STACK_UNITS(TASK_STACK)];
static STK_T statistics_stack[STACK_UNITS(TASK_STACK)];
static STK_T idle_stack[STACK_UNITS(IDLE_STACK)];
#ifdef __ARM_FP
#define FPU_STACK 1024 /* its values, the registers it keeps and its extended frame */
#define FPU_EXINF_2 100
static STK_T fpu_stack[STACK_UNITS(FPU_STACK)];
static STK_T fpu_stack_2[STACK_UNITS(FPU_STACK)];
#endif

static intptr_t sample_buffer[SAMPLE_DEPTH];
static intptr_t alarm_buffer[ALARM_DEPTH];
static uint32_t message_pool[MESSAGE_BLOCKS * MESSAGE_SIZE / sizeof(uint32_t)];

#define TASK_WITH(atr, entry, stack, pri, exinf)                                                             \
    { (atr), (entry), sizeof(stack), (stack), (pri), (exinf) }
#define TASK(atr, entry, stack, pri) TASK_WITH(atr, entry, stack, pri, 0)

const T_TINIB _kernel_tinib[] = {
    TASK(TA_ACT, watchdog_task, watchdog_stack, 1),
    TASK(TA_ACT, alarm_task, alarm_stack, 2),
    TASK(TA_ACT, sampler_task, sampler_stack, 3),
    TASK(TA_ACT, control_task, control_stack, 4),
    TASK(TA_ACT, shell_task, shell_stack, 5),
    TASK(TA_ACT, logger_task, logger_stack, 6),
    TASK(TA_ACT, command_task, command_stack, 7),
    TASK(TA_ACT, console_task, console_stack, 8),
    TASK(TA_ACT, blink_task, blink_stack, 9),
    TASK(TA_NULL, report_task, report_stack, 10),
    TASK(TA_ACT, checksum_task, checksum_stack, BACKGROUND_PRI),
    TASK(TA_ACT, statistics_task, statistics_stack, BACKGROUND_PRI),
    TASK(TA_ACT, idle_task, idle_stack, TMAX_TPRI),
#ifdef __ARM_FP
    TASK(TA_ACT, fpu_task, fpu_stack, FPU_PRI),
    TASK_WITH(TA_ACT, fpu_task, fpu_stack_2, FPU_PRI, FPU_EXINF_2),
#endif
};
T_TCB _kernel_tcb[sizeof _kernel_tinib / sizeof _kernel_tinib[0]];

const T_SEMINIB _kernel_seminib[] = {
    {0, 1}, /* ADC_SEM: one conversion done */
    {1, 1}, /* LOG_SEM: the log buffer is free */
};
T_SEMCB _kernel_sem[sizeof _kernel_seminib / sizeof _kernel_seminib[0]];

const T_FLGINIB _kernel_flginib[] = {
    {0, TA_NULL}, /* EVENT_FLG */
};
T_FLGCB _kernel_flg[sizeof _kernel_flginib / sizeof _kernel_flginib[0]];

const T_DTQINIB _kernel_dtqinib[] = {
    {SAMPLE_DEPTH, sample_buffer},
    {ALARM_DEPTH, alarm_buffer},
};
T_DTQCB _kernel_dtq[sizeof _kernel_dtqinib / sizeof _kernel_dtqinib[0]];

T_MBXCB _kernel_mbx[2]; /* SHELL_MBX, COMMAND_MBX */

const T_MPFINIB _kernel_mpfinib[] = {
    {MESSAGE_BLOCKS, MESSAGE_SIZE, message_pool},
};
T_MPFCB _kernel_mpf[sizeof _kernel_mpfinib / sizeof _kernel_mpfinib[0]];

const T_CYCINIB _kernel_cycinib[] = {
    {TA_STA, adc_cyclic, 10, 0},     {TA_STA, button_cyclic, 150, 0}, {TA_STA, blink_cyclic, 50, 0},
    {TA_STA, report_cyclic, 500, 0}, {TA_STA, slice_cyclic, 20, 0},
};
T_CYCCB _kernel_cyc[sizeof _kernel_cycinib / sizeof _kernel_cycinib[0]];

#define TSK(id) [id] = KIND_TSK
#define OBJECT(id, kind, atr) [id] = (kind) | (atr)

const uint8_t _kernel_atrtbl[TMAX_ID + 1] = {
    TSK(WATCHDOG_TASK),
    TSK(ALARM_TASK),
    TSK(SAMPLER_TASK),
    TSK(CONTROL_TASK),
    TSK(SHELL_TASK),
    TSK(LOGGER_TASK),
    TSK(COMMAND_TASK),
    TSK(CONSOLE_TASK),
    TSK(BLINK_TASK),
    TSK(REPORT_TASK),
    TSK(CHECKSUM_TASK),
    TSK(STATISTICS_TASK),
    TSK(IDLE_TASK),
    OBJECT(ADC_SEM, KIND_SEM, TA_NULL),
    OBJECT(LOG_SEM, KIND_SEM, TA_TPRI),
    OBJECT(EVENT_FLG, KIND_FLG, TA_TPRI),
    OBJECT(SAMPLE_DTQ, KIND_DTQ, TA_NULL),
    OBJECT(SAMPLE_DTQ + 1, KIND_DTQ_SEND, TA_NULL),
    OBJECT(ALARM_DTQ, KIND_DTQ, TA_NULL),
    OBJECT(ALARM_DTQ + 1, KIND_DTQ_SEND, TA_TPRI),
    OBJECT(SHELL_MBX, KIND_MBX, TA_NULL),
    OBJECT(COMMAND_MBX, KIND_MBX, TA_NULL),
    OBJECT(MESSAGE_MPF, KIND_MPF, TA_TPRI),
    OBJECT(ADC_CYC, KIND_CYC, TA_NULL),
    OBJECT(BUTTON_CYC, KIND_CYC, TA_NULL),
    OBJECT(BLINK_CYC, KIND_CYC, TA_NULL),
    OBJECT(REPORT_CYC, KIND_CYC, TA_NULL),
    OBJECT(SLICE_CYC, KIND_CYC, TA_NULL),
#ifdef __ARM_FP
    TSK(FPU_TASK),
    TSK(FPU_TASK_2),
#endif
};

const void* const _kernel_inftbl[TMAX_ID + 1] = {
    [WATCHDOG_TASK] = &_kernel_tinib[0],  [ALARM_TASK] = &_kernel_tinib[1],
    [SAMPLER_TASK] = &_kernel_tinib[2],   [CONTROL_TASK] = &_kernel_tinib[3],
    [SHELL_TASK] = &_kernel_tinib[4],     [LOGGER_TASK] = &_kernel_tinib[5],
    [COMMAND_TASK] = &_kernel_tinib[6],   [CONSOLE_TASK] = &_kernel_tinib[7],
    [BLINK_TASK] = &_kernel_tinib[8],     [REPORT_TASK] = &_kernel_tinib[9],
    [CHECKSUM_TASK] = &_kernel_tinib[10], [STATISTICS_TASK] = &_kernel_tinib[11],
    [IDLE_TASK] = &_kernel_tinib[12],     [ADC_SEM] = &_kernel_seminib[0],
    [LOG_SEM] = &_kernel_seminib[1],      [EVENT_FLG] = &_kernel_flginib[0],
    [SAMPLE_DTQ] = &_kernel_dtqinib[0],   [ALARM_DTQ] = &_kernel_dtqinib[1],
    [MESSAGE_MPF] = &_kernel_mpfinib[0],  [ADC_CYC] = &_kernel_cycinib[0],
    [BUTTON_CYC] = &_kernel_cycinib[1],   [BLINK_CYC] = &_kernel_cycinib[2],
    [REPORT_CYC] = &_kernel_cycinib[3],   [SLICE_CYC] = &_kernel_cycinib[4],
#ifdef __ARM_FP
    [FPU_TASK] = &_kernel_tinib[13],      [FPU_TASK_2] = &_kernel_tinib[14],
#endif
};

void* const _kernel_ctrtbl[TMAX_ID + 1] = {
    [WATCHDOG_TASK] = &_kernel_tcb[0],  [ALARM_TASK] = &_kernel_tcb[1],
    [SAMPLER_TASK] = &_kernel_tcb[2],   [CONTROL_TASK] = &_kernel_tcb[3],
    [SHELL_TASK] = &_kernel_tcb[4],     [LOGGER_TASK] = &_kernel_tcb[5],
    [COMMAND_TASK] = &_kernel_tcb[6],   [CONSOLE_TASK] = &_kernel_tcb[7],
    [BLINK_TASK] = &_kernel_tcb[8],     [REPORT_TASK] = &_kernel_tcb[9],
    [CHECKSUM_TASK] = &_kernel_tcb[10], [STATISTICS_TASK] = &_kernel_tcb[11],
    [IDLE_TASK] = &_kernel_tcb[12],     [ADC_SEM] = &_kernel_sem[0],
    [LOG_SEM] = &_kernel_sem[1],        [EVENT_FLG] = &_kernel_flg[0],
    [SAMPLE_DTQ] = &_kernel_dtq[0],     [ALARM_DTQ] = &_kernel_dtq[1],
    [SHELL_MBX] = &_kernel_mbx[0],      [COMMAND_MBX] = &_kernel_mbx[1],
    [MESSAGE_MPF] = &_kernel_mpf[0],    [ADC_CYC] = &_kernel_cyc[0],
    [BUTTON_CYC] = &_kernel_cyc[1],     [BLINK_CYC] = &_kernel_cyc[2],
    [REPORT_CYC] = &_kernel_cyc[3],     [SLICE_CYC] = &_kernel_cyc[4],
#ifdef __ARM_FP
    [FPU_TASK] = &_kernel_tcb[13],      [FPU_TASK_2] = &_kernel_tcb[14],
#endif
};

T_WAIQUE _kernel_waique[TMAX_ID + 1];

const T_CNSTBL _kernel_cnstbl = {
    TICK_MS, TMAX_ID, TMAX_TPRI, _kernel_atrtbl, _kernel_inftbl, _kernel_waique, _kernel_ctrtbl,
};
T_SYSTBL _kernel_systbl;

/* Maker 0x0115, product 0x0144 (Lite for Cortex-M3) or, on the cores that no
 * processor code names, 0x0100 (Lite), interface 0x0400, kernel version
 * 0x0300. */
#define PRODUCT_LITE 0x0100u
#if defined(__ARM_ARCH_7M__)
#define PRODUCT_PROCESSOR 0x44u /* 'D': Cortex-M3 */
#else
#define PRODUCT_PROCESSOR 0x00u
#endif
const T_VER _kernel_ver = {0x0115, PRODUCT_LITE | PRODUCT_PROCESSOR, 0x0400, 0x0300, {0, 0, 0, 0}};
const T_VER* const _kernel_version = &_kernel_ver;
