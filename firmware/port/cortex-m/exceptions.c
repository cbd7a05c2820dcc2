/* The kernel's exceptions: the supervisor call of a service, the tick and the
 * task switch (the port's PendSV_Handler). All three have the same (lowest)
 * priority, so none of them preempts another and the kernel needs no locks. */
#include "board.h"
#include "cortex_m.h"
#include "port.h"

#define MS_PER_S 1000u
#define KERNEL_PRIORITY 0xFFu

#define SVC_IMMEDIATE 0xFFu /* the low byte of a supervisor call instruction */

void SVC_Handler(void);
void SysTick_Handler(void);
void service_call(uint32_t* frame, uint32_t exc_return) __attribute__((used));

/* A task's service call: its arguments are r0 to r3 of the frame the
 * processor stacked and, for a fifth, the word above it on the task's stack;
 * the service number is in r12 or in the supervisor call (cortex_m_port.h).
 * The result goes back in r0. */
void service_call(uint32_t* frame, uint32_t exc_return) {
    uint32_t arg[SERVICE_ARGS] = {frame[FRAME_R0], frame[FRAME_R1], frame[FRAME_R2], frame[FRAME_R3],
                                  stack_before(frame, exc_return)[0]};
#if SERVICE_NUMBER_IN_SVC
    const uint16_t* after_trap = (const uint16_t*)frame[FRAME_PC];
    uint32_t number = after_trap[-1] & SVC_IMMEDIATE;
#else
    uint32_t number = frame[FRAME_R12];
#endif
    frame[FRAME_R0] = (uint32_t)kernel_service(number, arg);
}

/* Hands the task's frame and EXC_RETURN (which tells whether the frame is
 * the extended one) to service_call; r4 only keeps the stack 8-byte aligned. */
__attribute__((naked)) void SVC_Handler(void) {
    __asm volatile("push {r4, lr}\n"
                   "mrs  r0, psp\n"
                   "mov  r1, lr\n"
                   "bl   service_call\n"
                   "pop  {r4, pc}\n");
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
