// Flat layers (a 2-D picture of its own size composed over the frame),
// rectangles, the 2-D overlay mode, screen overlays and the previous frame's picture.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx_local.h"
#include "util/log.h"
#include "util/mem.h"

// Composes a 2-D layer, with a pixel size of its own, over the software or GPU frame. Between the
// layer's begin and end, rectangles and polygons are only stored; flat_flush, at the frame's end,
// hands them to the GPU or draws them over a point-sampled copy of the software frame. In a frame
// that used the layer, later drawing goes straight into the finished picture and is also kept, so
// that flat_bake_in can repeat the whole layer on the frame itself. flat_reset clears the lists
// and flags that tie these steps together, and must run before the next frame stores anything.
void velk_gfx_set_flat_layer(velk_gfx *gfx, int w, int h)
{
    if (!gfx)
        return;
    if (w < 1 || h < 1)
        w = h = 0;
    gfx->flat_w = w;
    gfx->flat_h = h;
}

// Returns 1 only when drawing goes to a layer of its own size. A 0 has two meanings: a null or
// ended renderer, where nothing changes, or no layer set, where overlay_2d is raised and the 2-D
// drawing goes on into the frame.
int velk_gfx_flat_begin(velk_gfx *gfx)
{
    if (!gfx || gfx->ended)
        return 0;
    if (gfx->flat_w == 0) {
        gfx->overlay_2d = 1;
        return 0;
    }
    gfx->flat_used = 1;
    gfx->flat_drawing = 1;
    return 1;
}

// Lowers both flags because the begin may have raised either one. flat_used is left up, since
// flat_flush has yet to read it.
void velk_gfx_flat_end(velk_gfx *gfx)
{
    if (!gfx)
        return;
    gfx->flat_drawing = 0;
    gfx->overlay_2d = 0;
}

// Gives the size in picture pixels of one drawing unit, for the layer while it is being drawn and
// for the frame otherwise. A drawing 320 units wide on a 640-pixel layer gives x = 2.0. A null
// renderer gives 1 by 1, and either output may be null.
void velk_gfx_unit_pixels(const velk_gfx *gfx, float *x, float *y)
{
    float ux = 1.0f, uy = 1.0f;
    if (gfx) {
        float dw = static_cast<float>(gfx_drawing_w(gfx)), dh = static_cast<float>(gfx_drawing_h(gfx));
        if (gfx->flat_drawing) {
            ux = static_cast<float>(gfx->flat_w) / dw;
            uy = static_cast<float>(gfx->flat_h) / dh;
        } else {
            ux = static_cast<float>(gfx->width) / dw;
            uy = static_cast<float>(gfx->height) / dh;
        }
    }
    if (x)
        *x = ux;
    if (y)
        *y = uy;
}

// Fills rows y0..y1-1 and columns x0..x1-1, clipped to the picture.
void soft_fill_rect(std::uint32_t *pixels, int width, int height, int x0, int y0, int x1, int y1,
                    std::uint32_t colour)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int y = y0; y < y1; y++)
        std::fill(pixels + static_cast<std::size_t>(y) * width + x0, pixels + static_cast<std::size_t>(y) * width + x1,
                  colour);
}

