/* The executable's routines at their PAL addresses; each may not grow past
 * the room the extraction gives it. */
ENTRY(font_build)
SECTIONS
{
    .opt_number 0x8001dfac : { KEEP(*(.opt_number)) }
    .font_build 0x8001e860 : { KEEP(*(.font_build)) }
    .text_print 0x8001ea68 : { KEEP(*(.text_print)) }
    .font_measure 0x8001efb0 : { KEEP(*(.font_measure)) }
    .light_set 0x8002ad70 : { KEEP(*(.light_set)) }
    .back_stage 0x8003a7dc : { KEEP(*(.back_stage)) }
    .back_dancer 0x8003aa38 : { KEEP(*(.back_dancer)) }
    .prim_alloc 0x8004a700 : { KEEP(*(.prim_alloc)) }
    .sprite_fill 0x8004b140 : { KEEP(*(.sprite_fill)) }
    .text_place 0x8004bbb0 : { KEEP(*(.text_place)) }
    .quad_fill 0x8004c5b0 : { KEEP(*(.quad_fill)) }
    .load_image 0x8004c900 : { KEEP(*(.load_image)) }
    .vram_copy 0x8004d198 : { KEEP(*(.vram_copy)) }
    .clut_id 0x8004fac0 : { KEEP(*(.clut_id)) }
    .glyph_put 0x8004fb00 : { KEEP(*(.glyph_put)) }
    .setpoly 0x8004fbc0 : { KEEP(*(.setpoly)) }
    .draw_mode 0x8004fd40 : { KEEP(*(.draw_mode)) }
    .stray 0x8004ff00 : { *(.text*) *(.rodata*) *(.data*) *(.sdata*) *(.bss*) *(.sbss*) *(COMMON) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
ASSERT(SIZEOF(.opt_number) <= 0x114, "opt_number outgrows its range")
ASSERT(SIZEOF(.font_build) <= 0x17c, "font_build outgrows its range")
ASSERT(SIZEOF(.font_measure) <= 0xd4, "font_measure outgrows its range")
ASSERT(SIZEOF(.prim_alloc) <= 0x200, "prim_alloc outgrows its range")
ASSERT(SIZEOF(.sprite_fill) <= 0x6c0, "sprite_fill outgrows its range")
ASSERT(SIZEOF(.text_place) <= 0x150, "text_place outgrows its range")
ASSERT(SIZEOF(.quad_fill) <= 0x190, "quad_fill outgrows its range")
ASSERT(SIZEOF(.clut_id) <= 0x3c, "clut_id outgrows its range")
ASSERT(SIZEOF(.glyph_put) <= 0x18, "glyph_put outgrows its range")
ASSERT(SIZEOF(.setpoly) <= 0x160, "the packet setters outgrow their range")
ASSERT(SIZEOF(.stray) == 0, "code or data outside the placed routines")
