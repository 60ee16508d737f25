/* A dancer slot's overlay: the entry (header included) loads at 0x801da7e4;
 * the routines before the parameter block at 0x801db000, the companion's
 * init and the palette cycler at the places the extraction calls. */
ENTRY(dancer_load)
SECTIONS
{
    .load 0x801da800 : { KEEP(*(.load)) }
    .post : { KEEP(*(.post)) }
    .code : { *(.text*) *(.rodata*) }
    .companion 0x801daa68 : { KEEP(*(.companion)) }
    .command 0x801daae0 : { KEEP(*(.command)) }
    .palette 0x801dbb14 : { KEEP(*(.palette)) }
    .stray 0x801dbc00 : { *(.data*) *(.sdata*) *(.bss*) *(.sbss*) *(COMMON) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
ASSERT(ADDR(.code) + SIZEOF(.code) <= 0x801daa68, "the load routines reach the companion's init")
ASSERT(0x801daae0 + SIZEOF(.command) <= 0x801db000, "the command routine reaches the parameters")
ASSERT(0x801dbb14 + SIZEOF(.palette) <= 0x801dbcf8, "the palette cycler reaches the attack art")
ASSERT(SIZEOF(.stray) == 0, "data outside the parameter block")
