// TrueType text faces: finds and opens the four faces on first use, measures
// UTF-8 strings, and keeps the 96 text textures that strings are drawn from.
#include "ui/text_face.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/texture.h"
#include "gfx/gfx.h"
#include "ui/font.h"
#include "ui/ui_text.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

const char *const FILES[VELK_FONT_FACES] = {
    "Chango-Regular.ttf",
    "RubikMonoOne-Regular.ttf",
    "PressStart2P-Regular.ttf",
    "DotGothic16-Regular.ttf",
};

constexpr int CACHE_ENTRIES = 96;
constexpr int TEXT_BYTES = 320;  // the longest cached string is 319 bytes
constexpr int MAX_ROWS = 1024;   // text texture height
constexpr int MAX_SOURCE_W = 8190; // rasterised width in device pixels
constexpr int MAX_TEX_W = 4096;  // text texture width

struct velk_text_cache_entry {
    velk_gfx *gfx;
    std::uint32_t texture; // 0: empty
    std::int32_t face;
    std::int32_t size;
    std::int32_t width;  // H texels
    std::int32_t height; // R texels
    float unit_x;        // frame pixels per drawing unit when drawn
    float unit_y;
    std::int32_t x_pad; // E + 1
    std::int32_t y_pad; // B + 2
    std::uint32_t colour;
    std::uint32_t outline;
    std::uint32_t stamp;
    char text[TEXT_BYTES];
};

char g_dir[1024];
bool g_tried[VELK_FONT_FACES];
velk_font *g_face[VELK_FONT_FACES];
velk_text_cache_entry g_cache[CACHE_ENTRIES];
std::uint32_t g_clock;

velk_font *face_font(int face)
{
    if (face < 0 || face >= VELK_FONT_FACES)
        return nullptr;
    if (g_tried[face])
        return g_face[face];
    // Tried once a run: a missing file costs one warning, not one a frame.
    g_tried[face] = true;
    const char *env = getenv("VELK_FONTS");
    const char *dir = env && env[0] ? env : g_dir[0] ? g_dir : ".";
    char path[1200];
    char err[200] = "";
    int n = snprintf(path, sizeof path, "%s/%s", dir, FILES[face]);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path)
        snprintf(err, sizeof err, "the path is too long");
    else
        g_face[face] = velk_font_load(path, err, sizeof err);
    if (!g_face[face])
        velk_log_at(VELK_LOG_WARN, "font: %s: %s (the built-in font draws instead)\n", path,
                    err[0] ? err : "not loaded");
    return g_face[face];
}

// The next character of a leniently read UTF-8 string: a lead byte takes the
// continuation bytes that follow while they last; any other byte (a stray
// continuation byte too) is a character of its own.
std::uint32_t next_char(const unsigned char **p)
{
    unsigned c = *(*p)++;
    int more;
    std::uint32_t code;
    if (c >= 0xF0) {
        code = c & 7;
        more = 3;
    } else if (c >= 0xE0) {
        code = c & 15;
        more = 2;
    } else if (c >= 0xC0) {
        code = c & 31;
        more = 1;
    } else {
        return c;
    }
    while (more-- > 0 && (**p & 0xC0) == 0x80)
        code = code << 6 | (*(*p)++ & 0x3F);
    return code;
}

// Font units at a pixel size, multiplied before the division so that whole
// results stay whole (a 1000-unit em at 7 pixels is 7, not 7.000000000000001).
double to_pixels(int units, double pixel_size, int units_per_em)
{
    return units * pixel_size / units_per_em;
}

struct text_measure {
    double width, ascent, height; // height: ascent plus descent
};

// Advance width, ascent and height of a string at a pixel size.
text_measure measure(const velk_font *font, const char *str, double pixel_size)
{
    const velk_font_metrics m = velk_font_get_metrics(font);
    const int em = m.units_per_em;
    text_measure out = {0, to_pixels(m.ascender, pixel_size, em),
                        to_pixels(m.ascender - m.descender, pixel_size, em)};
    const unsigned char *p = reinterpret_cast<const unsigned char *>(str);
    int prev = -1;
    while (*p) {
        int glyph = velk_font_glyph(font, next_char(&p));
        if (prev >= 0)
            out.width += to_pixels(velk_font_kerning(font, prev, glyph), pixel_size, em);
        out.width += to_pixels(velk_font_advance(font, glyph), pixel_size, em);
        prev = glyph;
    }
    return out;
}

