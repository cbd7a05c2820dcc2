/* The sample firmware's main loop: SysTick counts ticks, the loop hands each
 * new tick to the kernel, which advances the system time and changes the
 * running task and some counts. */
#include "kernel.h"

#define SYST_CSR (*(volatile uint32_t*)0xE000E010)
#define SYST_RVR (*(volatile uint32_t*)0xE000E014)
#define SYST_CVR (*(volatile uint32_t*)0xE000E018)
#define SYST_CSR_ENABLE 0x1
#define SYST_CSR_TICKINT 0x2
#define SYST_CSR_CLKSOURCE 0x4
#define CPU_HZ 12000000u /* the board's processor clock */

static volatile uint32_t pending_ticks;

void SysTick_Handler(void);
void SysTick_Handler(void) {
    ++pending_ticks;
}

int main(void) {
    SYST_RVR = CPU_HZ / 1000u * TICK_MS - 1u;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;
    uint32_t handled = 0;
    for (;;) {
        while (handled != pending_ticks) {
            ++handled;
            kernel_tick();
        }
        __asm volatile("wfi");
    }
}
