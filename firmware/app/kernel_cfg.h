/* The application's objects: their IDs, in the one ID space of the kernel. */
#ifndef KERNEL_CFG_H
#define KERNEL_CFG_H

/* Tasks. */
#define WATCHDOG_TASK 1
#define ALARM_TASK 2
#define SAMPLER_TASK 3
#define CONTROL_TASK 4
#define SHELL_TASK 5
#define LOGGER_TASK 6
#define COMMAND_TASK 7
#define CONSOLE_TASK 8
#define BLINK_TASK 9
#define REPORT_TASK 10
#define CHECKSUM_TASK 11
#define STATISTICS_TASK 12
#define IDLE_TASK 13
/* Semaphores. */
#define ADC_SEM 14
#define LOG_SEM 15
/* Event flags. */
#define EVENT_FLG 16
/* Data queues (each with its sending side at the next ID). */
#define SAMPLE_DTQ 17
#define ALARM_DTQ 19
/* Mailboxes. */
#define SHELL_MBX 21
#define COMMAND_MBX 22
/* Memory pools. */
#define MESSAGE_MPF 23
/* Cyclic handlers. */
#define ADC_CYC 24
#define BUTTON_CYC 25
#define BLINK_CYC 26
#define REPORT_CYC 27
#define SLICE_CYC 28

#ifdef __ARM_FP
/* The floating-point tasks, after every other object: the other IDs are the
 * same on every core. */
#define FPU_TASK 29
#define FPU_TASK_2 30
#define TMAX_ID 30
#else
#define TMAX_ID 28
#endif
#define TMAX_TPRI 16 /* the idle task's priority */
#define TICK_MS 10

#endif
