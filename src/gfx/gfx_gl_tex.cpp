// The OpenGL back end's textures: indexed textures in the shared index atlas
// with their palette rows (or textures of their own), direct RGBA textures,
// changed rectangles and palettes, read-back and the atlas's repack.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codec/texture.h"
#include "gfx/gfx_gl_local.h"
#include "util/log.h"
#include "util/mem.h"

// Keeps a table of texture entries, numbered from 1, in step with the OpenGL textures behind them.
// An indexed texture takes a place in the atlas when velk_gpu_atlas_put grants one and otherwise
// gets an index and a palette texture of its own. The shared velk_gpu code decides about places
// and reuse on the entry's head, and the functions here carry that out in OpenGL, partly as its
// callbacks. A changed rectangle takes two calls: velk_gl_texture_rect_texels, then
// velk_gl_texture_rect_upload if it returned 1. After velk_gl_atlas_clear no entry has an atlas
// place until its texture is sent again.
velk_gl_tex_entry *gl_entry(velk_gl *gl, int id)
{
    return id >= 1 && id <= gl->entry_cap ? &gl->entries[id - 1] : nullptr;
}

static void view_update(velk_gl *gl)
{
    // The frame steps through the entries as raw bytes, entry_size apart, so this must run again
    // whenever the array moves or grows; a stale pointer here would reach into the old block.
    gl->frame.atlas.entries = reinterpret_cast<std::uint8_t *>(gl->entries);
    gl->frame.atlas.entry_size = sizeof(velk_gl_tex_entry);
    gl->frame.atlas.entry_count = gl->entry_cap;
}

// Makes sure the 1-based id has a slot; returns 0 when memory runs out, with the old capacity
// still in force. Growth may move the array, so entry pointers taken earlier must not be used
// afterwards.
static int entries_grow(velk_gl *gl, int id)
{
    if (id <= gl->entry_cap)
        return 1;
    std::int32_t cap = gl->entry_cap, old = gl->entry_cap;
    if (!velk_grow(&gl->entries, &cap, id, 16))
        return 0;
    // Only the new tail is zeroed, which gives fresh slots the same state that gl_entry_drop
    // leaves behind.
    std::memset(static_cast<void *>(gl->entries + old), 0, static_cast<std::size_t>(cap - old) * sizeof(velk_gl_tex_entry));
    gl->entry_cap = cap;
    view_update(gl);
    return 1;
}

// Frees an entry's own textures and texel record; the entry becomes kind 0.
void gl_entry_drop(velk_gl *gl, velk_gl_tex_entry *e)
{
    // Only textures the entry owns are deleted. The atlas textures are shared with other entries
    // and stay, and the zeroed names keep a second drop from deleting anything twice.
    GLuint t[3] = {e->own_index, e->own_pal, e->own_direct};
    for (GLuint &n : t)
        if (n)
            gl->f.DeleteTextures(1, &n);
    velk_texels_free(&e->head.texels);
    std::memset(e, 0, sizeof *e);
}

// OpenGL ES 2 has no integer textures, so indices are stored there as luminance; elsewhere they
// are unsigned integers that the shader reads unscaled.
static GLenum index_internal(const velk_gl *gl) { return gl->es2 ? glc::LUMINANCE : glc::R8UI; }
static GLenum index_format(const velk_gl *gl) { return gl->es2 ? glc::LUMINANCE : glc::RED_INTEGER; }

