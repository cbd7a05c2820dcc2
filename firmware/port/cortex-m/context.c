/* Task contexts in the saved-context layout of port.h. Plain C: the host
 * tests build it natively. */
#include "port.h"

#define THUMB_BIT 1u

void port_start_context(T_TCB* tcb, const T_TINIB* tinib) {
    uintptr_t top = ((uintptr_t)tinib->stk + tinib->stksz) & ~(uintptr_t)(STACK_ALIGNMENT - 1);
    uint32_t* ctx = (uint32_t*)top - CTX_WORDS;
    for (uint32_t* word = (uint32_t*)tinib->stk; word < ctx; ++word) {
        *word = STACK_FILL_WORD;
    }
    for (unsigned i = 0; i < CTX_WORDS; ++i) {
        ctx[i] = 0;
    }
    ctx[CTX_R0] = (uint32_t)tinib->exinf;
    ctx[CTX_R4] = (uint32_t)(uintptr_t)tinib->task;
    ctx[CTX_PC] = (uint32_t)(uintptr_t)task_start & ~THUMB_BIT;
    ctx[CTX_XPSR] = XPSR_THUMB;
    port_start_words(ctx, tinib);
    tcb->ctx = ctx;
}

void port_set_result(T_TCB* tcb, ER ercd) {
    context_frame(tcb->ctx)[FRAME_R0] = (uint32_t)ercd;
}
