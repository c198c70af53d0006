/* TELDO.EXE: one 64 KiB segment (CS = DS = ES = SS = the PSP's segment), code at 0x100
   after the PSP as in a .COM file; the MZ header only tells DOS where to start. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 0x1800;
STACK_TOP = 0xFFF0;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  __heap_start = ALIGN(16);
  __heap_end = STACK_TOP - STACK_SIZE;
  __stack_top = STACK_TOP;
  ASSERT(__heap_start <= __heap_end, "TELDO.EXE: code and data leave no room for the stack")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors) }
}
