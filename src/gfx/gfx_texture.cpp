// The texture table: textures by id with their palette rows, block writes and
// moves with revert copies, and the mirror of every texture on a GPU back end.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "gfx/gfx_local.h"
#include "util/log.h"
#include "util/mem.h"

// Ids start at 1, so a texture lives at index id - 1 in the table's parallel arrays, and 0 is free
// to mean failure. A freed texture keeps its slot and still passes here, which is why callers also
// look for a width of 0.
int tex_valid(const velk_gfx *gfx, int id) { return id >= 1 && id <= gfx->tex_count; }

// The count of read-backs takes two bits of the flag byte it shares with TEX_GPU_ONLY; tex_fetch
// stops it at 2.
static int tex_reads(const velk_gfx *gfx, int i) { return (gfx->tex_flags[i] >> TEX_READS_SHIFT) & 3; }

// Widening before the multiplication keeps a large texture from overflowing int. A 64 x 32 texture
// comes to 2048 bytes indexed and 8192 as RGBA.
static std::size_t texel_bytes(const velk_texture *t)
{
    std::size_t n = static_cast<std::size_t>(t->width) * static_cast<std::size_t>(t->height);
    return t->format == VELK_TEXTURE_RGBA ? n * 4 : n;
}

static int texels_present(const velk_texture *t)
{
    return t->format == VELK_TEXTURE_RGBA ? t->rgba != nullptr : t->indexed != nullptr;
}

// Both back ends may be present, and one that is absent or has no entry in the table is skipped.
// The callers see to it that the texels are in CPU memory first.
static void send_texture(velk_gfx *gfx, int id)
{
    const velk_texture *t = &gfx->tex[id - 1];
    if (gfx->gl && gfx->ops->gl_texture)
        gfx->ops->gl_texture(gfx->gl, id, t);
    if (gfx->vk && gfx->ops->vk_texture)
        gfx->ops->vk_texture(gfx->vk, id, t);
}

// The five arrays run in parallel under one capacity. Growing may move them, so a velk_texture
// pointer into the table must not be held across an upload.
static int table_grow(velk_gfx *gfx)
{
    // The capacity runs 8, 16, 32 and so on.
    int cap = gfx->tex_cap ? gfx->tex_cap * 2 : 8;
    auto grow = [cap](auto **arr, int old) {
        using T = std::remove_reference_t<decltype(**arr)>;
        T *p = static_cast<T *>(velk_realloc(*arr, static_cast<std::size_t>(cap) * sizeof(T)));
        if (!p)
            return 0;
        // A new slot must start without a revert copy, a look-up table or flags. After a growth
        // that failed half-way the next try clears the same tail again, which loses nothing
        // because no slot there is in use yet.
        std::memset(static_cast<void *>(p + old), 0, static_cast<std::size_t>(cap - old) * sizeof(T));
        *arr = p;
        return 1;
    };
    int old = gfx->tex_cap;
    // Each array keeps whatever it grew to; the capacity moves only when all grew.
    if (!grow(&gfx->tex, old) || !grow(&gfx->orig, old) || !grow(&gfx->lut, old) || !grow(&gfx->tex_flags, old) ||
        !grow(&gfx->tex_stamp, old))
        return 0;
    gfx->tex_cap = cap;
    return 1;
}

// Moves the caller's texture into the next slot and returns its id, or 0 on failure.
velk_texture_id velk_gfx_upload_texture(velk_gfx *gfx, velk_texture *tex)
{
    if (!gfx || !tex || tex->width <= 0 || tex->height <= 0)
        return 0;
    // With palette_rows at 0 no palette is needed. From here on the function owns the texture, so
    // a refusal frees it, while the return above leaves it untouched with the caller.
    if (!texels_present(tex) || tex->palette_rows < 0 || (tex->palette_rows > 0 && !tex->palette)) {
        velk_log_at(VELK_LOG_ERROR, "gfx: a %d x %d texture without its pixels or palette is refused\n",
                    tex->width, tex->height);
        velk_texture_free(tex);
        return 0;
    }
    if (gfx->tex_count == gfx->tex_cap && !table_grow(gfx)) {
        velk_texture_free(tex);
        return 0;
    }
    // Slots are handed out in order and a freed one is not reused, so an old id does not come to
    // mean another texture before tex_free_all empties the table.
    int i = gfx->tex_count++;
    std::memset(&gfx->orig[i], 0, sizeof(tex_orig));
    gfx->lut[i] = nullptr;
    gfx->tex_flags[i] = 0;
    gfx->tex_stamp[i] = gfx->tex_clock;
    gfx->tex[i] = *tex;
    gfx->tex[i].id = i + 1;
    // The copy above was shallow, so both structs point at the same pixels; clearing the caller's
    // one leaves the table as their single owner.
    std::memset(tex, 0, sizeof *tex);
    send_texture(gfx, i + 1);
    return i + 1;
}

