// The renderer object: its life, view and origin, depth modes, colour
// switches, the frame's begin, the attached back ends and pixel read-back.
#include "gfx/gfx.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gfx/gfx_local.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/pool.h"

// Creates and frees a renderer, sizes its frame, and sends work either to an attached OpenGL or
// Vulkan back end or to the software path. A back end table must be installed before attaching;
// the renderer then keeps that pointer in ops and tests an entry for null before calling it.
// Colour, dither and depth settings live in the renderer, so attaching a back end can replay them.
// velk_gfx_begin resets the per-frame state, and the read-back functions bake the flat layer in
// before they read pixels.
const char *const velk_gfx_group_names[VELK_GFX_GROUPS] = {
    "stage", "floor", "shadow1", "shadow2", "dancer1", "dancer2", "companion1", "companion2", "effects", "hud",
};

FILE *velk_gfx_poly_dump = nullptr;
int velk_gfx_dump_tag = -1;
int velk_gfx_dump_face[3] = {-1, -1, -1};
int velk_gfx_dump_col[4] = {-1, -1, -1, -1};

// Read only when a back end is attached. A renderer already attached goes on using the pointer it
// took then, so the table must outlive it.
static const velk_gfx_backend_ops *g_backend_ops;
// Mesh epochs are drawn from one count for every renderer, so that ids made
// for a renderer since freed never look valid to one made in its place.
static std::atomic<std::int32_t> g_mesh_epochs{0};
const velk_gpu_frame_ops *g_gpu_frame_ops;

void velk_gfx_set_backend_ops(const velk_gfx_backend_ops *ops) { g_backend_ops = ops; }

void velk_gfx_set_gpu_frame_ops(const velk_gpu_frame_ops *ops) { g_gpu_frame_ops = ops; }

// The logical drawing size: the view's side when one is set, otherwise the frame's own side in
// pixels.
int gfx_drawing_w(const velk_gfx *gfx) { return gfx->view_w > 0 ? gfx->view_w : gfx->width; }
int gfx_drawing_h(const velk_gfx *gfx) { return gfx->view_h > 0 ? gfx->view_h : gfx->height; }
int gfx_has_gpu(const velk_gfx *gfx) { return gfx->gl != nullptr || gfx->vk != nullptr; }

// Texture ids start at 1, so 0 and negative ids give null, as does a missing table or entry.
const velk_gpu_tex_entry *gfx_gpu_entry(velk_gfx *gfx, int texture)
{
    if (texture < 1 || !g_gpu_frame_ops || !g_gpu_frame_ops->tex_entry)
        return nullptr;
    return g_gpu_frame_ops->tex_entry(gfx->gpu, texture);
}

// Zero and negative sides become 1, so a frame holds at least one pixel and the scale divisions
// never start from an empty frame.
static void clamp_side(int *w, int *h)
{
    if (*w < 2)
        *w = 1;
    if (*h < 2)
        *h = 1;
}

static std::uint32_t *new_frame(int w, int h)
{
    // Both sides are widened before the multiplication, so a large frame does not overflow int.
    return static_cast<std::uint32_t *>(
        velk_calloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), sizeof(std::uint32_t)));
}

static void gpu_write_depth_mode(velk_gfx *gfx)
{
    if (gfx->gpu && g_gpu_frame_ops && g_gpu_frame_ops->set_depth_mode) {
        int m = gfx->depth_mode;
        // Modes outside 1 to 3 reach the GPU frame as 0; depth_mode itself keeps the value it was
        // given.
        g_gpu_frame_ops->set_depth_mode(gfx->gpu, m >= 1 && m <= 3 ? m : 0);
    }
}

velk_gfx *velk_gfx_create(int width, int height)
{
    clamp_side(&width, &height);
    // The later code relies on zeroed fields: no back end, no view, no depth or mask array, and
    // dithering on because the flag is stored as no_dither.
    velk_gfx *gfx = static_cast<velk_gfx *>(velk_calloc(1, sizeof(velk_gfx)));
    if (!gfx)
        return nullptr;
    gfx->pixels = new_frame(width, height);
    if (!gfx->pixels) {
        velk_free(gfx);
        return nullptr;
    }
    gfx->width = width;
    gfx->height = height;
    soft_tables_build();
    const char *keep = getenv("VELK_TEX_KEEP");
    // Unset, or set to a value starting with 0, leaves this off; a value such as 1 turns it on.
    gfx->tex_keep = keep && keep[0] != '0';
    gfx->scale_x = gfx->scale_y = 1.0f;
    gfx->group = VELK_GROUP_NONE;
    // Pre-increment makes the first epoch 1, so 0, which velk_gfx_mesh_epoch returns for a null
    // renderer, is not the first one handed out.
    gfx->mesh_epoch = ++g_mesh_epochs;
    return gfx;
}

