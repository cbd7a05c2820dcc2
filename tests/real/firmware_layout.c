/* The demo firmware's kernel structures, laid out by the host's C compiler
 * from the firmware's headers (see firmware_layout.h). */
#include "real/firmware_layout.h"

#include "kernel.h"

const FirmwareLayout firmware_layout = {
    {offsetof(T_TCB, rtime), offsetof(T_TCB, nid), offsetof(T_TCB, pid), offsetof(T_TCB, msts),
     offsetof(T_TCB, catr), offsetof(T_TCB, wobjid), offsetof(T_TCB, cpri), offsetof(T_TCB, wup),
     offsetof(T_TCB, act), offsetof(T_TCB, ctx)},
    {offsetof(T_SYSTBL, pri), offsetof(T_SYSTBL, run), offsetof(T_SYSTBL, systim),
     offsetof(T_SYSTBL, diftim)},
    {offsetof(T_CNSTBL, atrtbl), offsetof(T_CNSTBL, inftbl), offsetof(T_CNSTBL, waique),
     offsetof(T_CNSTBL, ctrtbl), offsetof(T_CNSTBL, tick), offsetof(T_CNSTBL, tskpri_max),
     offsetof(T_CNSTBL, id_max)},
    sizeof(T_TCB),
    sizeof(T_SEMCB),
    sizeof(T_CYCCB),
    sizeof(T_WAIQUE),
};
