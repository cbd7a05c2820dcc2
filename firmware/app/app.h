/* The demo application: a sensor node with a sampler, an alarm path, a
 * logger, a command console and two background jobs (and, on cores with a
 * floating-point unit, two tasks that use it). Its tasks and cyclic
 * handlers, as kernel_cfg.c creates them. */
#ifndef APP_H
#define APP_H

#include "corvane.h"

#define MESSAGE_SIZE 32 /* bytes per block of the message pool */
#define MESSAGE_BLOCKS 3
#define SAMPLE_DEPTH 6 /* data the sample queue holds */
#define ALARM_DEPTH 4
#define BACKGROUND_PRI 14 /* the two background tasks share it, time-sliced */

void watchdog_task(intptr_t exinf);
void alarm_task(intptr_t exinf);
void sampler_task(intptr_t exinf);
void control_task(intptr_t exinf);
void shell_task(intptr_t exinf);
void logger_task(intptr_t exinf);
void command_task(intptr_t exinf);
void console_task(intptr_t exinf);
void blink_task(intptr_t exinf);
void report_task(intptr_t exinf);
void checksum_task(intptr_t exinf);
void statistics_task(intptr_t exinf);
void idle_task(intptr_t exinf);
#ifdef __ARM_FP
#define FPU_PRI 11
void fpu_task(intptr_t exinf);
#endif

void adc_cyclic(intptr_t exinf);
void button_cyclic(intptr_t exinf);
void blink_cyclic(intptr_t exinf);
void report_cyclic(intptr_t exinf);
void slice_cyclic(intptr_t exinf);

#endif
