// Floor tiles presented per stage from the content record (rebuilt when the
// content changes), their quads and colour, shadow switches and hand swaps.
#include "model/floor.h"

#include <cstring>

#include "model/stage_find.h"

namespace {

// One floor a stage slot, with the content generation it was made from.
struct floor_slot {
    int generation;
    bool made;
    velk_floor_tiles tiles;
};
floor_slot g_floors[VELK_CONTENT_STAGES];

void make_tiles(const velk_stage_rec *s, velk_floor_tiles *t)
{
    const velk_stage_floor &f = s->floor;
    std::memset(t, 0, sizeof *t);
    std::memcpy(t->code, s->code, sizeof t->code);
    t->code[VELK_CONTENT_CODE - 1] = 0;
    t->x0 = f.x0;
    t->z0 = f.z0;
    t->step = f.step;
    t->cols = f.cols;
    t->rows = f.rows;
    t->picture = static_cast<std::uint8_t>(f.tim);
    t->eye_above = f.eye_above;
    t->lit = f.ncds;
    std::memcpy(t->colour, f.rgb, sizeof t->colour);
    std::memcpy(t->normal, f.normal, sizeof t->normal);
    for (int i = 0; i < VELK_FLOOR_TILES; i++) {
        std::memcpy(t->tiles[i], f.uv[i], 8);
        t->tiles[i][8] = f.clut_row[i];
        t->tiles[i][9] = f.bin[i];
    }
}

const velk_character_rec *dancer(const char *code)
{
    return code ? velk_content_character(code) : nullptr;
}

} // namespace

const velk_floor_tiles *velk_floor_tiles_for(const char *code)
{
    const velk_stage_rec *s = velk_stage_find(code, [](const velk_stage_rec *r) { return r->floor.present != 0; });
    if (!s)
        return nullptr;
    floor_slot &slot = g_floors[s - velk_content_get()->stages];
    const int generation = velk_content_generation();
    if (!slot.made || slot.generation != generation) {
        make_tiles(s, &slot.tiles);
        slot.generation = generation;
        slot.made = true;
    }
    return &slot.tiles;
}

int velk_floor_quad_at(const velk_floor_tiles *tiles, int index, const std::uint8_t *tile_textures, int base_texture,
                       velk_floor_quad *out)
{
    if (!tiles || !out || index < 0 || tiles->cols == 0 || index >= tiles->cols * tiles->rows ||
        index >= VELK_FLOOR_TILES)
        return 0;
    const std::uint8_t *t = tiles->tiles[index];
    if (t[8] == 255)
        return 0;
    const std::int32_t col = index % tiles->cols, row = index / tiles->cols;
    const std::int32_t x = tiles->x0 + col * tiles->step, z = tiles->z0 + row * tiles->step;
    const std::int32_t s = tiles->step;
    // Corners: near-left, near-right, far-left, far-right; texels in the same order
    // from bytes 4, 6, 0 and 2.
    const std::int32_t xs[4] = {x, x + s, x, x + s};
    const std::int32_t zs[4] = {z + s, z + s, z, z};
    const int uv_at[4] = {4, 6, 0, 2};
    for (int c = 0; c < 4; c++) {
        out->x[c] = xs[c];
        out->z[c] = zs[c];
        out->u[c] = t[uv_at[c]];
        out->v[c] = t[uv_at[c] + 1];
    }
    out->texture = tile_textures ? tile_textures[index] : base_texture + t[8];
    out->extra = t[9];
    return 1;
}

void velk_floor_colour(const velk_floor_tiles *tiles, const velk_light *light, std::uint8_t out[3])
{
    if (!tiles) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    if (light && tiles->lit)
        velk_light_ncd(light, light, tiles->normal[0], tiles->normal[1], tiles->normal[2], tiles->colour, out);
    else
        std::memcpy(out, tiles->colour, 3);
}

const std::uint8_t *velk_shadow_nodes(const char *code, int *count)
{
    const velk_character_rec *c = dancer(code);
    int n = c ? c->shadow_node_count : 0;
    if (n < 0)
        n = 0;
    if (n > VELK_SHADOW_PIECES)
        n = VELK_SHADOW_PIECES;
    if (count)
        *count = n;
    return n > 0 ? c->shadow_nodes : nullptr;
}

const velk_character_rec *velk_shadow_apply(const char *code, int switch_number, std::uint8_t *flags)
{
    const velk_character_rec *c = dancer(code);
    if (!c)
        return nullptr;
    const int n = c->shadow_write_count < 32 ? c->shadow_write_count : 32;
    for (int i = 0; flags && i < n; i++) {
        const velk_shadow_write &w = c->shadow_writes[i];
        if (w.command == switch_number && w.piece < VELK_SHADOW_PIECES)
            flags[w.piece] = w.node;
    }
    return c;
}

const velk_character_rec *velk_shadow_clip_start(const char *code, std::uint8_t *flags)
{
    velk_shadow_apply(code, 1, flags);
    return velk_shadow_apply(code, 4, flags);
}

int velk_hand_swap_lookup(const char *code, int key, int *from, int *to)
{
    const velk_character_rec *c = dancer(code);
    const int n = c ? (c->hand_swap_count < 32 ? c->hand_swap_count : 32) : 0;
    for (int i = 0; i < n; i++) {
        const velk_hand_swap &h = c->hand_swaps[i];
        if (h.command == static_cast<std::uint16_t>(key)) {
            if (from)
                *from = h.node;
            if (to)
                *to = h.replacement;
            return 1;
        }
    }
    return 0;
}

int velk_hand_default(const char *code, int from)
{
    const velk_character_rec *c = dancer(code);
    const int n = c ? (c->hand_swap_count < 32 ? c->hand_swap_count : 32) : 0;
    for (int i = 0; i < n; i++) {
        const velk_hand_swap &h = c->hand_swaps[i];
        if ((h.command == 1 || h.command == 4) && h.node == from)
            return h.replacement;
    }
    return -1;
}
