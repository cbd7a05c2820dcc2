/* QEMU's LM3S6965 board (lm3s6965evb). */
#ifndef BOARD_H
#define BOARD_H

/* The processor clock out of reset, which SysTick counts. */
#define CPU_HZ 12500000u

#endif
