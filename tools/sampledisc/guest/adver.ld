/* The option screen's overlay: its update and draw routines at their PAL
 * addresses, the shared drawing code after them, below the row table. */
ENTRY(option_update)
SECTIONS
{
    .update 0x800a3570 : { KEEP(*(.update)) }
    .page0 0x800a3898 : { KEEP(*(.page0)) }
    .page1 0x800a5618 : { KEEP(*(.page1)) }
    .page2 0x800a877c : { KEEP(*(.page2)) }
    .code 0x800a8800 : { *(.text*) *(.rodata*) }
    .stray 0x800ae000 : { *(.data*) *(.sdata*) *(.bss*) *(.sbss*) *(COMMON) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
ASSERT(0x800a8800 + SIZEOF(.code) <= 0x800ae000, "the option screen's code reaches its row table")
ASSERT(SIZEOF(.stray) == 0, "data outside the generator's tables")