// Brings texels that live only on the GPU back to the CPU. A counted read-back
// adds to the texture's count; after two it is never freed again.
int tex_fetch(velk_gfx *gfx, int id, int counted)
{
    int i = id - 1;
    // The stamp is renewed even when the texels are already here: this is the use that
    // tex_end_frame looks at before it frees a CPU copy.
    gfx->tex_stamp[i] = gfx->tex_clock;
    if (!(gfx->tex_flags[i] & TEX_GPU_ONLY))
        return 1;
    velk_texture *t = &gfx->tex[i];
    std::uint8_t *buf = static_cast<std::uint8_t *>(velk_alloc(texel_bytes(t)));
    int ok = 0;
    if (buf) {
        // OpenGL is asked first, and where it has a read function Vulkan is not tried, even if
        // that read fails.
        if (gfx->gl && gfx->ops->gl_texture_read)
            ok = gfx->ops->gl_texture_read(gfx->gl, id, buf);
        else if (gfx->vk && gfx->ops->vk_texture_read)
            ok = gfx->ops->vk_texture_read(gfx->vk, id, buf);
    }
    if (!ok) {
        velk_free(buf);
        velk_log_at(VELK_LOG_ERROR, "gfx: texture %u's pixels could not be read back\n", static_cast<unsigned>(id));
        return 0;
    }
    if (t->format == VELK_TEXTURE_RGBA)
        t->rgba = buf;
    else
        t->indexed = buf;
    // The flag is cleared only after a successful read, so after a failure the texture still
    // counts as GPU-only and the next call tries again.
    gfx->tex_flags[i] &= static_cast<std::uint8_t>(~TEX_GPU_ONLY);
    int reads = tex_reads(gfx, i);
    if (counted && reads < 2)
        gfx->tex_flags[i] = static_cast<std::uint8_t>((gfx->tex_flags[i] & ~(3 << TEX_READS_SHIFT)) |
                                                      ((reads + 1) << TEX_READS_SHIFT));
    return 1;
}

// The pointer leads into the table itself: an upload may move it, and tex_end_frame may free its
// texels once the texture has gone unused, so callers ask again instead of keeping it.
velk_texture *velk_gfx_texture(velk_gfx *gfx, velk_texture_id id)
{
    if (!gfx || !tex_valid(gfx, id))
        return nullptr;
    velk_texture *t = &gfx->tex[id - 1];
    if (t->width == 0 || t->height == 0 || !tex_fetch(gfx, id, 1))
        return nullptr;
    return t;
}

// Zeroing the struct also clears kept, so a revert is refused until the next change has taken a
// new copy.
static void orig_release(tex_orig *o)
{
    velk_free(o->indexed);
    velk_free(o->palette);
    std::memset(o, 0, sizeof *o);
}

// A null entry is what makes tex_lut build the table again.
static void lut_release(velk_gfx *gfx, int i)
{
    velk_free(gfx->lut[i]);
    gfx->lut[i] = nullptr;
}

// Gives up the contents but not the slot: the count stays as it is, and the id is written back
// after the struct has been freed.
void velk_gfx_free_texture(velk_gfx *gfx, velk_texture_id id)
{
    if (!gfx || !tex_valid(gfx, id))
        return;
    int i = id - 1;
    orig_release(&gfx->orig[i]);
    lut_release(gfx, i);
    // A null texture tells the back end to drop the id.
    if (gfx->gl && gfx->ops->gl_texture)
        gfx->ops->gl_texture(gfx->gl, id, nullptr);
    if (gfx->vk && gfx->ops->vk_texture)
        gfx->ops->vk_texture(gfx->vk, id, nullptr);
    velk_texture_free(&gfx->tex[i]);
    gfx->tex[i].id = id;
    gfx->tex_flags[i] = 0;
}

