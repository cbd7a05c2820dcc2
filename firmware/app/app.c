/* The demo application. A cyclic handler plays the ADC: every 10 ms it
 * signals a finished conversion; the sampler turns each into a sample, queues
 * it for the logger and raises an alarm for a high one. The logger drains the
 * queue every 100 ms (so the sampler waits for room in between) and kicks the
 * watchdog. The console sends bursts of commands in pool blocks, which the
 * command task carries out one by one (so the console waits for blocks).
 * Two background tasks share the lowest working priority, time-sliced; the
 * idle task never gets to run while they do. */
#include "app.h"

#include "kernel_cfg.h"

#include <stdbool.h>

#define EV_SAMPLE 0x01u /* a sample was queued since the logger last drained */
#define EV_BUTTON 0x02u /* the button was pressed */
#define EV_ALARM 0x04u  /* an alarm was raised */

#define SAMPLE_TIMEOUT_MS 100 /* longer: the ADC stopped converting */
#define ALARM_LEVEL 0xF000    /* samples above it raise an alarm */
#define CONTROL_TIMEOUT_MS 1000
#define WATCHDOG_MS 250 /* the logger must kick the watchdog at least this often */
#define LOG_PERIOD_MS 100
#define COMMAND_BURST 4
#define COMMAND_PAUSE_MS 150
#define COMMAND_WORK_MS 60
#define BLOCK_TIMEOUT_MS 500
#define LOG_LENGTH 64
#ifndef FAULT_COMMAND
#define FAULT_COMMAND 0
#endif

/* What the application did, for a debugger to look at. */
static volatile struct {
    uint32_t samples;
    uint32_t missed_samples;
    uint32_t alarms;
    intptr_t last_alarm;
    uint32_t missed_kicks;
    uint32_t button_presses;
    uint32_t commands_sent;
    uint32_t commands_done;
    uint32_t commands_dropped;
    uint32_t command_result;
    uint32_t shown_average;
    uint32_t led;
    uint32_t flash_crc;
    uint32_t crc_rounds;
    intptr_t log_minimum;
    intptr_t log_maximum;
} status;

/* Written by the logger, read by the statistics task without a service
 * call in between. */
static volatile intptr_t sample_log[LOG_LENGTH];
static uint32_t log_next;

/* The logger's summary for the shell. */
typedef struct {
    T_MSG header;
    uint32_t average;
} SUMMARY;

static SUMMARY summary;

/* A command, in a block of the message pool. */
typedef struct {
    T_MSG header;
    uint32_t number;
    uint32_t code;
} COMMAND;

/* The last report: a snapshot taken under the log lock. */
static volatile struct {
    uint32_t number;
    uint32_t samples;
    uint32_t alarms;
    uint32_t commands_done;
} report;

extern const uint8_t _stext[], _sidata[]; /* the program in flash */

void watchdog_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        if (tslp_tsk(WATCHDOG_MS) == E_TMOUT) {
            ++status.missed_kicks;
        }
    }
}

void alarm_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        intptr_t level;
        rcv_dtq(ALARM_DTQ, &level);
        ++status.alarms;
        status.last_alarm = level;
        set_flg(EVENT_FLG, EV_ALARM);
    }
}

/* A 16-bit Fibonacci LFSR: the converter's readings. */
static intptr_t next_reading(void) {
    static uint16_t lfsr = 0xACE1u;
    uint16_t bit = (uint16_t)((lfsr >> 0 ^ lfsr >> 2 ^ lfsr >> 3 ^ lfsr >> 5) & 1u);
    lfsr = (uint16_t)(lfsr >> 1 | bit << 15);
    return lfsr;
}

void sampler_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        if (twai_sem(ADC_SEM, SAMPLE_TIMEOUT_MS) != E_OK) {
            ++status.missed_samples;
            continue;
        }
        intptr_t sample = next_reading();
        if (sample > ALARM_LEVEL) {
            psnd_dtq(ALARM_DTQ, sample);
        }
        snd_dtq(SAMPLE_DTQ, sample);
        ++status.samples;
        set_flg(EVENT_FLG, EV_SAMPLE);
    }
}

void control_task(intptr_t exinf) {
    (void)exinf;
    bool blinking = true;
    for (;;) {
        FLGPTN events;
        if (twai_flg(EVENT_FLG, EV_BUTTON | EV_ALARM, TWF_ORW, &events, CONTROL_TIMEOUT_MS) != E_OK) {
            continue;
        }
        clr_flg(EVENT_FLG, ~(events & (EV_BUTTON | EV_ALARM)));
        if ((events & EV_BUTTON) != 0) {
            ++status.button_presses;
            blinking = !blinking;
            if (blinking) {
                sta_cyc(BLINK_CYC);
            } else {
                stp_cyc(BLINK_CYC);
            }
        }
    }
}

void shell_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        T_MSG* message;
        rcv_mbx(SHELL_MBX, &message);
        status.shown_average = ((const SUMMARY*)message)->average;
    }
}

void logger_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        wai_sem(LOG_SEM);
        uint32_t count = 0;
        uint32_t sum = 0;
        intptr_t sample;
        while (prcv_dtq(SAMPLE_DTQ, &sample) == E_OK) {
            sample_log[log_next] = sample;
            log_next = (log_next + 1) % LOG_LENGTH;
            sum += (uint32_t)sample;
            ++count;
        }
        sig_sem(LOG_SEM);
        clr_flg(EVENT_FLG, ~EV_SAMPLE);
        wup_tsk(WATCHDOG_TASK);
        /* The shell has the higher priority: it has taken the last summary
         * before the logger can send the next. */
        summary.average = count == 0 ? 0 : sum / count;
        snd_mbx(SHELL_MBX, &summary.header);
        dly_tsk(LOG_PERIOD_MS);
    }
}

