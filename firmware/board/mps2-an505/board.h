/* QEMU's MPS2 with the AN505 image (mps2-an505): Cortex-M33 with FPU. */
#ifndef BOARD_H
#define BOARD_H

/* The processor clock out of reset, which SysTick counts. */
#define CPU_HZ 20000000u

#endif