void velk_gfx_destroy(velk_gfx *gfx)
{
    if (!gfx)
        return;
    // ops is non-null whenever gl or vk is set, because attach refuses a back end without a table;
    // that is why only the entry is tested here and elsewhere. The back end must still be alive at
    // this point, and it is not freed here.
    if (gfx->vk && gfx->ops->vk_mesh_records)
        gfx->ops->vk_mesh_records(gfx->vk, nullptr, 0, 0, 0);
    mesh_pool_free(gfx);
    tex_free_all(gfx);
    velk_free(gfx->polys);
    velk_free(gfx->keys);
    velk_free(gfx->ents);
    velk_free(gfx->scratch);
    flat_free(gfx);
    velk_texture_free(&gfx->prev);
    soft_free(gfx);
    velk_free(gfx->depth);
    velk_free(gfx->mask);
    velk_free(gfx->pixels);
    velk_free(gfx);
}

void velk_gfx_resize(velk_gfx *gfx, int width, int height)
{
    if (!gfx)
        return;
    clamp_side(&width, &height);
    if (width == gfx->width && height == gfx->height)
        return;
    // The new frame is allocated before the old one is freed, so a failed allocation leaves the
    // renderer at its old size with valid pixels.
    std::uint32_t *frame = new_frame(width, height);
    if (!frame)
        return;
    velk_free(gfx->pixels);
    gfx->pixels = frame;
    gfx->width = width;
    gfx->height = height;
    // The view is dropped because its scale was worked out from the old size; a caller that wants
    // one must set it again. The top offset survives, so mapping stays on when it is not zero.
    gfx->view_w = gfx->view_h = 0;
    gfx->scale_x = gfx->scale_y = 1.0f;
    gfx->mapping = gfx->top != 0;
    // Sized for the old frame. velk_gfx_begin allocates it again when the depth mode needs it, and
    // compares the mask's size there too.
    velk_free(gfx->depth);
    gfx->depth = nullptr;
    if (gfx->gl && gfx->ops->gl_resize)
        gfx->ops->gl_resize(gfx->gl, width, height);
    if (gfx->vk && gfx->ops->vk_resize)
        gfx->ops->vk_resize(gfx->vk, width, height);
}

void velk_gfx_set_depth_mode(velk_gfx *gfx, int mode)
{
    if (!gfx)
        return;
    // Replaced before the comparison below, so asking for the scene mode again without a GPU is a
    // no-op once the refined mode is active.
    if (mode == VELK_DEPTH_SCENE && !gfx_has_gpu(gfx))
        mode = VELK_DEPTH_REFINED;
    if (mode == gfx->depth_mode)
        return;
    gfx->depth_mode = mode;
    velk_free(gfx->depth);
    gfx->depth = nullptr;
    gpu_write_depth_mode(gfx);
}

int velk_gfx_depth_mode(const velk_gfx *gfx) { return gfx ? gfx->depth_mode : 0; }

void velk_gfx_set_ps1_colour(velk_gfx *gfx, int on)
{
    if (!gfx)
        return;
    gfx->ps1_colour = on != 0;
    if (gfx->gl && gfx->ops->gl_set_ps1_colour)
        gfx->ops->gl_set_ps1_colour(gfx->gl, gfx->ps1_colour);
    if (gfx->vk && gfx->ops->vk_set_ps1_colour)
        gfx->ops->vk_set_ps1_colour(gfx->vk, gfx->ps1_colour);
}

void velk_gfx_set_dither(velk_gfx *gfx, int on)
{
    if (!gfx)
        return;
    // Kept inverted, so the back end must be sent on != 0 here and !no_dither in attach.
    gfx->no_dither = on == 0;
    if (gfx->gl && gfx->ops->gl_set_dither)
        gfx->ops->gl_set_dither(gfx->gl, on != 0);
    if (gfx->vk && gfx->ops->vk_set_dither)
        gfx->ops->vk_set_dither(gfx->vk, on != 0);
}

