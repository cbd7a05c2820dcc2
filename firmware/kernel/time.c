/* The system time and the tick: every tick advances the time, ends the waits
 * that time out and calls the cyclic handlers that are due. */
#include "kernel.h"

static uint64_t to_ms(SYSTIM time) {
    return (uint64_t)time.utime << 32 | time.ltime;
}

static SYSTIM from_ms(uint64_t ms) {
    SYSTIM time = {(uint32_t)(ms >> 32), (uint32_t)ms};
    return time;
}

void kernel_tick(void) {
    _kernel_systbl.systim = from_ms(to_ms(_kernel_systbl.systim) + _kernel_cnstbl.tick);
    for (ID id = 1; id <= _kernel_cnstbl.id_max; ++id) {
        switch (kind_of(id)) {
        case KIND_TSK:
            task_tick(id);
            break;
        case KIND_CYC:
            cyclic_tick(id);
            break;
        default:
            break;
        }
    }
    schedule();
}

ER svc_get_tim(SYSTIM* p_systim) {
    *p_systim = from_ms(to_ms(_kernel_systbl.systim) + to_ms(_kernel_systbl.diftim));
    return E_OK;
}

ER svc_set_tim(const SYSTIM* p_systim) {
    _kernel_systbl.diftim = from_ms(to_ms(*p_systim) - to_ms(_kernel_systbl.systim));
    return E_OK;
}
