/* The demo firmware's kernel structures as the host's C compiler lays them
 * out from the firmware's own headers (firmware_layout.c). None of them has a
 * member wider than 4 bytes, so i386 and the ARM EABI give the same layout:
 * these figures stand for the cross compiler's, independently of the DWARF
 * reader that the tests check against them. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint16_t tcb[10];   /* in T_TCB, in the plug-in's lookup order: rtime, nid, pid, msts, catr,
                           wobjid, cpri, wup, act, ctx */
    uint16_t systbl[4]; /* in T_SYSTBL: pri, run, systim, diftim */
    uint16_t cnstbl[7]; /* in T_CNSTBL: atrtbl, inftbl, waique, ctrtbl, tick, tskpri_max, id_max */
    uint16_t tcbSize;
    uint16_t semcbSize;
    uint16_t cyccbSize;
    uint16_t waiqueSize; /* one wait-queue head */
} FirmwareLayout;

extern const FirmwareLayout firmware_layout;

#ifdef __cplusplus
}
#endif
