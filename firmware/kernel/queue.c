/* Task queues: rings of task IDs through a queue head (see kernel.h). A node
 * of a ring is a task, whose links are in its control block, or the head,
 * whose links are its entry of the wait-queue table. */
#include "kernel.h"

static ID* next_link(ID node) {
    return kind_of(node) == KIND_TSK ? &tcb_of(node)->nid : &_kernel_cnstbl.waique[node].nid;
}

static ID* prev_link(ID node) {
    return kind_of(node) == KIND_TSK ? &tcb_of(node)->pid : &_kernel_cnstbl.waique[node].pid;
}

static bool by_priority(ID head) {
    return head == READY_QUEUE || (_kernel_cnstbl.atrtbl[head] & QUEUE_ATR_MASK & TA_TPRI) != 0;
}

void queue_init(ID head) {
    _kernel_cnstbl.waique[head].nid = head;
    _kernel_cnstbl.waique[head].pid = head;
}

void queue_insert(ID head, ID tskid) {
    /* Before the first task of a lower priority, or at the end. */
    ID before = *next_link(head);
    if (by_priority(head)) {
        PRI pri = tcb_of(tskid)->cpri;
        while (before != head && tcb_of(before)->cpri <= pri) {
            before = *next_link(before);
        }
    } else {
        before = head;
    }
    ID after = *prev_link(before);
    *next_link(tskid) = before;
    *prev_link(tskid) = after;
    *next_link(after) = tskid;
    *prev_link(before) = tskid;
}

void queue_remove(ID tskid) {
    ID next = *next_link(tskid);
    ID prev = *prev_link(tskid);
    *next_link(prev) = next;
    *prev_link(next) = prev;
    *next_link(tskid) = tskid;
    *prev_link(tskid) = tskid;
}

ID queue_first(ID head) {
    return queue_next(head, head);
}

ID queue_next(ID head, ID tskid) {
    ID next = *next_link(tskid);
    return next == head ? TSK_NONE : next;
}