// A flat rectangle into a picture of W x H: every rectangle covers at least
// one row and one column unless it lies outside.
static void flat_rect_draw(const velk_gfx *gfx, std::uint32_t *pixels, int W, int H, const flat_rect *r)
{
    double sx = static_cast<double>(W) / gfx_drawing_w(gfx), sy = static_cast<double>(H) / gfx_drawing_h(gfx);
    auto span = [](double a, double len, double s, int limit, int *lo, int *hi) {
        // Both edges are rounded, not the start and the length, so rectangles that touch in the
        // drawing touch in the picture. At scale 0.5 a start of 3 and a length of 1 give
        // floor(2.0) = 2 and floor(2.5) = 2; the r0 + 1 below then widens this to the one column
        // 2.
        double f0 = std::floor(a * s + 0.5), f1 = std::floor((a + len) * s + 0.5);
        // The clamp keeps the value within int, as converting a larger double is undefined, and
        // leaves room for r0 + 1.
        int r0 = static_cast<int>(std::clamp(f0, -1e9, 1e9));
        int r1 = static_cast<int>(std::clamp(f1, -1e9, 1e9));
        *hi = std::min(limit, std::max(r0 + 1, r1));
        *lo = std::max(r0, 0);
    };
    int x0, x1, y0, y1;
    span(r->x, r->w, sx, W, &x0, &x1);
    span(r->y, r->h, sy, H, &y0, &y1);
    soft_fill_rect(pixels, W, H, x0, y0, x1, y1, r->colour | 0xFF000000u);
}

// A rectangle straight into the frame (or the GPU frame's rectangle list).
static void frame_rect(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour)
{
    std::int64_t x0, x1, y0, y1;
    if (gfx->view_w == 0 && gfx->view_h == 0 && gfx->top == 0) {
        x0 = x;
        x1 = static_cast<std::int64_t>(x) + w;
        y0 = y;
        y1 = static_cast<std::int64_t>(y) + h;
    } else {
        // Scaled edges land on 16-bit signed coordinates, as the console's GPU takes them.
        auto map = [](double v, int side, int frame) {
            // A side of 0 leaves that axis unscaled. With a view 320 wide on a 640 frame, 10 maps
            // to floor(20.5) = 20; a result of 40000 keeps its low 16 bits and becomes -25536.
            double m = side > 0 ? std::floor(v * frame / side + 0.5) : v;
            return static_cast<std::int64_t>(
                static_cast<std::int16_t>(static_cast<std::int64_t>(std::clamp(m, -1e15, 1e15)) & 0xFFFF));
        };
        x0 = map(x, gfx->view_w, gfx->width);
        x1 = map(static_cast<double>(x) + w, gfx->view_w, gfx->width);
        y0 = map(static_cast<double>(y) - gfx->top, gfx->view_h, gfx->height);
        y1 = map(static_cast<double>(y) + h - gfx->top, gfx->view_h, gfx->height);
    }
    // A rectangle thinner than a pixel after scaling still covers one, and so does one whose end
    // edge wrapped round to below its start.
    std::int64_t rw = std::max<std::int64_t>(1, x1 - x0), rh = std::max<std::int64_t>(1, y1 - y0);
    auto lim = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30)); };
    if (gfx_has_gpu(gfx)) {
        if (g_gpu_frame_ops && g_gpu_frame_ops->rect)
            g_gpu_frame_ops->rect(gfx->gpu, lim(x0), lim(y0), lim(rw), lim(rh), colour);
        return;
    }
    std::uint32_t c = colour & 0xFFFFFFu;
    // Cuts each channel to five bits and fills the low three from its top three, so that full
    // white stays full: 0xFF gives 0xF8 | 0x07 = 0xFF, and 0x80 gives 0x80 | 0x04 = 0x84. The
    // masks drop the bits that the shift carries in from the channel above.
    if (gfx->ps1_colour)
        c = (c & 0xF8F8F8u) | ((c >> 5) & 0x070707u);
    soft_fill_rect(gfx->pixels, gfx->width, gfx->height, lim(x0), lim(y0), lim(x0 + rw), lim(y0 + rh),
                   c | 0xFF000000u);
}

