/* Cyclic handlers: called from the tick every cyctim milliseconds while
 * started. */
#include "kernel.h"

/* A handler's state is its status bit and the time it is next due: starting and stopping change
   these, and cyclic_tick runs a handler that is due directly, inside the kernel. */
static T_CYCCB* cyccb_of(ID cycid) {
    return (T_CYCCB*)control_of(cycid);
}
static const T_CYCINIB* cycinib_of(ID cycid) {
    return (const T_CYCINIB*)info_of(cycid);
}

void cyclic_init(ID cycid) {
    T_CYCCB* cyccb = cyccb_of(cycid);
    cyccb->cycstat = 0;
    cyccb->actcnt = 0;
    if ((cycinib_of(cycid)->cycatr & TA_STA) != 0) {
        svc_sta_cyc(cycid);
    }
}

void cyclic_tick(ID cycid) {
    T_CYCCB* cyccb = cyccb_of(cycid);
    if ((cyccb->cycstat & TCYC_STA) != 0 && time_reached(cyccb->evttim)) {
        const T_CYCINIB* cycinib = cycinib_of(cycid);
        /* Counted from the due time, not from now, so a late tick does not shift later
           activations. */
        cyccb->evttim += cycinib->cyctim;
        ++cyccb->actcnt;
        cycinib->cychdr(cycinib->exinf);
    }
}

ER svc_sta_cyc(ID cycid) {
    if (kind_of(cycid) != KIND_CYC) {
        return E_ID;
    }
    /* The first activation one period from now, counted as timeouts are. */
    T_CYCCB* cyccb = cyccb_of(cycid);
    /* With a 1 ms tick and a 10 ms period, a start at 100 is due at 111, then 121. Starting again
       restarts the period. */
    cyccb->evttim = now_ms() + cycinib_of(cycid)->cyctim + _kernel_cnstbl.tick;
    cyccb->cycstat |= TCYC_STA;
    return E_OK;
}

ER svc_stp_cyc(ID cycid) {
    if (kind_of(cycid) != KIND_CYC) {
        return E_ID;
    }
    cyccb_of(cycid)->cycstat &= (uint8_t)~TCYC_STA;
    return E_OK;
}
