/* Lays a program out as one flat image from address 0: code first, then any
   initialised and zero-filled data, all in one output section so that the
   flat binary is exactly the memory image. */
ENTRY(__image_start)
SECTIONS
{
  . = 0;
  __image_start = .;
  .image : {
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.sdata .sdata.*)
    *(.sbss .sbss.*)
    *(.bss .bss.*)
    *(COMMON)
  }
  __image_end = .;
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.mdebug) *(.pdr) *(.eh_frame) }
}
