/* The application's place in the radio's flash, behind the boot loader. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x08002000, LENGTH = 0x1E000
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 16K
}

_ram_start = ORIGIN(RAM);
_stack_top = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH
}
