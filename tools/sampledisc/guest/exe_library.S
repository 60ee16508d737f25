/* The executable's library routines the extraction answers rather than runs
 * (packet setters, text, video memory, lights), written as the console
 * library does them, and the two light records' back-colour routines. */
#include "sd_guest.h"

        .set noreorder
        .set noat

/* setPoly-style packet setters: the length byte at +3, the code at +7. */
        .macro setter len, code
        li      $t0, \len
        sb      $t0, 3($a0)
        li      $t0, \code
        jr      $ra
        sb      $t0, 7($a0)
        .balign 32
        .endm

        .section .setpoly, "ax"
        .globl  set_packets
set_packets:
        setter  4, 0x20
        setter  7, 0x24
        setter  6, 0x30
        setter  9, 0x34
        setter  5, 0x28
        setter  9, 0x2c
        setter  8, 0x38
        setter  12, 0x3c
        setter  4, 0x64
        setter  3, 0x60
        setter  3, 0x40

        .section .draw_mode, "ax"
        .globl  draw_mode
draw_mode:
        sw      $a3, 4($a0)
        jr      $ra
        nop

        .section .text_print, "ax"
        .globl  text_print
text_print:
        jr      $ra
        move    $v0, $zero

        .section .light_set, "ax"
        .globl  light_set
light_set:
        jr      $ra
        nop

        .section .vram_copy, "ax"
        .globl  vram_copy
vram_copy:
        jr      $ra
        li      $v0, 1

        .section .load_image, "ax"
        .globl  load_image
load_image:
        jr      $ra
        li      $v0, 1

/* One glyph's cell corner and width (three bytes at a0). */
        .section .glyph_put, "ax"
        .globl  glyph_put
glyph_put:
        sb      $a1, 0($a0)
        sb      $a2, 1($a0)
        jr      $ra
        sb      $a3, 2($a0)

/* The back colour of the stage's light record and of the dancers': the
 * level loaded first, then stored into the record's three bytes. */
        .macro  back_colour name, level
        .section .\name, "ax"
        .globl  \name
\name:
        li      $v0, \level
        sb      $v0, 56($a0)
        sb      $v0, 57($a0)
        jr      $ra
        sb      $v0, 58($a0)
        .endm

        back_colour back_stage, SD_BACK_STAGE_LEVEL
        back_colour back_dancer, SD_BACK_DANCER_LEVEL
