// The template look's painters: rectangles, framed boxes, text in face 2 or
// scaled 5x7 glyphs, pills, page headers, dancer cards and the noise backdrop.
#include "ui/tpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/texture.h"
#include "gfx/gfx.h"
#include "ui/font5x7.h"
#include "ui/layout.h"
#include "ui/text_face.h"
#include "ui/ui_text.h"
#include "util/hash.h"
#include "util/mem.h"

namespace {

constexpr int DEPTH = 65533; // the default ordering depth of 2-D quads
constexpr std::uint32_t NAVY = 0x182440;
constexpr std::uint32_t INK = 0x0A0E1C;
constexpr std::uint32_t YELLOW = 0xFFD600;
constexpr int NOISE = 128; // a side of a backdrop texture

// The renderer that owns the textures in g_noise, or null when there are none. A texture number of
// 0 marks one that could not be made.
velk_gfx *g_noise_gfx;
int g_noise[4];
std::uint32_t g_clock;

// These characters are left out of both measuring and drawing. Both must use this one test, or
// centred text would drift.
bool markup(char c)
{
    return c == '^' || c == '`' || c == '{' || c == '|' || c == '}' || c == '~';
}

// Each channel of a moved part of the way (num / den) toward b.
std::uint32_t toward(std::uint32_t a, std::uint32_t b, int num, int den)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = static_cast<int>(a >> shift & 0xFF), cb = static_cast<int>(b >> shift & 0xFF);
        // Signed arithmetic is needed because the step may go down: from 200 toward 100 by 3/4
        // gives 125. Multiplying before dividing keeps the fraction from becoming 0.
        out |= static_cast<std::uint32_t>(ca + (cb - ca) * num / den) << shift;
    }
    return out;
}

// The fully saturated hue of an angle, each channel in 40..240.
std::uint32_t hue(int degrees)
{
    // The whole part picks one of six sectors and f is the way through it. At 90 degrees h is 1.5,
    // which gives 0.5, 1, 0 and so the channels 140, 240, 40.
    const double h = degrees / 60.0, f = h - std::floor(h);
    double c[3];
    switch (static_cast<int>(h) % 6) {
    case 0: c[0] = 1, c[1] = f, c[2] = 0; break;
    case 1: c[0] = 1 - f, c[1] = 1, c[2] = 0; break;
    case 2: c[0] = 0, c[1] = 1, c[2] = f; break;
    case 3: c[0] = 0, c[1] = 1 - f, c[2] = 1; break;
    case 4: c[0] = f, c[1] = 0, c[2] = 1; break;
    default: c[0] = 1, c[1] = 0, c[2] = 1 - f; break;
    }
    std::uint32_t out = 0;
    for (int i = 0; i < 3; i++)
        out = out << 8 | static_cast<std::uint32_t>(std::lround(40 + 200 * c[i]));
    return out;
}

// The angle comes from a hash of the name, so a dancer keeps the same colour without any table. A
// null or empty name takes a fixed angle.
std::uint32_t card_accent(const char *name)
{
    const int degrees = name && name[0] ? static_cast<int>(velk_fnv(0x811C9DC5u, name, std::strlen(name)) % 360) : 61;
    return hue(degrees);
}