// Frees the CPU side alone and tells no back end. With pointers and capacity back at zero, the
// next upload starts a new table of 8.
void tex_free_all(velk_gfx *gfx)
{
    for (int i = 0; i < gfx->tex_count; i++) {
        orig_release(&gfx->orig[i]);
        lut_release(gfx, i);
        velk_texture_free(&gfx->tex[i]);
    }
    velk_free(gfx->tex);
    velk_free(gfx->orig);
    velk_free(gfx->lut);
    velk_free(gfx->tex_flags);
    velk_free(gfx->tex_stamp);
    gfx->tex = nullptr;
    gfx->orig = nullptr;
    gfx->lut = nullptr;
    gfx->tex_flags = nullptr;
    gfx->tex_stamp = nullptr;
    gfx->tex_count = gfx->tex_cap = 0;
}

// Keeps what the texture held before its first change, so that it can be put
// back: its palette rows at the first change of any kind, its texels at the
// first change of texels (palette animations never copy texels).
static void orig_keep(velk_gfx *gfx, int i, int texels_change)
{
    velk_texture *t = &gfx->tex[i];
    tex_orig *o = &gfx->orig[i];
    std::size_t n = static_cast<std::size_t>(t->width) * static_cast<std::size_t>(t->height);
    // The palette is copied once. If a palette change comes first and a texel change later, the
    // second call skips this block and copies only the texels, which are still the original ones.
    if (!o->kept) {
        std::uint16_t *pal = nullptr;
        if (t->palette_rows > 0) {
            std::size_t pn = static_cast<std::size_t>(t->palette_rows) * VELK_PALETTE_ROW;
            pal = static_cast<std::uint16_t *>(velk_alloc(pn * 2));
            if (!pal)
                return;
            std::memcpy(pal, t->palette, pn * 2);
        }
        o->palette = pal;
        o->rows = t->palette_rows;
        o->width = t->width;
        o->height = t->height;
        o->kept = 1;
    }
    if (texels_change && !o->indexed && t->indexed) {
        o->indexed = static_cast<std::uint8_t *>(velk_alloc(n));
        if (!o->indexed) {
            orig_release(o); // without its texels the copy could not put the texture back
            return;
        }
        std::memcpy(o->indexed, t->indexed, n);
    }
}

// The texels are read at upload time, so a slot carries just the bounds. A texture freed since it
// was queued has width 0 and is passed over.
static void gl_upload_queue(velk_gfx *gfx)
{
    for (int k = 0; k < gfx->gl_rect_count; k++) {
        const tex_rect_slot *s = &gfx->gl_rects[k];
        if (tex_valid(gfx, s->id) && gfx->tex[s->id - 1].width != 0 && gfx->ops->gl_texture_rect_upload)
            gfx->ops->gl_texture_rect_upload(gfx->gl, s->id, &gfx->tex[s->id - 1], s->x0, s->y0, s->x1 - s->x0,
                                             s->y1 - s->y0);
    }
    gfx->gl_rect_count = 0;
}

// Without an OpenGL back end the queue is simply emptied.
void tex_upload_gl_rects(velk_gfx *gfx)
{
    if (gfx->gl)
        gl_upload_queue(gfx);
    else
        gfx->gl_rect_count = 0;
}

// A changed rectangle of texels goes to the back ends: OpenGL merges them per
// texture and uploads once a frame, Vulkan takes each at once.
static void mark_rect(velk_gfx *gfx, int id, int x, int y, int w, int h)
{
    const velk_texture *t = &gfx->tex[id - 1];
    if (gfx->gl && gfx->ops->gl_texture_rect_texels) {
        int k = 0;
        // There is at most one slot per texture; k ends at gl_rect_count when this one has none.
        while (k < gfx->gl_rect_count && gfx->gl_rects[k].id != id)
            k++;
        if (gfx->ops->gl_texture_rect_texels(gfx->gl, id, t, x, y, w, h)) {
            if (k < gfx->gl_rect_count) {
                tex_rect_slot *s = &gfx->gl_rects[k];
                // The slot grows to the box around both rectangles: 8 x 8 at (0, 0) and 4 x 4 at
                // (16, 4) become x 0 to 20 and y 0 to 8.
                s->x0 = std::min(s->x0, x);
                s->y0 = std::min(s->y0, y);
                s->x1 = std::max(s->x1, x + w);
                s->y1 = std::max(s->y1, y + h);
            } else {
                // A full queue is uploaded early to make room, so no rectangle is lost.
                if (gfx->gl_rect_count == TEX_GL_RECTS)
                    gl_upload_queue(gfx);
                gfx->gl_rects[gfx->gl_rect_count++] = {id, x, y, x + w, y + h};
            }
        } else if (k < gfx->gl_rect_count) {
            // On a 0 from the back end the texture's pending rectangle is dropped and the last
            // slot fills the gap; the order of the slots does not matter.
            gfx->gl_rects[k] = gfx->gl_rects[--gfx->gl_rect_count];
        }
    }
    if (gfx->vk && gfx->ops->vk_texture_rect)
        gfx->ops->vk_texture_rect(gfx->vk, id, t, x, y, w, h);
}

