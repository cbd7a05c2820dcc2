/* Counting semaphores. */
#include "kernel.h"

/* A signal goes to the first waiting task if there is one; only otherwise does it raise the count,
   up to maxsem, for a later wait to take. */
static T_SEMCB* semcb_of(ID semid) {
    return (T_SEMCB*)control_of(semid);
}
static const T_SEMINIB* seminib_of(ID semid) {
    return (const T_SEMINIB*)info_of(semid);
}

void semaphore_init(ID semid) {
    semcb_of(semid)->semcnt = seminib_of(semid)->isemcnt;
}

ER svc_twai_sem(ID semid, TMO tmout) {
    if (kind_of(semid) != KIND_SEM) {
        return E_ID;
    }
    if (check_tmout(tmout) != E_OK) {
        return E_PAR;
    }
    T_SEMCB* semcb = semcb_of(semid);
    if (semcb->semcnt > 0) {
        --semcb->semcnt;
        return E_OK;
    }
    return wait_for(semid, tmout);
}

ER svc_sig_sem(ID semid) {
    if (kind_of(semid) != KIND_SEM) {
        return E_ID;
    }
    ID waiter = queue_first(semid);
    if (waiter != TSK_NONE) {
        /* The count stays at 0: this signal is already the waiter's, so no other task can take it
           before the waiter runs. */
        release_wait(waiter, E_OK);
        return E_OK;
    }
    T_SEMCB* semcb = semcb_of(semid);
    if (semcb->semcnt >= seminib_of(semid)->maxsem) {
        return E_QOVR;
    }
    ++semcb->semcnt;
    return E_OK;
}

ER isig_sem(ID semid) {
    return svc_sig_sem(semid);
}
