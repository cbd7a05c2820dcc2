/* Service calls: the task side traps with a service number and its
 * arguments as it passed them (up to five words). */
#include "kernel.h"

/* Each raw argument word is cast back to the type its service expects, and the service runs to its
   end before a task switch is considered. When the service made its caller wait, the value
   returned is only a placeholder, since the real result is set when the wait ends. */
static ER call(uint32_t number, const uint32_t arg[SERVICE_ARGS]) {
    switch (number) {
    case SVC_ACT_TSK:
        return svc_act_tsk((ID)arg[0]);
    case SVC_EXT_TSK:
        return svc_ext_tsk();
    case SVC_TSLP_TSK:
        return svc_tslp_tsk((TMO)arg[0]);
    case SVC_DLY_TSK:
        return svc_dly_tsk((RELTIM)arg[0]);
    case SVC_WUP_TSK:
        return svc_wup_tsk((ID)arg[0]);
    case SVC_ROT_RDQ:
        /* PRI is one byte, so only the low eight bits count: 0x101 arrives as priority 1. */
        return svc_rot_rdq((PRI)arg[0]);
    case SVC_TWAI_SEM:
        return svc_twai_sem((ID)arg[0], (TMO)arg[1]);
    case SVC_SIG_SEM:
        return svc_sig_sem((ID)arg[0]);
    case SVC_TWAI_FLG:
        return svc_twai_flg((ID)arg[0], (FLGPTN)arg[1], (MODE)arg[2], (FLGPTN*)(uintptr_t)arg[3],
                            (TMO)arg[4]);
    case SVC_SET_FLG:
        return svc_set_flg((ID)arg[0], (FLGPTN)arg[1]);
    case SVC_CLR_FLG:
        return svc_clr_flg((ID)arg[0], (FLGPTN)arg[1]);
    case SVC_TSND_DTQ:
        return svc_tsnd_dtq((ID)arg[0], (intptr_t)arg[1], (TMO)arg[2]);
    case SVC_TRCV_DTQ:
        return svc_trcv_dtq((ID)arg[0], (intptr_t*)(uintptr_t)arg[1], (TMO)arg[2]);
    case SVC_SND_MBX:
        return svc_snd_mbx((ID)arg[0], (T_MSG*)(uintptr_t)arg[1]);
    case SVC_TRCV_MBX:
        return svc_trcv_mbx((ID)arg[0], (T_MSG**)(uintptr_t)arg[1], (TMO)arg[2]);
    case SVC_TGET_MPF:
        return svc_tget_mpf((ID)arg[0], (void**)(uintptr_t)arg[1], (TMO)arg[2]);
    case SVC_REL_MPF:
        return svc_rel_mpf((ID)arg[0], (void*)(uintptr_t)arg[1]);
    case SVC_STA_CYC:
        return svc_sta_cyc((ID)arg[0]);
    case SVC_STP_CYC:
        return svc_stp_cyc((ID)arg[0]);
    case SVC_GET_TIM:
        return svc_get_tim((SYSTIM*)(uintptr_t)arg[0]);
    case SVC_SET_TIM:
        return svc_set_tim((const SYSTIM*)(uintptr_t)arg[0]);
    default:
        return E_RSFN;
    }
}

ER kernel_service(uint32_t number, const uint32_t arg[SERVICE_ARGS]) {
    ER ercd = call(number, arg);
    /* Services only change the queues, so this is where a switch is requested. If a signal readies
       a priority 1 task while a priority 2 task runs, the ready queue's first task is no longer
       the running one. */
    schedule();
    return ercd;
}