// Uploads a w x h block of index texels at (x, y) of the bound texture; rows
// of the source are `stride` bytes apart.
static void index_upload(velk_gl *gl, int x, int y, int w, int h, const std::uint8_t *src, int stride)
{
    // Index rows are packed bytes. Under the default alignment of 4, a block 5 texels wide would
    // be read 8 bytes per row and come out skewed.
    gl->f.PixelStorei(glc::UNPACK_ALIGNMENT, 1);
    if (gl->es2 || stride == w) {
        if (stride == w) {
            gl->f.TexSubImage2D(glc::TEXTURE_2D, 0, x, y, w, h, index_format(gl), glc::UNSIGNED_BYTE, src);
            return;
        }
        // Core OpenGL ES 2 has no UNPACK_ROW_LENGTH, so a block cut from a wider picture goes up
        // one row at a time.
        for (int r = 0; r < h; r++)
            gl->f.TexSubImage2D(glc::TEXTURE_2D, 0, x, y + r, w, 1, index_format(gl), glc::UNSIGNED_BYTE,
                                src + static_cast<std::size_t>(r) * stride);
        return;
    }
    gl->f.PixelStorei(glc::UNPACK_ROW_LENGTH, stride);
    gl->f.TexSubImage2D(glc::TEXTURE_2D, 0, x, y, w, h, index_format(gl), glc::UNSIGNED_BYTE, src);
    // The row length is context state; left set, it would make later uploads of tightly packed
    // rows read at the wrong stride.
    gl->f.PixelStorei(glc::UNPACK_ROW_LENGTH, 0);
}

// The flat texel (index 0 under an all-128 palette row) placed and uploaded.
void gl_atlas_flat(velk_gl *gl)
{
    // One palette row: 256 colours of 4 bytes.
    std::uint8_t row[1024];
    if (!velk_gpu_frame_flat_place(&gl->frame, &gl->frame.atlas, row))
        return;
    // The template gives the texel's place in the index atlas in t[0] and t[1], and its palette
    // row in t[4].
    const std::uint16_t *t = gl->frame.flat_tmpl;
    const std::uint8_t zero = 0;
    gl->f.BindTexture(glc::TEXTURE_2D, gl->atlas_index);
    index_upload(gl, t[0], t[1], 1, 1, &zero, 1);
    gl->f.BindTexture(glc::TEXTURE_2D, gl->atlas_pal);
    gl->f.TexSubImage2D(glc::TEXTURE_2D, 0, 0, t[4], 256, 1, glc::RGBA, glc::UNSIGNED_BYTE, row);
}

// Writes an atlas entry's texels and palette rows into the atlas textures.
static void atlas_write(velk_gl *gl, const velk_gl_tex_entry *e, const velk_texture *tex, const std::uint8_t *pal)
{
    // The entry must already have its atlas place. The source is the whole picture, so its stride
    // equals its width and a single upload is enough.
    gl->f.BindTexture(glc::TEXTURE_2D, gl->atlas_index);
    index_upload(gl, e->head.atlas_x, e->head.atlas_y, tex->width, tex->height, tex->indexed, tex->width);
    if (pal && tex->palette_rows > 0) {
        gl->f.BindTexture(glc::TEXTURE_2D, gl->atlas_pal);
        gl->f.TexSubImage2D(glc::TEXTURE_2D, 0, 0, e->head.pal_row, 256, tex->palette_rows, glc::RGBA,
                            glc::UNSIGNED_BYTE, pal);
    }
}

// The shared texture paths write through these (an entry begins with its head).
static_assert(offsetof(velk_gl_tex_entry, head) == 0, "the head comes first");
// Callback form of atlas_write: backend is the velk_gl that was handed to the shared code along
// with this function.
static void atlas_write_of(void *backend, const velk_gpu_tex_entry *head, const velk_texture *tex,
                           const std::uint8_t *pal)
{
    atlas_write(static_cast<velk_gl *>(backend), reinterpret_cast<const velk_gl_tex_entry *>(head), tex, pal);
}

// The palette rows of an entry, wherever they live.
static void palette_write(velk_gl *gl, const velk_gl_tex_entry *e, const velk_texture *tex, const std::uint8_t *pal)
{
    // An entry with neither an atlas place nor a palette texture, such as a direct one, is left
    // alone. Unlike atlas_write, this does not test pal, so callers must pass real rows.
    if (e->head.in_atlas) {
        gl->f.BindTexture(glc::TEXTURE_2D, gl->atlas_pal);
        gl->f.TexSubImage2D(glc::TEXTURE_2D, 0, 0, e->head.pal_row, 256, tex->palette_rows, glc::RGBA,
                            glc::UNSIGNED_BYTE, pal);
    } else if (e->own_pal) {
        gl->f.BindTexture(glc::TEXTURE_2D, e->own_pal);
        gl->f.TexSubImage2D(glc::TEXTURE_2D, 0, 0, 0, 256, tex->palette_rows, glc::RGBA, glc::UNSIGNED_BYTE, pal);
    }
}

