// The front-end drawing state and primitives: every quad two-sided in the
// flat pass at the state's depth, its colours scaled by the global shade and
// its x range cut to the clip band with the texture in proportion.
#include "fe/fe_draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "extract/lang.h"
#include "extract/region.h"
#include "fe/fe_art.h"
#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/art_font.h"
#include "ui/hit.h"
#include "ui/layout.h"

// Every primitive below reads this state at the moment of the call, so depth, shade, clip band and
// half blending have to be set before the draw they are meant for. The same values are written out
// again in velk_fe_draw_reset, and the two lists must stay in step.
velk_fe_draw_state velk_fe_paint = {VELK_FE_DEPTH, 128, VELK_FE_CLIP_LO, VELK_FE_CLIP_HI, 0, 1, -1};

namespace {

// A shade of 128 leaves a component as it is and 64 halves it, so 200 becomes 100. The product
// must stay within 0..255 after the division, because the cast keeps only the low eight bits.
std::uint8_t shaded(int c)
{
    return static_cast<std::uint8_t>(c * velk_fe_paint.shade / 128);
}

// A rectangle x0..x1 x y0..y1 with texture u0..u1 x v0..v1 cut to the clip
// band; 0 when nothing of it is left.
struct rect {
    float x0, y0, x1, y1, u0, v0, u1, v1;
};

// Only x is cut; y passes through untouched. The rectangle needs x1 greater than x0, since the
// width is a divisor. Mirrored textures work too: u1 is then below u0 and the step per pixel is
// negative.
int clip(rect *r)
{
    const float lo = static_cast<float>(velk_fe_paint.clip_lo), hi = static_cast<float>(velk_fe_paint.clip_hi);
    if (r->x1 <= lo || r->x0 >= hi)
        return 0;
    // Taken before either edge moves, as both cuts use it. With x 0..100, u 0..50 and a band
    // starting at 20, the step is 0.5 and u0 moves to 10.
    const float per = (r->u1 - r->u0) / (r->x1 - r->x0);
    if (r->x0 < lo) {
        r->u0 += (lo - r->x0) * per;
        r->x0 = lo;
    }
    if (r->x1 > hi) {
        r->u1 -= (r->x1 - hi) * per;
        r->x1 = hi;
    }
    return 1;
}

// Corners run top left, top right, bottom right, bottom left, and rgb must follow the same order.
// Flat fills pass texture 0. Colours arrive already shaded and the rectangle already clipped.
void submit(velk_gfx *gfx, const rect &r, std::uint32_t texture, int row, const std::uint8_t rgb[4][3], int blend)
{
    velk_poly p;
    std::memset(&p, 0, sizeof p);
    p.count = 4;
    const float xs[4] = {r.x0, r.x1, r.x1, r.x0}, ys[4] = {r.y0, r.y0, r.y1, r.y1};
    const float us[4] = {r.u0, r.u1, r.u1, r.u0}, vs[4] = {r.v0, r.v0, r.v1, r.v1};
    for (int i = 0; i < 4; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.u[i] = us[i];
        p.v[i] = vs[i];
        p.r[i] = rgb[i][0];
        p.g[i] = rgb[i][1];
        p.b[i] = rgb[i][2];
        p.depth[i] = velk_fe_paint.depth;
    }
    p.texture = static_cast<std::int32_t>(texture);
    p.palette_row = row;
    p.blend = blend;
    p.two_sided = 1;
    velk_gfx_submit(gfx, &p);
}

// The rectangle is taken by value so that clipping changes only this copy. The colour is packed as
// 0xRRGGBB and each component is shaded by itself.
void submit_flat(velk_gfx *gfx, rect r, std::uint32_t rgb, int blend)
{
    if (!clip(&r))
        return;
    const std::uint8_t c[3] = {shaded(static_cast<int>(rgb >> 16 & 0xFF)), shaded(static_cast<int>(rgb >> 8 & 0xFF)),
                               shaded(static_cast<int>(rgb & 0xFF))};
    const std::uint8_t corners[4][3] = {{c[0], c[1], c[2]}, {c[0], c[1], c[2]}, {c[0], c[1], c[2]}, {c[0], c[1], c[2]}};
    submit(gfx, r, 0, 0, corners, blend);
}

// The blend comes from the state's half flag here, whereas flat fills take theirs from the caller.
void submit_textured(velk_gfx *gfx, rect r, std::uint32_t texture, int row, int brightness)
{
    if (!clip(&r))
        return;
    const std::uint8_t g = shaded(brightness);
    const std::uint8_t corners[4][3] = {{g, g, g}, {g, g, g}, {g, g, g}, {g, g, g}};
    submit(gfx, r, texture, row, corners, velk_fe_paint.half ? VELK_BLEND_HALF : VELK_BLEND_OPAQUE);
}

float f(int v)
{
    return static_cast<float>(v);
}

} // namespace

