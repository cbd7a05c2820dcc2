/* The sections of every board's firmware, after the board's MEMORY (FLASH
 * for code and constants, RAM for data): code and the vectors first, the
 * data copied from flash at reset, the zeroed data, then the main stack (the
 * kernel's and the exception handlers'). */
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
