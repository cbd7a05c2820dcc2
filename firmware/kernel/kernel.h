/* The kernel's own tables, as the configuration (kernel_cfg.c) defines them
 * and as a debugger reads them, and the kernel's internal interfaces.
 *
 * Every object has an ID from 1 to id_max. Four tables have one entry per ID
 * from 0 to id_max:
 *   atrtbl  the attribute byte: upper nibble the object's kind (KIND_*), lower
 *           nibble its queueing attribute (TA_TPRI);
 *   inftbl  the address of the object's information block (what it was
 *           created with; constant, may sit in flash), or 0;
 *   ctrtbl  the address of its control block (its state, in RAM), or 0;
 *   waique  a queue head: the first and the last task queued on the object,
 *           or the object's own ID in both when none is. ID 0 is no object: its
 *           head is the ready queue.
 * A data queue takes two IDs: its own (the receivers' queue) and the next one
 * (KIND_DTQ_SEND, the senders' queue), which has no blocks of its own.
 *
 * Tasks link to each other through nid and pid in their control blocks; a
 * queue is a ring through the head, so the last task's nid and the first
 * task's pid name the head's ID. The ready queue is kept in priority order;
 * its first task is the one that runs (systbl.run once dispatched). */
#ifndef KERNEL_H
#define KERNEL_H

#include "corvane.h"

#include <stdbool.h>
#include <stddef.h>

#define READY_QUEUE 0 /* the queue head of ID 0 */

/* Kinds: the upper nibble of an attribute byte. */
#define KIND_MASK 0xF0u
#define KIND_CYC 0x30u
#define KIND_TSK 0x40u
#define KIND_SEM 0x50u
#define KIND_FLG 0x60u
#define KIND_DTQ 0x70u
#define KIND_DTQ_SEND 0x80u
#define KIND_MBX 0x90u
#define KIND_MPF 0xA0u
#define QUEUE_ATR_MASK 0x0Fu

/* A task's state byte. A waiting task has TS_WAIT, plus TS_SLEEP when it
 * sleeps (slp_tsk, tslp_tsk) and TS_TMO when the wait has a timeout; a
 * delayed task waits with TS_TMO alone and no wait object. */
#define TS_READY 0x02u
#define TS_WAIT 0x04u
#define TS_DORMANT 0x10u
#define TS_SLEEP 0x40u
#define TS_TMO 0x80u

#define TCYC_STA 0x01u /* cyclic handler status: started */

typedef struct {
    ID nid; /* first task queued, or the head's own ID */
    ID pid; /* last task queued, or the head's own ID */
} T_WAIQUE;

typedef struct {
    uint16_t tick; /* milliseconds per tick */
    ID id_max;
    ID tskpri_max;
    const uint8_t* atrtbl;
    const void* const* inftbl;
    T_WAIQUE* waique;
    void* const* ctrtbl;
} T_CNSTBL;

typedef struct {
    PRI pri;       /* the running task's priority when it was dispatched */
    ID run;        /* the running task, TSK_NONE before the first dispatch */
    SYSTIM systim; /* milliseconds since the kernel started */
    SYSTIM diftim; /* added to systim to give the time of day (set_tim) */
} T_SYSTBL;

/* What a waiting task needs when its wait is released. */
typedef union {
    struct {
        FLGPTN waiptn;
        MODE wfmode;
        FLGPTN* p_flgptn;
    } flg;
    intptr_t send_data; /* sending to a full data queue */
    intptr_t* p_data;   /* receiving from an empty data queue */
    T_MSG** ppk_msg;    /* receiving from an empty mailbox */
    void** p_blk;       /* getting a block of an empty memory pool */
} T_WINFO;

typedef struct {
    uint32_t* ctx;  /* saved context (port.h), 0 while the task runs */
    uint32_t rtime; /* system time (lower word) at which the wait times out */
    ID nid;         /* next task in the queue the task is on */
    ID pid;         /* previous task in that queue */
    ID wobjid;      /* the object waited on (a data queue's sending side for a sender); 0 for none */
    uint8_t msts;   /* TS_* */
    uint8_t catr;   /* the task's attributes (TA_ACT) */
    PRI cpri;       /* current priority */
    uint8_t wup;    /* wake-up requests queued while the task was not sleeping */
    uint8_t act;    /* activation requests queued while the task was not dormant */
    T_WINFO winfo;
} T_TCB;

