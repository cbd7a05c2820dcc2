/* Object lookup through the configuration's tables. */
#include "kernel.h"

/* Only kind_of checks an ID's range, so an unknown ID must pass it before info_of or control_of
   index their tables. */
unsigned kind_of(ID id) {
    if (id == 0 || id > _kernel_cnstbl.id_max) {
        return 0;
    }
    return _kernel_cnstbl.atrtbl[id] & KIND_MASK;
}

const void* info_of(ID id) {
    return _kernel_cnstbl.inftbl[id];
}

void* control_of(ID id) {
    return _kernel_cnstbl.ctrtbl[id];
}

uint32_t now_ms(void) {
    return _kernel_systbl.systim.ltime;
}