void velk_fe_draw_reset()
{
    velk_fe_paint = velk_fe_draw_state{VELK_FE_DEPTH, 128, VELK_FE_CLIP_LO, VELK_FE_CLIP_HI, 0, 1, -1};
}

// Forgets only the leftmost heading edge, so the next frame's headings are measured afresh; depth,
// shade and clip band carry over.
void velk_fe_draw_frame_end()
{
    velk_fe_paint.header_left = -1;
}

void velk_fe_fill_blend(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t rgb, int blend)
{
    if (w <= 0 || h <= 0)
        return;
    submit_flat(gfx, rect{f(x), f(y), f(x + w), f(y + h), 0, 0, 0, 0}, rgb, blend);
}

// The source is as wide as the quad, but th rows of it are stretched over h pixels. Mirroring
// swaps the u ends: u 10 with w 20 runs from 30 down to 10.
void velk_fe_sprite_uvs_th(velk_gfx *gfx, std::uint32_t texture, int row, int x, int y, int u, int v, int w, int h, int th,
                    int mirror, int brightness)
{
    velk_fe_sprite_uv(gfx, texture, row, x, y, w, h, f(mirror ? u + w : u), f(v), f(mirror ? u : u + w), f(v + th),
                      brightness);
}

void velk_fe_sprite_uv(velk_gfx *gfx, std::uint32_t texture, int row, int x, int y, int w, int h, float u0, float v0,
                       float u1, float v1, int brightness)
{
    // Texture 0 has to stop here, because submit uses it for untextured quads.
    if (!texture || w <= 0 || h <= 0)
        return;
    submit_textured(gfx, rect{f(x), f(y), f(x + w), f(y + h), u0, v0, u1, v1}, texture, row, brightness);
}

// Repeats a 128 by 128 area of the texture by splitting the rectangle wherever the source crosses
// a multiple of 128. With w 100 and u0 100, the first piece is 28 wide from u 100 and the second
// 72 wide from u 0.
void velk_fe_draw_noise(std::uint32_t texture, velk_gfx *gfx, int x, int y, int w, int h, int u0, int v0, int row,
                        int brightness)
{
    if (w <= 0 || h <= 0 || !texture)
        return;
    // The second modulo brings negative offsets into 0..127, so -5 becomes 123. As the result
    // never reaches 128, each piece is at least one pixel and both loops advance.
    auto wrap = [](int v) { return ((v % 128) + 128) % 128; };
    for (int s = 0; s < h;) {
        const int t = wrap(s + v0), bh = std::min(h - s, 128 - t);
        for (int k = 0; k < w;) {
            const int c = wrap(k + u0), pw = std::min(w - k, 128 - c);
            submit_textured(gfx, rect{f(x + k), f(y + s), f(x + k + pw), f(y + s + bh), f(c), f(t), f(c + pw), f(t + bh)},
                            texture, row, brightness);
            k += pw;
        }
        s += bh;
    }
}

