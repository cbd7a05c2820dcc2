/* QEMU's BBC micro:bit (microbit): an nRF51822, Cortex-M0. */
#ifndef BOARD_H
#define BOARD_H

/* The processor clock out of reset, which SysTick counts. */
#define CPU_HZ 16000000u

#endif