// Rasterises the string into 8-bit coverage: rows x cols, the pen from 1.0
// source pixel, the baseline at row `baseline`.
void rasterise(const velk_font *font, const char *str, double pixel_size, std::uint8_t *cov, int rows, int cols,
               int baseline)
{
    const int em = velk_font_get_metrics(font).units_per_em;
    double pen = 1.0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(str);
    int prev = -1;
    while (*p) {
        int glyph = velk_font_glyph(font, next_char(&p));
        if (prev >= 0)
            pen += to_pixels(velk_font_kerning(font, prev, glyph), pixel_size, em);
        prev = glyph;
        double whole = std::floor(pen);
        velk_font_bitmap bm{};
        if (velk_font_render(font, glyph, &bm, static_cast<float>(pixel_size), static_cast<float>(pen - whole))) {
            int x0 = static_cast<int>(whole) + bm.left, y0 = baseline + bm.top;
            for (int i = 0; i < bm.height; i++) {
                int row = y0 + i;
                if (row < 0 || row >= rows)
                    continue;
                for (int j = 0; j < bm.width; j++) {
                    int col = x0 + j;
                    if (col < 0 || col >= cols)
                        continue;
                    std::uint8_t &d = cov[static_cast<std::size_t>(row) * cols + col];
                    d = std::max(d, bm.pixels[static_cast<std::size_t>(i) * bm.width + j]);
                }
            }
            velk_font_bitmap_free(&bm);
        }
        // A glyph that does not render still takes its place.
        pen += to_pixels(velk_font_advance(font, glyph), pixel_size, em);
    }
}

// Resamples source columns to texels of J = ys / xs source pixels each: texel
// i averages the source over J*i .. J*(i+1), weighted by overlap.
void resample(const std::uint8_t *src, int cols, std::uint8_t *dst, int dst_w, int first, int texels, int rows,
              double j)
{
    for (int i = 0; i < texels; i++) {
        double a = j * i, b = j * (i + 1);
        int s0 = std::max(0, static_cast<int>(std::floor(a)));
        int s1 = std::min(cols, static_cast<int>(std::ceil(b)));
        for (int r = 0; r < rows; r++) {
            double sum = 0;
            const std::uint8_t *line = src + static_cast<std::size_t>(r) * cols;
            for (int s = s0; s < s1; s++) {
                double overlap = std::min<double>(s + 1, b) - std::max<double>(s, a);
                if (overlap > 0)
                    sum += line[s] * overlap;
            }
            int v = static_cast<int>(sum / j + 0.5);
            dst[static_cast<std::size_t>(r) * dst_w + first + i] = static_cast<std::uint8_t>(std::min(v, 255));
        }
    }
}

// Thresholds coverage into RGBA: the text colour where coverage is 128 or
// more, the outline colour on texels within the ellipse of half-axes E
// (columns) and B (rows) of such a texel, transparent elsewhere.
void colour_texels(const std::uint8_t *cov, int w, int h, std::uint8_t *rgba, std::uint32_t colour,
                   std::uint32_t outline, int b, int e)
{
    const bool lined = outline < VELK_TEXT_NO_OUTLINE;
    // Per row offset k, the widest column offset l inside the ellipse.
    std::vector<int> reach(static_cast<std::size_t>(2 * b + 1), -1);
    std::vector<int> prefix;
    if (lined) {
        const long long bb = static_cast<long long>(b) * (b + 1), ee = static_cast<long long>(e) * (e + 1);
        for (int k = -b; k <= b; k++)
            for (int l = e; l >= 0; l--)
                if (l * l * bb + static_cast<long long>(k) * k * ee <= bb * ee) {
                    reach[static_cast<std::size_t>(k + b)] = l;
                    break;
                }
        // Row prefix counts of solid texels: one ellipse test per row offset.
        prefix.assign(static_cast<std::size_t>(h) * (w + 1), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                std::size_t at = static_cast<std::size_t>(y) * (w + 1) + x;
                prefix[at + 1] = prefix[at] + (cov[static_cast<std::size_t>(y) * w + x] >= 128);
            }
    }
    auto put = [](std::uint8_t *px, std::uint32_t c) {
        px[0] = static_cast<std::uint8_t>(c >> 16);
        px[1] = static_cast<std::uint8_t>(c >> 8);
        px[2] = static_cast<std::uint8_t>(c);
        px[3] = VELK_ALPHA_OPAQUE;
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            std::uint8_t *px = rgba + (static_cast<std::size_t>(y) * w + x) * 4;
            if (cov[static_cast<std::size_t>(y) * w + x] >= 128) {
                put(px, colour);
                continue;
            }
            std::memset(px, 0, 4);
            if (!lined)
                continue;
            for (int k = -b; k <= b; k++) {
                int row = y + k, l = reach[static_cast<std::size_t>(k + b)];
                if (row < 0 || row >= h || l < 0)
                    continue;
                int x0 = std::max(0, x - l), x1 = std::min(w, x + l + 1);
                const int *line = prefix.data() + static_cast<std::size_t>(row) * (w + 1);
                if (line[x1] > line[x0]) {
                    put(px, outline);
                    break;
                }
            }
        }
}