// The four noise textures of a renderer, made on first use.
void make_noise(velk_gfx *gfx)
{
    // Frees the previous owner's textures through that renderer, which must therefore still exist.
    // Call velk_tpl_release before destroying a renderer that has drawn the backdrop.
    velk_tpl_release(g_noise_gfx);
    g_noise_gfx = gfx;
    // A fixed seed, so the pattern is the same on each run. The sequence runs on across the four
    // textures, which makes them differ.
    std::uint32_t x = 0x9E3779B9u;
    for (int t = 0; t < 4; t++) {
        velk_texture tex{};
        tex.width = NOISE;
        tex.height = NOISE;
        tex.format = VELK_TEXTURE_RGBA;
        tex.rgba = static_cast<std::uint8_t *>(velk_alloc(NOISE * NOISE * 4));
        if (!tex.rgba) {
            // The backdrop falls back to a plain fill for this one. It is not tried again until
            // the textures are released or another renderer draws.
            g_noise[t] = 0;
            continue;
        }
        for (int row = 0; row < NOISE; row++) {
            x = x * 1664525u + 1013904223u;
            const std::uint32_t r = x;
            for (int col = 0; col < NOISE; col++) {
                x = x * 1664525u + 1013904223u;
                // The row's value adds 0..15 to a whole line and the pixel's adds 0..56, so grey
                // stays within 16..87 and fits a byte. A row part of 8 and a pixel byte of 128
                // give 8 + 28 + 16 = 52.
                const std::uint32_t grey = (r >> 28) + (((x >> 24) * 921144u) >> 22) + 16;
                std::uint8_t *p = tex.rgba + 4 * (row * NOISE + col);
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(grey);
                p[3] = 255;
            }
        }
        g_noise[t] = static_cast<int>(velk_gfx_upload_texture(gfx, &tex));
    }
}

void noise_tile(velk_gfx *gfx, int texture, int x, int y)
{
    velk_tpl_sprite(gfx, static_cast<std::uint32_t>(texture), 0, static_cast<float>(x), static_cast<float>(y), NOISE,
                    NOISE, 0, 0, NOISE, NOISE, 128, DEPTH, VELK_BLEND_OPAQUE, 0);
}

} // namespace

// Submits one textured quad with its corners clockwise from the top left. A texture of 0 or an
// empty size draws nothing, so callers may pass the number of a failed upload.
void velk_tpl_sprite(velk_gfx *gfx, std::uint32_t texture, int palette_row, float x, float y, float w, float h,
                     float u, float v, float tw, float th, int shade, int depth, int blend, int mirror)
{
    if (!gfx || !texture || w <= 0.0f || h <= 0.0f)
        return;
    velk_poly p;
    std::memset(&p, 0, sizeof p);
    p.count = 4;
    const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
    float us[4] = {u, u + tw, u + tw, u};
    const float vs[4] = {v, v, v + th, v + th};
    if (mirror) {
        // Swaps the texture's left and right while the quad stays where it is.
        std::swap(us[0], us[1]);
        std::swap(us[2], us[3]);
    }
    // Clamped before narrowing, since 300 would otherwise wrap to 44 instead of stopping at 255.
    const std::uint8_t grey = static_cast<std::uint8_t>(std::clamp(shade, 0, 255));
    for (int i = 0; i < 4; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.u[i] = us[i];
        p.v[i] = vs[i];
        p.r[i] = p.g[i] = p.b[i] = grey;
        p.depth[i] = depth;
    }
    p.texture = static_cast<std::int32_t>(texture);
    p.palette_row = palette_row;
    p.blend = blend;
    p.two_sided = 1;
    velk_gfx_submit(gfx, &p);
}

// Each character shown takes five columns and a gap of one, the gap after the last included:
// "AB^C" at scale 2 is 3 * 12 = 36. Null measures 0.
int velk_tpl_text_width(const char *text, int scale)
{
    int n = 0;
    for (const char *c = text; c && *c; c++)
        n += !markup(*c);
    return 6 * scale * n;
}

void velk_tpl_rect(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour)
{
    if (w < 1 || h < 1)
        return;
    // After the renderer has ended its frame the rectangle is drawn directly; before that it is
    // queued as a tile at the common depth.
    if (velk_gfx_ended(gfx))
        velk_gfx_draw_rect(gfx, x, y, w, h, colour);
    else
        velk_gfx_tile(gfx, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                      static_cast<float>(h), colour, DEPTH, VELK_BLEND_OPAQUE);
}

// Paints the border over the full area and then the fill on top, so the order matters. A border
// that leaves no inside, such as 5 on a width of 10, fills the whole box.
void velk_tpl_frame(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t fill, std::uint32_t border, int size)
{
    if (size <= 0) {
        velk_tpl_rect(gfx, x, y, w, h, fill);
        return;
    }
    velk_tpl_rect(gfx, x, y, w, h, border);
    if (2 * size < w && 2 * size < h)
        velk_tpl_rect(gfx, x + size, y + size, w - 2 * size, h - 2 * size, fill);
}

