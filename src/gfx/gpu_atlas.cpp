// The GPU back ends' shared index atlas (a shelf packer with palette rows
// reserved beside it) and the console's texels in the GPU alpha coding.
#include <algorithm>
#include <cstring>

#include "codec/texture.h"
#include "gfx/gpu_frame.h"
#include "util/mem.h"

// Packs items into shelves, strips filled from left to right whose space comes back only when
// velk_gpu_atlas_empty starts over. velk_gpu_atlas_put adds a run of palette rows to the place
// found and, on failure, notes which of the two ran short so that it can grow. A texture update
// goes through velk_gpu_tex_in_place, or else velk_gpu_tex_resend before the old entry is dropped
// and velk_gpu_tex_settle after the new one is placed; a callback does the back end's writing. The
// remaining functions translate alpha between the console's and the GPU's coding.
int velk_gpu_shelves_place(velk_gpu_shelves *s, int atlas_w, int atlas_h, int w, int h, int *x, int *y)
{
    if (!s || w < 1 || h < 1 || w > atlas_w || h > atlas_h)
        return 0;
    // Best fit: the lowest shelf that takes the item without wasting much height.
    int best = -1;
    for (int i = 0; i < s->count; i++) {
        const velk_gpu_shelf &r = s->rows[i];
        // A shelf may exceed the item by a quarter plus 8: a 32 high item takes shelves up to 48,
        // an 8 high one up to 18.
        if (r.height < h || r.height > h + h / 4 + 8 || r.used + w > atlas_w)
            continue;
        if (best < 0 || r.height < s->rows[best].height)
            best = i;
    }
    if (best < 0) {
        // New shelves are rounded up to multiples of 8 (17 becomes 24), so that items of nearly
        // equal height can share one.
        int sh = (h + 7) / 8 * 8;
        // The array grows before any field changes, so a failure leaves the shelves as they were.
        if (static_cast<std::int64_t>(s->used_height) + sh > atlas_h ||
            !velk_grow(&s->rows, &s->cap, s->count + 1, 64))
            return 0;
        s->rows[s->count] = {s->used_height, sh, 0};
        s->used_height += sh;
        best = s->count++;
    }
    velk_gpu_shelf &r = s->rows[best];
    *x = r.used;
    *y = r.y;
    r.used += w;
    return 1;
}

int velk_gpu_atlas_put(velk_gpu_atlas *a, velk_gpu_tex_entry *e)
{
    if (!a || !e || e->kind != VELK_GPU_TEX_INDEXED)
        return 0;
    int x = 0, y = 0;
    // Palette rows are checked before the shelves, because a place taken there could not be given
    // back if the rows then ran out.
    if (static_cast<std::int64_t>(a->rows_used) + e->rows > a->pal_rows) {
        a->full = 1;
        // `full` is set on each refusal, the grow flag only while the limit leaves something to
        // gain.
        if (a->pal_rows < a->max_pal_rows)
            a->grow_rows = 1;
        return 0;
    }
    if (!velk_gpu_shelves_place(&a->shelves, a->width, a->height, e->width, e->height, &x, &y)) {
        a->full = 1;
        if (a->height < a->max_height)
            a->grow_height = 1;
        return 0;
    }
    e->in_atlas = 1;
    e->atlas_x = x;
    e->atlas_y = y;
    // The rows are consecutive: with 5 in use, a texture of 3 gets rows 5 to 7.
    e->pal_row = a->rows_used;
    // Remembered apart from `rows`, which may shrink in a later in-place update and grow again up
    // to this number.
    e->rows_reserved = e->rows;
    a->rows_used += e->rows;
    return 1;
}

// Forgets every place but keeps the shelf array for reuse. The entries' in_atlas flags are not
// touched here; the back end has to clear them.
void velk_gpu_atlas_empty(velk_gpu_atlas *a)
{
    if (!a)
        return;
    a->grow_height = a->grow_rows = 0;
    a->shelves.count = 0;
    a->shelves.used_height = 0;
    a->rows_used = 0;
    a->freed = 0;
    a->full = 0;
    // Stays set until the core clears it through the frame operations; meanwhile
    // velk_gpu_tex_resend treats a matching texture as one it already knows.
    a->emptied = 1;
    a->generation++;
}

