/* A stage's overlay: the set-up routine lays the floor's packets out (two
 * frame buffers of textured quads behind the walls' flat quads) and hands
 * the stage's light set to the executable; the build routine projects
 * their corners through the geometry unit, colours them, and for some
 * stages writes the three light records itself. */
#include "guest.h"

typedef void (*light_fn)(uint32_t back, uint32_t matrices, uint32_t angles);

#define PARAMS ((const sd_stage_params *)(uintptr_t)SD_STAGE_PARAMS)
#define RTPS 0x4a180001
#define RTPT 0x4a280030
#define NCDS 0x4ae80413

static inline uint32_t pair(int lo, int hi)
{
    /* Both halves go through uint16_t so that a negative low half cannot sign-extend over the high
       one: pair(-1, 2) gives 0x0002ffff. */
    return (uint32_t)(uint16_t)hi << 16 | (uint16_t)lo;
}

static inline void vertex0(int x, int y, int z)
{
    __asm__ volatile("mtc2 %0, $0\n\tmtc2 %1, $1" ::"r"(pair(x, y)), "r"(z));
}
static inline void vertex1(int x, int y, int z)
{
    __asm__ volatile("mtc2 %0, $2\n\tmtc2 %1, $3" ::"r"(pair(x, y)), "r"(z));
}
static inline void vertex2(int x, int y, int z)
{
    __asm__ volatile("mtc2 %0, $4\n\tmtc2 %1, $5" ::"r"(pair(x, y)), "r"(z));
}

static int hole(int cell)
{
    /* The list ends at the first 255 or after eight entries, so a full list needs no end mark. */
    for (int i = 0; i < 8 && PARAMS->holes[i] != 255; i++)
        if (PARAMS->holes[i] == cell)
            return 1;
    return 0;
}

ROUTINE(".setup") void stage_setup(uint32_t packets)
{
    const sd_stage_params *s = PARAMS;
    /* The table entry is itself a pointer, read at run time; the stage picks the table and tim the
       48-byte record in it. */
    const uint32_t records = U32(SD_STAGE_TIM_TABLE + 4u * s->stage) + 48u * s->tim;
    uint32_t p = packets;
    /* Only the command is set here; corners and colours come from stage_build, which walks the
       same order with the same strides of 24 and 40 bytes. A change to the packet layout has to be
       made in both routines. */
    for (int i = 0; i < s->lead; i++, p += 24)
        CALL(set_packet_fn, SD_SET_POLY_F4)(p);
    for (int buffer = 0; buffer < 2; buffer++)
        for (int row = 0; row < s->rows; row++)
            for (int col = 0; col < s->cols; col++, p += 40) {
                /* Neighbouring tiles take alternate 32-texel quarters of a 64 by 64 texture:
                   column 3 of row 2 gets u = 32, v = 0. */
                const uint32_t u = (uint32_t)(col & 1) * 32, v = (uint32_t)(row & 1) * 32;
                /* A palette word holds its row from bit 6 up, so adding 64 moves one row down.
                   With row_base 2, column 1 of row 0 adds 64 * 3 = 192, and the odd and even tiles
                   form a checkerboard. */
                U16(p + 14) = (uint16_t)(U16(records + 20) + 64u * (s->row_base + (uint32_t)((col + row) & 1)));
                U16(p + 22) = U16(records + 22);
                U8(p + 12) = (uint8_t)u;
                U8(p + 13) = (uint8_t)(v + 31);
                U8(p + 20) = (uint8_t)(u + 31);
                U8(p + 21) = (uint8_t)(v + 31);
                U8(p + 28) = (uint8_t)u;
                U8(p + 29) = (uint8_t)v;
                U8(p + 36) = (uint8_t)(u + 31);
                U8(p + 37) = (uint8_t)v;
                CALL(set_packet_fn, SD_SET_POLY_FT4)(p);
            }
    U32(SD_BUILD_ARG) = SD_STAGE_WORK;
    if (s->light_mode == 0) {
        const uint32_t player = U32(SD_PLAYER_PTRS);
        /* The alternative lights need all three: the stage has them, the first player pointer is
           not null, and that record's byte at +5 is 1. */
        const int alt = s->has_alt && player && U8(player + 5) == 1;
        CALL(light_fn, SD_LIGHT_SET)(alt ? (uint32_t)(uintptr_t)s->bk_alt : (uint32_t)(uintptr_t)s->bk,
                                     alt ? (uint32_t)(uintptr_t)s->lcm_alt : (uint32_t)(uintptr_t)s->lcm,
                                     (uint32_t)(uintptr_t)s->euler);
    }
}

