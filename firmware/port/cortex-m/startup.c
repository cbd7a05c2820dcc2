/* Reset and the exception vectors: the floating-point unit switched on (for
 * code built to use it), the copy of initialised data to RAM, the clearing of
 * zero-initialised data, then main; and the hard fault, which stops the
 * processor for a debugger. */
#include "cortex_m.h"

#include <stdint.h>

extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss;
extern uint32_t __stack_top;

int main(void);
void Reset_Handler(void);
void Default_Handler(void);
void HardFault_Handler(void);
void SVC_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);
void port_fault_stop(void);

void Default_Handler(void) {
    for (;;) {
    }
}

void Reset_Handler(void) {
#ifdef __ARM_FP
    SCB_CPACR |= CPACR_CP10_CP11_FULL;
    FPU_FPCCR |= FPCCR_ASPEN | FPCCR_LSPEN;
    __asm volatile("dsb\n"
                   "isb\n");
#endif
    uint32_t* source = &_sidata;
    for (uint32_t* destination = &_sdata; destination < &_edata;) {
        *destination++ = *source++;
    }
    for (uint32_t* destination = &_sbss; destination < &_ebss;) {
        *destination++ = 0;
    }
    main();
    for (;;) {
    }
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
    __asm volatile(".syntax unified\n" /* GCC hands ARMv6-M inline assembly over in the older syntax */
                   "mov   r0, lr\n"    /* ARMv6-M tests no immediate against lr, nor has it `it` */
                   "movs  r1, #4\n"
                   "tst   r0, r1\n" /* EXC_RETURN bit 2: the frame is on the process stack */
                   "beq   1f\n"
                   "mrs   r0, psp\n"
                   "msr   msp, r0\n"
                   "1:\n"
                   "b     port_fault_stop\n");
}

/* Named only by the handler's assembly: kept for it. */
__attribute__((used)) void port_fault_stop(void) {
    for (;;) {
    }
}

#define SYSTICK_VECTOR 15

__attribute__((section(".vectors"), used)) static void (*const vectors[SYSTICK_VECTOR + 1])(void) = {
    (void (*)(void))(uintptr_t)&__stack_top, /* initial main stack pointer */
    Reset_Handler,
    Default_Handler, /* NMI */
    HardFault_Handler,
    Default_Handler, /* memory management fault */
    Default_Handler, /* bus fault */
    Default_Handler, /* usage fault */
    0,
    0,
    0,
    0,
    SVC_Handler,
    Default_Handler, /* debug monitor */
    0,
    PendSV_Handler,
    SysTick_Handler,
};
