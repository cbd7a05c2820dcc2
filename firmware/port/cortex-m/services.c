/* The task side of the kernel: where every task starts, and the services.
 * Each service traps into the kernel with the supervisor call, its arguments
 * where the calling convention put them (r0 to r3, a fifth on the stack) and
 * its number in r12 (on ARMv6-M: in the supervisor call). A service that
 * waits returns when the wait ends, with the result the kernel wrote into the
 * saved r0 (port.h). */
#include "port.h"

/* The arguments stay where the caller put them, for the kernel to read. */
#pragma GCC diagnostic ignored "-Wunused-parameter"

#if SERVICE_NUMBER_IN_SVC
#define TRAP "svc %0\n"
#else
#define TRAP                                                                                                 \
    "mov r12, %0\n"                                                                                          \
    "svc 0\n"
#endif

/* A trap in its own function without a frame, so that a debugger finds the
 * caller in lr. */
#define SERVICE(number, signature)                                                                           \
    __attribute__((naked)) signature {                                                                       \
        __asm volatile(TRAP "bx  lr\n" : : "i"(number));                                                     \
    }

SERVICE(SVC_ACT_TSK, ER act_tsk(ID tskid))
SERVICE(SVC_TSLP_TSK, ER tslp_tsk(TMO tmout))
SERVICE(SVC_DLY_TSK, ER dly_tsk(RELTIM dlytim))
SERVICE(SVC_WUP_TSK, ER wup_tsk(ID tskid))
SERVICE(SVC_ROT_RDQ, ER rot_rdq(PRI tskpri))
SERVICE(SVC_TWAI_SEM, ER twai_sem(ID semid, TMO tmout))
SERVICE(SVC_SIG_SEM, ER sig_sem(ID semid))
SERVICE(SVC_TWAI_FLG, ER twai_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN* p_flgptn, TMO tmout))
SERVICE(SVC_SET_FLG, ER set_flg(ID flgid, FLGPTN setptn))
SERVICE(SVC_CLR_FLG, ER clr_flg(ID flgid, FLGPTN clrptn))
SERVICE(SVC_TSND_DTQ, ER tsnd_dtq(ID dtqid, intptr_t data, TMO tmout))
SERVICE(SVC_TRCV_DTQ, ER trcv_dtq(ID dtqid, intptr_t* p_data, TMO tmout))
SERVICE(SVC_SND_MBX, ER snd_mbx(ID mbxid, T_MSG* pk_msg))
SERVICE(SVC_TRCV_MBX, ER trcv_mbx(ID mbxid, T_MSG** ppk_msg, TMO tmout))
SERVICE(SVC_TGET_MPF, ER tget_mpf(ID mpfid, void** p_blk, TMO tmout))
SERVICE(SVC_REL_MPF, ER rel_mpf(ID mpfid, void* blk))
SERVICE(SVC_STA_CYC, ER sta_cyc(ID cycid))
SERVICE(SVC_STP_CYC, ER stp_cyc(ID cycid))
SERVICE(SVC_GET_TIM, ER get_tim(SYSTIM* p_systim))
SERVICE(SVC_SET_TIM, ER set_tim(const SYSTIM* p_systim))
SERVICE(SVC_EXT_TSK, void ext_tsk(void))

/* The call frame information marks task_start as the outermost frame. */
#ifdef __GCC_HAVE_DWARF2_CFI_ASM
#define OUTERMOST_FRAME ".cfi_undefined lr\n"
#else
#define OUTERMOST_FRAME ""
#endif

__attribute__((naked)) void task_start(void) {
    __asm volatile(OUTERMOST_FRAME /* no caller to unwind to */
                   "blx r4\n"
                   "bl  ext_tsk\n");
}