static void palette_write_of(void *backend, const velk_gpu_tex_entry *head, const velk_texture *tex,
                             const std::uint8_t *pal)
{
    palette_write(static_cast<velk_gl *>(backend), reinterpret_cast<const velk_gl_tex_entry *>(head), tex, pal);
}

static int same_indexed(const velk_gl_tex_entry *e, const velk_texture *tex)
{
    return velk_gpu_tex_same_indexed(&e->head, tex);
}

// Sends a whole texture, or drops the entry when tex is null. The cheapest way is tried first:
// rewriting the entry where it lies, then the shared code's verdict on a resend, and only then a
// drop and rebuild.
void velk_gl_texture(velk_gl *gl, int id, const velk_texture *tex)
{
    if (!gl || id < 1)
        return;
    // Dropping an id that never had a slot needs no work, and growing the table for it would be
    // waste.
    if (!tex && id > gl->entry_cap)
        return;
    if (!entries_grow(gl, id))
        return;
    velk_gl_tex_entry *e = &gl->entries[id - 1];
    velk_gpu_atlas *a = &gl->frame.atlas;

    if (velk_gpu_tex_in_place(&gl->frame, &e->head, tex, atlas_write_of, gl))
        return;
    velk_texels keep{};
    // This must come before the drop, which frees the entry's texel record; what is to survive
    // moves into keep. The failing paths below free keep themselves, while a finished rebuild
    // passes it to velk_gpu_tex_settle.
    const int kept = velk_gpu_tex_resend(a, &e->head, tex, e->own_direct != 0, &keep);
    if (kept < 0)
        return;
    gl_entry_drop(gl, e);
    if (!tex)
        return;
    // The size is set before anything can fail, but kind stays 0 until the texels are ready, so a
    // failed conversion leaves an entry that reads as having no texture.
    e->head.width = tex->width;
    e->head.height = tex->height;
    if (tex->format == VELK_TEXTURE_RGBA) {
        std::uint8_t *px = velk_gpu_direct_rgba(tex);
        if (!px) {
            velk_texels_free(&keep);
            return;
        }
        e->own_direct = gl_make_texture(gl, gl->es2 ? glc::RGBA : glc::RGBA8, tex->width, tex->height, glc::RGBA,
                                        glc::UNSIGNED_BYTE, px, glc::NEAREST);
        velk_free(px);
        e->head.kind = VELK_GPU_TEX_DIRECT;
    } else {
        if (!tex->indexed) {
            velk_texels_free(&keep);
            return;
        }
        // Having no palette rows is allowed and leaves pal null; only a failed conversion of
        // existing rows gives up.
        std::uint8_t *pal = tex->palette_rows > 0 ? velk_gpu_palette_rgba(tex) : nullptr;
        if (tex->palette_rows > 0 && !pal) {
            velk_texels_free(&keep);
            return;
        }
        // The atlas is given nothing but the head, so size, kind and row count must be filled in
        // before it is asked for a place.
        e->head.kind = VELK_GPU_TEX_INDEXED;
        e->head.rows = tex->palette_rows;
        if (velk_gpu_atlas_put(a, &e->head)) {
            atlas_write(gl, e, tex, pal);
        } else {
            e->own_index = gl_make_texture(gl, index_internal(gl), tex->width, tex->height, index_format(gl),
                                           glc::UNSIGNED_BYTE, tex->indexed, glc::NEAREST);
            // A texture of height 0 could not be sampled, so a picture without palette rows still
            // gets one row, with its contents left unset.
            e->own_pal = gl_make_texture(gl, gl->es2 ? glc::RGBA : glc::RGBA8, 256, std::max(tex->palette_rows, 1),
                                         glc::RGBA, glc::UNSIGNED_BYTE, nullptr, glc::NEAREST);
            // There is no bind here: the upload relies on gl_make_texture leaving the new palette
            // texture bound.
            if (pal)
                gl->f.TexSubImage2D(glc::TEXTURE_2D, 0, 0, 0, 256, tex->palette_rows, glc::RGBA, glc::UNSIGNED_BYTE,
                                    pal);
        }
        velk_free(pal);
    }
    velk_gpu_tex_settle(&gl->frame, &e->head, tex, kept, &keep);
}