// Rasterises polygons into a picture: x' = x sx, y' = (y - ty) sy.
static void raster_list(velk_gfx *gfx, const raster_target *t, const velk_poly *src, int count, float sx, float sy,
                        float ty)
{
    // The frame's own polygon array is borrowed as scratch from entry 0 on, so this may run only
    // once the frame's polygons are drawn. If the array cannot grow, nothing is drawn.
    if (count < 1 || !poly_grow(gfx, count))
        return;
    int m = 0;
    for (int i = 0; i < count; i++) {
        // A polygon that prepare_entry turns down leaves m where it is, so the next one reuses its
        // slot and the list has no gaps.
        poly_entry *e = &gfx->polys[m];
        std::memset(e, 0, sizeof *e);
        e->p = src[i];
        e->number = static_cast<std::uint32_t>(i);
        for (int k = 0; k < e->p.count; k++) {
            e->p.x[k] *= sx;
            e->p.y[k] = (e->p.y[k] - ty) * sy;
        }
        if (prepare_entry(gfx, e))
            m++;
    }
    draw_software(gfx, t, gfx->polys, nullptr, m);
}

// Flat polygons at the scale of a picture of W x H (flat_raster).
static void flat_raster(velk_gfx *gfx, std::uint32_t *pixels, int W, int H, std::uint8_t *mask, const velk_poly *src,
                        int count)
{
    raster_target t = {pixels, W, H, mask, nullptr, gfx->depth_mode};
    float sx = static_cast<float>(W) / static_cast<float>(gfx_drawing_w(gfx));
    float sy = static_cast<float>(H) / static_cast<float>(gfx_drawing_h(gfx));
    raster_list(gfx, &t, src, count, sx, sy, 0.0f);
}

static int flat_rect_add(velk_gfx *gfx, const flat_rect *r)
{
    if (!velk_grow(&gfx->flat_rects, &gfx->flat_rect_cap, gfx->flat_rect_count + 1, 64))
        return 0;
    gfx->flat_rects[gfx->flat_rect_count++] = *r;
    return 1;
}

int flat_append_poly(velk_gfx *gfx, const velk_poly *p)
{
    if (!velk_grow(&gfx->flat_polys, &gfx->flat_poly_cap, gfx->flat_poly_count + 1, 256))
        return 0;
    gfx->flat_polys[gfx->flat_poly_count++] = *p;
    return 1;
}

// Takes one of three ways: while the layer is open the rectangle is only stored; after the end of
// a frame that used the layer it is stored and drawn into the layer at once; otherwise it goes
// straight into the frame.
void velk_gfx_draw_rect(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour)
{
    if (!gfx || w <= 0 || h <= 0)
        return;
    if (gfx->flat_drawing || (gfx->ended && gfx->flat_used)) {
        // The layer counts y from the top of the view, so the offset comes off here, in 64 bits to
        // keep the subtraction from overflowing. frame_rect below gets the untouched y and takes
        // top off itself.
        flat_rect r = {x, static_cast<std::int32_t>(static_cast<std::int64_t>(y) - gfx->top), w, h, colour};
        if (!flat_rect_add(gfx, &r))
            return;
        if (!gfx->ended) {
            gfx->flat_rects_before_end = gfx->flat_rect_count;
            return;
        }
        if (gfx_has_gpu(gfx)) {
            if (g_gpu_frame_ops && g_gpu_frame_ops->flat_rect)
                g_gpu_frame_ops->flat_rect(gfx->gpu, r.x, r.y, r.w, r.h, r.colour);
        } else if (gfx->flat_pixels) {
            flat_rect_draw(gfx, gfx->flat_pixels, gfx->flat_w, gfx->flat_h, &r);
        }
        // Once the layer is baked into the frame, the frame needs the late rectangle too, or a
        // read of its pixels would lack it.
        if (!gfx->flat_baked)
            return;
    }
    frame_rect(gfx, x, y, w, h, colour);
}

// Opens a screen overlay on a GPU back end. In software, or for a size below 1, it returns 0 and
// changes nothing.
int velk_gfx_screen_begin(velk_gfx *gfx, int w, int h)
{
    if (!gfx || !gfx_has_gpu(gfx) || w < 1 || h < 1)
        return 0;
    if (g_gpu_frame_ops && g_gpu_frame_ops->set_layer_size)
        g_gpu_frame_ops->set_layer_size(gfx->gpu, w, h);
    gfx->screen_overlay = 1;
    return 1;
}

