/* A dancer slot's overlay: the load routine that wires the skeleton, the
 * node map and the shadow pieces, the post-build routine, the command
 * routine (hand swaps, shadow changes, blinks, rig changes), and for two
 * dancers a companion's init and a palette cycler. Every routine reads what
 * it does from the slot's parameter block. */
#include "guest.h"

typedef void (*copy_fn)(uint32_t rect, int x, int y);

#define PARAMS ((const sd_dancer_params *)(uintptr_t)SD_DANCER_PARAMS)

static inline uint32_t node_pointer(uint32_t node)
{
    return node == 255 ? 0 : SD_NODE_RECORDS + 256u * node;
}

/* One of a node record's fields: 0 first child, 1 next sibling, 2 matrix,
 * 3 rest. */
static void rig_set(uint32_t chr, uint32_t node, uint32_t field, uint32_t value)
{
    const uint32_t rec = chr + 0x14 + 256u * node;
    if (field == 0)
        U32(rec + 0xe8) = node_pointer(value);
    else if (field == 1)
        U32(rec + 0xe4) = node_pointer(value);
    else if (field == 2)
        U32(rec + 0x28) = SD_MATRICES + 32u * value;
    else
        U32(rec) = 0x52490000u | value;
}

/* A blink: texels copied between two own pictures in video memory. */
static void blink(uint32_t chr, const sd_dancer_command *c)
{
    if (c->c != 2 && c->c != U8(chr + 4))
        return;
    const uint32_t src = SD_OWN_TIM_RECORDS + 48u * c->a, dst = SD_OWN_TIM_RECORDS + 48u * c->b;
    int16_t rect[4];
    rect[0] = (int16_t)(S16(src + 10) + c->x / 4);
    rect[1] = (int16_t)(S16(src + 12) + c->y);
    rect[2] = (int16_t)(c->w / 4);
    rect[3] = c->h;
    CALL(copy_fn, SD_VRAM_COPY)((uint32_t)(uintptr_t)rect, S16(dst + 10) + c->dx / 4, S16(dst + 12) + c->dy);
}

ROUTINE(".load") void dancer_load(uint32_t chr)
{
    const sd_dancer_params *d = PARAMS;
    for (int i = 0; i < 30; i++)
        U8(chr + 0x36b4 + (uint32_t)i) = d->node_map[i];
    for (int i = 0; i < 20 && d->shadows[i] != 255; i++)
        U8(chr + 0x36d2 + (uint32_t)i) = d->shadows[i];
    for (int e = 0; e < d->edit_count; e++)
        rig_set(chr, d->edits[e].node, d->edits[e].field, d->edits[e].value);
}

ROUTINE(".post") void dancer_post(uint32_t chr)
{
    const sd_dancer_params *d = PARAMS;
    for (int i = 0; i < 20; i++)
        if (d->shadows_post[i] != 255)
            U8(chr + 0x36d2 + (uint32_t)i) = d->shadows_post[i];
    U8(chr + 0x36f2) = d->heads[0];
    U8(chr + 0x36f3) = d->heads[1];
}

ROUTINE(".command") void dancer_command(uint32_t chr, uint32_t command)
{
    const sd_dancer_params *d = PARAMS;
    for (int k = 0; k < d->command_count; k++) {
        const sd_dancer_command *c = &d->commands[k];
        if (c->command != command)
            continue;
        if (c->kind == SD_CMD_HAND)
            rig_set(chr, c->a, 0, c->b);
        else if (c->kind == SD_CMD_SHADOW)
            U8(chr + 0x36d2 + c->a) = c->b;
        else if (c->kind == SD_CMD_BLINK)
            blink(chr, c);
        else if (c->kind == SD_CMD_RIG)
            rig_set(chr, c->a, c->b, c->c);
    }
}

ROUTINE(".companion") void dancer_companion(uint32_t chr)
{
    for (int i = 0; i < 30; i++)
        U8(chr + 0x36b4 + (uint32_t)i) = PARAMS->companion_map[i];
}

/* The palette cycler: rows of an own picture's palette copied one to
 * another at the round's start. */
ROUTINE(".palette") void dancer_palette(uint32_t chr)
{
    (void)chr;
    const sd_dancer_params *d = PARAMS;
    for (int k = 0; k < d->palette_count; k++) {
        const uint32_t rec = SD_OWN_TIM_RECORDS + 48u * d->palette[k].own_tim;
        int16_t rect[4];
        rect[0] = S16(rec + 6);
        rect[1] = (int16_t)(S16(rec + 8) + d->palette[k].source_row);
        rect[2] = 16;
        rect[3] = 1;
        CALL(copy_fn, SD_VRAM_COPY)((uint32_t)(uintptr_t)rect, S16(rec + 6), S16(rec + 8) + d->palette[k].target_row);
    }
}
