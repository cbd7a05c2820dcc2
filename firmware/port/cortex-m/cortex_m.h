/* The few system registers the ports use: the same on every Cortex-M core. */
#ifndef CORTEX_M_H
#define CORTEX_M_H

#include <stdint.h>

#define REGISTER(address) (*(volatile uint32_t*)(address))

/* SysTick: a 24-bit down-counter that raises its exception at every wrap. */
#define SYST_CSR REGISTER(0xE000E010u)
#define SYST_RVR REGISTER(0xE000E014u)
#define SYST_CVR REGISTER(0xE000E018u)
#define SYST_CSR_ENABLE 0x1u
#define SYST_CSR_TICKINT 0x2u
#define SYST_CSR_CLKSOURCE 0x4u /* count the processor clock */

/* System control block. */
#define SCB_ICSR REGISTER(0xE000ED04u)
#define SCB_ICSR_PENDSVSET (1u << 28)
#define SCB_CCR REGISTER(0xE000ED14u)
#define SCB_CCR_DIV_0_TRP (1u << 4)     /* a division by zero faults instead of giving 0 */
#define SCB_SHPR2 REGISTER(0xE000ED1Cu) /* bits 31:24: SVCall's priority */
#define SCB_SHPR3 REGISTER(0xE000ED20u) /* bits 23:16: PendSV's, 31:24: SysTick's */
#define SHPR2_SVCALL_SHIFT 24
#define SHPR3_PENDSV_SHIFT 16
#define SHPR3_SYSTICK_SHIFT 24

/* The floating-point unit, on cores that have one: access to it (coprocessors
 * 10 and 11) and how the processor stacks its registers on exception entry. */
#define SCB_CPACR REGISTER(0xE000ED88u)
#define CPACR_CP10_CP11_FULL (0xFu << 20)
#define FPU_FPCCR REGISTER(0xE000EF34u)
#define FPCCR_ASPEN (1u << 31) /* the extended frame for code whose FP registers are live */
#define FPCCR_LSPEN (1u << 30) /* lazily: room reserved, registers stored when the handler uses the unit */

#endif
