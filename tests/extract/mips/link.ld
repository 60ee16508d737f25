/* Oracle programs: the harness at 0x400000 (its return point at 0x400100),
   the compared code from 0x401000, and a 64 KiB arena of data, bss and stack
   at 0x410000 followed by the register dump. Addresses stay below
   0x80000000, which qemu-mipsel cannot map; the interpreter's memory is flat,
   so both run the same image at the same place. */
ENTRY(_start)
SECTIONS
{
    . = 0x00400000;
    .harness : { *(.text.harness) }
    . = 0x00401000;
    .text : { *(.text.entry) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    . = 0x00410000;
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    .bss : { *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON) }
    .dump 0x00420000 : { *(.dump) }
    /DISCARD/ : { *(.comment) *(.pdr) *(.gnu.attributes) *(.note*) *(.MIPS.abiflags) *(.reginfo) }
}
