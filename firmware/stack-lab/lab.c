/* The stack lab's tasks (lab.h). */
#include "lab.h"

#include "lab_cfg.h"

volatile uint32_t lab_depth;
volatile uint32_t lab_depth_reached;
volatile uint32_t lab_overrun;
volatile uint32_t lab_overruns;

/* One level: a frame of DESCEND_WORDS written words, the next level below
 * it. The deepest level waits in a service, so that its saved context is the
 * lowest the stack has been. */
static uint32_t __attribute__((noinline, noclone)) descend(uint32_t levels, uint32_t depth) {
    volatile uint32_t frame[DESCEND_WORDS];
    for (unsigned i = 0; i < DESCEND_WORDS; ++i) {
        frame[i] = levels + i;
    }
    if (levels > 0) {
        frame[0] = descend(levels - 1, depth);
    } else {
        lab_depth_reached = depth;
        while (lab_depth == depth) {
            dly_tsk(POLL_MS);
        }
    }
    return frame[0] + frame[DESCEND_WORDS - 1];
}

void depth_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        uint32_t depth = lab_depth;
        if (depth == 0) {
            lab_depth_reached = 0;
            dly_tsk(POLL_MS);
        } else {
            descend(depth, depth);
        }
    }
}

void spare_task(intptr_t exinf) {
    (void)exinf;
}

/* Writes every word of a frame on the way down until the frame lies below
 * `limit`. */
static uint32_t __attribute__((noinline, noclone)) overrun(uintptr_t limit) {
    volatile uint32_t frame[DESCEND_WORDS];
    for (unsigned i = 0; i < DESCEND_WORDS; ++i) {
        frame[i] = i + 1;
    }
    if ((uintptr_t)frame >= limit) {
        frame[0] = overrun(limit);
    }
    return frame[0];
}

void overrun_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        if (lab_overrun != 0) {
            overrun((uintptr_t)lab_overrun_stack - OVERRUN_BYTES);
            ++lab_overruns;
            lab_overrun = 0;
        }
        dly_tsk(POLL_MS);
    }
}

#define GATE_TASK(name)                                                                                      \
    void name(intptr_t exinf) {                                                                              \
        (void)exinf;                                                                                         \
        for (;;) {                                                                                           \
            wai_sem(GATE_SEM);                                                                               \
        }                                                                                                    \
    }
GATE_TASK(gate_a_task)
GATE_TASK(gate_b_task)
GATE_TASK(gate_c_task)

void idle_task(intptr_t exinf) {
    (void)exinf;
    for (;;) {
        __asm volatile("wfi");
    }
}

int main(void) {
    kernel_start();
}