void velk_fe_draw_band(std::uint32_t texture, velk_gfx *gfx, int width, int x, int y, int four_only)
{
    const std::int16_t *quarter = velk_layv("band.quarter");
    const std::int16_t *pattern = velk_layv("band.pattern");
    const int repeat = velk_lay_i("band.repeat", 0);
    const int g = quarter[0] > 0 ? quarter[0] : 128, th = quarter[1], dy = quarter[2];
    // Each pattern pair holds a tile's v and its mirror flag.
    auto tile = [&](int left, int pair) {
        velk_fe_sprite_uvs_th(gfx, texture, 0, left, y + dy, 0, pattern[2 * pair], g, th, th, pattern[2 * pair + 1] != 0, 128);
    };
    if (four_only) {
        for (int k = 0; k < 4; k++) {
            const int left = x + k * g;
            if (left > -g && left < width)
                tile(left, k);
        }
        return;
    }
    if (width / g < -32)
        return;
    // Tiles start 16 places left of x, and m is how far the screen reaches past 512 on each side.
    // With width 640, g 128 and x 64, m is 64 and tiles 15 to 20 are drawn, covering -64 to 704.
    const int n = width / g + 33, m = width > 512 ? (width - 512) / 2 : 0;
    for (int k = 0; k < n; k++) {
        const int left = x - 16 * g + k * g, right = left + g;
        if (left >= width || right <= 0 || right <= x - m || left >= x + 512 + m)
            continue;
        // Tile 16 sits exactly at x, so k % 4 keeps the pattern in phase with it. Without repeat,
        // only tiles 16 to 19 take pairs 0 to 3 and the rest use pair 0.
        tile(left, repeat ? k % 4 : (k >= 16 && k <= 19 ? k - 16 : 0));
    }
}

namespace {

// Keeps the smallest left edge of the frame's headings; -1 means none has been marked yet.
void mark_header_left(int left)
{
    if (velk_fe_paint.header_left == -1 || velk_fe_paint.header_left > left)
        velk_fe_paint.header_left = left;
}

// Whether the title letters can stand for every character of a text: ASCII
// and the Latin-1 letters they write as a capital and its accent mark.
bool latin_letters(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p < 0x80)
            continue;
        // Accepts only two-byte UTF-8 with lead C2 or C3. A lead at the end of the text fails here
        // too, since the terminator is no continuation byte.
        if ((*p != 0xC3 && *p != 0xC2) || (p[1] & 0xC0) != 0x80)
            return false;
        const unsigned c = (*p & 0x1Fu) << 6 | (p[1] & 0x3Fu);
        // C3 89 decodes to 0xC9 and passes. Everything under lead C2 falls below 0xC0 and is
        // refused, as are the multiplication and division signs among the letters.
        if (c < 0xC0 || c == 0xD7 || c == 0xF7)
            return false;
        p++;
    }
    return true;
}

} // namespace

