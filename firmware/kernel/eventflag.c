/* Event flags: tasks wait for all (TWF_ANDW) or any (TWF_ORW) bits of a
 * pattern; setting bits releases every waiter whose condition then holds. */
#include "kernel.h"

static T_FLGCB* flgcb_of(ID flgid) {
    return (T_FLGCB*)control_of(flgid);
}
static const T_FLGINIB* flginib_of(ID flgid) {
    return (const T_FLGINIB*)info_of(flgid);
}

static bool satisfied(FLGPTN flgptn, FLGPTN waiptn, MODE wfmode) {
    return wfmode == TWF_ORW ? (flgptn & waiptn) != 0 : (flgptn & waiptn) == waiptn;
}

/* Hands the pattern to a task whose wait condition holds; with TA_CLR the
 * flag is cleared for the next. */
static void deliver(ID flgid, FLGPTN* p_flgptn) {
    T_FLGCB* flgcb = flgcb_of(flgid);
    *p_flgptn = flgcb->flgptn;
    if ((flginib_of(flgid)->flgatr & TA_CLR) != 0) {
        flgcb->flgptn = 0;
    }
}

void eventflag_init(ID flgid) {
    flgcb_of(flgid)->flgptn = flginib_of(flgid)->iflgptn;
}

ER svc_twai_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN* p_flgptn, TMO tmout) {
    if (kind_of(flgid) != KIND_FLG) {
        return E_ID;
    }
    if (waiptn == 0 || (wfmode != TWF_ANDW && wfmode != TWF_ORW) || check_tmout(tmout) != E_OK) {
        return E_PAR;
    }
    if (satisfied(flgcb_of(flgid)->flgptn, waiptn, wfmode)) {
        deliver(flgid, p_flgptn);
        return E_OK;
    }
    T_WINFO* winfo = &tcb_of(_kernel_systbl.run)->winfo;
    winfo->flg.waiptn = waiptn;
    winfo->flg.wfmode = wfmode;
    winfo->flg.p_flgptn = p_flgptn;
    return wait_for(flgid, tmout);
}

ER svc_set_flg(ID flgid, FLGPTN setptn) {
    if (kind_of(flgid) != KIND_FLG) {
        return E_ID;
    }
    T_FLGCB* flgcb = flgcb_of(flgid);
    flgcb->flgptn |= setptn;
    ID waiter = queue_first(flgid);
    while (waiter != TSK_NONE && flgcb->flgptn != 0) {
        ID next = queue_next(flgid, waiter);
        const T_WINFO* winfo = &tcb_of(waiter)->winfo;
        if (satisfied(flgcb->flgptn, winfo->flg.waiptn, winfo->flg.wfmode)) {
            deliver(flgid, winfo->flg.p_flgptn);
            release_wait(waiter, E_OK);
        }
        waiter = next;
    }
    return E_OK;
}

ER iset_flg(ID flgid, FLGPTN setptn) {
    return svc_set_flg(flgid, setptn);
}

ER svc_clr_flg(ID flgid, FLGPTN clrptn) {
    if (kind_of(flgid) != KIND_FLG) {
        return E_ID;
    }
    flgcb_of(flgid)->flgptn &= clrptn;
    return E_OK;
}