void velk_gpu_atlas_free(velk_gpu_atlas *a)
{
    if (!a)
        return;
    velk_free(a->shelves.rows);
    a->shelves.rows = nullptr;
    a->shelves.count = a->shelves.cap = a->shelves.used_height = 0;
}

int velk_gpu_frame_flat_place(velk_gpu_frame *f, velk_gpu_atlas *a, std::uint8_t row[1024])
{
    if (!f || !a || a->rows_used >= a->pal_rows)
        return 0;
    int x = 0, y = 0;
    // The place is found before the palette row is taken, so a refusal uses up no row.
    if (!velk_gpu_shelves_place(&a->shelves, a->width, a->height, 1, 1, &x, &y))
        return 0;
    int pr = a->rows_used++;
    // Index 0 of the flat texel reads colour 128, 128, 128, opaque: texel x colour / 128 is the colour.
    std::memset(row, VELK_GPU_ALPHA_OPAQUE, 1024);
    // Position, size 1 x 1, palette row, one row, kind and a spare word: the first four become a
    // vertex's `tex`, the last four its `pal`.
    const std::uint16_t t[8] = {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 1, 1,
                                static_cast<std::uint16_t>(pr), 1, VELK_GPU_TEX_INDEXED, 0};
    std::memcpy(f->flat_tmpl, t, sizeof t);
    return 1;
}

// Returns a new buffer that the caller frees with velk_free, or null when there is no palette or
// no memory.
std::uint8_t *velk_gpu_palette_rgba(const velk_texture *tex)
{
    if (!tex || !tex->palette || tex->palette_rows < 1)
        return nullptr;
    std::size_t n = static_cast<std::size_t>(tex->palette_rows) * VELK_PALETTE_ROW;
    std::uint8_t *out = static_cast<std::uint8_t *>(velk_alloc(n * 4));
    if (!out)
        return nullptr;
    for (std::size_t i = 0; i < n; i++) {
        std::uint16_t c = tex->palette[i];
        velk_colour_to_rgba(c, out + 4 * i);
        // Colour 0 is transparent, bit 15 marks semi-transparency and the rest is opaque: 0x0000,
        // 0x8000 and 0x7FFF give one of each.
        out[4 * i + 3] = c == 0 ? VELK_GPU_ALPHA_TRANSPARENT : (c & 0x8000) ? VELK_GPU_ALPHA_SEMI : VELK_GPU_ALPHA_OPAQUE;
    }
    return out;
}

std::uint8_t *velk_gpu_direct_rgba(const velk_texture *tex)
{
    if (!tex || !tex->rgba || tex->width < 1 || tex->height < 1)
        return nullptr;
    std::size_t n = static_cast<std::size_t>(tex->width) * static_cast<std::size_t>(tex->height);
    std::uint8_t *out = static_cast<std::uint8_t *>(velk_alloc(n * 4));
    if (!out)
        return nullptr;
    std::memcpy(out, tex->rgba, n * 4);
    for (std::size_t i = 0; i < n; i++) {
        std::uint8_t a = out[4 * i + 3];
        // An alpha that is neither of the two special values becomes opaque, so such a value does
        // not survive the trip through velk_gpu_direct_alpha_back.
        out[4 * i + 3] = a == VELK_ALPHA_TRANSPARENT ? VELK_GPU_ALPHA_TRANSPARENT
                         : a == VELK_ALPHA_SEMI      ? VELK_GPU_ALPHA_SEMI
                                                     : VELK_GPU_ALPHA_OPAQUE;
    }
    return out;
}

void velk_gpu_direct_alpha_back(std::uint8_t *pixels, std::int64_t count)
{
    for (std::int64_t i = 0; pixels && i < count; i++) {
        std::uint8_t a = pixels[4 * i + 3];
        pixels[4 * i + 3] = a == VELK_GPU_ALPHA_TRANSPARENT ? VELK_ALPHA_TRANSPARENT
                            : a == VELK_GPU_ALPHA_SEMI      ? VELK_ALPHA_SEMI
                                                            : VELK_ALPHA_OPAQUE;
    }
}

void velk_gpu_tex_keep(velk_gpu_atlas *a, velk_gpu_tex_entry *e, const velk_texture *tex, int x, int y, int w, int h,
                       int palette_changed)
{
    if (!a || !e || !tex)
        return;
    // Cells alone are refreshed when only indices changed, which spares the palette's part of the
    // record.
    if (palette_changed)
        velk_texels_palette(&e->texels, tex, e->rows, &a->texel_counter);
    velk_texels_cells(&e->texels, tex, e->width, e->height, e->rows, x, y, w, h, &a->texel_counter);
}