// Sends a changed palette; a back end that cannot update it in place gets the
// whole texture again.
static void send_palette(velk_gfx *gfx, int id)
{
    const velk_texture *t = &gfx->tex[id - 1];
    const velk_gfx_backend_ops *o = gfx->ops;
    // The conditions run left to right, so the texels are read back, and the read counted, only
    // when the palette call is missing or returns 0. If the read fails, nothing is sent.
    if (gfx->gl && !(o->gl_texture_palette && o->gl_texture_palette(gfx->gl, id, t)) && tex_fetch(gfx, id, 1) &&
        o->gl_texture)
        o->gl_texture(gfx->gl, id, t);
    if (gfx->vk && !(o->vk_texture_palette && o->vk_texture_palette(gfx->vk, id, t)) && tex_fetch(gfx, id, 1) &&
        o->vk_texture)
        o->vk_texture(gfx->vk, id, t);
}

// The rectangle lies inside the texture (every size checked without overflow).
static int rect_inside(const velk_texture *t, int x, int y, int w, int h)
{
    // Subtracting a positive w from the width cannot overflow, while x + w could. In a texture 64
    // wide, a block of 16 may start at x = 48 at most.
    return w > 0 && h > 0 && x >= 0 && y >= 0 && x <= t->width - w && y <= t->height - h;
}

// The shared gate of the changing calls: a live slot and the indexed format. The texels may still
// be on the GPU, so callers that touch them must call tex_fetch as well.
static velk_texture *indexed_for_change(velk_gfx *gfx, int id)
{
    if (!gfx || !tex_valid(gfx, id))
        return nullptr;
    velk_texture *t = &gfx->tex[id - 1];
    if (t->width == 0 || t->format != VELK_TEXTURE_INDEXED)
        return nullptr;
    return t;
}

int velk_gfx_texture_write_block(velk_gfx *gfx, velk_texture_id id, int x, int y, const std::uint8_t *src,
                                 int src_step, int w, int h)
{
    velk_texture *t = indexed_for_change(gfx, id);
    // The rectangle is checked before the fetch so that a refused call costs no read-back.
    if (!t || !src || !rect_inside(t, x, y, w, h) || !tex_fetch(gfx, id, 1))
        return 0;
    // This must come after the fetch, which puts the texels where they can be copied, and before
    // the first write.
    orig_keep(gfx, id - 1, 1);
    // src_step is the distance in bytes between source rows. The product is signed, so a negative
    // step reads a picture stored bottom row first.
    for (int r = 0; r < h; r++)
        std::memcpy(t->indexed + static_cast<std::size_t>(y + r) * t->width + x,
                    src + static_cast<std::ptrdiff_t>(r) * src_step, static_cast<std::size_t>(w));
    mark_rect(gfx, id, x, y, w, h);
    return 1;
}

int velk_gfx_texture_copy_block(velk_gfx *gfx, velk_texture_id id, int sx, int sy, int dx, int dy, int w, int h)
{
    velk_texture *t = indexed_for_change(gfx, id);
    if (!t || !rect_inside(t, sx, sy, w, h) || !rect_inside(t, dx, dy, w, h) || !tex_fetch(gfx, id, 1))
        return 0;
    orig_keep(gfx, id - 1, 1);
    std::size_t stride = static_cast<std::size_t>(t->width);
    // Rows go bottom to top when the source lies above the target, so that an
    // overlapping move reads every row before it is overwritten.
    for (int k = 0; k < h; k++) {
        int r = sy < dy ? h - 1 - k : k;
        // When sy equals dy a row can overlap itself sideways, which memmove handles and memcpy
        // would not.
        std::memmove(t->indexed + (dy + r) * stride + dx, t->indexed + (sy + r) * stride + sx,
                     static_cast<std::size_t>(w));
    }
    mark_rect(gfx, id, dx, dy, w, h);
    return 1;
}

