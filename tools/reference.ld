/* Layout of the reference run: the program's 64 KB image at address 0, and the
   entry stub with its data and signal stack well above it, so that nothing of
   the stub shares a page with the image. */
ENTRY(_start)
PHDRS
{
  image PT_LOAD FLAGS(7);
  stub PT_LOAD FLAGS(7);
}
SECTIONS
{
  . = 0;
  .image : { *(.image) } :image
  . = 0x1000000;
  .text : { *(.text .text.*) } :stub
  .data : { *(.data .data.*) *(.bss .bss.*) } :stub
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.mdebug) *(.pdr) *(.eh_frame) }
}
