/* The sample firmware's tiny kernel: the tables a Corvane kernel keeps, laid
 * out as the kernel lays them out, and the structures that describe them in
 * the debug information. Objects share one ID space; every table has one
 * entry per ID from 0 to ID_MAX. */
#ifndef SAMPLE_KERNEL_H
#define SAMPLE_KERNEL_H

#include <stdint.h>

typedef uint16_t ID; /* object IDs are two bytes wide */

#define ID_MAX 14
#define TICK_MS 10
#define TSKPRI_MAX 8

/* Upper nibble of an attribute byte: the object's kind. */
#define ATR_CYC 0x30
#define ATR_TSK 0x40
#define ATR_SEM 0x50
#define ATR_FLG 0x60
#define ATR_DTQ 0x70
#define ATR_DTQ_SEND 0x80
#define ATR_MBX 0x90
#define ATR_MPF 0xA0

/* Bits of a task's state byte. */
#define TS_READY 0x02
#define TS_WAIT 0x04
#define TS_DORMANT 0x10
#define TS_SLEEP 0x40
#define TS_TMO 0x80

/* A 64-bit time in milliseconds, upper word first. */
struct systime {
    uint32_t utime;
    uint32_t ltime;
};

struct kernel_cnstbl {
    uint16_t tick;
    ID id_max;
    ID tskpri_max;
    const uint8_t* atrtbl;
    const void* const* inftbl;
    void* waique;
    void* const* ctrtbl;
};

struct kernel_systbl {
    ID run;
    uint8_t pri;
    struct systime systim;
    struct systime diftim;
};

struct kernel_tcb {
    uint32_t ctx; /* saved stack pointer */
    uint32_t rtime;
    ID nid;
    ID pid;
    ID wobjid;
    uint8_t msts;
    uint8_t catr;
    uint8_t cpri;
    uint8_t wup;
    uint8_t act;
};

struct kernel_ver {
    uint16_t maker;
    uint16_t prid;
    uint16_t spver;
    uint16_t prver;
    uint16_t prno[4];
};

/* One wait-queue head per ID: the first and last waiting task, or the ID itself. */
struct kernel_waique {
    ID first;
    ID last;
};

/* Creation information blocks. */
struct task_info {
    uint32_t atr;
    void (*entry)(void);
    uint32_t stksz;
    uint32_t* stk;
    uint32_t ipri;
};
struct sem_info {
    uint8_t isemcnt;
    uint8_t maxsem;
};
struct flg_info {
    uint32_t iflgptn;
};
struct dtq_info {
    uint32_t dtqcnt;
    uint32_t* dtq;
};
struct mpf_info {
    uint32_t blkcnt;
    uint32_t blksz;
    uint8_t* mpf;
};
struct cyc_info {
    uint32_t atr;
    void (*handler)(void);
    uint32_t cyctim;
};

/* Control blocks. */
struct kernel_sem {
    uint8_t semcnt;
};
struct kernel_flg {
    uint32_t flgptn;
};
struct kernel_dtq {
    uint16_t head;
    uint16_t count;
    uint16_t tail;
};
struct kernel_mbx {
    void* head;
    void* tail;
};
struct kernel_mpf {
    void* freelist;
    uint32_t fblkcnt;
};
struct kernel_cyc {
    uint32_t evttim;
    ID next;
    ID prev;
    uint8_t cycstat;
};

/* A message queued on a mailbox: its link first. */
struct message {
    struct message* next;
    uint32_t body;
};

/* Advances the kernel by one tick: time, cyclic handlers, running task. */
void kernel_tick(void);

#endif
