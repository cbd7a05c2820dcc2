/* QEMU's MPS3 with the AN547 image (mps3-an547): Cortex-M55. */
#ifndef BOARD_H
#define BOARD_H

/* The processor clock out of reset, which SysTick counts. */
#define CPU_HZ 32000000u

#endif