/* The number of the command that faults when it is carried out (0: none): a
 * debugger sets it to make the program crash, and the firmware's fault
 * variant is built with one (FAULT_COMMAND). */
volatile uint32_t fault_command = FAULT_COMMAND;

/* A command's work. The faulting one divides by zero, which traps (the port
 * enables the trap): a usage fault, taken as a hard fault. */
__attribute__((noinline)) static uint32_t carry_out(const COMMAND* command) {
    uint32_t parts = command->number == fault_command ? 0 : COMMAND_BURST;
    return command->code / parts;
}

void command_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        T_MSG* message;
        rcv_mbx(COMMAND_MBX, &message);
        COMMAND* command = (COMMAND*)message;
        dly_tsk(COMMAND_WORK_MS); /* carrying it out */
        status.command_result = carry_out(command);
        status.commands_done = command->number;
        rel_mpf(MESSAGE_MPF, command);
    }
}

void console_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        for (unsigned i = 0; i < COMMAND_BURST; ++i) {
            void* block;
            if (tget_mpf(MESSAGE_MPF, &block, BLOCK_TIMEOUT_MS) != E_OK) {
                ++status.commands_dropped;
                continue;
            }
            COMMAND* command = (COMMAND*)block;
            command->number = ++status.commands_sent;
            command->code = i;
            snd_mbx(COMMAND_MBX, &command->header);
        }
        dly_tsk(COMMAND_PAUSE_MS);
    }
}

void blink_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        slp_tsk();
        status.led ^= 1u;
    }
}

/* Activated by its cyclic handler; returning ends the task until the next. */
void report_task(intptr_t exinf) {
    (void)exinf;
    wai_sem(LOG_SEM);
    ++report.number;
    report.samples = status.samples;
    report.alarms = status.alarms;
    report.commands_done = status.commands_done;
    sig_sem(LOG_SEM);
}

/* A CRC-32 of the program in flash, over and over: an integrity check. */
void checksum_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        uint32_t crc = 0xFFFFFFFFu;
        for (const uint8_t* byte = _stext; byte < _sidata; ++byte) {
            crc ^= *byte;
            for (unsigned bit = 0; bit < 8; ++bit) {
                crc = crc >> 1 ^ (0xEDB88320u & -(crc & 1u));
            }
        }
        status.flash_crc = ~crc;
        ++status.crc_rounds;
    }
}

/* The range of the logged samples, over and over. */
void statistics_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        intptr_t minimum = sample_log[0];
        intptr_t maximum = sample_log[0];
        for (unsigned i = 1; i < LOG_LENGTH; ++i) {
            minimum = sample_log[i] < minimum ? sample_log[i] : minimum;
            maximum = sample_log[i] > maximum ? sample_log[i] : maximum;
        }
        status.log_minimum = minimum;
        status.log_maximum = maximum;
    }
}

#ifdef __ARM_FP
#define FP_REGISTERS 32 /* s0 to s31 */
#define FPU_WAIT_MS 20

/* What the floating-point tasks found: the rounds their registers came
 * through unchanged, and those that found one changed. */
static volatile struct {
    uint32_t rounds;
    uint32_t changed;
} fpu_check;

/* Two tasks (exinf 0 and 100) hold known values, exinf + n in sn, in every
 * floating-point register across a wait, while the other one and the rest of
 * the system run, and check them after it: the port keeps a task's s16 to
 * s31 in its context and the processor s0 to s15 in its extended frame. A
 * debugger that stops the target sees a waiting one's registers hold them. */
void fpu_task(intptr_t exinf) {
    float values[FP_REGISTERS];
    float seen[FP_REGISTERS];
    for (unsigned i = 0; i < FP_REGISTERS; ++i) {
        values[i] = (float)(exinf + (intptr_t)i);
    }
    for (;;) {
        __asm volatile("vldmia %0, {s0-s31}\n"
                       "mov    r0, %2\n"
                       "bl     dly_tsk\n"
                       "vstmia %1, {s0-s31}\n"
                       :
                       : "r"(values), "r"(seen), "r"(FPU_WAIT_MS)
                       : "r0", "r1", "r2", "r3", "r12", "lr", "cc", "memory", "s0", "s1", "s2", "s3", "s4",
                         "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13", "s14", "s15", "s16", "s17",
                         "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25", "s26", "s27", "s28", "s29",
                         "s30", "s31");
        bool same = true;
        for (unsigned i = 0; i < FP_REGISTERS; ++i) {
            same = same && seen[i] == values[i];
        }
        if (same) {
            ++fpu_check.rounds;
        } else {
            ++fpu_check.changed;
        }
    }
}
#endif

void idle_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        __asm volatile("wfi");
    }
}

void adc_cyclic(intptr_t exinf) {
    (void)exinf;
    isig_sem(ADC_SEM); /* E_QOVR while the sampler has not taken the last one */
}

void button_cyclic(intptr_t exinf) {
    (void)exinf;
    iset_flg(EVENT_FLG, EV_BUTTON);
}

void blink_cyclic(intptr_t exinf) {
    (void)exinf;
    iwup_tsk(BLINK_TASK);
}

void report_cyclic(intptr_t exinf) {
    (void)exinf;
    iact_tsk(REPORT_TASK);
}

void slice_cyclic(intptr_t exinf) {
    (void)exinf;
    irot_rdq(BACKGROUND_PRI);
}

int main(void) {
    kernel_start();
}
