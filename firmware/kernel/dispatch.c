/* Scheduling: the first task of the ready queue runs. */
#include "kernel.h"

volatile uint32_t _kernel_switch_count;

void schedule(void) {
    if (queue_first(READY_QUEUE) != _kernel_systbl.run) {
        port_request_dispatch();
    }
}

/* Called only from the port's assembly, which link-time optimisation does not
 * see: `used` keeps it. */
__attribute__((used)) uint32_t* kernel_switch(uint32_t* ctx) {
    ID run = _kernel_systbl.run;
    /* A running task's ctx is 0; one that exited and was started again has
     * a fresh context already, which its last one must not replace. */
    if (run != TSK_NONE && tcb_of(run)->ctx == NULL) {
        tcb_of(run)->ctx = ctx;
    }
    /* The configuration's idle task never waits, so a task is always ready. */
    ID next = queue_first(READY_QUEUE);
    if (next != run) {
        ++_kernel_switch_count;
        /* Counted before run shows the switch: whoever sees the new run
         * (a debugger stopped by a write watchpoint on it) sees the count. */
        __asm__ volatile("" ::: "memory");
    }
    run = next;
    T_TCB* tcb = tcb_of(run);
    _kernel_systbl.run = run;
    _kernel_systbl.pri = tcb->cpri;
    ctx = tcb->ctx;
    tcb->ctx = NULL;
    return ctx;
}
