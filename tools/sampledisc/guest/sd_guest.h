/* The sample disc's game code, shared by the routines (C for the mipsel
 * cross compiler) and the generator (C++): where routines, tables and
 * variables sit in console memory (PAL addresses) and the parameter blocks
 * the generator fills for the routines to read. Plain C; every record is
 * laid out the same on both sides (fixed-width fields, natural alignment). */
#ifndef SD_GUEST_H
#define SD_GUEST_H

#ifndef __ASSEMBLER__
#include <stdint.h>
#endif

/* ---- The boot executable ---------------------------------------------- */

#define SD_CHAR_RECORD 0x80100000u    /* a dancer's character record */
#define SD_NODE_RECORDS 0x80100014u   /* 256 bytes a node */
#define SD_MATRICES 0x80102f14u       /* 32 bytes a matrix record */
#define SD_NODE_MAP 0x801036b4u
#define SD_SHADOW_PIECES 0x801036d2u
#define SD_HEAD_NODES 0x801036f2u
#define SD_OWN_TIM_RECORDS 0x80104100u /* three 48-byte records of a dancer's own pictures */

#define SD_VRAM_COPY 0x8004d198u      /* copy(rect *src, x, y) */
#define SD_LIGHT_SET 0x8002ad70u      /* light_set(back colours, colour matrices, angles) */
#define SD_LOAD_IMAGE 0x8004c900u     /* answers 1 when the picture went up */
#define SD_TEXT_PRINT 0x8001ea68u     /* text_print(0, sprite, text) */
#define SD_DRAW_MODE 0x8004fd40u      /* draw_mode(packet, 0, 0, page) */
#define SD_SET_POLY_F4 0x8004fc40u
#define SD_SET_POLY_FT4 0x8004fc60u
#define SD_SET_SPRT 0x8004fcc0u
#define SD_SET_LINE_F2 0x8004fd00u

#define SD_PACKETS 0x800c0000u
#define SD_BUILD_ARG 0x80097a2cu
#define SD_PLAYER_PTRS 0x800693e8u    /* two player records' pointers, 8 bytes apart */
#define SD_STAGE_WORK 0x80180000u
#define SD_STAGE_TIM_RECORDS 0x8007a000u /* 768 bytes a stage */
#define SD_STAGE_TIM_TABLE 0x80058fecu   /* each stage's pointer to its 16 picture records */
#define SD_LIGHT_SEEDS 0x800593acu       /* dancer colour matrix, stage colour matrix, direction: 32 bytes each */
/* The back colours the light records get (the immediates of the two
 * routines that set them). */
#define SD_BACK_STAGE 0x8003a7dcu
#define SD_BACK_DANCER 0x8003aa38u
#define SD_BACK_STAGE_LEVEL 0x2c
#define SD_BACK_DANCER_LEVEL 0x46

#define SD_FONT_TABLE 0x80054558u     /* 4 fonts of 484 bytes: +2 cell, +4 glyphs (u v w) */
#define SD_FONT_FACES 0x80068438u     /* 4 faces of 8 bytes: u, v, 0, CLUT word */
#define SD_FONT_SOURCE 0x80062000u
#define SD_SPRITE_TABLE 0x80067528u   /* 128 bytes a text sprite: +4 x, +6 y */
#define SD_FONT_VAR 0x80068458u
#define SD_PALETTE_VAR 0x8006845au
#define SD_PACKET_PTR 0x80056d9cu
#define SD_LANGUAGE 0x80061498u

/* What the font face routine builds each font from. */
#ifndef __ASSEMBLER__
typedef struct {
    uint8_t cell[4];          /* glyph cell, pixels */
    uint16_t face_u[4], face_v[4];
    uint16_t clut_x[4], clut_y[4];
    uint8_t widths[4][160];   /* drawn width of each glyph from 0x20; 0 a blank */
} sd_font_source;
#endif

/* ---- A dancer slot's overlay (loaded whole at 0x801da7e4) -------------- */

#define SD_DANCER_BASE 0x801da7e4u
#define SD_DANCER_PARAMS 0x801db000u
#define SD_DANCER_COMPANION 0x801daa68u
#define SD_DANCER_PALETTE 0x801dbb14u

#ifndef __ASSEMBLER__
enum {
    SD_CMD_HAND = 1,   /* node a's first child becomes node b */
    SD_CMD_SHADOW = 2, /* shadow piece a follows node b */
    SD_CMD_BLINK = 3,  /* copies texels between own pictures a and b (costume c: 0 A, 1 B, 2 both) */
    SD_CMD_RIG = 4     /* node a's field b (0 child, 1 sibling, 2 matrix, 3 rest) becomes node c (255 none) */
};
#endif

#ifndef __ASSEMBLER__
typedef struct {
    uint32_t command;
    uint8_t kind, a, b, c;
    int16_t x, y, w, h, dx, dy; /* blinks: texels (x, w, dx in fours) */
} sd_dancer_command;
#endif

#ifndef __ASSEMBLER__
typedef struct {
    uint8_t node, field, value, pad;
} sd_rig_edit;
#endif

#ifndef __ASSEMBLER__
typedef struct {
    uint8_t own_tim, source_row, target_row, pad;
} sd_palette_step;
#endif

