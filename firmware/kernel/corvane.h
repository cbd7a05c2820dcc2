/* The Corvane kernel's application interface: types, constants and services.
 *
 * Tasks call the services below; on Cortex-M each one traps into the kernel
 * with a supervisor call, so the kernel always runs in handler mode and never
 * needs to lock anything. Cyclic handlers already run inside the kernel (in
 * its tick) and call the i-prefixed services instead, which never wait.
 *
 * All objects (tasks, semaphores, event flags, data queues, mailboxes, memory
 * pools and cyclic handlers) are numbered in one ID space; the application's
 * configuration (kernel_cfg.c) creates them all before the kernel starts. */
#ifndef CORVANE_H
#define CORVANE_H

#include <stdint.h>

typedef uint16_t ID;     /* object number: two bytes wide */
typedef uint8_t PRI;     /* task priority: 1 is the highest */
typedef int32_t ER;      /* error code: E_OK or one of the negative codes below */
typedef int32_t TMO;     /* timeout in milliseconds, or TMO_POL / TMO_FEVR */
typedef uint32_t RELTIM; /* relative time in milliseconds */
typedef uint32_t FLGPTN; /* event flag bit pattern */
typedef uint32_t MODE;   /* event flag wait mode */
typedef uint32_t ATR;    /* object attribute */
typedef uint64_t STK_T;  /* unit of a task stack: stacks are 8-byte aligned */

/* A 64-bit time in milliseconds, upper word first. */
typedef struct {
    uint32_t utime;
    uint32_t ltime;
} SYSTIM;

/* The header every mailbox message starts with: the kernel links queued
 * messages through it. */
typedef struct t_msg {
    struct t_msg* pk_next;
} T_MSG;

typedef void (*TASK)(intptr_t exinf);
typedef void (*CYCHDR)(intptr_t exinf);

#define E_OK 0
#define E_RSFN (-10)  /* no such service */
#define E_PAR (-17)   /* a parameter is out of range */
#define E_ID (-18)    /* the ID names no object of the service's kind */
#define E_OBJ (-41)   /* the object is in the wrong state (e.g. a dormant task) */
#define E_QOVR (-43)  /* a count would overflow */
#define E_TMOUT (-50) /* polled and not available, or the wait timed out */

#define TSK_NONE 0    /* no task */
#define TPRI_RUN 0    /* rot_rdq: the running task's priority */
#define TMO_POL 0     /* do not wait */
#define TMO_FEVR (-1) /* wait forever */

#define TA_NULL 0x00u
#define TA_TPRI 0x01u /* wait queue in task priority order (FIFO among equals) */
#define TA_ACT 0x02u  /* task: activated when the kernel starts */
#define TA_STA 0x02u  /* cyclic handler: started when the kernel starts */
#define TA_CLR 0x04u  /* event flag: cleared when it releases a task */

#define TWF_ANDW 0x00u /* wait until all bits of the pattern are set */
#define TWF_ORW 0x01u  /* wait until any bit of the pattern is set */

/* Starts the kernel: creates every configured object, activates the TA_ACT
 * tasks, starts the tick and dispatches the first task. Called once, from main. */
void kernel_start(void) __attribute__((noreturn));

/* Task services. */
ER act_tsk(ID tskid);
void ext_tsk(void) __attribute__((noreturn));
ER tslp_tsk(TMO tmout);
ER dly_tsk(RELTIM dlytim);
ER wup_tsk(ID tskid);
ER rot_rdq(PRI tskpri);
ER twai_sem(ID semid, TMO tmout);
ER sig_sem(ID semid);
ER twai_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN* p_flgptn, TMO tmout);
ER set_flg(ID flgid, FLGPTN setptn);
ER clr_flg(ID flgid, FLGPTN clrptn);
ER tsnd_dtq(ID dtqid, intptr_t data, TMO tmout);
ER trcv_dtq(ID dtqid, intptr_t* p_data, TMO tmout);
ER snd_mbx(ID mbxid, T_MSG* pk_msg);
ER trcv_mbx(ID mbxid, T_MSG** ppk_msg, TMO tmout);
ER tget_mpf(ID mpfid, void** p_blk, TMO tmout);
ER rel_mpf(ID mpfid, void* blk);
ER sta_cyc(ID cycid);
ER stp_cyc(ID cycid);
ER get_tim(SYSTIM* p_systim);
ER set_tim(const SYSTIM* p_systim);

/* The same services without a timeout (wait forever) or polling (no wait). */
static inline ER slp_tsk(void) {
    return tslp_tsk(TMO_FEVR);
}
static inline ER wai_sem(ID semid) {
    return twai_sem(semid, TMO_FEVR);
}
static inline ER pol_sem(ID semid) {
    return twai_sem(semid, TMO_POL);
}
static inline ER wai_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN* p_flgptn) {
    return twai_flg(flgid, waiptn, wfmode, p_flgptn, TMO_FEVR);
}
static inline ER snd_dtq(ID dtqid, intptr_t data) {
    return tsnd_dtq(dtqid, data, TMO_FEVR);
}
static inline ER psnd_dtq(ID dtqid, intptr_t data) {
    return tsnd_dtq(dtqid, data, TMO_POL);
}
static inline ER rcv_dtq(ID dtqid, intptr_t* p_data) {
    return trcv_dtq(dtqid, p_data, TMO_FEVR);
}
static inline ER prcv_dtq(ID dtqid, intptr_t* p_data) {
    return trcv_dtq(dtqid, p_data, TMO_POL);
}
static inline ER rcv_mbx(ID mbxid, T_MSG** ppk_msg) {
    return trcv_mbx(mbxid, ppk_msg, TMO_FEVR);
}
static inline ER get_mpf(ID mpfid, void** p_blk) {
    return tget_mpf(mpfid, p_blk, TMO_FEVR);
}

/* Services for cyclic handlers, which run inside the kernel's tick. */
ER iact_tsk(ID tskid);
ER iwup_tsk(ID tskid);
ER irot_rdq(PRI tskpri);
ER isig_sem(ID semid);
ER iset_flg(ID flgid, FLGPTN setptn);
ER ipsnd_dtq(ID dtqid, intptr_t data);

#endif