int velk_gl_texture_palette(velk_gl *gl, int id, const velk_texture *tex)
{
    velk_gl_tex_entry *e = gl && tex ? gl_entry(gl, id) : nullptr;
    // A missing entry gives 0. The own_pal flag tells the shared code that rows can be written
    // even without an atlas place.
    return e && velk_gpu_tex_palette(&gl->frame, &e->head, tex, e->own_pal != 0, palette_write_of, gl);
}

static int rect_inside(const velk_texture *tex, int x, int y, int w, int h)
{
    // The size is subtracted from the width rather than added to x, so large arguments cannot
    // overflow: in a picture 256 wide, a 16-wide block may start at 240 at most.
    return w > 0 && h > 0 && x >= 0 && y >= 0 && x <= tex->width - w && y <= tex->height - h;
}

// Returns 1 when the rectangle alone can be updated; the texels are not uploaded yet, only
// recorded. In other cases the whole texture is sent at once and 0 says that no rectangle upload
// is due.
int velk_gl_texture_rect_texels(velk_gl *gl, int id, const velk_texture *tex, int x, int y, int w, int h)
{
    if (!gl || !tex)
        return 0;
    velk_gl_tex_entry *e = gl_entry(gl, id);
    if (e && same_indexed(e, tex) && rect_inside(tex, x, y, w, h)) {
        if (gl->frame.order_on)
            velk_gpu_tex_keep(&gl->frame.atlas, &e->head, tex, x, y, w, h, 0);
        return 1;
    }
    velk_gl_texture(gl, id, tex);
    return 0;
}

void velk_gl_texture_rect_upload(velk_gl *gl, int id, const velk_texture *tex, int x, int y, int w, int h)
{
    velk_gl_tex_entry *e = gl && tex ? gl_entry(gl, id) : nullptr;
    // The checks are made again because the entry or the picture may have changed since the
    // rectangle was queued.
    if (!e || !same_indexed(e, tex) || !rect_inside(tex, x, y, w, h))
        return;
    // Points at the rectangle's first texel; with a width of 64, (8, 2) lies at 2 * 64 + 8 = 136.
    // The full width remains the stride.
    const std::uint8_t *src = tex->indexed + static_cast<std::size_t>(y) * tex->width + x;
    if (e->head.in_atlas) {
        gl->f.BindTexture(glc::TEXTURE_2D, gl->atlas_index);
        index_upload(gl, e->head.atlas_x + x, e->head.atlas_y + y, w, h, src, tex->width);
    } else if (e->own_index) {
        gl->f.BindTexture(glc::TEXTURE_2D, e->own_index);
        index_upload(gl, x, y, w, h, src, tex->width);
    }
}