void velk_tpl_text(velk_gfx *gfx, int x, int y, const char *text, int scale, std::uint32_t colour)
{
    if (!text)
        return;
    if (!velk_gfx_ended(gfx) && velk_font_text_available(VELK_FACE_HUD)) {
        // The face takes a copy without the markup, cut at 127 characters. The glyph path below
        // reads the text directly and has no such limit.
        char plain[128];
        int n = 0;
        for (const char *c = text; *c && n < 127; c++)
            if (!markup(*c))
                plain[n++] = *c;
        plain[n] = '\0';
        velk_text_log_edge(text, x, x + 6 * scale * n - 1, velk_gfx_width(gfx));
        // If the face cannot draw the text, control falls through to the glyphs.
        if (velk_font_text_draw(gfx, VELK_FACE_HUD, plain, x, y, 6 * std::max(scale, 1), colour,
                                0xFF000000u))
            return;
    }
    int pen = x;
    for (const char *c = text; *c; c++) {
        if (markup(*c))
            continue;
        // The cast keeps bytes above 127 from becoming negative character numbers.
        const std::uint8_t *g = velk_hud_glyph5x7(static_cast<unsigned char>(*c));
        for (int i = 0; i < 5; i++) {
            for (int j = 0; j < 8;) {
                if (!(g[i] >> j & 1)) {
                    j++;
                    continue;
                }
                // Each glyph byte is a column with its top pixel in bit 0. Set bits that follow
                // one another become one tall rectangle, so a full column of seven costs one call
                // instead of seven.
                int run = 0;
                while (j + run < 8 && (g[i] >> (j + run) & 1))
                    run++;
                velk_tpl_rect(gfx, pen + scale * i, y + scale * j, scale, scale * run, colour);
                j += run;
            }
        }
        // The same step as in velk_tpl_text_width, which centring relies on.
        pen += 6 * scale;
    }
}

void velk_tpl_text_centred(velk_gfx *gfx, int cx, int y, const char *text, int scale, std::uint32_t colour,
                           int room)
{
    int s = scale;
    // A room of 0 or less means no limit. Ten characters at scale 2 take 120, so a room of 100
    // drops them to scale 1; there the shrinking stops, even if the text is still too wide.
    if (room > 0) {
        while (s >= 2 && velk_tpl_text_width(text, s) > room)
            s--;
        s = std::max(s, 1);
    }
    velk_tpl_text(gfx, cx - velk_tpl_text_width(text, s) / 2, y, text, s, colour);
}

// Drawn as rows one pixel high. The width is raised to at least the height so that the two round
// ends fit.
void velk_tpl_pill(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour)
{
    const int width = std::max(w, h);
    const double r = h / 2.0;
    for (int i = 0; i < h; i++) {
        const double d = r - (i + 0.5);
        // The inset of a row follows the circle of radius h / 2. For a height of 10 the first row
        // is 4.5 from the middle and starts 3 pixels in, while the middle rows start at 0.
        const int l = static_cast<int>(std::lround(r - std::sqrt(std::max(0.0, r * r - d * d))));
        velk_tpl_rect(gfx, x + l, y + i, width - 2 * l, 1, colour);
    }
}

// Takes its own x so that a header can be drawn partly off the screen; one shifted by more than
// the width is skipped.
void velk_tpl_header_at(velk_gfx *gfx, int width, int x, const char *title)
{
    if (x < -width || x > width)
        return;
    // The entries used are top and height of the navy band, top and height of the yellow one, the
    // title's top and its margin on each side.
    const std::int16_t *v = velk_layv("template.header");
    if (v[1] > 0)
        velk_tpl_rect(gfx, x, v[0], width, v[1], NAVY);
    if (v[3] > 0)
        velk_tpl_rect(gfx, x, v[2], width, v[3], YELLOW);
    if (title)
        velk_tpl_text_centred(gfx, x + width / 2, v[4], title, 2, YELLOW, width - 2 * v[5]);
}

