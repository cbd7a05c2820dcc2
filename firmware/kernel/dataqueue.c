/* Data queues: a ring buffer of dtqcnt data. Receivers wait on the queue's
 * own ID, senders on the next one (its sending side); a datum goes straight
 * from a sender to a waiting receiver. */
#include "kernel.h"

static T_DTQCB* dtqcb_of(ID dtqid) {
    return (T_DTQCB*)control_of(dtqid);
}
static const T_DTQINIB* dtqinib_of(ID dtqid) {
    return (const T_DTQINIB*)info_of(dtqid);
}
static ID sending_side(ID dtqid) {
    return (ID)(dtqid + 1);
}

static void enqueue(ID dtqid, intptr_t data) {
    T_DTQCB* dtqcb = dtqcb_of(dtqid);
    const T_DTQINIB* dtqinib = dtqinib_of(dtqid);
    dtqinib->dtq[(dtqcb->head + dtqcb->count) % dtqinib->dtqcnt] = data;
    ++dtqcb->count;
}

static intptr_t dequeue(ID dtqid) {
    T_DTQCB* dtqcb = dtqcb_of(dtqid);
    const T_DTQINIB* dtqinib = dtqinib_of(dtqid);
    intptr_t data = dtqinib->dtq[dtqcb->head];
    dtqcb->head = (uint16_t)((dtqcb->head + 1) % dtqinib->dtqcnt);
    --dtqcb->count;
    return data;
}

void dataqueue_init(ID dtqid) {
    dtqcb_of(dtqid)->head = 0;
    dtqcb_of(dtqid)->count = 0;
}

ER svc_tsnd_dtq(ID dtqid, intptr_t data, TMO tmout) {
    if (kind_of(dtqid) != KIND_DTQ) {
        return E_ID;
    }
    if (check_tmout(tmout) != E_OK) {
        return E_PAR;
    }
    ID receiver = queue_first(dtqid);
    if (receiver != TSK_NONE) {
        *tcb_of(receiver)->winfo.p_data = data;
        release_wait(receiver, E_OK);
        return E_OK;
    }
    if (dtqcb_of(dtqid)->count < dtqinib_of(dtqid)->dtqcnt) {
        enqueue(dtqid, data);
        return E_OK;
    }
    tcb_of(_kernel_systbl.run)->winfo.send_data = data;
    return wait_for(sending_side(dtqid), tmout);
}

ER ipsnd_dtq(ID dtqid, intptr_t data) {
    return svc_tsnd_dtq(dtqid, data, TMO_POL);
}

ER svc_trcv_dtq(ID dtqid, intptr_t* p_data, TMO tmout) {
    if (kind_of(dtqid) != KIND_DTQ) {
        return E_ID;
    }
    if (check_tmout(tmout) != E_OK) {
        return E_PAR;
    }
    ID sender = queue_first(sending_side(dtqid));
    if (dtqcb_of(dtqid)->count > 0) {
        *p_data = dequeue(dtqid);
        /* The room it left takes the first waiting sender's datum. */
        if (sender != TSK_NONE) {
            enqueue(dtqid, tcb_of(sender)->winfo.send_data);
            release_wait(sender, E_OK);
        }
        return E_OK;
    }
    if (sender != TSK_NONE) { /* a queue without room: straight from the sender */
        *p_data = tcb_of(sender)->winfo.send_data;
        release_wait(sender, E_OK);
        return E_OK;
    }
    tcb_of(_kernel_systbl.run)->winfo.p_data = p_data;
    return wait_for(dtqid, tmout);
}