void velk_gfx_screen_end(velk_gfx *gfx)
{
    if (gfx)
        gfx->screen_overlay = 0;
}

// Empties the layer's state for a new frame but keeps the arrays, so their room is reused. The
// flags must fall along with the counts: a flat_baked left at 1 would make flat_bake_in skip the
// next frame.
void flat_reset(velk_gfx *gfx)
{
    gfx->flat_drawing = 0;
    gfx->flat_rect_count = 0;
    gfx->flat_rects_before_end = 0;
    gfx->flat_poly_count = 0;
    gfx->late_count = 0;
    gfx->overlay_2d = 0;
    gfx->flat_used = 0;
    gfx->late_flat = 0;
    gfx->flat_baked = 0;
    gfx->ended = 0;
}

// Frees the software flat picture, so that the frame is presented instead.
static void flat_picture_drop(velk_gfx *gfx)
{
    velk_free(gfx->flat_pixels);
    velk_free(gfx->flat_mask);
    gfx->flat_pixels = nullptr;
    gfx->flat_mask = nullptr;
    gfx->flat_pixel_count = 0;
}

// The end of a frame that used the flat layer: the GPU frame gets its
// rectangles and polygons; in software the flat picture is made from the
// frame by point sampling and the flat layer drawn into it.
void flat_flush(velk_gfx *gfx)
{
    if (!gfx->flat_used)
        return;
    gfx->flat_drawing = 0;
    if (gfx_has_gpu(gfx)) {
        if (!g_gpu_frame_ops)
            return;
        if (g_gpu_frame_ops->set_flat_size)
            g_gpu_frame_ops->set_flat_size(gfx->gpu, gfx_drawing_w(gfx), gfx_drawing_h(gfx));
        if (g_gpu_frame_ops->set_scene)
            g_gpu_frame_ops->set_scene(gfx->gpu, 0);
        // Rectangles go first and polygons over them, the same order as the software path below
        // and flat_bake_in.
        for (int i = 0; i < gfx->flat_rects_before_end && g_gpu_frame_ops->flat_rect; i++) {
            const flat_rect *r = &gfx->flat_rects[i];
            g_gpu_frame_ops->flat_rect(gfx->gpu, r->x, r->y, r->w, r->h, r->colour);
        }
        for (int i = 0; i < gfx->flat_poly_count && g_gpu_frame_ops->layer_poly; i++) {
            const velk_poly *p = &gfx->flat_polys[i];
            if (p->texture >= 1 && tex_valid(gfx, p->texture))
                tex_fetch(gfx, p->texture, 1);
            g_gpu_frame_ops->layer_poly(gfx->gpu, VELK_GPU_STREAM_FLAT, p, gfx_gpu_entry(gfx, p->texture));
        }
        return;
    }
    std::int64_t n = static_cast<std::int64_t>(gfx->flat_w) * gfx->flat_h;
    // The buffers are kept while the number of pixels stays the same, even if the shape changes,
    // as rows are found from W alone.
    if (n != gfx->flat_pixel_count || !gfx->flat_pixels || !gfx->flat_mask) {
        velk_free(gfx->flat_pixels);
        velk_free(gfx->flat_mask);
        gfx->flat_pixels = static_cast<std::uint32_t *>(velk_alloc(static_cast<std::size_t>(n) * 4));
        gfx->flat_mask = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(n)));
        gfx->flat_pixel_count = n;
        if (!gfx->flat_pixels || !gfx->flat_mask) {
            flat_picture_drop(gfx);
            return;
        }
    }
    // The layer has a mask of its own, so masked polygons of the frame do not hold back those of
    // the layer.
    std::memset(gfx->flat_mask, 0, static_cast<std::size_t>(n));
    int W = gfx->flat_w, H = gfx->flat_h;
    // Each picture pixel shows the frame pixel under its centre.
    static std::int32_t *cols = nullptr;
    static int cols_cap = 0;
    if (W != gfx->width) {
        if (cols_cap < W) {
            std::int32_t *c = static_cast<std::int32_t *>(velk_realloc(cols, static_cast<std::size_t>(W) * 4));
            if (!c) {
                // An unfilled picture is never presented: the frame is, as it stands.
                flat_picture_drop(gfx);
                return;
            }
            cols = c;
            cols_cap = W;
        }
        // Maps the centre of column j to a frame column in whole numbers. With W = 256 and a frame
        // 640 wide, j = 1 gives 3 * 640 / 512 = 3 and j = 255 gives 638, so the last column stays
        // inside the frame.
        for (int j = 0; j < W; j++)
            cols[j] = static_cast<std::int32_t>((2 * static_cast<std::int64_t>(j) + 1) * gfx->width / (2 * static_cast<std::int64_t>(W)));
    }
    for (int i = 0; i < H; i++) {
        int row = static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * gfx->height / (2 * static_cast<std::int64_t>(H)));
        const std::uint32_t *src = gfx->pixels + static_cast<std::size_t>(row) * gfx->width;
        std::uint32_t *dst = gfx->flat_pixels + static_cast<std::size_t>(i) * W;
        if (W == gfx->width)
            std::memcpy(dst, src, static_cast<std::size_t>(W) * 4);
        else
            for (int j = 0; j < W; j++)
                dst[j] = src[cols[j]];
    }
    for (int i = 0; i < gfx->flat_rects_before_end; i++)
        flat_rect_draw(gfx, gfx->flat_pixels, W, H, &gfx->flat_rects[i]);
    flat_raster(gfx, gfx->flat_pixels, W, H, gfx->flat_mask, gfx->flat_polys, gfx->flat_poly_count);
}

