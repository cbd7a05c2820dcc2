/* Memory of the LM3S6965: 256 KiB flash at 0, 64 KiB SRAM at 0x20000000. The
 * main stack (the kernel's and the exception handlers') ends RAM's used part. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 256K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}

ENTRY(Reset_Handler)

MAIN_STACK_SIZE = 0x800;

SECTIONS
{
    .text :
    {
        _stext = .;
        KEEP(*(.vectors))
        *(.text*)
        *(.rodata*)
        . = ALIGN(4);
    } > FLASH

    _sidata = LOADADDR(.data);
    .data :
    {
        _sdata = .;
        *(.data*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH

    .bss (NOLOAD) :
    {
        _sbss = .;
        *(.bss*)
        *(COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM

    .stack (NOLOAD) :
    {
        . = ALIGN(8);
        . = . + MAIN_STACK_SIZE;
        __stack_top = .;
        "Image$$CSTACK$$ZI$$Limit" = .;
    } > RAM
}