// Palette row counts are not compared, so callers that depend on them test them as well.
int velk_gpu_tex_same_indexed(const velk_gpu_tex_entry *e, const velk_texture *tex)
{
    return e->kind == VELK_GPU_TEX_INDEXED && tex->format == VELK_TEXTURE_INDEXED && tex->indexed &&
           e->width == tex->width && e->height == tex->height;
}

// Prepares an entry for replacement. Returns -1 when nothing needs sending, 1 when the texel
// record was moved into `keep`, and 0 otherwise.
int velk_gpu_tex_resend(velk_gpu_atlas *a, velk_gpu_tex_entry *e, const velk_texture *tex, int direct_held,
                        velk_texels *keep)
{
    int kept = 0;
    if (tex && a->emptied) {
        // Emptying the atlas does not touch direct images, so one that is still held needs no
        // second upload.
        if (tex->format == VELK_TEXTURE_RGBA && e->kind == VELK_GPU_TEX_DIRECT && direct_held)
            return -1;
        if (velk_gpu_tex_same_indexed(e, tex) && e->rows == tex->palette_rows) {
            *keep = e->texels;
            // Cleared so that dropping the entry does not free the record `keep` now owns.
            std::memset(&e->texels, 0, sizeof e->texels);
            kept = 1;
        }
    }
    a->generation++;
    // A lost 64 x 32 place adds 2048 texels, which only the next emptying makes usable again.
    if (e->in_atlas)
        a->freed += static_cast<std::int64_t>(e->width) * e->height;
    return kept;
}

int velk_gpu_tex_in_place(velk_gpu_frame *f, velk_gpu_tex_entry *e, const velk_texture *tex, velk_gpu_tex_write write,
                          void *backend)
{
    // The new palette must fit the rows reserved when the place was given, or it would run into a
    // neighbour's.
    if (!tex || !e->in_atlas || !velk_gpu_tex_same_indexed(e, tex) || tex->palette_rows > e->rows_reserved)
        return 0;
    std::uint8_t *pal = velk_gpu_palette_rgba(tex);
    // Refuses before the entry has changed, so the caller can still take the full path.
    if (!pal && tex->palette_rows != 0)
        return 0;
    velk_gpu_atlas *a = &f->atlas;
    // The row count is among the words velk_gpu_frame_mesh_place gives out, so a change to it
    // counts as a new generation.
    if (tex->palette_rows != e->rows)
        a->generation++;
    e->rows = tex->palette_rows;
    write(backend, e, tex, pal);
    velk_free(pal);
    if (f->order_on)
        velk_gpu_tex_keep(a, e, tex, 0, 0, tex->width, tex->height, 1);
    return 1;
}

void velk_gpu_tex_settle(velk_gpu_frame *f, velk_gpu_tex_entry *e, const velk_texture *tex, int kept,
                         velk_texels *keep)
{
    if (kept) {
        e->texels = *keep;
        return;
    }
    if (f->order_on)
        velk_gpu_tex_keep(&f->atlas, e, tex, 0, 0, tex->width, tex->height, tex->format == VELK_TEXTURE_INDEXED);
}

int velk_gpu_tex_palette(velk_gpu_frame *f, velk_gpu_tex_entry *e, const velk_texture *tex, int own_rows,
                         velk_gpu_tex_write write, void *backend)
{
    // Both size and row count must match, and there must be palette rows to write to, in the atlas
    // or in an image of the entry's own.
    if (!velk_gpu_tex_same_indexed(e, tex) || e->rows != tex->palette_rows || tex->palette_rows < 1 ||
        !tex->palette || (!e->in_atlas && !own_rows))
        return 0;
    // With ordered frames on, the texel record must be able to take the new palette; this is asked
    // before anything is written.
    if (f->order_on && !velk_texels_palette_keeps(&e->texels, tex, tex->palette_rows))
        return 0;
    std::uint8_t *pal = velk_gpu_palette_rgba(tex);
    if (!pal)
        return 0;
    write(backend, e, tex, pal);
    velk_free(pal);
    if (f->order_on)
        velk_texels_palette(&e->texels, tex, tex->palette_rows, &f->atlas.texel_counter);
    return 1;
}