void velk_tpl_card(velk_gfx *gfx, int x, int y, int w, int h, const char *name, std::uint32_t fill, int shaded)
{
    std::uint32_t accent = card_accent(name);
    // Three quarters of the way to navy; the gradient and the figure both derive from this darker
    // accent.
    if (shaded)
        accent = toward(accent, NAVY, 3, 4);
    if (w > 0 && h > 0)
        velk_tpl_rect(gfx, x, y, w, h, fill);
    for (int k = 0; k < 16; k++) {
        // Both edges come from the same formula, so bands meet without gaps whatever the height.
        // At height 104 they run 0..6, 6..12, 12..18 and the last 93..100. The two pixels left
        // around them show the fill.
        const int y0 = k * (h - 4) / 16, y1 = (k + 1) * (h - 4) / 16;
        velk_tpl_rect(gfx, x + 2, y + 2 + y0, w - 4, y1 - y0, toward(accent, NAVY, k, 15));
    }
    const std::uint32_t shadow = toward(accent, INK, 3, 4);
    const int cx = x + w / 2, r = w / 8, head = y + h / 4;
    for (int p = 0; p <= 2 * r; p++) {
        // Half the width of a circle at p rows below its top. With a radius of 10 that is 0 at the
        // top, 6 two rows down and 10 in the middle.
        const int half = static_cast<int>(std::lround(std::sqrt(static_cast<double>(p * (2 * r - p)))));
        velk_tpl_rect(gfx, cx - half, head - r + p, 2 * half + 1, 1, shadow);
    }
    int top = head + r + 1;
    // Below 16 pixels of width the neck would have no height, so the shoulders start right under
    // the head.
    if (w > 15) {
        const int n = w / 16;
        velk_tpl_rect(gfx, cx - n, top, 2 * n + 1, n, shadow);
        top += n;
    }
    for (int i = 0; top + i < y + h - 2; i++) {
        // The shoulders spread fast for the first r rows and more slowly after, up to 6 pixels
        // short of the half width. On a card 80 wide, q is 10 at row 0, 20 at row 4 and 34 at row
        // 20. Very narrow cards give a negative q and get no body.
        const int q = std::min(i + r + std::min(r, i) + i / 2, w / 2 - 6);
        if (q >= 0)
            velk_tpl_rect(gfx, cx - q, top + i, 2 * q + 1, 1, shadow);
    }
}

void velk_tpl_backdrop(velk_gfx *gfx, int width, int height)
{
    if (!gfx)
        return;
    const int top = velk_gfx_view_top(gfx);
    const int bottom = std::max(velk_gfx_view_bottom(gfx), top + height);
    if (g_noise_gfx != gfx)
        make_noise(gfx);
    // Each texture stays for two counts of the clock: 0 and 1 show the first, 2 and 3 the second,
    // and 8 starts over.
    const int texture = g_noise[(g_clock / 2) % 4];
    if (!texture) {
        velk_tpl_rect(gfx, 0, top, width, bottom - top, INK);
        return;
    }
    // Rounds down to a multiple of 128 on both sides of zero, since integer division alone would
    // round a negative top up and leave a bare strip. A top of -30 starts at -128 and one of 200
    // at 128.
    const int first = top >= 0 ? top / NOISE * NOISE : -((-top + NOISE - 1) / NOISE) * NOISE;
    for (int ty = first; ty < bottom; ty += NOISE)
        for (int tx = 0; tx < width; tx += NOISE)
            noise_tile(gfx, texture, tx, ty);
}

void velk_tpl_set_clock(std::uint32_t counter)
{
    g_clock = counter;
}

// Does nothing for a renderer that does not own the textures. Clearing the owner makes the next
// backdrop build them again.
void velk_tpl_release(velk_gfx *gfx)
{
    if (!gfx || gfx != g_noise_gfx)
        return;
    for (int &t : g_noise) {
        if (t)
            velk_gfx_free_texture(gfx, static_cast<velk_texture_id>(t));
        t = 0;
    }
    g_noise_gfx = nullptr;
}
