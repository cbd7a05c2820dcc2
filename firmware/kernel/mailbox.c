/* Mailboxes: messages linked through their headers, oldest first; a message
 * goes straight to a waiting receiver. */
#include "kernel.h"

/* Messages are not copied: the list runs through the senders' own headers, so a queued message
   must stay intact until it is received. A message is queued only when no task waits, and a task
   waits only when the list is empty. */
static T_MBXCB* mbxcb_of(ID mbxid) {
    return (T_MBXCB*)control_of(mbxid);
}

void mailbox_init(ID mbxid) {
    mbxcb_of(mbxid)->head = NULL;
    mbxcb_of(mbxid)->tail = NULL;
}

ER svc_snd_mbx(ID mbxid, T_MSG* pk_msg) {
    if (kind_of(mbxid) != KIND_MBX) {
        return E_ID;
    }
    if (pk_msg == NULL) {
        return E_PAR;
    }
    ID receiver = queue_first(mbxid);
    if (receiver != TSK_NONE) {
        *tcb_of(receiver)->winfo.ppk_msg = pk_msg;
        release_wait(receiver, E_OK);
        return E_OK;
    }
    T_MBXCB* mbxcb = mbxcb_of(mbxid);
    /* Ends the list here, as a receiver takes pk_next as the new head. */
    pk_msg->pk_next = NULL;
    if (mbxcb->head == NULL) {
        mbxcb->head = pk_msg;
    } else {
        mbxcb->tail->pk_next = pk_msg;
    }
    mbxcb->tail = pk_msg;
    return E_OK;
}

ER svc_trcv_mbx(ID mbxid, T_MSG** ppk_msg, TMO tmout) {
    if (kind_of(mbxid) != KIND_MBX) {
        return E_ID;
    }
    if (check_tmout(tmout) != E_OK) {
        return E_PAR;
    }
    T_MBXCB* mbxcb = mbxcb_of(mbxid);
    if (mbxcb->head != NULL) {
        *ppk_msg = mbxcb->head;
        mbxcb->head = mbxcb->head->pk_next;
        if (mbxcb->head == NULL) {
            mbxcb->tail = NULL;
        }
        return E_OK;
    }
    /* Kept so that svc_snd_mbx can store the message through it before releasing this task. */
    tcb_of(_kernel_systbl.run)->winfo.ppk_msg = ppk_msg;
    return wait_for(mbxid, tmout);
}