// Returns 0 before anything is drawn or marked when the font can't write the whole text, so a
// caller can still draw it another way.
int velk_fe_draw_title_font(const velk_fe_art *art, velk_gfx *gfx, int x, int y, const char *text)
{
    if (!art || !text || !latin_letters(text))
        return 0;
    const velk_art_font *font = &art->art_font;
    // A heading in the letters' capitals in every language, its accented
    // letters as a capital and the mark over it.
    char s[48];
    velk_tr_capitals(text, s, sizeof s);
    const std::size_t len = std::strlen(s);
    // A closing mark the font lacks is dropped rather than losing the heading: "QUIT?" can be
    // drawn as "QUIT". Coverage is then tested again on what remains.
    if (len && (s[len - 1] == '?' || s[len - 1] == '!') && font->texture && !velk_art_font_covers(font, s))
        s[len - 1] = '\0';
    if (!font->texture || !velk_art_font_covers(font, s))
        return 0;
    const int width = velk_art_font_width(font, s);
    // The marked edge leaves out x, so a heading shifted by x records the same position as one at
    // rest.
    mark_header_left(256 - width / 2);
    int pen = x + 256 - width / 2;
    const int top = y + velk_lay_i("header.label_dy", 0);
    bool after_glyph = false;
    const velk_art_glyph *last = nullptr; // the letter a mark stands over
    int last_x = 0;
    for (const char *c = s; *c; c++) {
        if (*c == ' ') {
            // The overlap is taken off here because the letter after a space no longer subtracts
            // it.
            pen += font->space - (after_glyph ? font->overlap : 0);
            after_glyph = false;
            last = nullptr;
            continue;
        }
        const velk_art_glyph &g = font->glyphs[static_cast<unsigned char>(*c) & 127];
        if (velk_art_font_is_mark(font, static_cast<unsigned char>(*c))) {
            // Centred over the letter before it, its lowest row on the
            // letter's outline; the cedilla hangs from the letter's foot.
            if (last) {
                // A letter 20 wide at 100 with a mark 8 wide puts the mark at 106. Marks leave pen
                // and after_glyph alone, so the next letter is spaced as if there were no accent.
                const int mx = last_x + (last->width - g.width) / 2;
                const int my = *c == '|' ? top + last->height - 1 : top - g.height + 1;
                velk_fe_sprite_uvs_th(gfx, font->texture, 1, mx, my, g.x, g.y, g.width, g.height, g.height, 0, 128);
            }
            continue;
        }
        if (!g.present)
            continue;
        if (after_glyph)
            pen -= font->overlap;
        velk_fe_sprite_uvs_th(gfx, font->texture, 1, pen, top, g.x, g.y, g.width, g.height, g.height, 0, 128);
        last = &g;
        last_x = pen;
        pen += g.width;
        after_glyph = true;
    }
    return 1;
}

// Looks up a ready-made picture for each word and draws only once all are found; a single missing
// word sends the whole text to the title font, so the two styles never mix in one heading.
int velk_fe_draw_title_words(const velk_fe_art *art, velk_gfx *gfx, int x, int y, const char *text)
{
    if (!art || !text)
        return 0;
    if (velk_lang() != 0 || velk_edition_get()->japanese_text == 1)
        return velk_fe_draw_title_font(art, gfx, x, y, text);
    struct word {
        std::uint32_t sheet;
        int u, v, w, highlight;
    } words[8];
    int count = 0;
    for (const char *c = text; *c;) {
        if (*c == ' ') {
            c++;
            continue;
        }
        const char *end = c;
        while (*end && *end != ' ')
            end++;
        const int n = static_cast<int>(end - c);
        // At most 31 letters plus the 11 of the prefix and the terminator fit the 48-byte key.
        if (count == 8 || n > 31)
            return velk_fe_draw_title_font(art, gfx, x, y, text);
        char key[48];
        std::snprintf(key, sizeof key, "title_word.%.*s", n, c);
        int values = 0;
        const std::int16_t *k = velk_lay_quiet(key, &values);
        word &w = words[count];
        // The first value picks the sheet, the next three are u, v and width, and an optional
        // fifth marks a highlighted word. A sheet that is 0 also leads to the title font.
        w.sheet = k && values >= 4 ? (k[0] == 0 ? art->menu_sheet : art->option_labels) : 0;
        if (!w.sheet)
            return velk_fe_draw_title_font(art, gfx, x, y, text);
        w.u = k[1];
        w.v = k[2];
        w.w = k[3];
        w.highlight = values > 4 && k[4];
        count++;
        c = end;
    }
    if (!count)
        return 0;
    const int gap = velk_lay_i("header.word_gap", 0);
    // Words 60 and 80 wide with a gap of 10 total 150, so they start at 181 and 251.
    int e = gap * (count - 1);
    for (int i = 0; i < count; i++)
        e += words[i].w;
    int left = 256 - e / 2;
    mark_header_left(left);
    const int top = y + velk_lay_i("header.label_dy", 0);
    for (int i = 0; i < count; i++) {
        const word &w = words[i];
        const int h = w.highlight ? 17 : 18;
        velk_fe_sprite_uvs_th(gfx, w.sheet, w.highlight ? velk_fe_paint.label_row : 1, x + left, top, w.u, w.v, w.w, h, h, 0,
                       128);
        left += w.w + gap;
    }
    return 1;
}

