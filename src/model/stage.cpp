// Disc stages: pictures, model and camera paths found among an archive's
// entries; path blocks, their sampling and playhead; palette cycling and texel moves.
#include "model/stage.h"

#include <cstring>

#include "codec/le_bytes.h"
#include "codec/texture.h"
#include "extract/assets.h"
#include "extract/tim.h"
#include "model/floor.h"
#include "model/stage_find.h"
#include "util/mem.h"

namespace {

constexpr std::uint16_t CAM_TARGETS = 0x4000;
constexpr std::uint16_t CAM_FOV = 0x8000;
// Key sizes by the flags' top two bits: eye; eye and target; eye and fov; all.
constexpr std::uint32_t STRIDE[4] = {6, 12, 8, 14};
constexpr int DEFAULT_SPEED = 384;

// A picture's place inside its texture page from its place in video memory.
void add_texture(velk_stage *stage, int entry, bool in_raw, int ok, std::uint32_t flags, const std::uint16_t place[4])
{
    velk_stage_texture *t = &stage->textures[stage->texture_count];
    velk_tex_origin *o = &stage->origins[stage->texture_count];
    t->entry = entry;
    t->texels_per_word = in_raw ? 0 : 4;
    o->u = o->v = 0;
    if (ok) {
        const std::uint32_t mode = flags & 7;
        const int shift = mode == 0 ? 2 : mode == 1 ? 1 : 0;
        o->u = static_cast<std::int16_t>((place[0] & 63) << shift);
        o->v = static_cast<std::int16_t>(place[1] & 255);
        if (!in_raw)
            t->texels_per_word = 1 << shift;
    }
    stage->texture_count++;
}

void read_key(const std::uint8_t *k, std::uint16_t flags, const std::int16_t shared[3], velk_cam_key *out)
{
    for (int c = 0; c < 3; c++)
        out->eye[c] = velk_le16_signed(k + 2 * c);
    std::uint32_t at = 6;
    for (int c = 0; c < 3; c++)
        out->target[c] = flags & CAM_TARGETS ? velk_le16_signed(k + at + 2 * c) : shared[c];
    if (flags & CAM_TARGETS)
        at += 6;
    out->fov = flags & CAM_FOV ? velk_le16_signed(k + at) : 0;
    out->has_fov = flags & CAM_FOV ? 1 : 0;
}

float lerp(float a, float b, float f)
{
    return a + (b - a) * f;
}

int texture_id(const velk_stage *stage, int entry)
{
    for (int i = 0; stage && i < stage->texture_count && i < VELK_STAGE_TEXTURES; i++)
        if (stage->textures[i].entry == entry && stage->texture_ids[i] != 0)
            return stage->texture_ids[i];
    return 0;
}

// Copies `rows` palette rows (16 colours each) from row `row` of an archive
// entry's picture into out; 0 when the picture or a row is missing.
int copy_rows(velk_archive *archive, int entry, int row, int rows, std::uint16_t *out)
{
    if (!archive)
        return 0;
    if (velk_archive_kind(archive, entry) == VELK_ARCHIVE_TEXTURE) {
        velk_texture tex{};
        if (!velk_archive_texture(archive, entry, &tex))
            return 0;
        const bool ok = tex.palette && row + rows <= tex.palette_rows;
        for (int r = 0; ok && r < rows; r++)
            std::memcpy(out + 16 * r, tex.palette + static_cast<std::size_t>(row + r) * VELK_PALETTE_ROW,
                        16 * sizeof(std::uint16_t));
        velk_texture_free(&tex);
        return ok;
    }
    std::size_t size = 0;
    const std::uint8_t *d = velk_archive_raw(archive, entry, &size);
    // A TIM with a palette block of at least 16 colours a row.
    if (!d || size < 20 || velk_le32(d) != 0x10 || !(velk_le32(d + 4) & 8))
        return 0;
    const std::uint32_t width = velk_le16(d + 16), height = velk_le16(d + 18);
    if (width < 16)
        return 0;
    for (int r = 0; r < rows; r++) {
        const std::uint64_t at = 20 + static_cast<std::uint64_t>(row + r) * width * 2;
        if (static_cast<std::uint32_t>(row + r) >= height || !velk_fits(size, at, 32))
            return 0;
        for (int c = 0; c < 16; c++)
            out[16 * r + c] = static_cast<std::uint16_t>(velk_le16(d + at + 2 * c));
    }
    return 1;
}

} // namespace