// Draws the late polygons and rectangles from rectangle `from` on into a
// picture of W x H, in the order they were drawn.
static void late_draw(velk_gfx *gfx, std::uint32_t *pixels, int W, int H, std::uint8_t *mask, int from)
{
    // Each late polygon recorded how many rectangles stood before it. With rects_before = 5, the
    // rectangles up to index 4 go down first and then the polygon; those added after the last
    // polygon follow at the end.
    int r = from;
    for (int i = 0; i < gfx->late_count; i++) {
        const late_poly *l = &gfx->lates[i];
        for (; r < l->rects_before && r < gfx->flat_rect_count; r++)
            flat_rect_draw(gfx, pixels, W, H, &gfx->flat_rects[r]);
        flat_raster(gfx, pixels, W, H, mask, &l->p, 1);
    }
    for (; r < gfx->flat_rect_count; r++)
        flat_rect_draw(gfx, pixels, W, H, &gfx->flat_rects[r]);
}

// Draws the layer into the frame itself, so that reads of the frame's pixels include it. This
// happens once a frame, after its end, and only if there is a layer. The rectangle x, y, w, h is
// passed on only to the vk back end, and only when later is set.
void flat_bake_in(velk_gfx *gfx, int later, int x, int y, int w, int h)
{
    if ((!gfx->flat_used && !gfx->late_flat) || !gfx->ended || gfx->flat_baked)
        return;
    gfx->flat_baked = 1;
    if (gfx->gl) {
        if (gfx->ops->gl_flat_bake)
            gfx->ops->gl_flat_bake(gfx->gl, later);
        return;
    }
    if (gfx->vk) {
        if (later && gfx->ops->vk_flat_bake_later)
            gfx->ops->vk_flat_bake_later(gfx->vk, x, y, w, h);
        else if (!later && gfx->ops->vk_flat_bake)
            gfx->ops->vk_flat_bake(gfx->vk);
        return;
    }
    // The layer is drawn again from its lists at the frame's size, not copied from flat_pixels, so
    // its edges follow the frame's resolution.
    for (int i = 0; i < gfx->flat_rects_before_end; i++)
        flat_rect_draw(gfx, gfx->pixels, gfx->width, gfx->height, &gfx->flat_rects[i]);
    flat_raster(gfx, gfx->pixels, gfx->width, gfx->height, gfx->mask, gfx->flat_polys, gfx->flat_poly_count);
    late_draw(gfx, gfx->pixels, gfx->width, gfx->height, gfx->mask, gfx->flat_rects_before_end);
}