int velk_gfx_ps1_colour(const velk_gfx *gfx) { return gfx ? gfx->ps1_colour : 0; }

// Removes queued GPU mesh faces from the sort arrays, keeping the polygons'
// entries and keys in their order.
static void drop_mesh_slots(velk_gfx *gfx)
{
    int n = 0;
    for (int i = 0; i < gfx->sort_count; i++) {
        // The top bit marks a mesh face. Compaction is in place, since n never passes i: entries
        // 5, 0x80000002, 7 become 5, 7 and sort_count drops from 3 to 2.
        if (gfx->ents[i] & 0x80000000u)
            continue;
        gfx->keys[n] = gfx->keys[i];
        gfx->ents[n] = gfx->ents[i];
        n++;
    }
    gfx->sort_count = n;
}

// Attaches (or with null detaches) one kind of back end.
static void attach(velk_gfx *gfx, velk_gl *gl, velk_vk *vk, int is_gl)
{
    // Detaching needs no table. On this failure nothing has been changed yet, so the previous back
    // end stays attached.
    if ((gl || vk) && !g_backend_ops) {
        velk_log_at(VELK_LOG_ERROR, "gfx: the %s back end has no operations installed\n",
                    is_gl ? "OpenGL" : "Vulkan");
        return;
    }
    // Texels that only the old back end holds come back before it goes.
    tex_fetch_all(gfx);
    // Must also run before the pointers change: it drops the mesh records through the Vulkan back
    // end that is still attached.
    velk_gfx_mesh_reset(gfx);

    // Only the field of the given kind changes; a back end of the other kind stays as it is.
    if (is_gl)
        gfx->gl = gl;
    else
        gfx->vk = vk;
    if (gl || vk)
        gfx->ops = g_backend_ops;
    // Cleared first so that no pointer into a detached back end remains; then taken from whichever
    // back end is still set.
    gfx->gpu = nullptr;
    if (gfx->gl && gfx->ops->gl_base)
        gfx->gpu = gfx->ops->gl_base(gfx->gl);
    if (gfx->vk && gfx->ops->vk_base)
        gfx->gpu = gfx->ops->vk_base(gfx->vk);
    if (!gfx_has_gpu(gfx)) {
        gfx->ops = nullptr;
        // The refined mode under the float projection exists only on the GPU.
        if (gfx->depth_mode == VELK_DEPTH_SCENE) {
            gfx->depth_mode = VELK_DEPTH_REFINED;
            velk_free(gfx->depth);
            gfx->depth = nullptr;
        }
        return;
    }
    const velk_gfx_backend_ops *o = gfx->ops;
    if (gl) {
        if (o->gl_set_ps1_colour)
            o->gl_set_ps1_colour(gl, gfx->ps1_colour);
        if (o->gl_set_dither)
            o->gl_set_dither(gl, !gfx->no_dither);
        if (o->gl_resize)
            o->gl_resize(gl, gfx->width, gfx->height);
    } else if (vk) {
        if (o->vk_set_ps1_colour)
            o->vk_set_ps1_colour(vk, gfx->ps1_colour);
        if (o->vk_set_dither)
            o->vk_set_dither(vk, !gfx->no_dither);
        if (o->vk_resize)
            o->vk_resize(vk, gfx->width, gfx->height);
    } else {
        // One kind was detached while the other remains. That one received its settings and
        // textures when it was attached, so nothing is sent again.
        return;
    }
    gpu_write_depth_mode(gfx);
    // The new back end has none of the textures, so each slot in use is sent whole. Ids follow the
    // slot position even when slots of width 0 are skipped: slot 0 is id 1, slot 4 is id 5.
    for (int i = 0; i < gfx->tex_count; i++) {
        if (gfx->tex[i].width == 0)
            continue;
        if (gl && o->gl_texture)
            o->gl_texture(gl, i + 1, &gfx->tex[i]);
        if (vk && o->vk_texture)
            o->vk_texture(vk, i + 1, &gfx->tex[i]);
    }
}