#define SD_DANCER_COMMANDS 48

#ifndef __ASSEMBLER__
typedef struct {
    uint8_t node_map[30];
    uint8_t companion_map[30];
    uint8_t shadows[20];      /* the load routine's shadow pieces, 255 ends */
    uint8_t shadows_post[20]; /* the post-build's changes, 255 keeps */
    uint8_t heads[2];
    uint8_t edit_count, command_count;
    uint8_t palette_count, pad[3];
    sd_rig_edit edits[8];
    sd_palette_step palette[4];
    sd_dancer_command commands[SD_DANCER_COMMANDS];
} sd_dancer_params;
#endif

/* ---- A stage's overlay (body at 0x801e182c) ----------------------------- */

#define SD_STAGE_BASE 0x801e182cu
#define SD_STAGE_PARAMS 0x801e2000u

#ifndef __ASSEMBLER__
typedef struct {
    uint32_t stage;           /* its index: which of the 16-record tables is its own */
    int16_t x0, z0, step, wall_y;
    uint8_t cols, rows, tim, row_base;
    uint8_t colour_kind;      /* 0 a plain colour, 1 lit through NCDS */
    uint8_t lead;             /* wall quads before the floor's packets */
    uint8_t light_mode;       /* 0 the set-up calls the light routine, 1 the build writes the records */
    uint8_t has_alt;
    uint8_t rgb[4];
    int16_t normal[4];
    uint8_t holes[8];         /* cells without a drawn tile, 255 ends */
    uint32_t bk[3], bk_alt[3];
    int16_t lcm[3][16], lcm_alt[3][16];
    int16_t euler[3][12];     /* e0 at 0..2, e2 at 8..10 */
    int16_t record_dir[3][10], record_lcm[3][10]; /* the build's light records: stage, dancer 1, dancer 2 */
} sd_stage_params;
#endif

/* ---- The option screen (BIN1/ADVER.DBI, loaded at 0x8009cca8) ---------- */

#define SD_MODE_BASE 0x8009cca8u
#define SD_ADVER_UPDATE 0x800a3570u
#define SD_ADVER_PAGE0 0x800a3898u
#define SD_ADVER_PAGE1 0x800a5618u
#define SD_ADVER_PAGE2 0x800a877cu
#define SD_ADVER_ROWS 0x800ae7fcu     /* 13 records of 48 bytes: +20 CLUT word, +22 page word */
#define SD_ADVER_TRACKS 0x800aec64u   /* 12 words: each test track's XA channel */
#define SD_ADVER_NAMES 0x800aed10u    /* 37 sound-test name pointers a language */
#define SD_ADVER_PARAMS 0x800af000u
#define SD_ADVER_VARS 0x801a4500u
#define SD_VAR_PAGE 0x801a4508u
#define SD_VAR_STATE0 0x801a4528u
#define SD_VAR_PAGE1_A 0x801a4548u
#define SD_VAR_PAGE1_B 0x801a454au
#define SD_VAR_PAGE2_A 0x801a4538u
#define SD_VAR_PAGE2_B 0x801a453au
#define SD_VAR_TRACK 0x801a454eu
#define SD_VAR_SOUND 0x801a4552u

#define SD_OPT_ROWS 6
#define SD_LANGUAGES 5

#ifndef __ASSEMBLER__
typedef struct {
    int16_t x, y, w, h;        /* the panel */
    uint8_t rgb[4];            /* the panel's colour */
    int16_t title_x, title_y;
    int16_t row_x, row_y, row_step, value_x;
    uint8_t rows, states, icon_u, icon_v;
    uint8_t icon_w, icon_h, bar_u, bar_v;
    uint8_t bar_w, bar_h, bar_record, icon_record;
    uint32_t title[SD_LANGUAGES];            /* string pointers */
    uint32_t labels[SD_LANGUAGES][SD_OPT_ROWS];
} sd_opt_page;
#endif

#ifndef __ASSEMBLER__
typedef struct {
    sd_opt_page page[3];
    uint32_t on_off[SD_LANGUAGES][2];        /* page 1's first value, by variable A */
    uint32_t track_word[SD_LANGUAGES];       /* "TRACK" before the track number */
    uint8_t track_labels[12];                /* label sprites of each test track: 1 or 2 */
    uint8_t label_u, label_v, label_w, label_h;
    int16_t label_x, label_y;                /* the labels' place (y is the one the capture skips) */
    uint16_t label_palette;                  /* their palette word */
    int16_t name_x, name_y;                  /* the sound test's name */
    int16_t cursor_x;
    uint16_t pad;
} sd_opt_params;
#endif

/* ---- The Dance View (BIN1/VIEW.DBI) and credits (BIN1/ENDING.DBI) ------ */

#define SD_VIEW_NAMES 0x8009fdecu
#define SD_VIEW_MOVES 0x8009fe00u
#define SD_VIEW_BEATS 0x8009fe44u
#define SD_VIEW_PRESETS 0x8009fe88u
#define SD_VIEW_CAMERA 0x8009fec0u
#define SD_CREDIT_GLYPHS 0x8009e59cu
#define SD_CREDIT_LINES 0x8009e71cu
#define SD_CREDIT_EMBLEM 0x8009ef14u

#endif