// At a begin after a frame that sampled the previous frame's picture, the
// flat layer is baked over what that frame and the one before sampled.
void flat_bake_for_previous(velk_gfx *gfx)
{
    if (!gfx->prev_used)
        return;
    const std::int32_t *a = gfx->prev_rect, *b = gfx->prev_rect_last;
    std::int64_t x0, y0, x1, y1;
    // A rectangle whose left is not below its right counts as empty, and then the other is taken
    // alone. Two filled ones give their union: (10, 10, 50, 40) and (30, 5, 80, 20) give (10, 5,
    // 80, 40).
    int ea = a[0] >= a[2], eb = b[0] >= b[2];
    if (ea && eb) {
        x0 = y0 = x1 = y1 = 0;
    } else if (eb || ea) {
        const std::int32_t *r = ea ? b : a;
        x0 = r[0];
        y0 = r[1];
        x1 = r[2];
        y1 = r[3];
    } else {
        x0 = std::min(a[0], b[0]);
        y0 = std::min(a[1], b[1]);
        x1 = std::max(a[2], b[2]);
        y1 = std::max(a[3], b[3]);
    }
    // Widens the area by 2 pixels a side and cuts it to the frame: x from 10 to 50 gives x = 8 and
    // w = 52 - 8 = 44.
    std::int64_t x = std::max<std::int64_t>(x0 - 2, 0), yy = std::max<std::int64_t>(y0 - 2, 0);
    std::int64_t w = std::min<std::int64_t>(x1 + 2, gfx->width) - x, h = std::min<std::int64_t>(y1 + 2, gfx->height) - yy;
    if ((x0 >= x1 && y0 >= y1) || w <= 0 || h <= 0 || w > gfx->width || h > gfx->height)
        x = yy = w = h = 0;
    flat_bake_in(gfx, 1, static_cast<int>(x), static_cast<int>(yy), static_cast<int>(w), static_cast<int>(h));
}