// Rasterises the string into a new text texture and fills the entry; 0 when
// the text is too large or the upload fails.
int build_entry(velk_text_cache_entry *e, velk_gfx *gfx, const velk_font *font, int face, const char *str, int size,
                float xs, float ys, std::uint32_t colour, std::uint32_t outline)
{
    const double pixel = static_cast<double>(ys) * size;
    const bool lined = outline < VELK_TEXT_NO_OUTLINE;
    const int b = lined ? static_cast<int>(std::ceil(ys)) : 0;
    const int eo = lined ? static_cast<int>(std::ceil(xs)) : 0;
    text_measure m = measure(font, str, pixel);
    double rows_d = std::ceil(m.height) + 2.0 * (b + 2);
    double text_w = std::ceil(m.width);
    if (!(rows_d >= 1 && rows_d <= MAX_ROWS) || !(text_w <= MAX_SOURCE_W) || !(text_w >= -1))
        return 0;
    const int rows = static_cast<int>(rows_d);
    const int cols = static_cast<int>(text_w) + 2;
    const double texels_d = std::ceil(cols * static_cast<double>(xs) / ys);
    if (!(texels_d >= 0) || texels_d + 2.0 * (eo + 1) > MAX_TEX_W)
        return 0;
    const int texels = static_cast<int>(texels_d);
    const int w = texels + 2 * (eo + 1);

    std::vector<std::uint8_t> src(static_cast<std::size_t>(rows) * cols, 0);
    std::vector<std::uint8_t> cov(static_cast<std::size_t>(rows) * w, 0);
    rasterise(font, str, pixel, src.data(), rows, cols, static_cast<int>(std::ceil(m.ascent)) + b + 2);
    resample(src.data(), cols, cov.data(), w, eo + 1, texels, rows, static_cast<double>(ys) / xs);

    velk_texture tex{};
    tex.width = w;
    tex.height = rows;
    tex.format = VELK_TEXTURE_RGBA;
    tex.rgba = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(w) * rows * 4));
    if (!tex.rgba)
        return 0;
    colour_texels(cov.data(), w, rows, tex.rgba, colour, outline, b, eo);

    // An entry of another renderer is only overwritten: its texture went
    // with that renderer's own table.
    if (e->texture && e->gfx == gfx)
        velk_gfx_free_texture(gfx, static_cast<velk_texture_id>(e->texture));
    e->texture = 0;
    velk_texture_id id = velk_gfx_upload_texture(gfx, &tex);
    if (!id) {
        velk_texture_free(&tex); // a refused record may come back still holding its pixels
        return 0;
    }
    e->gfx = gfx;
    e->texture = static_cast<std::uint32_t>(id);
    e->face = face;
    e->size = size;
    e->width = w;
    e->height = rows;
    e->unit_x = xs;
    e->unit_y = ys;
    e->x_pad = eo + 1;
    e->y_pad = b + 2;
    e->colour = colour;
    e->outline = outline;
    snprintf(e->text, sizeof e->text, "%s", str);
    e->stamp = ++g_clock;
    return 1;
}