/* A light record: its direction, then its colour matrix at +32, word by word. */
static void record(uint32_t at, const int16_t *dir, const int16_t *lcm)
{
    /* Five words carry the ten halfwords of each array; bytes 20 to 31 of the record keep what
       they held. */
    for (int j = 0; j < 5; j++) {
        U32(at + 4u * (uint32_t)j) = pair(dir[2 * j], dir[2 * j + 1]);
        U32(at + 32 + 4u * (uint32_t)j) = pair(lcm[2 * j], lcm[2 * j + 1]);
    }
}

ROUTINE(".build") void stage_build(uint32_t work)
{
    const sd_stage_params *s = PARAMS;
    const int step = s->step;
    uint32_t p = SD_PACKETS;
    for (int i = 0; i < s->lead; i++, p += 24) {
        /* Each wall quad is one step wide but starts two steps after the last, which leaves a gap
           of one step between them. They stand at the z where the last floor row ends. */
        const int x = s->x0 + i * step * 2, z = s->z0 + s->rows * step;
        vertex0(x, s->wall_y, z);
        vertex1(x + step, s->wall_y, z);
        vertex2(x, 0, z);
        __asm__ volatile(".word %0" ::"i"(RTPT));
        /* The triple projection leaves its screen corners in registers 12 to 14. The single one
           that follows pushes its result in at the end, so the fourth corner is read from 14. */
        __asm__ volatile("swc2 $12, 8(%0)\n\tswc2 $13, 12(%0)\n\tswc2 $14, 16(%0)" ::"r"(p) : "memory");
        vertex0(x + step, 0, z);
        __asm__ volatile(".word %0" ::"i"(RTPS));
        __asm__ volatile("swc2 $14, 20(%0)" ::"r"(p) : "memory");
        U8(p + 4) = s->rgb[2];
        U8(p + 5) = s->rgb[1];
        U8(p + 6) = s->rgb[0];
        CALL(set_packet_fn, SD_SET_POLY_F4)(p);
    }
    for (int buffer = 0; buffer < 2; buffer++)
        for (int row = 0; row < s->rows; row++)
            for (int col = 0; col < s->cols; col++, p += 40) {
                const int x = s->x0 + col * step, z = s->z0 + row * step;
                /* In a hole cell one corner is moved to wall height instead of the packet being
                   dropped, so the packet count and strides stay the same. With 8 columns, row 2
                   and column 3 is cell 19. */
                const int lift = hole(row * s->cols + col) ? s->wall_y : 0;
                vertex0(x, lift, z + step);
                vertex1(x + step, 0, z + step);
                vertex2(x, 0, z);
                __asm__ volatile(".word %0" ::"i"(RTPT));
                __asm__ volatile("swc2 $12, 8(%0)\n\tswc2 $13, 16(%0)\n\tswc2 $14, 24(%0)" ::"r"(p) : "memory");
                vertex0(x + step, 0, z);
                __asm__ volatile(".word %0" ::"i"(RTPS));
                __asm__ volatile("swc2 $14, 32(%0)" ::"r"(p) : "memory");
                if (s->colour_kind) {
                    /* The normal takes the place of vertex 0, so this has to wait until the fourth
                       corner has been projected. */
                    vertex0(s->normal[0], s->normal[1], s->normal[2]);
                    const uint32_t rgbc = (uint32_t)s->rgb[2] << 16 | (uint32_t)s->rgb[1] << 8 | s->rgb[0];
                    __asm__ volatile("mtc2 %0, $6" ::"r"(rgbc));
                    __asm__ volatile(".word %0" ::"i"(NCDS));
                    /* This stores a whole word and so overwrites the command byte at +7; the
                       packet setter below has to run after it. */
                    __asm__ volatile("swc2 $22, 4(%0)" ::"r"(p) : "memory");
                } else {
                    U8(p + 4) = s->rgb[0];
                    U8(p + 5) = s->rgb[1];
                    U8(p + 6) = s->rgb[2];
                }
                /* The value falls by 4 with each row and its low bit tells odd columns from even:
                   with 8 rows, row 2 and column 3 gives 6 * 4 + 1 = 25. */
                U16(p + 30) = (uint16_t)((s->rows - row) * 4 + (col & 1));
                CALL(set_packet_fn, SD_SET_POLY_FT4)(p);
            }
    if (s->light_mode == 1) {
        record(work + 0x20, s->record_dir[0], s->record_lcm[0]);
        for (int k = 0; k < 2; k++) {
            const uint32_t player = U32(SD_PLAYER_PTRS + 8u * (uint32_t)k);
            /* An empty player slot is skipped. Set 0 belongs to the stage, sets 1 and 2 to the two
               players. */
            if (player)
                record(player + 0x4400, s->record_dir[1 + k], s->record_lcm[1 + k]);
        }
    }
}