static velk_texture *clut_texture(velk_gfx *gfx, int id, int row)
{
    velk_texture *t = indexed_for_change(gfx, id);
    if (!t || t->palette_rows < 1 || !t->palette || row < 0 || row >= t->palette_rows)
        return nullptr;
    return t;
}

int velk_gfx_texture_clut_row(velk_gfx *gfx, velk_texture_id id, int row, std::uint16_t *out, int n)
{
    velk_texture *t = clut_texture(gfx, id, row);
    if (!t)
        return 0;
    // A count past the row is cut to the row. A count of 0 or less succeeds without looking at
    // out.
    n = std::clamp(n, 0, VELK_PALETTE_ROW);
    if (n == 0)
        return 1;
    if (!out)
        return 0;
    std::memcpy(out, t->palette + static_cast<std::size_t>(row) * VELK_PALETTE_ROW, static_cast<std::size_t>(n) * 2);
    return 1;
}

int velk_gfx_texture_set_clut_row(velk_gfx *gfx, velk_texture_id id, int row, const std::uint16_t *colours, int n)
{
    velk_texture *t = clut_texture(gfx, id, row);
    if (!t)
        return 0;
    n = std::clamp(n, 0, VELK_PALETTE_ROW);
    if (n > 0 && !colours)
        return 0;
    // Nothing changes, so no revert copy is made and nothing is sent.
    if (n == 0)
        return 1;
    orig_keep(gfx, id - 1, 0);
    // The look-up table was built from the old colours.
    lut_release(gfx, id - 1);
    std::memcpy(t->palette + static_cast<std::size_t>(row) * VELK_PALETTE_ROW, colours,
                static_cast<std::size_t>(n) * 2);
    send_palette(gfx, id);
    return 1;
}

int velk_gfx_texture_revert(velk_gfx *gfx, velk_texture_id id)
{
    if (!gfx || !tex_valid(gfx, id))
        return 0;
    int i = id - 1;
    velk_texture *t = &gfx->tex[i];
    tex_orig *o = &gfx->orig[i];
    if (!o->kept)
        return 0;
    // This has to be noted before orig_release clears the struct, because the choice of what to
    // send below depends on it.
    int texels = o->indexed != nullptr;
    // The restored texels need a CPU buffer to land in, and send_texture needs them there too.
    if (texels && !tex_fetch(gfx, id, 1))
        return 0;
    if (texels && o->width == t->width && o->height == t->height && t->indexed)
        std::memcpy(t->indexed, o->indexed, static_cast<std::size_t>(t->width) * static_cast<std::size_t>(t->height));
    if (o->palette && o->rows == t->palette_rows && t->palette)
        std::memcpy(t->palette, o->palette, static_cast<std::size_t>(o->rows) * VELK_PALETTE_ROW * 2);
    // The copy is used up: a second revert returns 0 until another change has been made.
    orig_release(o);
    lut_release(gfx, i);
    if (texels)
        send_texture(gfx, id);
    else
        send_palette(gfx, id);
    return 1;
}

// The colour look-up table of an indexed texture: every palette row as
// 0x80000000 | stp << 24 | RGB, and 0 for the transparent colour 0x0000.
const std::uint32_t *tex_lut(velk_gfx *gfx, int id)
{
    // The id is not checked here, so it must be valid. The table is built on first use and stays
    // owned by gfx; the pointer holds until the palette changes, a revert or a free.
    int i = id - 1;
    velk_texture *t = &gfx->tex[i];
    if (t->format != VELK_TEXTURE_INDEXED || t->palette_rows < 1 || !t->palette)
        return nullptr;
    if (gfx->lut[i])
        return gfx->lut[i];
    std::size_t n = static_cast<std::size_t>(t->palette_rows) * VELK_PALETTE_ROW;
    std::uint32_t *lut = static_cast<std::uint32_t *>(velk_alloc(n * 4));
    if (!lut)
        return nullptr;
    for (std::size_t k = 0; k < n; k++) {
        unsigned c = t->palette[k];
        if (c == 0) {
            lut[k] = 0;
            continue;
        }
        unsigned r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
        // Repeating the top bits at the bottom spreads 0 to 31 over 0 to 255: 31 gives 248 | 7 =
        // 255, and 16 gives 128 | 4 = 132.
        r = (r << 3) | (r >> 2);
        g = (g << 3) | (g >> 2);
        b = (b << 3) | (b >> 2);
        // Bit 31 sets black with stp apart from the transparent entry: 0x8000 becomes 0x81000000,
        // and 0x001F, full red, becomes 0x80FF0000.
        lut[k] = 0x80000000u | ((c >> 15) << 24) | (r << 16) | (g << 8) | b;
    }
    gfx->lut[i] = lut;
    return lut;
}

