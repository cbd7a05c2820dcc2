/* Kernel start: every configured object gets its initial state. */
#include "kernel.h"

static const struct {
    unsigned kind;
    void (*init)(ID id);
} initialisers[] = {
    {KIND_TSK, task_init},      {KIND_SEM, semaphore_init}, {KIND_FLG, eventflag_init},
    {KIND_DTQ, dataqueue_init}, {KIND_MBX, mailbox_init},   {KIND_MPF, mempool_init},
    {KIND_CYC, cyclic_init},
};

void kernel_init(void) {
    _kernel_systbl.run = TSK_NONE;
    _kernel_systbl.pri = 0;
    _kernel_systbl.systim.utime = 0;
    _kernel_systbl.systim.ltime = 0;
    _kernel_systbl.diftim = _kernel_systbl.systim;
    for (ID id = 0; id <= _kernel_cnstbl.id_max; ++id) {
        queue_init(id);
    }
    for (ID id = 1; id <= _kernel_cnstbl.id_max; ++id) {
        for (unsigned i = 0; i < sizeof initialisers / sizeof initialisers[0]; ++i) {
            if (initialisers[i].kind == kind_of(id)) {
                initialisers[i].init(id);
            }
        }
    }
}

void kernel_start(void) {
    kernel_init();
    port_start();
}
