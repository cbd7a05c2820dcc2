/* QEMU's MPS2 with the AN386 image (mps2-an386): Cortex-M4 with FPU. */
#ifndef BOARD_H
#define BOARD_H

/* The processor clock out of reset, which SysTick counts. */
#define CPU_HZ 25000000u

#endif