typedef struct {
    uint16_t maker;
    uint16_t prid;  /* 0x100: the Lite edition; low byte 'D': for Cortex-M3 */
    uint16_t spver; /* version of the interface the kernel follows */
    uint16_t prver; /* version of the kernel */
    uint16_t prno[4];
} T_VER;

/* Information blocks (constant) and control blocks (state), by kind. */
typedef struct {
    ATR tskatr;
    TASK task;
    uint32_t stksz; /* bytes */
    STK_T* stk;     /* lowest address of the stack */
    PRI itskpri;
    intptr_t exinf;
} T_TINIB;

typedef struct {
    uint8_t isemcnt;
    uint8_t maxsem;
} T_SEMINIB;
typedef struct {
    uint8_t semcnt;
} T_SEMCB;

typedef struct {
    FLGPTN iflgptn;
    ATR flgatr; /* TA_CLR */
} T_FLGINIB;
typedef struct {
    FLGPTN flgptn;
} T_FLGCB;

typedef struct {
    uint32_t dtqcnt; /* capacity in data */
    intptr_t* dtq;   /* the ring buffer of dtqcnt data */
} T_DTQINIB;
typedef struct {
    uint16_t head;  /* index of the oldest datum */
    uint16_t count; /* data queued */
} T_DTQCB;

typedef struct {
    T_MSG* head; /* oldest message, or 0 */
    T_MSG* tail; /* newest message */
} T_MBXCB;

/* A free block of a memory pool links to the next free one. */
typedef struct t_mpfblk {
    struct t_mpfblk* next;
} T_MPFBLK;

typedef struct {
    uint32_t blkcnt;
    uint32_t blksz; /* bytes, a multiple of 4 */
    void* mpf;      /* the pool's blkcnt blocks */
} T_MPFINIB;
typedef struct {
    T_MPFBLK* freelist;
    uint32_t fblkcnt;
} T_MPFCB;

typedef struct {
    ATR cycatr; /* TA_STA */
    CYCHDR cychdr;
    RELTIM cyctim; /* period in milliseconds */
    intptr_t exinf;
} T_CYCINIB;
typedef struct {
    uint32_t evttim; /* system time (lower word) of the next activation */
    uint32_t actcnt; /* activations so far */
    uint8_t cycstat; /* TCYC_STA */
} T_CYCCB;

/* Task switches made since the kernel started: each change of the running task. */
extern volatile uint32_t _kernel_switch_count;

/* Defined by the configuration. */
extern const T_CNSTBL _kernel_cnstbl;
extern T_SYSTBL _kernel_systbl;
extern const T_VER _kernel_ver;
extern const T_VER* const _kernel_version;

/* Object lookup (object.c): the kind of an ID (0 for an ID that names no
 * object) and its blocks. */
unsigned kind_of(ID id);
const void* info_of(ID id);
void* control_of(ID id);
static inline T_TCB* tcb_of(ID tskid) {
    return (T_TCB*)control_of(tskid);
}
static inline const T_TINIB* tinib_of(ID tskid) {
    return (const T_TINIB*)info_of(tskid);
}
uint32_t now_ms(void); /* the lower word of the system time */

/* Queues (queue.c). */
void queue_init(ID head);
void queue_insert(ID head, ID tskid); /* by the head's order: priority (TA_TPRI) or FIFO */
void queue_remove(ID tskid);
ID queue_first(ID head);          /* TSK_NONE when empty */
ID queue_next(ID head, ID tskid); /* the task after tskid, TSK_NONE at the end */

/* Task states (wait.c). */
void make_ready(ID tskid);
/* The running task waits: on object wobjid (0 for none) with the state bits
 * `sleep` (TS_SLEEP or 0), timing out after tmout unless it is TMO_FEVR. */
void make_wait(ID wobjid, uint8_t sleep, TMO tmout);
/* Ends a task's wait: it leaves its wait queue, gets ercd as the result of the
 * service it waited in, and becomes ready. */