// A polygon drawn after the frame's end goes into the finished picture: the
// flat layer when the frame used one, else the frame itself.
void flat_late_poly(velk_gfx *gfx, const velk_poly *q)
{
    // Stays 0 for a polygon that samples the previous frame, one that found no room in the list,
    // or one that the GPU back end has no operation for; these are counted as dropped at the
    // bottom.
    int drawn = 0;
    if (q->texture != VELK_TEXTURE_PREVIOUS) {
        if (gfx->flat_used) {
            late_poly l;
            l.p = *q;
            for (int i = 0; i < l.p.count; i++)
                l.p.y[i] -= static_cast<float>(gfx->top);
            l.rects_before = gfx->flat_rect_count;
            if (velk_grow(&gfx->lates, &gfx->late_cap, gfx->late_count + 1, 64)) {
                gfx->lates[gfx->late_count++] = l;
                drawn = 1;
                if (gfx_has_gpu(gfx)) {
                    if (g_gpu_frame_ops && g_gpu_frame_ops->layer_poly)
                        g_gpu_frame_ops->layer_poly(gfx->gpu, VELK_GPU_STREAM_FLAT, &l.p,
                                                    gfx_gpu_entry(gfx, l.p.texture));
                } else {
                    if (gfx->flat_pixels)
                        flat_raster(gfx, gfx->flat_pixels, gfx->flat_w, gfx->flat_h, gfx->flat_mask, &l.p, 1);
                    if (gfx->flat_baked)
                        flat_raster(gfx, gfx->pixels, gfx->width, gfx->height, gfx->mask, &l.p, 1);
                }
            }
        } else if (!gfx_has_gpu(gfx)) {
            raster_target t = {gfx->pixels, gfx->width, gfx->height, gfx->mask, nullptr, gfx->depth_mode};
            // Without a view mapping the polygon is already in frame pixels. With one, raster_list
            // takes off top and applies the scales.
            float top = gfx->mapping ? static_cast<float>(gfx->top) : 0.0f;
            float sx = gfx->mapping ? gfx->scale_x : 1.0f, sy = gfx->mapping ? gfx->scale_y : 1.0f;
            raster_list(gfx, &t, q, 1, sx, sy, top);
            drawn = 1;
        } else if (g_gpu_frame_ops && g_gpu_frame_ops->layer_poly && g_gpu_frame_ops->set_flat_size) {
            // A GPU back end without a flat layer gets one made for the late
            // polygons, at the drawing size: read-backs bake it, presents show it.
            if (!gfx->late_flat) {
                g_gpu_frame_ops->set_flat_size(gfx->gpu, gfx_drawing_w(gfx), gfx_drawing_h(gfx));
                gfx->late_flat = 1;
            }
            velk_poly p = *q;
            for (int i = 0; i < p.count; i++)
                p.y[i] -= static_cast<float>(gfx->top);
            if (p.texture >= 1 && tex_valid(gfx, p.texture))
                tex_fetch(gfx, p.texture, 1);
            if (g_gpu_frame_ops->set_scene)
                g_gpu_frame_ops->set_scene(gfx->gpu, 0);
            g_gpu_frame_ops->layer_poly(gfx->gpu, VELK_GPU_STREAM_FLAT, &p, gfx_gpu_entry(gfx, p.texture));
            drawn = 1;
        }
    }
    if (drawn)
        return;
    // Only the first dropped polygon is logged; the rest just raise the count, which keeps the log
    // short.
    if (gfx->late_polys++ == 0)
        velk_log_at(VELK_LOG_WARN, "gfx: a polygon submitted after the frame's end is dropped (velk_gfx_late_polys)\n");
}

// The finished frame becomes the previous frame's picture: every texel
// semi-transparent, so that it blends whenever the polygon's mode does.
void prev_capture(velk_gfx *gfx)
{
    velk_texture *t = &gfx->prev;
    std::size_t n = static_cast<std::size_t>(gfx->width) * static_cast<std::size_t>(gfx->height);
    // The buffer is made again when the size changed or the last allocation failed. A failure
    // leaves rgba null, so the next capture tries again.
    if (t->width != gfx->width || t->height != gfx->height || !t->rgba) {
        velk_texture_free(t);
        t->rgba = static_cast<std::uint8_t *>(velk_alloc(n * 4));
        if (!t->rgba)
            return;
        t->width = gfx->width;
        t->height = gfx->height;
        t->format = VELK_TEXTURE_RGBA;
    }
    for (std::size_t i = 0; i < n; i++) {
        std::uint32_t c = gfx->pixels[i];
        t->rgba[4 * i] = static_cast<std::uint8_t>(c >> 16);
        t->rgba[4 * i + 1] = static_cast<std::uint8_t>(c >> 8);
        t->rgba[4 * i + 2] = static_cast<std::uint8_t>(c);
        t->rgba[4 * i + 3] = VELK_ALPHA_SEMI;
    }
}

void flat_free(velk_gfx *gfx)
{
    velk_free(gfx->flat_polys);
    velk_free(gfx->flat_rects);
    velk_free(gfx->lates);
    velk_free(gfx->flat_pixels);
    velk_free(gfx->flat_mask);
    gfx->flat_polys = nullptr;
    gfx->flat_rects = nullptr;
    gfx->lates = nullptr;
    gfx->flat_pixels = nullptr;
    gfx->flat_mask = nullptr;
}
