/* Fixed-size memory pools: free blocks are linked through their first word;
 * a released block goes straight to a waiting task. */
#include "kernel.h"

static T_MPFCB* mpfcb_of(ID mpfid) {
    return (T_MPFCB*)control_of(mpfid);
}
static const T_MPFINIB* mpfinib_of(ID mpfid) {
    return (const T_MPFINIB*)info_of(mpfid);
}

static void push_free(ID mpfid, void* blk) {
    T_MPFCB* mpfcb = mpfcb_of(mpfid);
    T_MPFBLK* free = (T_MPFBLK*)blk;
    free->next = mpfcb->freelist;
    mpfcb->freelist = free;
    ++mpfcb->fblkcnt;
}

/* A block of the pool: inside its memory and at the start of a block. */
static bool is_block(ID mpfid, const void* blk) {
    const T_MPFINIB* mpfinib = mpfinib_of(mpfid);
    uintptr_t offset = (uintptr_t)blk - (uintptr_t)mpfinib->mpf;
    return (uintptr_t)blk >= (uintptr_t)mpfinib->mpf && offset < mpfinib->blkcnt * mpfinib->blksz &&
           offset % mpfinib->blksz == 0;
}

void mempool_init(ID mpfid) {
    const T_MPFINIB* mpfinib = mpfinib_of(mpfid);
    mpfcb_of(mpfid)->freelist = NULL;
    mpfcb_of(mpfid)->fblkcnt = 0;
    /* Pushed from the last block down, so that the first get takes the first. */
    for (uint32_t i = mpfinib->blkcnt; i > 0; --i) {
        push_free(mpfid, (uint8_t*)mpfinib->mpf + (i - 1) * mpfinib->blksz);
    }
}

ER svc_tget_mpf(ID mpfid, void** p_blk, TMO tmout) {
    if (kind_of(mpfid) != KIND_MPF) {
        return E_ID;
    }
    if (check_tmout(tmout) != E_OK) {
        return E_PAR;
    }
    T_MPFCB* mpfcb = mpfcb_of(mpfid);
    if (mpfcb->freelist != NULL) {
        *p_blk = mpfcb->freelist;
        mpfcb->freelist = mpfcb->freelist->next;
        --mpfcb->fblkcnt;
        return E_OK;
    }
    tcb_of(_kernel_systbl.run)->winfo.p_blk = p_blk;
    return wait_for(mpfid, tmout);
}

ER svc_rel_mpf(ID mpfid, void* blk) {
    if (kind_of(mpfid) != KIND_MPF) {
        return E_ID;
    }
    if (!is_block(mpfid, blk)) {
        return E_PAR;
    }
    ID waiter = queue_first(mpfid);
    if (waiter != TSK_NONE) {
        *tcb_of(waiter)->winfo.p_blk = blk;
        release_wait(waiter, E_OK);
        return E_OK;
    }
    push_free(mpfid, blk);
    return E_OK;
}
