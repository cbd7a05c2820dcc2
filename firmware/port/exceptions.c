/* The kernel's exceptions: the supervisor call of a service, the tick and the
 * task switch. All three have the same (lowest) priority, so none of them
 * preempts another and the kernel needs no locks. And the hard fault, which
 * stops the processor for a debugger. */
#include "cortex_m3.h"
#include "port.h"

/* QEMU's LM3S6965 board clocks the processor at 12.5 MHz out of reset. */
#define CPU_HZ 12500000u
#define MS_PER_S 1000u
#define KERNEL_PRIORITY 0xFFu

void SVC_Handler(void);
void SysTick_Handler(void);
void PendSV_Handler(void);
void HardFault_Handler(void);
void port_fault_stop(void);

/* A task's service call: its arguments are r0 to r3 of the frame the
 * processor stacked and, for a fifth, the word above it on the task's stack;
 * the service number is in r12. The result goes back in r0. */
void SVC_Handler(void) {
    uint32_t* frame;
    __asm volatile("mrs %0, psp" : "=r"(frame));
    uint32_t arg[SERVICE_ARGS] = {frame[CTX_R0 - CTX_R0], frame[CTX_R1 - CTX_R0], frame[CTX_R2 - CTX_R0],
                                  frame[CTX_R3 - CTX_R0], stack_before(frame)[0]};
    frame[CTX_R0 - CTX_R0] = (uint32_t)kernel_service(frame[CTX_R12 - CTX_R0], arg);
}

void SysTick_Handler(void) {
    kernel_tick();
}

/* Saves r4 to r11 of the outgoing task below its frame (none before the first
 * dispatch, when the process stack pointer is still 0), lets kernel_switch
 * pick the incoming task and restores its r4 to r11; the processor restores
 * the rest when the handler returns to thread mode on the process stack. */
__attribute__((naked)) void PendSV_Handler(void) {
    __asm volatile("mrs   r0, psp\n"
                   "cbz   r0, 1f\n"
                   "stmdb r0!, {r4-r11}\n"
                   "1:\n"
                   "bl    kernel_switch\n"
                   "ldmia r0!, {r4-r11}\n"
                   "msr   psp, r0\n"
                   "mvn   lr, #2\n" /* EXC_RETURN 0xFFFFFFFD: thread mode, process stack */
                   "bx    lr\n");
}

/* A fault the program does not handle (escalated to a hard fault): the
 * processor stops for good in port_fault_stop, in handler mode, with lr still
 * the EXC_RETURN value that says where the faulting code's exception frame
 * is, so that a debugger unwinds through the frame into the code that
 * faulted. A fault taken from a task (its frame on the process stack) first
 * points the main stack pointer at that frame too: a debugger that cannot
 * read the process stack pointer (QEMU's GDB stub describes neither msp nor
 * psp) looks for the frame at sp, and finds it there. */
__attribute__((naked)) void HardFault_Handler(void) {
    __asm volatile("tst   lr, #4\n" /* EXC_RETURN bit 2: the frame is on the process stack */
                   "itt   ne\n"
                   "mrsne r0, psp\n"
                   "msrne msp, r0\n"
                   "b     port_fault_stop\n");
}

/* Named only by the handler's assembly: kept for it. */
__attribute__((used)) void port_fault_stop(void) {
    for (;;) {
    }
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