void release_wait(ID tskid, ER ercd);
/* The running task waits on wobjid unless tmout is TMO_POL: E_TMOUT for a
 * poll; otherwise a placeholder, as the result comes when the wait ends. */
ER wait_for(ID wobjid, TMO tmout);
/* E_PAR for a timeout that is neither TMO_FEVR nor zero or more. */
ER check_tmout(TMO tmout);
static inline bool time_reached(uint32_t time) {
    return (int32_t)(now_ms() - time) >= 0;
}

/* Each kind's initial state, set by kernel_init, and the tick's work. */
void task_init(ID tskid);
void semaphore_init(ID semid);
void eventflag_init(ID flgid);
void dataqueue_init(ID dtqid);
void mailbox_init(ID mbxid);
void mempool_init(ID mpfid);
void cyclic_init(ID cycid);
void task_tick(ID tskid);   /* ends a wait whose timeout has come */
void cyclic_tick(ID cycid); /* calls the handler when it is due */

/* Scheduling (dispatch.c): asks the port for a task switch when the first
 * ready task is not the running one. Called on every way out of the kernel. */
void schedule(void);
/* The task switch: keeps the outgoing task's context (its ctx, unless the
 * task was restarted meanwhile), makes the first ready task the running one
 * and returns its context. Called by the port's task switch (PendSV). */
uint32_t* kernel_switch(uint32_t* ctx);

/* Service calls (service.c): runs service `number` with its arguments as a
 * task passed them, then schedules. The numbers are those the port's task
 * side traps with. */
enum {
    SVC_ACT_TSK,
    SVC_EXT_TSK,
    SVC_TSLP_TSK,
    SVC_DLY_TSK,
    SVC_WUP_TSK,
    SVC_ROT_RDQ,
    SVC_TWAI_SEM,
    SVC_SIG_SEM,
    SVC_TWAI_FLG,
    SVC_SET_FLG,
    SVC_CLR_FLG,
    SVC_TSND_DTQ,
    SVC_TRCV_DTQ,
    SVC_SND_MBX,
    SVC_TRCV_MBX,
    SVC_TGET_MPF,
    SVC_REL_MPF,
    SVC_STA_CYC,
    SVC_STP_CYC,
    SVC_GET_TIM,
    SVC_SET_TIM,
};
#define SERVICE_ARGS 5
ER kernel_service(uint32_t number, const uint32_t arg[SERVICE_ARGS]);
/* The tick (time.c): advances the system time, ends the waits that time out
 * and calls the cyclic handlers that are due; then schedules. */
void kernel_tick(void);
/* Initial state of every object (start.c). */
void kernel_init(void);

/* The port (port.h): context building and the result of a released wait. */
void port_start_context(T_TCB* tcb, const T_TINIB* tinib);
void port_set_result(T_TCB* tcb, ER ercd);
void port_request_dispatch(void);
void port_start(void) __attribute__((noreturn));

/* The implementations of the task services. */
ER svc_act_tsk(ID tskid);
ER svc_ext_tsk(void);
ER svc_tslp_tsk(TMO tmout);
ER svc_dly_tsk(RELTIM dlytim);
ER svc_wup_tsk(ID tskid);
ER svc_rot_rdq(PRI tskpri);
ER svc_twai_sem(ID semid, TMO tmout);
ER svc_sig_sem(ID semid);
ER svc_twai_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN* p_flgptn, TMO tmout);
ER svc_set_flg(ID flgid, FLGPTN setptn);
ER svc_clr_flg(ID flgid, FLGPTN clrptn);
ER svc_tsnd_dtq(ID dtqid, intptr_t data, TMO tmout);
ER svc_trcv_dtq(ID dtqid, intptr_t* p_data, TMO tmout);
ER svc_snd_mbx(ID mbxid, T_MSG* pk_msg);
ER svc_trcv_mbx(ID mbxid, T_MSG** ppk_msg, TMO tmout);
ER svc_tget_mpf(ID mpfid, void** p_blk, TMO tmout);
ER svc_rel_mpf(ID mpfid, void* blk);
ER svc_sta_cyc(ID cycid);
ER svc_stp_cyc(ID cycid);
ER svc_get_tim(SYSTIM* p_systim);
ER svc_set_tim(const SYSTIM* p_systim);

#endif