int velk_stage_load(velk_stage *stage, velk_archive *archive)
{
    if (!stage)
        return 0;
    std::memset(stage, 0, sizeof *stage);
    stage->archive = archive;
    const int count = velk_archive_count(archive);
    for (int i = 0; archive && i < count; i++) {
        const int kind = velk_archive_kind(archive, i);
        if (kind == VELK_ARCHIVE_SOUNDS)
            continue;
        if (kind == VELK_ARCHIVE_TEXTURE) {
            if (stage->texture_count < VELK_STAGE_TEXTURES) {
                std::uint32_t flags = 0;
                std::uint16_t place[4] = {};
                const int ok = velk_archive_tim_place(archive, i, &flags, place);
                add_texture(stage, i, false, ok, flags, place);
            }
            continue;
        }
        std::size_t size = 0;
        const std::uint8_t *d = velk_archive_raw(archive, i, &size);
        if (!d)
            continue;
        if (size >= 4 && velk_le32(d) == 0x10 && stage->texture_count < VELK_STAGE_TEXTURES) {
            std::uint32_t flags = 0;
            std::uint16_t place[4] = {};
            const int ok = velk_tim_place(d, size, &flags, place);
            add_texture(stage, i, true, ok, flags, place);
            continue;
        }
        const std::uint32_t n = size >= 4 ? velk_le32(d) : 0;
        if (!stage->model && size > 7 && n >= 1 && n <= 64 && size >= 16 * static_cast<std::uint64_t>(n) + 4) {
            stage->model = d;
            stage->model_length = size;
        } else if (!stage->has_paths && velk_cam_parse(&stage->paths, d, size) > 0) {
            stage->has_paths = 1;
            stage->path_data = d;
            stage->path_length = size;
        }
    }
    if (!stage->model)
        return 0;
    return velk_mesh_load(&stage->mesh, stage->model, stage->model_length);
}

void velk_stage_free(velk_stage *stage)
{
    if (!stage)
        return;
    velk_free(stage->own_paths);
    velk_free(stage->extra);
    stage->own_paths = nullptr;
    stage->own_paths_length = 0;
    stage->extra = nullptr;
    stage->extra_count = 0;
    velk_mesh_free(&stage->mesh);
}

void velk_stage_face_texmap(const velk_stage *stage, velk_face_texmap *out)
{
    if (!out)
        return;
    *out = velk_face_texmap{};
    out->flags = VELK_TEXMAP_STAGE;
    if (!stage)
        return;
    out->slot_count = stage->texture_count;
    out->ids = stage->texture_ids;
    out->origins = stage->origins;
}

