/* Tasks: activation and exit, sleep and wake-up, delay, ready-queue rotation. */
#include "kernel.h"

#define TMAX_ACTCNT 1 /* activation requests a task can queue */
#define TMAX_WUPCNT 1 /* wake-up requests a task can queue */

static bool is_sleeping(const T_TCB* tcb) {
    return (tcb->msts & (TS_WAIT | TS_SLEEP)) == (TS_WAIT | TS_SLEEP);
}

/* A dormant task starts afresh: no wake-ups queued, its entry function
 * called with its extended information on an empty stack. */
static void start_task(ID tskid) {
    T_TCB* tcb = tcb_of(tskid);
    tcb->wup = 0;
    port_start_context(tcb, tinib_of(tskid));
    make_ready(tskid);
}

void task_init(ID tskid) {
    T_TCB* tcb = tcb_of(tskid);
    const T_TINIB* tinib = tinib_of(tskid);
    tcb->ctx = NULL;
    tcb->msts = TS_DORMANT;
    tcb->catr = (uint8_t)tinib->tskatr;
    tcb->cpri = tinib->itskpri;
    tcb->act = 0;
    tcb->wup = 0;
    tcb->wobjid = 0;
    tcb->nid = tskid;
    tcb->pid = tskid;
    if ((tcb->catr & TA_ACT) != 0) {
        start_task(tskid);
    }
}

void task_tick(ID tskid) {
    const T_TCB* tcb = tcb_of(tskid);
    if ((tcb->msts & (TS_WAIT | TS_TMO)) == (TS_WAIT | TS_TMO) && time_reached(tcb->rtime)) {
        /* A delay ends well when its time comes; any other wait times out. */
        bool delay = tcb->wobjid == 0 && (tcb->msts & TS_SLEEP) == 0;
        release_wait(tskid, delay ? E_OK : E_TMOUT);
    }
}

ER svc_act_tsk(ID tskid) {
    if (kind_of(tskid) != KIND_TSK) {
        return E_ID;
    }
    T_TCB* tcb = tcb_of(tskid);
    if (tcb->msts == TS_DORMANT) {
        start_task(tskid);
    } else if (tcb->act < TMAX_ACTCNT) {
        ++tcb->act;
    } else {
        return E_QOVR;
    }
    return E_OK;
}

ER iact_tsk(ID tskid) {
    return svc_act_tsk(tskid);
}

ER svc_ext_tsk(void) {
    ID tskid = _kernel_systbl.run;
    T_TCB* tcb = tcb_of(tskid);
    queue_remove(tskid);
    tcb->msts = TS_DORMANT;
    if (tcb->act > 0) {
        --tcb->act;
        start_task(tskid);
    }
    /* The task never goes on from here, even when it was started again and
     * is still the first ready task. */
    port_request_dispatch();
    return E_OK;
}

ER svc_tslp_tsk(TMO tmout) {
    if (check_tmout(tmout) != E_OK) {
        return E_PAR;
    }
    T_TCB* tcb = tcb_of(_kernel_systbl.run);
    if (tcb->wup > 0) {
        --tcb->wup;
        return E_OK;
    }
    if (tmout == TMO_POL) {
        return E_TMOUT;
    }
    make_wait(0, TS_SLEEP, tmout);
    return E_OK;
}

ER svc_dly_tsk(RELTIM dlytim) {
    if ((TMO)dlytim < 0) {
        return E_PAR;
    }
    make_wait(0, 0, (TMO)dlytim);
    return E_OK;
}

ER svc_wup_tsk(ID tskid) {
    if (kind_of(tskid) != KIND_TSK) {
        return E_ID;
    }
    T_TCB* tcb = tcb_of(tskid);
    if (tcb->msts == TS_DORMANT) {
        return E_OBJ;
    }
    if (is_sleeping(tcb)) {
        release_wait(tskid, E_OK);
    } else if (tcb->wup < TMAX_WUPCNT) {
        ++tcb->wup;
    } else {
        return E_QOVR;
    }
    return E_OK;
}

ER iwup_tsk(ID tskid) {
    return svc_wup_tsk(tskid);
}

ER svc_rot_rdq(PRI tskpri) {
    PRI pri = tskpri == TPRI_RUN ? _kernel_systbl.pri : tskpri;
    if (pri < 1 || pri > _kernel_cnstbl.tskpri_max) {
        return E_PAR;
    }
    /* The first ready task of that priority goes behind the others. */
    for (ID tskid = queue_first(READY_QUEUE); tskid != TSK_NONE; tskid = queue_next(READY_QUEUE, tskid)) {
        if (tcb_of(tskid)->cpri == pri) {
            queue_remove(tskid);
            queue_insert(READY_QUEUE, tskid);
            break;
        }
    }
    return E_OK;
}

ER irot_rdq(PRI tskpri) {
    return svc_rot_rdq(tskpri);
}
