/* Reset and the exception vectors: the floating-point unit switched on (for
 * code built to use it), the copy of initialised data to RAM, the clearing of
 * zero-initialised data, then main. */
#include "cortex_m.h"

#include <stdint.h>

extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss;
extern uint32_t __stack_top;

int main(void);
void Reset_Handler(void);
void Default_Handler(void);
void SVC_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);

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

#define SYSTICK_VECTOR 15

__attribute__((section(".vectors"), used)) static void (*const vectors[SYSTICK_VECTOR + 1])(void) = {
    (void (*)(void))(uintptr_t)&__stack_top, /* initial main stack pointer */
    Reset_Handler,
    Default_Handler, /* NMI */
    Default_Handler, /* hard fault */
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