void velk_gfx_attach_gl(velk_gfx *gfx, velk_gl *gl)
{
    if (gfx)
        attach(gfx, gl, nullptr, 1);
}

void velk_gfx_attach_vk(velk_gfx *gfx, velk_vk *vk)
{
    if (gfx)
        attach(gfx, nullptr, vk, 0);
}

velk_gl *velk_gfx_gl(const velk_gfx *gfx) { return gfx ? gfx->gl : nullptr; }
velk_vk *velk_gfx_vk(const velk_gfx *gfx) { return gfx ? gfx->vk : nullptr; }

void velk_gfx_load_begin(velk_gfx *gfx)
{
    if (gfx && gfx->vk && gfx->ops->vk_warm_begin)
        gfx->ops->vk_warm_begin(gfx->vk);
}

void velk_gfx_load_wait(velk_gfx *gfx)
{
    if (gfx && gfx->vk && gfx->ops->vk_warm_wait)
        gfx->ops->vk_warm_wait(gfx->vk);
}

int velk_gfx_load_done(velk_gfx *gfx)
{
    if (!gfx)
        return 0;
    // Without Vulkan or a poll entry there is nothing to wait for, so loading counts as done. A
    // null renderer gives 0 instead.
    if (!gfx->vk || !gfx->ops->vk_warm_done)
        return 1;
    return gfx->ops->vk_warm_done(gfx->vk);
}

int velk_gfx_max_frame(const velk_gfx *gfx)
{
    if (!gfx)
        return 0;
    if (gfx->gl && gfx->ops->gl_max_frame)
        return gfx->ops->gl_max_frame(gfx->gl);
    if (gfx->vk && gfx->ops->vk_max_frame)
        return gfx->ops->vk_max_frame(gfx->vk);
    return 0;
}

int velk_gfx_pixel_width(const velk_gfx *gfx) { return gfx ? gfx->width : 0; }
int velk_gfx_pixel_height(const velk_gfx *gfx) { return gfx ? gfx->height : 0; }
int velk_gfx_width(const velk_gfx *gfx) { return gfx ? gfx_drawing_w(gfx) : 0; }
int velk_gfx_height(const velk_gfx *gfx) { return gfx ? gfx_drawing_h(gfx) : 0; }

void velk_gfx_set_view(velk_gfx *gfx, int w, int h)
{
    if (!gfx)
        return;
    if (w < 1 || h < 1) {
        gfx->view_w = gfx->view_h = 0;
        gfx->mapping = 0;
        gfx->scale_x = gfx->scale_y = 1.0f;
    } else {
        gfx->view_w = w;
        gfx->view_h = h;
        gfx->mapping = 1;
        // Frame pixels per view unit: a 1280 pixel wide frame with a 640 wide view gives 2.0.
        gfx->scale_x = static_cast<float>(gfx->width) / static_cast<float>(w);
        gfx->scale_y = static_cast<float>(gfx->height) / static_cast<float>(h);
    }
    // Setting a view clears the top offset, so velk_gfx_set_view_y0 has to be called after this,
    // not before.
    gfx->top = 0;
}

void velk_gfx_set_view_y0(velk_gfx *gfx, int top)
{
    if (!gfx)
        return;
    gfx->top = top;
    if (gfx->view_w > 0) {
        gfx->scale_x = static_cast<float>(gfx->width) / static_cast<float>(gfx->view_w);
        gfx->scale_y = gfx->view_h > 0 ? static_cast<float>(gfx->height) / static_cast<float>(gfx->view_h) : 1.0f;
        gfx->mapping = 1;
    } else if (gfx->view_h > 0) {
        gfx->scale_x = 1.0f;
        gfx->scale_y = static_cast<float>(gfx->height) / static_cast<float>(gfx->view_h);
        gfx->mapping = 1;
    } else {
        gfx->scale_x = gfx->scale_y = 1.0f;
        // With no view the scale is 1, and mapping is needed only to apply a non-zero offset.
        gfx->mapping = top != 0;
    }
}

