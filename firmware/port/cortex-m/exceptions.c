/* The kernel's exceptions: the supervisor call of a service, the tick and the
 * task switch (the port's PendSV_Handler). All three have the same (lowest)
 * priority, so none of them preempts another and the kernel needs no locks. */
#include "board.h"
#include "cortex_m.h"
#include "port.h"

#define MS_PER_S 1000u
#define KERNEL_PRIORITY 0xFFu

void SVC_Handler(void);
void SysTick_Handler(void);

/* A task's service call: its arguments are r0 to r3 of the frame the
 * processor stacked and, for a fifth, the word above it on the task's stack;
 * the service number is in r12. The result goes back in r0. */
void SVC_Handler(void) {
    uint32_t* frame;
    __asm volatile("mrs %0, psp" : "=r"(frame));
    uint32_t arg[SERVICE_ARGS] = {frame[FRAME_R0], frame[FRAME_R1], frame[FRAME_R2], frame[FRAME_R3],
                                  stack_before(frame)[0]};
    frame[FRAME_R0] = (uint32_t)kernel_service(frame[FRAME_R12], arg);
}

void SysTick_Handler(void) {
    kernel_tick();
}

void port_request_dispatch(void) {
    SCB_ICSR = SCB_ICSR_PENDSVSET;
}

void port_start(void) {
    SCB_CCR |= SCB_CCR_DIV_0_TRP;
    SCB_SHPR2 = KERNEL_PRIORITY << SHPR2_SVCALL_SHIFT;
    SCB_SHPR3 = KERNEL_PRIORITY << SHPR3_PENDSV_SHIFT | KERNEL_PRIORITY << SHPR3_SYSTICK_SHIFT;
    SYST_RVR = CPU_HZ / MS_PER_S * _kernel_cnstbl.tick - 1u;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;
    __asm volatile("msr psp, %0" : : "r"(0u));
    port_request_dispatch(); /* taken at once: the first task starts */
    for (;;) {
    }
}