void submit_entry(velk_gfx *gfx, const velk_text_cache_entry *e, int x, int y)
{
    const float xs = e->unit_x, ys = e->unit_y;
    // The pen origin sits one source pixel in from the texel columns' start.
    float left = static_cast<float>(x) - (xs / ys + static_cast<float>(e->x_pad)) / xs;
    float right = left + static_cast<float>(e->width) / xs;
    float top = static_cast<float>(y) - static_cast<float>(e->y_pad) / ys;
    float bottom = top + static_cast<float>(e->height) / ys;
    velk_poly q;
    std::memset(&q, 0, sizeof q);
    q.count = 4;
    const float px[4] = {left, right, right, left}, py[4] = {top, top, bottom, bottom};
    const float pu[4] = {0, static_cast<float>(e->width), static_cast<float>(e->width), 0};
    const float pv[4] = {0, 0, static_cast<float>(e->height), static_cast<float>(e->height)};
    for (int i = 0; i < 4; i++) {
        q.x[i] = px[i];
        q.y[i] = py[i];
        q.u[i] = pu[i];
        q.v[i] = pv[i];
        q.r[i] = q.g[i] = q.b[i] = 128;
    }
    q.texture = static_cast<std::int32_t>(e->texture);
    q.two_sided = 1;
    velk_gfx_submit(gfx, &q);
}

} // namespace

void velk_font_text_set_dir(const char *dir)
{
    snprintf(g_dir, sizeof g_dir, "%s", dir ? dir : "");
}

int velk_font_text_available(int face)
{
    return face_font(face) != nullptr;
}

int velk_text_is_cjk(const char *str)
{
    if (!str)
        return 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(str); *p; p++)
        if (*p >= 0xE3 && *p <= 0xEF)
            return 1;
    return 0;
}

int velk_font_text_width(velk_gfx *gfx, int face, const char *text, int size)
{
    (void)gfx;
    const velk_font *font = text ? face_font(face) : nullptr;
    if (!font)
        return 0;
    // A composed text is never longer than its source.
    std::vector<char> composed(std::strlen(text) + 1);
    velk_text_composed(text, composed.data(), composed.size());
    const char *str = composed.data();
    double w = std::ceil(measure(font, str, size).width);
    return w > 0 && w < 2147483647.0 ? static_cast<int>(w) : 0;
}

int velk_font_text_draw(velk_gfx *gfx, int face, const char *text, int x, int y, int size, std::uint32_t colour,
                        std::uint32_t outline)
{
    if (!text || !text[0] || std::strlen(text) >= TEXT_BYTES || size < 1)
        return 0;
    // The faces draw UTF-8: a capital written with its accent's escape is
    // turned into its letter first.
    char str[TEXT_BYTES];
    velk_text_composed(text, str, sizeof str);
    const velk_font *font = face_font(face);
    if (!font)
        return 0;
    float xs = 1, ys = 1;
    velk_gfx_unit_pixels(gfx, &xs, &ys);
    if (!(xs > 0 && ys > 0 && std::isfinite(xs) && std::isfinite(ys)))
        return 0;

    velk_text_cache_entry *victim = nullptr, *oldest = nullptr;
    for (velk_text_cache_entry &e : g_cache) {
        if (!e.texture) {
            victim = &e;
            continue;
        }
        if (e.gfx == gfx && e.face == face && e.size == size && e.colour == colour && e.outline == outline &&
            e.unit_x == xs && e.unit_y == ys && std::strcmp(e.text, str) == 0) {
            e.stamp = ++g_clock;
            submit_entry(gfx, &e, x, y);
            return 1;
        }
        if (!oldest || e.stamp < oldest->stamp)
            oldest = &e;
    }
    if (!victim)
        victim = oldest;
    if (!build_entry(victim, gfx, font, face, str, size, xs, ys, colour, outline))
        return 0;
    submit_entry(gfx, victim, x, y);
    return 1;
}

int velk_font_text_draw_centred(velk_gfx *gfx, int face, const char *str, int x, int y, int size,
                                std::uint32_t colour, std::uint32_t outline)
{
    if (!face_font(face))
        return 0;
    return velk_font_text_draw(gfx, face, str, x - velk_font_text_width(gfx, face, str, size) / 2, y, size, colour,
                               outline);
}

void velk_font_text_release(velk_gfx *gfx)
{
    for (velk_text_cache_entry &e : g_cache)
        if (e.texture && e.gfx == gfx) {
            velk_gfx_free_texture(gfx, static_cast<velk_texture_id>(e.texture));
            std::memset(&e, 0, sizeof e);
        }
}
