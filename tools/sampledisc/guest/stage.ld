/* A stage's overlay body at 0x801e182c: the set-up routine first, then the
 * build and the eye test, all below the parameter block at 0x801e2000. */
ENTRY(stage_setup)
SECTIONS
{
    .setup 0x801e182c : { KEEP(*(.setup)) }
    .build : { KEEP(*(.build)) }
    .code : { *(.text*) *(.rodata*) }
    .eye : { KEEP(*(.eye)) }
    .stray 0x801e1f00 : { *(.data*) *(.sdata*) *(.bss*) *(.sbss*) *(COMMON) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
ASSERT(ADDR(.eye) + SIZEOF(.eye) <= 0x801e1f00, "the stage's code reaches its parameters")
ASSERT(SIZEOF(.stray) == 0, "data outside the parameter block")