int velk_stage_floor_params(const char *code, int *tile, int *half_extent, int *picture, int *zero)
{
    const velk_floor_tiles *f = velk_floor_tiles_for(code);
    if (!f)
        return 0;
    if (tile)
        *tile = f->step;
    if (half_extent)
        *half_extent = (f->cols > f->rows ? f->cols : f->rows) * f->step / 2;
    if (picture)
        *picture = f->picture;
    if (zero)
        *zero = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Camera paths

int velk_cam_parse(velk_cam_paths *paths, const void *data, std::size_t length)
{
    if (!paths)
        return 0;
    paths->count = 0;
    const auto *d = static_cast<const std::uint8_t *>(data);
    if (!d)
        return 0;
    std::uint64_t off = 0;
    while (velk_fits(length, off, 4)) {
        const std::uint64_t size = velk_le32(d + off);
        if (size == 0) {
            off += 4;
            break;
        }
        if (size < 8 || !velk_fits(length, off + 4, size) || paths->count == VELK_CAM_PATHS) {
            paths->count = 0;
            return 0;
        }
        const std::uint8_t *b = d + off;
        const std::uint32_t keys = velk_le16(b + 4);
        const std::uint16_t flags = static_cast<std::uint16_t>(velk_le16(b + 6));
        const std::uint32_t stride = STRIDE[flags >> 14];
        const bool own_targets = flags & CAM_TARGETS;
        if (size != static_cast<std::uint64_t>(stride) * keys + (own_targets ? 4 : 10)) {
            paths->count = 0;
            return 0;
        }
        const std::int16_t shared[3] = {own_targets ? std::int16_t{0} : velk_le16_signed(b + 8),
                                        own_targets ? std::int16_t{0} : velk_le16_signed(b + 10),
                                        own_targets ? std::int16_t{0} : velk_le16_signed(b + 12)};
        const std::uint8_t *k = b + (own_targets ? 8 : 14);
        velk_cam_path *p = &paths->paths[paths->count++];
        p->flags = flags;
        p->key_count = static_cast<std::int32_t>(keys < VELK_CAM_KEYS ? keys : VELK_CAM_KEYS);
        for (int j = 0; j < p->key_count; j++)
            read_key(k + static_cast<std::size_t>(j) * stride, flags, shared, &p->keys[j]);
        // The next block starts the size rounded down to a word after the size word.
        off += (size & ~static_cast<std::uint64_t>(3)) + 4;
    }
    if (off != length) {
        paths->count = 0;
        return 0;
    }
    return paths->count;
}

int velk_cam_sample(const velk_cam_paths *paths, int path, float eye[3], float target[3], float *view, float t)
{
    if (!paths || path < 0 || path >= paths->count || paths->count > VELK_CAM_PATHS)
        return 0;
    const velk_cam_path *p = &paths->paths[path];
    const int k = p->key_count;
    if (k <= 0)
        return 0;
    int i = 0;
    float f = 0.0f;
    if (k > 1) {
        const float x = t * static_cast<float>(k - 1);
        i = x > 0.0f ? (x >= static_cast<float>(k - 1) ? k - 1 : static_cast<int>(x)) : 0;
        if (i >= k - 1)
            i = k - 2;
        f = x - static_cast<float>(i);
    }
    const velk_cam_key &a = p->keys[i];
    const velk_cam_key &b = p->keys[k > 1 ? i + 1 : i];
    for (int c = 0; c < 3; c++) {
        eye[c] = lerp(a.eye[c], b.eye[c], f);
        target[c] = lerp(a.target[c], b.target[c], f);
    }
    if (view)
        *view = lerp(a.has_fov ? a.fov : 0, b.has_fov ? b.fov : 0, f);
    return 1;
}

void velk_cam_playhead_start(velk_cam_playhead *playhead, int path)
{
    if (!playhead)
        return;
    playhead->position = 0;
    playhead->path = path;
}

int velk_cam_playhead_advance(velk_cam_playhead *playhead, const velk_cam_paths *paths)
{
    if (!playhead || !paths || playhead->path < 0 || playhead->path >= paths->count)
        return 0;
    const velk_cam_path *p = &paths->paths[playhead->path];
    const std::uint32_t speed = p->flags & 0xFFF ? p->flags & 0xFFF : DEFAULT_SPEED;
    const std::uint32_t span = p->key_count < 2 ? 4096 : static_cast<std::uint32_t>(p->key_count - 1) * 4096;
    playhead->position += speed;
    if (playhead->position < span)
        return 0;
    playhead->position -= span;
    playhead->path = playhead->path + 1 < paths->count ? playhead->path + 1 : 0;
    return 1;
}

int velk_cam_playhead_sample(const velk_cam_playhead *playhead, const velk_cam_paths *paths, float eye[3],
                             float target[3], float *view)
{
    if (!playhead || !paths || playhead->path < 0 || playhead->path >= paths->count)
        return 0;
    const int k = paths->paths[playhead->path].key_count;
    const float t = k > 1 ? static_cast<float>(playhead->position) / 4096.0f / static_cast<float>(k - 1) : 0.0f;
    return velk_cam_sample(paths, playhead->path, eye, target, view, t);
}

// ---------------------------------------------------------------------------
// Stage animation

int velk_stage_anim_init(velk_stage_anim *anim, const char *code, velk_archive *const *archive_slot)
{
    if (!anim)
        return 0;
    std::memset(anim, 0, sizeof *anim);
    anim->tier_start = -1;
    anim->last_tick = -1;
    std::memset(anim->slots, 0xFF, sizeof anim->slots);
    const velk_stage_rec *s = velk_stage_find(code);
    if (!s)
        return 1;
    anim->moves = s->texel_moves;
    anim->move_count = s->texel_move_count < 0 ? 0 : s->texel_move_count > 64 ? 64 : s->texel_move_count;
    const int cyclers = s->cycler_count < 0 ? 0 : s->cycler_count > 32 ? 32 : s->cycler_count;
    if (cyclers == 0)
        return 1;
    std::size_t rows = 1;
    for (int c = 0; c < cyclers; c++) {
        const velk_cycler &cy = s->cyclers[c];
        rows += static_cast<std::size_t>(cy.source_count > 64 ? 64 : cy.source_count) * (cy.rows ? cy.rows : 1);
    }
    anim->pool = static_cast<std::uint16_t *>(velk_alloc(rows * 16 * sizeof(std::uint16_t)));
    if (!anim->pool)
        return 0;
    anim->cyclers = s->cyclers;
    anim->cycler_count = cyclers;
    velk_archive *archive = archive_slot ? *archive_slot : nullptr;
    for (int c = 0; c < cyclers; c++) {
        const velk_cycler &cy = s->cyclers[c];
        const int r = cy.rows ? cy.rows : 1;
        for (int k = 0; k < cy.source_count && k < 64; k++) {
            std::uint16_t *at = anim->pool + static_cast<std::size_t>(anim->next_row) * 16;
            if (copy_rows(archive, cy.sources[k][0], cy.sources[k][1], r, at)) {
                anim->slots[c][k] = anim->next_row;
                anim->next_row += r;
            }
        }
    }
    return 1;
}

void velk_stage_anim_free(velk_stage_anim *anim)
{
    if (!anim)
        return;
    velk_free(anim->pool);
    std::memset(anim, 0, sizeof *anim);
}

void velk_stage_anim_frame(velk_stage_anim *anim, const velk_stage *stage, velk_gfx *gfx, int tick, int tier)
{
    if (!anim || tick < 0 || (anim->cycler_count == 0 && anim->move_count == 0) || tick == anim->last_tick)
        return;
    anim->last_tick = tick;
    for (int i = 0; anim->moves && i < anim->move_count; i++) {
        const velk_texel_move &m = anim->moves[i];
        const std::uint16_t period = static_cast<std::uint16_t>(m.period);
        const int at = period ? tick % period : tick;
        const int id = texture_id(stage, m.bytes[0]);
        if (at != static_cast<std::uint16_t>(m.phase) || !id)
            continue;
        const int scale = m.bytes[1];
        velk_gfx_texture_copy_block(gfx, id, scale * m.bytes[2], m.bytes[3], scale * m.bytes[4], m.bytes[5],
                                    scale * m.bytes[6], m.bytes[7]);
    }
    if (tier > 1 && anim->tier_start < 0)
        anim->tier_start = tick;
    for (int c = 0; c < anim->cycler_count && !anim->stop; c++) {
        const velk_cycler &cy = anim->cyclers[c];
        int h = tick;
        if (cy.tier) {
            if (anim->tier_start < 0)
                continue;
            h = tick - anim->tier_start;
        }
        h -= cy.first + cy.start2;
        const int count = cy.source_count > 64 ? 64 : cy.source_count;
        if (h < 0 || count == 0)
            continue;
        int shown = -1;
        if (cy.step) {
            if (h % cy.step == 0)
                shown = (h / cy.step) % count;
        } else {
            int total = 0;
            for (int k = 0; k < count; k++)
                total += cy.delays[k];
            if (total == 0)
                continue;
            const int r = h % total;
            for (int k = 0, sum = 0; k < count && shown < 0; sum += cy.delays[k], k++)
                if (r == sum)
                    shown = k;
        }
        const int id = shown >= 0 ? texture_id(stage, cy.dst[0]) : 0;
        if (!id || anim->slots[c][shown] < 0)
            continue;
        const int rows = cy.rows ? cy.rows : 1;
        for (int r = 0; r < rows; r++)
            velk_gfx_texture_set_clut_row(gfx, id, cy.dst[1] + r,
                                          anim->pool + static_cast<std::size_t>(anim->slots[c][shown] + r) * 16, 16);
    }
}