// Draws a list's scroll cue and registers its touch area in the same call. The optional band is
// subtracted from the picture, strongest at the outer edge and fading to nothing at the inner one.
void velk_fe_menu_cue(velk_gfx *gfx, int y0, int y1, int up, int band, int hit_id)
{
    const std::int16_t *s = velk_layv("list.scroll");
    const int width = velk_gfx_width(gfx);
    if (band) {
        rect r{0, f(y0), f(width), f(y1), 0, 0, 0, 0};
        if (clip(&r)) {
            const std::uint8_t g = shaded(s[4] & 0xFF);
            const std::uint8_t outer[3] = {g, g, g};
            std::uint8_t corners[4][3] = {};
            // Top-left and top-right are the outer edge of the up cue, the
            // bottom corners that of the down cue.
            const int first = up ? 0 : 2;
            std::memcpy(corners[first], outer, 3);
            std::memcpy(corners[first + 1], outer, 3);
            submit(gfx, r, 0, 0, corners, VELK_BLEND_SUB);
        }
    }
    const int half = s[0] / 2, lines = s[1], mid = width / 2;
    for (int i = 0; i < lines; i++) {
        // The arrow is built of one-pixel rows, widest first. With half 12 and 6 lines the half
        // widths are 12, 10, 8, 6, 4, 2; the up arrow goes from y0 + 5 to its tip at y0, the down
        // arrow from y1 - 6 to y1 - 1.
        const int hw = half - i * half / lines;
        if (hw <= 0)
            continue;
        const int ly = up ? y0 - 1 - i + lines : y1 + i - lines;
        velk_fe_fill_blend(gfx, mid - hw, ly, 2 * hw, 1, 0xFFD040, VELK_BLEND_OPAQUE);
    }
    if (up)
        velk_hit_add(VELK_HIT_PAD, hit_id, mid - s[2], y0 - 2, mid + s[2], y0 + s[3]);
    else
        velk_hit_add(VELK_HIT_PAD, hit_id, mid - s[2], y1 - s[3], mid + s[2], y1 + 2);
}

// Two end caps of m pixels keep their shape while the plate's middle is repeated between them.
void velk_fe_plate_pill(const velk_fe_art *art, velk_gfx *gfx, int x, int y, int w, int shade)
{
    if (!art || !art->option_plate)
        return;
    const std::int16_t *p = velk_layv("plate.pill");
    const int u = p[0], v = p[1], sw = p[2], h = p[3], m = p[4], row = p[5];
    const std::uint32_t t = art->option_plate;
    // A width below two caps is raised to 2 * m, so the caps meet without overlapping.
    const int right = x + std::max(2 * m, w) - m;
    velk_fe_sprite_uvs_th(gfx, t, row, x, y, u, v, m, h, h, 0, shade);
    velk_fe_sprite_uvs_th(gfx, t, row, right, y, u + sw - m, v, m, h, h, 0, shade);
    const int piece = sw - 2 * m;
    // Without a middle part the loop below would never advance.
    if (piece <= 0)
        return;
    // With sw 40, m 8 and w 70, the 54 pixels between the caps take pieces of 24, 24 and 6.
    for (int px = x + m; px < right; px += piece)
        velk_fe_sprite_uvs_th(gfx, t, row, px, y, u + m, v, std::min(piece, right - px), h, h, 0, shade);
}