// These read-backs are not counted, so a repack does not bring a texture closer to keeping its CPU
// copy for good.
void tex_fetch_all(velk_gfx *gfx)
{
    for (int i = 0; i < gfx->tex_count; i++)
        if ((gfx->tex_flags[i] & TEX_GPU_ONLY) && gfx->tex[i].width != 0)
            tex_fetch(gfx, i + 1, 0);
}

// A full GPU atlas with area freed, or one asking to grow, is emptied and
// every texture sent again (Vulkan first, then OpenGL).
void tex_repack(velk_gfx *gfx)
{
    if (!g_gpu_frame_ops || !g_gpu_frame_ops->repack_wanted || !gfx->ops)
        return;
    const velk_gfx_backend_ops *o = gfx->ops;
    velk_gpu_frame *vk_frame = gfx->vk && o->vk_base ? o->vk_base(gfx->vk) : nullptr;
    if (vk_frame && g_gpu_frame_ops->repack_wanted(vk_frame)) {
        // The texels that live only on the GPU must be on the CPU before the atlas is cleared,
        // since the loop below sends them from there.
        tex_fetch_all(gfx);
        if (o->vk_atlas_clear)
            o->vk_atlas_clear(gfx->vk);
        for (int i = 0; i < gfx->tex_count && o->vk_texture; i++)
            if (gfx->tex[i].width != 0)
                o->vk_texture(gfx->vk, i + 1, &gfx->tex[i]);
        if (g_gpu_frame_ops->repack_done)
            g_gpu_frame_ops->repack_done(vk_frame);
    }
    velk_gpu_frame *gl_frame = gfx->gl && o->gl_base ? o->gl_base(gfx->gl) : nullptr;
    if (gl_frame && g_gpu_frame_ops->repack_wanted(gl_frame)) {
        tex_fetch_all(gfx);
        if (o->gl_atlas_clear)
            o->gl_atlas_clear(gfx->gl);
        for (int i = 0; i < gfx->tex_count && o->gl_texture; i++)
            if (gfx->tex[i].width != 0)
                o->gl_texture(gfx->gl, i + 1, &gfx->tex[i]);
        if (g_gpu_frame_ops->repack_done)
            g_gpu_frame_ops->repack_done(gl_frame);
    }
}

// Advances the texture clock; with a back end that can give texels back, the
// CPU copies of textures unused since the frame before are freed.
void tex_end_frame(velk_gfx *gfx)
{
    gfx->tex_clock++;
    if (gfx->tex_keep)
        return;
    int reads = 0;
    // Vulkan is taken to give texels back; OpenGL is asked.
    if (gfx->vk)
        reads = 1;
    else if (gfx->gl && gfx->ops->gl_reads_textures)
        reads = gfx->ops->gl_reads_textures(gfx->gl);
    if (!reads)
        return;
    for (int i = 0; i < gfx->tex_count; i++) {
        velk_texture *t = &gfx->tex[i];
        // The clock has already moved on: a texture stamped 5 is kept at the end of frame 5 (6 - 5
        // = 1) and freed at the end of frame 6 (7 - 5 = 2) if nothing used it in between.
        if ((gfx->tex_flags[i] & TEX_GPU_ONLY) || tex_reads(gfx, i) >= 2 || t->width == 0 ||
            gfx->tex_clock - gfx->tex_stamp[i] <= 1)
            continue;
        gfx->tex_freed += texel_bytes(t);
        velk_free(t->indexed);
        velk_free(t->rgba);
        t->indexed = nullptr;
        t->rgba = nullptr;
        gfx->tex_flags[i] |= TEX_GPU_ONLY;
    }
    // The sum carries over from frame to frame. Sixteen indexed textures of 256 x 256 make 1048576
    // bytes, one more than the limit, and cause a trim.
    if (gfx->tex_freed > 0xFFFFF) {
        velk_heap_trim();
        gfx->tex_freed = 0;
    }
}
