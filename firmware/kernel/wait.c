/* Waiting and the end of a wait: the state byte, the wait object, the
 * timeout time and the queues a task is on change together here. */
#include "kernel.h"

ER check_tmout(TMO tmout) {
    return tmout < TMO_FEVR ? E_PAR : E_OK;
}

void make_ready(ID tskid) {
    tcb_of(tskid)->msts = TS_READY;
    queue_insert(READY_QUEUE, tskid);
}

void make_wait(ID wobjid, uint8_t sleep, TMO tmout) {
    ID tskid = _kernel_systbl.run;
    T_TCB* tcb = tcb_of(tskid);
    queue_remove(tskid);
    tcb->msts = (uint8_t)(TS_WAIT | sleep);
    if (tmout != TMO_FEVR) {
        /* One tick more than asked for: the wait lasts at least tmout
         * milliseconds, however far the current tick has gone. */
        tcb->msts |= TS_TMO;
        tcb->rtime = now_ms() + (uint32_t)tmout + _kernel_cnstbl.tick;
    }
    tcb->wobjid = wobjid;
    if (wobjid != 0) {
        queue_insert(wobjid, tskid);
    }
}

void release_wait(ID tskid, ER ercd) {
    T_TCB* tcb = tcb_of(tskid);
    if (tcb->wobjid != 0) {
        queue_remove(tskid);
        tcb->wobjid = 0;
    }
    port_set_result(tcb, ercd);
    make_ready(tskid);
}

ER wait_for(ID wobjid, TMO tmout) {
    if (tmout == TMO_POL) {
        return E_TMOUT;
    }
    make_wait(wobjid, 0, tmout);
    return E_OK;
}