int velk_gfx_view_top(const velk_gfx *gfx) { return gfx ? gfx->top : 0; }
int velk_gfx_view_bottom(const velk_gfx *gfx) { return gfx ? gfx->top + gfx_drawing_h(gfx) : 0; }
// Centres a 512 x 256 area in the drawing: a width of 640 gives 64, and 320 gives -96. The null
// result is the same formula with a width of 0.
int velk_gfx_origin_x(const velk_gfx *gfx) { return gfx ? (gfx_drawing_w(gfx) - 512) / 2 : -256; }
int velk_gfx_origin_y(const velk_gfx *gfx) { return gfx ? gfx->top + (gfx_drawing_h(gfx) - 256) / 2 : -128; }

void velk_gfx_begin(velk_gfx *gfx, std::uint32_t clear_colour)
{
    if (!gfx)
        return;
    std::memset(gfx->measure, 0, sizeof gfx->measure);
    gfx->clip_x0 = gfx->clip_x1 = gfx->clip_y0 = gfx->clip_y1 = 0.0f;
    gfx->group = VELK_GROUP_NONE;
    gfx->poly_count = 0;
    gfx->sort_count = 0;
    gfx->measure_only = 0;
    gfx->frame_no++;
    mesh_pool_begin(gfx);
    gfx->scene = 0;

    // A frame that sampled the previous frame's picture needs its flat layer in it.
    flat_bake_for_previous(gfx);

    // Last frame's rectangle is saved before the current one is emptied, which leaves both
    // available while this frame is built.
    for (int i = 0; i < 4; i++)
        gfx->prev_rect_last[i] = gfx->prev_rect[i];
    gfx->prev_rect[0] = gfx->prev_rect[1] = gfx->prev_rect[2] = gfx->prev_rect[3] = 0;
    flat_reset(gfx);

    if (gfx->gl) {
        gfx->prev_used = 0;
        if (gfx->ops->gl_begin)
            gfx->ops->gl_begin(gfx->gl, clear_colour);
        return;
    }
    if (gfx->vk) {
        gfx->prev_used = 0;
        if (gfx->ops->vk_begin)
            gfx->ops->vk_begin(gfx->vk, clear_colour);
        return;
    }

    // The software pixels still hold the last frame here; the capture has to come before
    // soft_clear overwrites them.
    if (gfx->prev_used) {
        gfx->prev_used = 0;
        prev_capture(gfx);
    }
    std::int64_t n = static_cast<std::int64_t>(gfx->width) * gfx->height;
    // The mask has one byte per pixel. If allocation fails, mask_size becomes 0, which no frame
    // matches, so the next begin tries again.
    if (gfx->mask_size != n) {
        velk_free(gfx->mask);
        gfx->mask = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(n)));
        gfx->mask_size = gfx->mask ? n : 0;
        // Fresh memory has no defined contents, so the flag is raised to force a clear below.
        gfx->mask_set = 1;
    }
    std::uint32_t *depth = nullptr;
    if (gfx->depth_mode == VELK_DEPTH_BUFFER || gfx->depth_mode == VELK_DEPTH_REFINED) {
        // Kept from frame to frame; a resize or a change of depth mode frees it. A failed
        // allocation leaves it null and is tried again next frame.
        if (!gfx->depth)
            gfx->depth = static_cast<std::uint32_t *>(velk_alloc(static_cast<std::size_t>(n) * 4));
        depth = gfx->depth;
    }
    // The mask is cleared only when a polygon may have set some of it.
    soft_clear(gfx, clear_colour, gfx->mask_set ? gfx->mask : nullptr, depth);
    gfx->mask_set = 0;
    if (!depth && (gfx->depth_mode == VELK_DEPTH_BUFFER || gfx->depth_mode == VELK_DEPTH_REFINED))
        gfx->poly_count = 0;
}

int velk_gfx_ended(const velk_gfx *gfx) { return gfx ? gfx->ended : 0; }
int velk_gfx_frame(const velk_gfx *gfx) { return gfx ? gfx->frame_no : 0; }
int velk_gfx_screen_layer(const velk_gfx *gfx) { return gfx ? gfx_has_gpu(gfx) : 0; }