// Reads a texture back into out, which needs 4 bytes per texel for a direct texture and 1 for an
// indexed one. Returns 0 on failure, when out may be partly written.
int velk_gl_texture_read(velk_gl *gl, int id, std::uint8_t *out)
{
    if (!gl || !out || gl->es2 || gl->lost)
        return 0;
    velk_gl_tex_entry *e = gl_entry(gl, id);
    if (!e || e->head.kind == VELK_GPU_TEX_NONE)
        return 0;
    int w = e->head.width, h = e->head.height;
    GLint previous = 0;
    gl->f.GetIntegerv(glc::FRAMEBUFFER_BINDING, &previous);
    // Errors left by earlier calls are drained so that the check at the end speaks only for this
    // read.
    while (gl->f.GetError() != glc::NO_ERROR) {
    }
    if (!gl->read_fbo)
        gl->f.GenFramebuffers(1, &gl->read_fbo);
    gl->f.BindFramebuffer(glc::FRAMEBUFFER, gl->read_fbo);
    gl->f.PixelStorei(glc::PACK_ALIGNMENT, 1);
    int ok = 1;
    if (e->head.kind == VELK_GPU_TEX_DIRECT) {
        gl->f.FramebufferTexture2D(glc::FRAMEBUFFER, glc::COLOR_ATTACHMENT0, glc::TEXTURE_2D, e->own_direct, 0);
        gl->f.ReadPixels(0, 0, w, h, glc::RGBA, glc::UNSIGNED_BYTE, out);
        velk_gpu_direct_alpha_back(out, static_cast<std::int64_t>(w) * h);
    } else {
        GLuint t = e->head.in_atlas ? gl->atlas_index : e->own_index;
        // An atlas entry is read from its own corner of the shared texture, a separate one from
        // (0, 0).
        int x0 = e->head.in_atlas ? e->head.atlas_x : 0, y0 = e->head.in_atlas ? e->head.atlas_y : 0;
        gl->f.FramebufferTexture2D(glc::FRAMEBUFFER, glc::COLOR_ATTACHMENT0, glc::TEXTURE_2D, t, 0);
        if (gl->es) {
            // OpenGL ES reads unsigned integer texels only as four 32-bit values.
            std::uint32_t *row = static_cast<std::uint32_t *>(velk_alloc(static_cast<std::size_t>(w) * 16));
            ok = row != nullptr;
            for (int y = 0; ok && y < h; y++) {
                gl->f.ReadPixels(x0, y0 + y, w, 1, glc::RGBA_INTEGER, glc::UNSIGNED_INT, row);
                // Each texel fills four 32-bit values, 16 bytes, and the index is in the first:
                // texel 3 comes from row[12].
                for (int x = 0; x < w; x++)
                    out[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(row[4 * x]);
            }
            velk_free(row);
        } else {
            gl->f.ReadPixels(x0, y0, w, h, glc::RED_INTEGER, glc::UNSIGNED_BYTE, out);
        }
    }
    // Detaching acts on the bound framebuffer, so it must come before the caller's framebuffer is
    // bound again.
    gl->f.FramebufferTexture2D(glc::FRAMEBUFFER, glc::COLOR_ATTACHMENT0, glc::TEXTURE_2D, 0, 0);
    gl->f.BindFramebuffer(glc::FRAMEBUFFER, static_cast<GLuint>(previous));
    return ok && gl->f.GetError() == glc::NO_ERROR;
}

void velk_gl_atlas_clear(velk_gl *gl)
{
    if (!gl)
        return;
    velk_gpu_atlas *a = &gl->frame.atlas;
    if (a->grow_height && a->height < a->max_height) {
        // The height doubles up to the limit: 1024 becomes 2048, or 1536 if that is the maximum.
        // The old texels need no copying, since every place is given up below.
        a->height = std::min(a->height * 2, a->max_height);
        gl->f.DeleteTextures(1, &gl->atlas_index);
        gl->atlas_index = gl_make_texture(gl, index_internal(gl), a->width, a->height, index_format(gl),
                                          glc::UNSIGNED_BYTE, nullptr, glc::NEAREST);
    }
    if (a->grow_rows && a->pal_rows < a->max_pal_rows) {
        a->pal_rows = std::min(a->pal_rows * 2, a->max_pal_rows);
        gl->f.DeleteTextures(1, &gl->atlas_pal);
        gl->atlas_pal = gl_make_texture(gl, gl->es2 ? glc::RGBA : glc::RGBA8, 256, a->pal_rows, glc::RGBA,
                                        glc::UNSIGNED_BYTE, nullptr, glc::NEAREST);
    }
    velk_gpu_atlas_empty(a);
    // Kind and size stay, but without this flag rectangle and palette writes no longer reach the
    // atlas, where the old places may soon belong to others.
    for (int i = 0; i < gl->entry_cap; i++)
        gl->entries[i].head.in_atlas = 0;
    // Emptying the atlas also gave up the flat texel's place, so it is placed and uploaded again,
    // after any texture has been recreated.
    gl_atlas_flat(gl);
}