std::uint32_t *velk_gfx_pixels(velk_gfx *gfx)
{
    if (!gfx)
        return nullptr;
    // Pending flat drawing is baked in first, otherwise the pixels would lack that layer. The
    // returned array belongs to the renderer and goes stale on velk_gfx_resize or
    // velk_gfx_release_readback.
    flat_bake_in(gfx, 0, 0, 0, 0, 0);
    if (gfx->gl) {
        if (gfx->ops->gl_read)
            gfx->ops->gl_read(gfx->gl, gfx->pixels);
    } else if (gfx->vk) {
        int w = 0, h = 0;
        if (gfx->ops->vk_frame_size)
            gfx->ops->vk_frame_size(gfx->vk, &w, &h);
        if (w == gfx->width && h == gfx->height) {
            if (gfx->ops->vk_read)
                gfx->ops->vk_read(gfx->vk, gfx->pixels);
        } else {
            // Reading now would not match the pixel array's size. This call returns the array as
            // it was, and the target is remade so that a later call can read it.
            velk_log_at(VELK_LOG_WARN, "vulkan: the target is %d x %d, the frame %d x %d: made again at the frame's size\n",
                        w, h, gfx->width, gfx->height);
            if (gfx->ops->vk_resize)
                gfx->ops->vk_resize(gfx->vk, gfx->width, gfx->height);
        }
    }
    return gfx->pixels;
}

std::uint32_t *velk_gfx_present_pixels(velk_gfx *gfx, int *width, int *height)
{
    if (!gfx)
        return nullptr;
    // In software, an ended frame with a flat layer is presented from the flat picture, whose size
    // may differ from the frame's. Callers must therefore use the reported width and height.
    if (!gfx_has_gpu(gfx) && gfx->ended && gfx->flat_used && gfx->flat_pixels) {
        if (width)
            *width = gfx->flat_w;
        if (height)
            *height = gfx->flat_h;
        return gfx->flat_pixels;
    }
    if (width)
        *width = gfx->width;
    if (height)
        *height = gfx->height;
    return velk_gfx_pixels(gfx);
}

int velk_gfx_read_rect(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t *out)
{
    // Comparing x with width - w avoids overflow in x + w. With a 640 pixel wide frame and w of
    // 64, the largest accepted x is 576.
    if (!gfx || !gfx->pixels || !out || w < 1 || w > 64 || h < 1 || x < 0 || y < 0 || x > gfx->width - w ||
        y > gfx->height - h)
        return 0;
    flat_bake_in(gfx, 0, 0, 0, 0, 0);
    if (gfx->gl)
        return gfx->ops->gl_read_rect ? gfx->ops->gl_read_rect(gfx->gl, x, y, w, h, out) : 0;
    if (gfx->vk)
        return gfx->ops->vk_read_rect ? gfx->ops->vk_read_rect(gfx->vk, x, y, w, h, out) : 0;
    // Rows are packed in out with no gap, so it needs room for w * h pixels, while the source
    // steps by the full frame width.
    for (int r = 0; r < h; r++)
        std::memcpy(out + static_cast<std::size_t>(r) * w,
                    gfx->pixels + static_cast<std::size_t>(y + r) * gfx->width + x, static_cast<std::size_t>(w) * 4);
    return 1;
}

void velk_gfx_release_readback(velk_gfx *gfx)
{
    // Without a GPU the pixel array is the picture itself, so it must not be replaced.
    if (!gfx || !gfx_has_gpu(gfx))
        return;
    std::uint32_t *frame = new_frame(gfx->width, gfx->height);
    // If the allocation fails the old array stays, so pixels is never left null.
    if (frame) {
        velk_free(gfx->pixels);
        gfx->pixels = frame;
    }
    if (gfx->gl && gfx->ops->gl_release_readback)
        gfx->ops->gl_release_readback(gfx->gl);
    if (gfx->vk && gfx->ops->vk_release_readback)
        gfx->ops->vk_release_readback(gfx->vk);
    velk_heap_trim();
}

void velk_gfx_mesh_reset(velk_gfx *gfx)
{
    if (!gfx)
        return;
    // A new epoch makes mesh ids from before the reset recognisable as out of date.
    gfx->mesh_epoch = ++g_mesh_epochs;
    if (gfx->vk && gfx->ops->vk_mesh_records)
        gfx->ops->vk_mesh_records(gfx->vk, nullptr, 0, 0, 0);
    mesh_pool_empty(gfx);
    // Mesh faces already queued this frame would refer to the emptied pool, so they leave the sort
    // arrays while queued polygons stay.
    drop_mesh_slots(gfx);
}

int velk_gfx_mesh_epoch(const velk_gfx *gfx) { return gfx ? gfx->mesh_epoch : 0; }
