// The menu letter font cut from the disc's letter strips: letters found as
// connected shapes, packed into one paletted atlas with the spacing the strips
// show, and the letters no strip holds drawn from strokes and other letters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "codec/texture.h"
#include "codec/vdat.h"
#include "extract/assets.h"
#include "ui/art_font.h"
#include "ui/accents.h"
#include "ui/art_font_internal.h"
#include "ui/data.h"
#include "util/mem.h"

namespace {

// take_strip refuses larger strips, so the scratch arrays and the flood-fill stack can have fixed
// sizes. STRIP_H also bounds the synthesis canvas.
constexpr int STRIP_W = 256;
constexpr int STRIP_H = 20;
constexpr int MAX_SHAPES = 64;
// cutter::mask keeps one bit per letter in 16 bits, so this may not go above 16.
constexpr int MAX_LETTERS = 12;
constexpr int MAX_STRIPS = 16;
constexpr int MAX_SPACE_GAPS = 8;
constexpr int MAX_OVERLAP_GAPS = 64;
constexpr int CANVAS_W = 64;

struct strip {
    char path[48];
    int index;
    int x, y, w, h;
    char text[32];
};

// The cutter's scratch: one strip at a time.
struct cutter {
    int w, h, kind;
    std::uint8_t px[STRIP_H][STRIP_W];
    std::int16_t shape[STRIP_H][STRIP_W]; // shape index, -1 none
    // Bits rather than one index, because in the row font neighbouring letters may share pixels
    // and each copy needs them.
    std::uint16_t mask[STRIP_H][STRIP_W]; // letters a pixel belongs to
    int shapes;
    // Column extent of each shape and the letter it was given to; shape_letter is valid only after
    // cut has grouped the shapes.
    int shape_left[MAX_SHAPES], shape_right[MAX_SHAPES], shape_letter[MAX_SHAPES];
    int letters;
    int left[MAX_LETTERS], right[MAX_LETTERS];     // the letters' shapes
    int span_l[MAX_LETTERS], span_r[MAX_LETTERS]; // the letters' masks
};
// A single shared scratch that take_strip overwrites, so cuts must not run at the same time, and
// letters must reach the atlas before the next strip is taken.
cutter g_cut;

// The builder's state: the font, its atlas and the fill column.
struct builder {
    velk_art_font *font;
    velk_texture *atlas;
    // The next free atlas column; it only moves right, by a glyph's width plus one empty column.
    int fill;
    // Both gap lists stop taking entries when full; cut_kind reduces them to the font's space and
    // overlap.
    int space_gaps[MAX_SPACE_GAPS], spaces;
    int overlap_gaps[MAX_OVERLAP_GAPS], overlaps;
};

// The synthesis canvas: 64 columns, as tall as the font.
struct canvas {
    std::uint8_t px[STRIP_H][CANVAS_W];
    int h;
};

// Collects up to MAX_STRIPS usable rows of the kind's section. A row with an empty path, an
// unreadable cell or a number outside 0..0xFFFF is skipped, and its slot in out is reused because
// n moves only at the end.
int read_strips(int kind, strip *out)
{
    const vdat_file *f = velk_asset_file("art/intl");
    const int s = vdat_section(f, kind == VELK_ART_ROW ? "font_row" : "font_header");
    int n = 0;
    for (int r = 0; r < vdat_rows(f, s) && n < MAX_STRIPS; r++) {
        strip &st = out[n];
        st = strip{};
        char index[32] = "";
        std::int64_t v[4];
        if (!vdat_row_text(f, s, r, 0, st.path, sizeof st.path) || !st.path[0] ||
            !vdat_row_text(f, s, r, 6, st.text, sizeof st.text))
            continue;
        std::int64_t idx = -1;
        if (!vdat_row_text(f, s, r, 1, index, sizeof index) || !vdat_number(index, std::strlen(index), 0, &idx) ||
            idx < 0 || idx > 0xFFFF)
            continue;
        bool ok = true;
        // Cells 2 to 5 are x, y, w and h. The 0xFFFF cap also keeps the sums x + w and y + h in
        // take_strip far from int overflow.
        for (int c = 0; c < 4 && ok; c++) {
            char cell[32] = "";
            ok = vdat_row_text(f, s, r, 2 + c, cell, sizeof cell) && vdat_number(cell, std::strlen(cell), 0, &v[c]) &&
                 v[c] >= 0 && v[c] <= 0xFFFF;
        }
        if (!ok)
            continue;
        st.index = static_cast<int>(idx);
        st.x = static_cast<int>(v[0]);
        st.y = static_cast<int>(v[1]);
        st.w = static_cast<int>(v[2]);
        st.h = static_cast<int>(v[3]);
        n++;
    }
    return n;
}

// The two kinds shade in opposite directions: a header letter's body is index 4 alone, a row
// letter's is 1 to 3 with 4 as its outline. Shapes grow from body pixels only, so touching
// outlines do not join letters.
bool is_body(int kind, int v)
{
    return kind == VELK_ART_HEADER ? v == 4 : v >= 1 && v <= 3;
}

// Shape pixel of a letter other than `letter` within r pixels (both ways).
bool shape_near(const cutter &c, int x, int y, int r, int letter, bool other)
{
    for (int yy = std::max(0, y - r); yy <= std::min(c.h - 1, y + r); yy++)
        for (int xx = std::max(0, x - r); xx <= std::min(c.w - 1, x + r); xx++) {
            const int s = c.shape[yy][xx];
            if (s < 0)
                continue;
            const int l = c.shape_letter[s];
            // `other` selects the question: true looks for a shape pixel of another letter, false
            // for one of `letter` itself.
            if (other ? l != letter : l == letter)
                return true;
        }
    return false;
}

// Looks at shapes, not at the mask, so the answer does not change while cut's passes add outline
// pixels.
bool row_has(const cutter &c, int y, int letter)
{
    for (int x = 0; x < c.w; x++)
        if (c.shape[y][x] >= 0 && c.shape_letter[c.shape[y][x]] == letter)
            return true;
    return false;
}

// Positions outside the strip count as not belonging, so the neighbours of border pixels can be
// probed without a check.
bool in(const cutter &c, int x, int y, int letter)
{
    return x >= 0 && x < c.w && y >= 0 && y < c.h && (c.mask[y][x] >> letter & 1);
}

// Labels the 4-connected body regions (at most 64).
void find_shapes(cutter &c)
{
    static int stack[STRIP_W * STRIP_H];
    std::memset(c.shape, 0xFF, sizeof c.shape);
    c.shapes = 0;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            // After the 64th shape, further regions keep -1 and count as belonging to no shape.
            if (!is_body(c.kind, c.px[y][x]) || c.shape[y][x] >= 0 || c.shapes == MAX_SHAPES)
                continue;
            const int s = c.shapes++;
            c.shape_left[s] = c.shape_right[s] = x;
            int top = 0;
            stack[top++] = y * STRIP_W + x;
            c.shape[y][x] = static_cast<std::int16_t>(s);
            while (top) {
                const int at = stack[--top], px = at % STRIP_W, py = at / STRIP_W;
                c.shape_left[s] = std::min(c.shape_left[s], px);
                c.shape_right[s] = std::max(c.shape_right[s], px);
                const int nx[4] = {px - 1, px + 1, px, px}, ny[4] = {py, py, py - 1, py + 1};
                for (int k = 0; k < 4; k++) {
                    if (nx[k] < 0 || nx[k] >= c.w || ny[k] < 0 || ny[k] >= c.h)
                        continue;
                    if (c.shape[ny[k]][nx[k]] < 0 && is_body(c.kind, c.px[ny[k]][nx[k]])) {
                        // Labelled when pushed, not when popped, so a pixel enters the stack at
                        // most once and STRIP_W * STRIP_H entries are enough.
                        c.shape[ny[k]][nx[k]] = static_cast<std::int16_t>(s);
                        stack[top++] = ny[k] * STRIP_W + nx[k];
                    }
                }
            }
        }
}

// Cuts the strip in the scratch into `expected` letters; 0 when it does not
// split so.
int cut(cutter &c, int expected)
{
    find_shapes(c);
    int order[MAX_SHAPES];
    for (int i = 0; i < c.shapes; i++)
        order[i] = i;
    // The grouping below compares a shape only with the letter before it, which needs the shapes
    // from left to right.
    std::stable_sort(order, order + c.shapes, [&c](int a, int b) { return c.shape_left[a] < c.shape_left[b]; });
    c.letters = 0;
    int count = 0;
    for (int k = 0; k < c.shapes; k++) {
        const int s = order[k];
        // A shape that starts left of the current letter's last column belongs to that letter.
        // With a right edge at 10, a shape starting at 9 joins and one starting at 10 opens a new
        // letter.
        if (count > 0 && count <= MAX_LETTERS && c.shape_left[s] <= c.right[count - 1] - 1) {
            c.right[count - 1] = std::max(c.right[count - 1], c.shape_right[s]);
            c.shape_letter[s] = count - 1;
            continue;
        }
        // Counting goes on past MAX_LETTERS without storing, so the test after the loop sees too
        // many letters and refuses the strip.
        if (count < MAX_LETTERS) {
            c.left[count] = c.shape_left[s];
            c.right[count] = c.shape_right[s];
        }
        c.shape_letter[s] = count;
        count++;
    }
    if (count != expected || count > MAX_LETTERS)
        return 0;
    c.letters = count;
    std::memset(c.mask, 0, sizeof c.mask);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (c.shape[y][x] >= 0)
                c.mask[y][x] = static_cast<std::uint16_t>(1u << c.shape_letter[c.shape[y][x]]);
    if (c.kind == VELK_ART_HEADER) {
        // Every other inked pixel goes to the nearest shape within 4 pixels.
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                if (!c.px[y][x] || c.shape[y][x] >= 0)
                    continue;
                // Starts one beyond the search radius, so the first shape found is taken. Distance
                // is the larger of the column and row offsets; on a tie the lower letter, the one
                // further left, wins.
                int best = 5, letter = -1;
                for (int yy = std::max(0, y - 4); yy <= std::min(c.h - 1, y + 4); yy++)
                    for (int xx = std::max(0, x - 4); xx <= std::min(c.w - 1, x + 4); xx++) {
                        const int s = c.shape[yy][xx];
                        if (s < 0)
                            continue;
                        const int d = std::max(std::abs(xx - x), std::abs(yy - y)), l = c.shape_letter[s];
                        if (d < best || (d == best && l < letter)) {
                            best = d;
                            letter = l;
                        }
                    }
                if (letter >= 0)
                    c.mask[y][x] = static_cast<std::uint16_t>(1u << letter);
            }
    } else {
        // The row font: pixels beside or over and under a letter's shape,
        // then its outline pixels in four passes.
        for (int l = 0; l < c.letters; l++)
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++) {
                    if (!c.px[y][x])
                        continue;
                    // This also takes in another letter's body pixels when they lie close enough;
                    // place_letter draws those as outline.
                    bool near = false;
                    for (int d = -2; d <= 2 && !near; d++)
                        near = x + d >= 0 && x + d < c.w && c.shape[y][x + d] >= 0 &&
                               c.shape_letter[c.shape[y][x + d]] == l;
                    for (int d : {-1, 1})
                        near = near || (y + d >= 0 && y + d < c.h && c.shape[y + d][x] >= 0 &&
                                        c.shape_letter[c.shape[y + d][x]] == l);
                    if (near)
                        c.mask[y][x] |= static_cast<std::uint16_t>(1u << l);
                }
        // A pass reads the masks it is changing, so outline spreads from pixels already taken.
        // Further passes reach pixels whose link comes later in the scan order.
        for (int pass = 0; pass < 4; pass++)
            for (int l = 0; l < c.letters; l++)
                for (int y = 0; y < c.h; y++)
                    for (int x = 0; x < c.w; x++) {
                        if (c.px[y][x] != 4 || in(c, x, y, l) || !shape_near(c, x, y, 2, l, false))
                            continue;
                        // With no other letter within 4 pixels, the outline pixel is l's without
                        // further test. Otherwise it joins only through a touching pixel already
                        // in l's mask, and only on a row where l has no shape, such as two rows
                        // above its top.
                        const bool alone = !shape_near(c, x, y, 4, l, true);
                        const bool row = row_has(c, y, l);
                        bool join;
                        if (in(c, x, y - 1, l) || in(c, x, y + 1, l) || in(c, x - 1, y, l))
                            join = alone || !row;
                        else if (x == c.w - 1)
                            join = alone;
                        else
                            join = alone || (in(c, x + 1, y, l) && !row);
                        if (join)
                            c.mask[y][x] |= static_cast<std::uint16_t>(1u << l);
                    }
    }
    // The spans come from the masks and so include outline; in the row font neighbouring spans may
    // overlap. left and right stay the edges of the bare shapes, which the gap measurements use.
    for (int l = 0; l < c.letters; l++) {
        c.span_l[l] = c.w;
        c.span_r[l] = -1;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                if (c.mask[y][x] >> l & 1) {
                    c.span_l[l] = std::min(c.span_l[l], x);
                    c.span_r[l] = std::max(c.span_r[l], x);
                }
    }
    return 1;
}

// No range check here: callers keep x and y inside the atlas.
std::uint8_t &at(velk_texture *t, int x, int y)
{
    return t->indexed[static_cast<std::size_t>(y) * t->width + x];
}

// Copies letter l of the scratch into the atlas; skipped when a present
// glyph has no more neighbours or it would end past the atlas.
void place_letter(builder &b, const cutter &c, int l, unsigned char ch, int neighbours)
{
    velk_art_glyph &g = b.font->glyphs[ch & 127];
    const int width = c.span_r[l] - c.span_l[l] + 1;
    // A copy with fewer neighbours replaces an earlier one, whose atlas columns stay occupied; on
    // equal counts the earlier copy is kept.
    if (width < 1 || (g.present && g.neighbours <= neighbours) || b.fill + width > b.atlas->width)
        return;
    for (int y = 0; y < c.h && y < b.atlas->height; y++)
        for (int x = c.span_l[l]; x <= c.span_r[l]; x++) {
            if (!(c.mask[y][x] >> l & 1))
                continue;
            const int s = c.shape[y][x];
            // Another letter's body inside l's mask is written as outline index 4, so the
            // neighbour's fill does not show in this glyph. This arises only for row strips, since
            // a header mask holds one letter per pixel.
            at(b.atlas, b.fill + x - c.span_l[l], y) = (s < 0 || c.shape_letter[s] == l) ? c.px[y][x] : 4;
        }
    g = velk_art_glyph{static_cast<std::uint16_t>(b.fill), 0, static_cast<std::uint16_t>(width),
                       static_cast<std::uint16_t>(c.h), 1, static_cast<std::uint8_t>(neighbours)};
    // The extra column stays empty between glyphs: with fill 40 and width 12 the glyph takes
    // columns 40 to 51 and the next starts at 53.
    b.fill += width + 1;
}

// One strip: read, cut, spacing gaps recorded and letters placed.
bool take_strip(builder &b, velk_assets *assets, const strip &st, int kind)
{
    velk_archive *archive = velk_assets_archive(assets, st.path);
    if (!archive)
        return false;
    velk_texture tex{};
    if (!velk_archive_texture(archive, st.index, &tex))
        return false;
    // The rectangle must lie inside an indexed texture and within the scratch; the pixel reads
    // below rely on this and check nothing themselves.
    const bool fits = tex.format == VELK_TEXTURE_INDEXED && tex.indexed && st.x + st.w <= tex.width &&
                      st.h <= STRIP_H && st.w <= STRIP_W && st.y + st.h <= tex.height && st.w > 0 && st.h > 0;
    // This comes before the cut, so the first strip that fits decides even when it then does not
    // split as expected.
    if (fits && !b.atlas->indexed) {
        // The first strip fixes the height, the atlas and its palette.
        b.font->height = st.h;
        b.atlas->width = ART_ATLAS_W;
        b.atlas->height = st.h;
        b.atlas->format = VELK_TEXTURE_INDEXED;
        b.atlas->indexed = static_cast<std::uint8_t *>(velk_calloc(static_cast<std::size_t>(ART_ATLAS_W) * st.h, 1));
        b.atlas->palette_rows = tex.palette_rows;
        b.atlas->palette = static_cast<std::uint16_t *>(
            velk_calloc(static_cast<std::size_t>(std::max(tex.palette_rows, 1)) * VELK_PALETTE_ROW, 2));
        if (!b.atlas->indexed || !b.atlas->palette) {
            velk_texture_free(&tex);
            return false;
        }
        if (tex.palette)
            std::memcpy(b.atlas->palette, tex.palette,
                        static_cast<std::size_t>(tex.palette_rows) * VELK_PALETTE_ROW * sizeof(std::uint16_t));
    }
    if (!fits) {
        velk_texture_free(&tex);
        return false;
    }
    cutter &c = g_cut;
    c.w = st.w;
    c.h = st.h;
    c.kind = kind;
    std::memset(c.px, 0, sizeof c.px);
    for (int y = 0; y < st.h; y++)
        for (int x = 0; x < st.w; x++) {
            const int v = tex.indexed[static_cast<std::size_t>(st.y + y) * tex.width + st.x + x];
            c.px[y][x] = static_cast<std::uint8_t>(v > 4 ? 0 : v);
        }
    velk_texture_free(&tex);
    int expected = 0;
    // Spaces have no shape, so "A BC" expects three letters.
    for (const char *t = st.text; *t; t++)
        expected += *t != ' ';
    if (!cut(c, expected))
        return false;
    b.font->strips++;
    const int n = static_cast<int>(std::strlen(st.text));
    int l = -1;
    for (int k = 0; k < n; k++) {
        if (st.text[k] == ' ')
            continue;
        l++;
        // Gaps are measured between shape edges. Without a space in the text the overlap is kept,
        // negative when columns lie between: right edge 10 gives 1 with left edge 10 and -2 with
        // left edge 13. After a space the number of columns between is kept instead.
        if (l > 0 && k > 0 && st.text[k - 1] != ' ') {
            if (b.overlaps < MAX_OVERLAP_GAPS)
                b.overlap_gaps[b.overlaps++] = c.right[l - 1] + 1 - c.left[l];
        } else if (l > 0 && b.spaces < MAX_SPACE_GAPS) {
            b.space_gaps[b.spaces++] = c.left[l] - c.right[l - 1] - 1;
        }
        // Letters directly beside this one in the text: in "A BC", A has none, B and C have one
        // each.
        const int neighbours = (k > 0 && st.text[k - 1] != ' ') + (k + 1 < n && st.text[k + 1] != ' ');
        place_letter(b, c, l, static_cast<unsigned char>(st.text[k]), neighbours);
    }
    return true;
}

// --- Synthesis -------------------------------------------------------------

void put(canvas &cv, int x, int y, int v)
{
    // Empty and out-of-canvas pixels are dropped, so the drawing code needs no clipping and a
    // blank pixel does not erase ink.
    if (x < 0 || x >= CANVAS_W || y < 0 || y >= cv.h || v == 0)
        return;
    std::uint8_t &p = cv.px[y][x];
    // Index 1 fills only empty pixels while higher shades overwrite, so overlapping pieces merge
    // into one body instead of being divided by an outline.
    if (v >= 2 || !p)
        p = static_cast<std::uint8_t>(v);
}

int used_width(const canvas &cv)
{
    int w = 0;
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < CANVAS_W; x++)
            if (cv.px[y][x])
                w = std::max(w, x + 1);
    return w;
}

// A letter's pixel in the atlas (0 outside its cell).
int glyph_px(const builder &b, int ch, int x, int y)
{
    const velk_art_glyph &g = b.font->glyphs[ch];
    // A missing glyph or a position outside the cell reads as empty, so a copy may ask for rows
    // the letter lacks.
    if (!g.present || x < 0 || x >= g.width || y < 0 || y >= g.height || y >= b.atlas->height)
        return 0;
    return at(b.atlas, g.x + x, g.y + y);
}

int gw(const builder &b, int ch)
{
    return b.font->glyphs[ch].width;
}

// Rows y0..y1 of a letter onto the canvas at column dx, row offset dy.
void blit(const builder &b, canvas &cv, int ch, int dx, int y0, int y1, int dy = 0)
{
    // Callers that mirror a letter pass one row at a time, y0 == y1, with dy moving it to its new
    // place.
    for (int y = y0; y <= y1; y++)
        for (int x = 0; x < gw(b, ch); x++)
            put(cv, dx + x, y + dy, glyph_px(b, ch, x, y));
}

// A convex quadrilateral filled with index 4 (pixel centres), outlined with
// index 1 on the empty pixels around it.
void stroke(canvas &cv, double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3)
{
    const double xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    bool filled[STRIP_H][CANVAS_W] = {};
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < CANVAS_W; x++) {
            const double px = x + 0.5, py = y + 0.5;
            int pos = 0, neg = 0;
            // The cross product's sign tells on which side of an edge the pixel centre lies. A
            // centre without two opposite signs is inside or on an edge, so the corners may run
            // either way round.
            for (int i = 0; i < 4; i++) {
                const int j = (i + 1) % 4;
                const double cross = (xs[j] - xs[i]) * (py - ys[i]) - (ys[j] - ys[i]) * (px - xs[i]);
                pos += cross > 0;
                neg += cross < 0;
            }
            if (pos == 0 || neg == 0)
                filled[y][x] = true;
        }
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < CANVAS_W; x++)
            if (filled[y][x])
                put(cv, x, y, 4);
    // Runs after the whole fill and on empty pixels only, so the outline does not cut into this
    // stroke or earlier ones.
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < CANVAS_W; x++) {
            if (cv.px[y][x])
                continue;
            bool near = false;
            for (int yy = std::max(0, y - 1); yy <= std::min(cv.h - 1, y + 1); yy++)
                for (int xx = std::max(0, x - 1); xx <= std::min(CANVAS_W - 1, x + 1); xx++)
                    near = near || filled[yy][xx];
            if (near)
                put(cv, x, y, 1);
        }
}

// Empties columns x0..x1, rows y0..y1, and turns every shade 2..4 pixel
// beside an emptied one into index 1.
void cut_away(canvas &cv, int x0, int y0, int x1, int y1)
{
    // Remembered apart from pixels that were blank already, so only the edge of the cut is
    // outlined.
    bool emptied[STRIP_H][CANVAS_W] = {};
    for (int y = std::max(0, y0); y <= std::min(cv.h - 1, y1); y++)
        for (int x = std::max(0, x0); x <= std::min(CANVAS_W - 1, x1); x++) {
            cv.px[y][x] = 0;
            emptied[y][x] = true;
        }
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < CANVAS_W; x++) {
            if (cv.px[y][x] < 2)
                continue;
            if ((y > 0 && emptied[y - 1][x]) || (y + 1 < cv.h && emptied[y + 1][x]) || (x > 0 && emptied[y][x - 1]) ||
                (x + 1 < CANVAS_W && emptied[y][x + 1]))
                cv.px[y][x] = 1;
        }
}

bool has(const builder &b, const char *letters)
{
    for (const char *c = letters; *c; c++)
        if (!b.font->glyphs[static_cast<unsigned char>(*c)].present)
            return false;
    return true;
}

// The zero: O with 2Y columns left out and closed up, then outlined.
void draw_zero(const builder &b, canvas &cv)
{
    const int w = gw(b, 'O'), n = cv.h, p = n / 2;
    // y columns go from each side: an O 29 wide loses 2 on each and becomes 25 wide, while one up
    // to 26 wide loses none.
    const int y = std::max(0, (w - 25) / 2);
    // l: the first empty column after the left side; r: the last empty
    // column before the right side.
    int l = 0;
    // Measured on the middle row: skip the margin, then the side's ink. The clamps stop l and r at
    // the middle when that row has no gap.
    while (l < w && !glyph_px(b, 'O', l, p))
        l++;
    while (l < w && glyph_px(b, 'O', l, p))
        l++;
    l = std::min(l, w / 2);
    int r = w - 1;
    while (r >= 0 && !glyph_px(b, 'O', r, p))
        r--;
    while (r >= 0 && glyph_px(b, 'O', r, p))
        r--;
    r = std::max(r, w / 2);
    // The columns left out lie around the middle of each side. With w 29, l 9 and r 19, a is 3 and
    // c2 is 23, so columns 3, 4, 23 and 24 go.
    const int a = l / 2 - y / 2, c2 = r + (w - 1 - r) / 2 - y / 2 + 1;
    int out = 0;
    for (int x = 0; x < w; x++) {
        if ((x >= a && x < a + y) || (x >= c2 && x < c2 + y))
            continue;
        for (int row = 0; row < n; row++)
            put(cv, out, row, glyph_px(b, 'O', x, row));
        out++;
    }
    const int uw = used_width(cv);
    for (int row = 0; row < n; row++)
        for (int x = 0; x < uw; x++) {
            std::uint8_t &v = cv.px[row][x];
            if (v < 2)
                continue;
            // The border tests come first so that the neighbour reads stay inside the canvas.
            // Changing pixels in place does not disturb later tests, because an outlined pixel is
            // still nonzero.
            const bool edge = row == 0 || row == n - 1 || x == 0 || !cv.px[row - 1][x] || !cv.px[row + 1][x] ||
                              !cv.px[row][x - 1] || (x + 1 < CANVAS_W && !cv.px[row][x + 1]);
            if (edge)
                v = 1;
        }
}

// The six, whose half turn is the nine.
void draw_six(const builder &b, canvas &cv)
{
    // C gives the rows above the middle and the zero the rest, so '0' must already be in the
    // atlas.
    const int p = cv.h / 2;
    blit(b, cv, 'C', 0, 0, p - 1);
    blit(b, cv, '0', 0, p, cv.h - 1);
}

// Draws one letter on a cleared canvas; false when a letter it needs is missing.
bool draw(const builder &b, canvas &cv, char letter)
{
    const int n = cv.h, p = n / 2;
    const double N = n;
    switch (letter) {
    case 'V':
        stroke(cv, 1, 1, 9, 1, 13, N - 2, 9, N - 2);
        stroke(cv, 13, 1, 21, 1, 13, N - 2, 9, N - 2);
        return true;
    case 'H': {
        if (!has(b, "I"))
            return false;
        const int w = gw(b, 'I');
        blit(b, cv, 'I', 0, 0, n - 1);
        blit(b, cv, 'I', w + 3, 0, n - 1);
        // The bar reaches over the stems' facing edges and, as index 4, overwrites their outline.
        // With an I 8 wide, the second stem starts at column 11 and the bar runs from 5 to 14.
        stroke(cv, w - 3, p - 1, w + 6, p - 1, w + 6, p + 2, w - 3, p + 2);
        return true;
    }
    case 'U':
        if (!has(b, "IO"))
            return false;
        blit(b, cv, 'O', 0, p + 1, n - 1);
        blit(b, cv, 'I', 0, 0, p);
        blit(b, cv, 'I', gw(b, 'O') - gw(b, 'I') - 1, 0, p);
        return true;
    case 'X':
        if (!has(b, "V"))
            return false;
        blit(b, cv, 'V', 0, 0, p);
        // Mirrors the upper half downward: at height 20, row 11 repeats V's row 8 and row 19 its
        // row 0.
        for (int j = 1; p + j < n; j++)
            blit(b, cv, 'V', 0, n - p - 1 - j, n - p - 1 - j, p + j - (n - p - 1 - j));
        return true;
    case 'Y':
        if (!has(b, "VI"))
            return false;
        blit(b, cv, 'V', 0, 0, p);
        blit(b, cv, 'I', gw(b, 'V') / 2 - gw(b, 'I') / 2, p - 1, n - 1);
        return true;
    case 'K': {
        if (!has(b, "IX"))
            return false;
        blit(b, cv, 'I', 0, 0, n - 1);
        // Only X's right half is used, moved left so that it overlaps the stem's cell by 3
        // columns.
        const int half = gw(b, 'X') / 2, dx = gw(b, 'I') - 3;
        for (int y = 0; y < n; y++)
            for (int x = half; x < gw(b, 'X'); x++)
                put(cv, dx + x - half, y, glyph_px(b, 'X', x, y));
        return true;
    }
    case 'W':
        if (!has(b, "M"))
            return false;
        for (int y = 0; y < n; y++)
            blit(b, cv, 'M', 0, n - 1 - y, n - 1 - y, y - (n - 1 - y));
        return true;
    case 'B': {
        if (!has(b, "P"))
            return false;
        const int w = gw(b, 'P'), mid = w / 2;
        blit(b, cv, 'P', 0, 0, std::min(4, n - 1));
        if (n >= 12) {
            // The last row where P's right half still holds a shade of 2 to 4 is taken as the foot
            // of its bowl.
            int bowl = -1;
            for (int y = 0; y < n; y++)
                for (int x = mid; x < w; x++) {
                    const int v = glyph_px(b, 'P', x, y);
                    if (v >= 2 && v <= 4)
                        bowl = y;
                }
            if (bowl < 0)
                bowl = p - 1;
            // Moves the bowl's foot to row p - 1. At height 20 with bowl 12, row 9 takes P's row
            // 12 and row 5 its row 8; row 10 then gets row 13, the one below the bowl.
            for (int y = 5; y <= p - 1; y++)
                blit(b, cv, 'P', 0, bowl - (p - 1 - y), bowl - (p - 1 - y), p - 1 - bowl);
            blit(b, cv, 'P', 0, bowl + 1, bowl + 1, p - (bowl + 1));
        }
        // The lower half mirrors the upper: at height 20, row 11 comes from row 8.
        for (int y = p + 1; y < n; y++)
            for (int x = 0; x < CANVAS_W; x++)
                cv.px[y][x] = cv.px[n - 1 - y][x];
        const int s = has(b, "I") ? gw(b, 'I') : w / 2;
        // Puts the straight stem back over the mirrored rows. It assigns directly, because put
        // would leave mirrored ink where P is empty.
        for (int y = p + 1; y < n; y++)
            for (int x = 0; x < s - 2 && x < CANVAS_W; x++)
                cv.px[y][x] = static_cast<std::uint8_t>(glyph_px(b, 'P', x, y));
        return true;
    }
    case 'F':
        if (!has(b, "EI"))
            return false;
        blit(b, cv, 'E', 0, 0, n - 1);
        // Removes the foot bar right of the stem, from row 13 down at height 20.
        cut_away(cv, gw(b, 'I') - 1, 2 * n / 3, CANVAS_W - 1, n - 1);
        return true;
    case 'J':
        if (!has(b, "U"))
            return false;
        blit(b, cv, 'U', 0, 0, n - 1);
        // Clears the upper left, row p included, and leaves the right stem and the foot.
        cut_away(cv, 0, 0, gw(b, 'U') / 2 - 2, p);
        return true;
    case 'Q': {
        if (!has(b, "O"))
            return false;
        const double w = gw(b, 'O');
        blit(b, cv, 'O', 0, 0, n - 1);
        // The tail's corners scale with O's width and the height, so it follows the size of the
        // disc's letters.
        stroke(cv, 0.55 * w, 0.62 * N, 0.72 * w, 0.55 * N, w, N - 1.5, 0.8 * w, N - 1.5);
        return true;
    }
    case 'Z':
        stroke(cv, 1, 1, 19, 1, 19, 4, 1, 4);
        stroke(cv, 1, N - 5, 19, N - 5, 19, N - 1, 1, N - 1);
        // The diagonal starts and ends inside the two bars, so the three fills merge.
        stroke(cv, 11, 3.5, 19, 3.5, 9, N - 4, 1, N - 4);
        return true;
    case '0':
        if (!has(b, "O"))
            return false;
        draw_zero(b, cv);
        return true;
    case '1':
        if (!has(b, "I"))
            return false;
        blit(b, cv, 'I', 0, 0, n - 1);
        return true;
    case '2':
        if (!has(b, "SZ"))
            return false;
        for (int y = 0; y < p; y++)
            blit(b, cv, 'S', 0, n - 1 - y, n - 1 - y, y - (n - 1 - y));
        blit(b, cv, 'Z', 0, p, n - 1);
        return true;
    case '3':
        if (!has(b, "E"))
            return false;
        for (int y = 0; y < n; y++)
            for (int x = 0; x < gw(b, 'E'); x++)
                put(cv, gw(b, 'E') - 1 - x, y, glyph_px(b, 'E', x, y));
        return true;
    case '4': {
        const double k = 0.62 * N;
        stroke(cv, 13, 1, 20, 1, 20, N - 1, 13, N - 1);
        stroke(cv, 13, 1, 18, 1, 8, k, 3, k);
        stroke(cv, 3, k - 3.5, 20, k - 3.5, 20, k, 3, k);
        return true;
    }
    case '5':
        if (!has(b, "IES"))
            return false;
        blit(b, cv, 'S', 0, p - 1, n - 1);
        blit(b, cv, 'I', 0, 0, p - 1);
        blit(b, cv, 'E', gw(b, 'I') - 3, 0, std::min(4, n - 1));
        return true;
    case '6':
    case '9':
        if (!has(b, "C0"))
            return false;
        draw_six(b, cv);
        if (letter == '9') {
            // Turning within the used width rather than the canvas width keeps the nine at the
            // left edge.
            const int uw = used_width(cv);
            canvas turned{};
            turned.h = n;
            for (int y = 0; y < n; y++)
                for (int x = 0; x < uw; x++)
                    turned.px[n - 1 - y][uw - 1 - x] = cv.px[y][x];
            cv = turned;
        }
        return true;
    case '7':
        stroke(cv, 1, 1, 19, 1, 19, 4, 1, 4);
        stroke(cv, 11, 3.5, 19, 3.5, 10, N - 1, 3, N - 1);
        return true;
    case '8': {
        if (!has(b, "E"))
            return false;
        blit(b, cv, 'E', 0, 0, n - 1);
        // E's left half is mirrored over its open side: with E 17 wide, h is 8, column 0 lands on
        // 15 and column 8 on 7.
        const int h = gw(b, 'E') / 2;
        for (int l = 0; l <= h; l++)
            for (int y = 0; y < n; y++)
                put(cv, 2 * h - 1 - l, y, glyph_px(b, 'E', l, y));
        return true;
    }
    default:
        return false;
    }
}

// The letters no strip drew, in their order, each when it is missing.
void synthesise(builder &b)
{
    static canvas cv;
    // The order follows the dependencies: V before X and Y, X before K, U before J, Z before 2, 0
    // before 6 and 9. A finished letter is stored at once, so later ones read it from the atlas.
    for (const char letter : std::string_view("VHUXYKWBFJQZ0123456978")) {
        velk_art_glyph &g = b.font->glyphs[static_cast<unsigned char>(letter)];
        cv = canvas{};
        cv.h = std::min(b.font->height, STRIP_H);
        if (g.present || !draw(b, cv, letter))
            continue;
        const int w = used_width(cv);
        // A letter too wide for the rest of the atlas is passed over; a narrower one may still fit
        // later.
        if (w == 0 || b.fill + w > b.atlas->width)
            continue;
        for (int y = 0; y < cv.h; y++)
            for (int x = 0; x < w; x++)
                at(b.atlas, b.fill + x, y) = cv.px[y][x];
        g = velk_art_glyph{static_cast<std::uint16_t>(b.fill), 0, static_cast<std::uint16_t>(w),
                           static_cast<std::uint16_t>(b.font->height), 1, 0};
        b.fill += w + 1;
    }
}

// Cuts one kind (header or row) into font and atlas.
int cut_kind(velk_art_font *font, velk_assets *assets, int kind, velk_texture *atlas, int *fill)
{
    *font = velk_art_font{};
    *atlas = velk_texture{};
    strip strips[MAX_STRIPS];
    const int n = read_strips(kind, strips);
    builder b{};
    b.font = font;
    b.atlas = atlas;
    // A strip that cannot be used does not end the work; the cut fails only when no strip
    // succeeded.
    for (int i = 0; i < n; i++)
        take_strip(b, assets, strips[i], kind);
    if (!atlas->indexed || font->strips == 0)
        return 0;
    if (kind == VELK_ART_HEADER) {
        // Synthesis waits for the strips so that a letter cut from the disc takes precedence. The
        // marks come last because they may widen the atlas, which the letters do not.
        synthesise(b);
        b.fill = art_font_marks(font, atlas, b.fill);
    }
    if (b.overlaps) {
        std::sort(b.overlap_gaps, b.overlap_gaps + b.overlaps);
        // The median keeps a few odd pairs from setting the overlap; for an even count it is the
        // upper of the middle two.
        font->overlap = b.overlap_gaps[b.overlaps / 2];
    }
    // Only the first space gap recorded counts, and 4 stands in when there is none: overlap 1 and
    // gap 6 give 7.
    font->space = font->overlap + (b.spaces ? b.space_gaps[0] : 4);
    font->glyphs[' '].present = 1;
    *fill = b.fill;
    return 1;
}

} // namespace

// The header and row kinds come out as cut. VELK_ART_FONT takes the header font, puts the row
// font's 1 and 2 over its own and may extend the palette. Returns 1, or 0 with the atlas freed.
int art_font_cut(velk_art_font *font, velk_assets *assets, int kind, velk_texture *atlas)
{
    int fill = 0;
    if (kind != VELK_ART_FONT) {
        const int ok = cut_kind(font, assets, kind, atlas, &fill);
        // A failed cut may already have allocated the atlas.
        if (!ok)
            velk_texture_free(atlas);
        return ok;
    }
    if (!cut_kind(font, assets, VELK_ART_HEADER, atlas, &fill)) {
        velk_texture_free(atlas);
        return 0;
    }
    // The row font's digits 1 and 2, bottom-aligned and re-shaded.
    static velk_art_font row;
    velk_texture row_atlas{};
    int row_fill = 0;
    // Turns the row shading into the header's, v to 5 - v with 0 kept: body 1 becomes 4 and
    // outline 4 becomes 1.
    static const std::uint8_t TO_HEADER[5] = {0, 4, 3, 2, 1};
    if (cut_kind(&row, assets, VELK_ART_ROW, &row_atlas, &row_fill)) {
        for (const char digit : {'1', '2'}) {
            const velk_art_glyph &rg = row.glyphs[static_cast<unsigned char>(digit)];
            // Without room the header font keeps the digit it has; otherwise the row font's digit
            // replaces it.
            if (!rg.present || fill + rg.width > atlas->width)
                continue;
            // A digit 14 high in a font 20 high starts at row 6. For a taller digit top is
            // negative and the rows above the cell are skipped.
            const int top = font->height - rg.height;
            for (int y = 0; y < rg.height; y++) {
                if (top + y < 0 || top + y >= atlas->height || y >= row_atlas.height)
                    continue;
                for (int x = 0; x < rg.width; x++) {
                    const int v = row_atlas.indexed[static_cast<std::size_t>(rg.y + y) * row_atlas.width + rg.x + x];
                    at(atlas, fill + x, top + y) = v <= 4 ? TO_HEADER[v] : 0;
                }
            }
            font->glyphs[static_cast<unsigned char>(digit)] =
                velk_art_glyph{static_cast<std::uint16_t>(fill), 0, rg.width,
                               static_cast<std::uint16_t>(font->height), 1, rg.neighbours};
            fill += rg.width + 1;
        }
    }
    velk_texture_free(&row_atlas);
    // At least 8 rows are needed because row 7 is read below. Rows 0 to 10 are kept as far as they
    // exist; in a 12-row palette row 11 is replaced.
    if (atlas->palette_rows >= 8 && atlas->palette_rows <= 12) {
        std::uint16_t *p = static_cast<std::uint16_t *>(velk_calloc(13 * VELK_PALETTE_ROW, sizeof(std::uint16_t)));
        if (!p) {
            velk_texture_free(atlas);
            return 0;
        }
        std::memcpy(p, atlas->palette, static_cast<std::size_t>(std::min(atlas->palette_rows, 11)) * VELK_PALETTE_ROW * 2);
        for (int k = 0; k < 2; k++) {
            const std::uint16_t *from = atlas->palette + (6 + k) * VELK_PALETTE_ROW;
            std::uint16_t *to = p + (11 + k) * VELK_PALETTE_ROW;
            std::memcpy(to, from, VELK_PALETTE_ROW * sizeof(std::uint16_t));
            // The same reversal as TO_HEADER, so a re-shaded pixel 4 looked up in row 11 gives row
            // 6's entry 1, the index it had in the row atlas. Entries outside 1 to 4 stay as
            // copied.
            for (int c = 1; c <= 4; c++)
                to[c] = from[5 - c];
        }
        velk_free(atlas->palette);
        atlas->palette = p;
        atlas->palette_rows = 13;
    }
    return 1;
}

namespace {

// Widens (and heightens) an indexed atlas to at least w x h, new pixels empty;
// false when the memory is not there.
bool grow(velk_texture *atlas, int w, int h)
{
    if (w <= atlas->width && h <= atlas->height)
        return true;
    // Neither side shrinks: asking for more width alone keeps the present height.
    const int nw = std::max(w, atlas->width), nh = std::max(h, atlas->height);
    auto *px = static_cast<std::uint8_t *>(velk_calloc(static_cast<std::size_t>(nw) * nh, 1));
    if (!px)
        return false;
    // Copied row by row, since the stride changes with the width.
    for (int y = 0; y < atlas->height; y++)
        std::memcpy(px + static_cast<std::size_t>(y) * nw, atlas->indexed + static_cast<std::size_t>(y) * atlas->width,
                    static_cast<std::size_t>(atlas->width));
    velk_free(atlas->indexed);
    atlas->indexed = px;
    atlas->width = nw;
    atlas->height = nh;
    return true;
}

} // namespace

// Draws each missing accent mark as a small glyph under its escape character and returns the next
// free column. It may replace atlas->indexed and change the atlas size, so callers must not keep
// the old pointer. Missing input or a font without height returns fill unchanged.
int art_font_marks(velk_art_font *font, velk_texture *atlas, int fill)
{
    static canvas cv;
    if (!font || !atlas || !atlas->indexed || font->height <= 0)
        return fill;
    // The dot pitch: height 20 gives (20 - 3) / 7 = 2.
    const int p = std::max(1, (font->height - 3) / 7);
    for (int m = 0; m < VELK_ACCENT_MARKS; m++) {
        velk_art_glyph &g = font->glyphs[static_cast<unsigned char>(velk_accent_escape(m))];
        if (g.present)
            continue;
        cv = canvas{};
        // Two dot rows, one row for their overlap and an outline row above and below: p = 2 gives
        // 7.
        cv.h = std::min(2 * p + 3, STRIP_H);
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 5; c++)
                if (velk_accent_row(m, r)[c] == '#') {
                    const double x = 1 + c * p, y = 1 + r * p;
                    // Each square is one pixel larger than the pitch, so neighbouring dots join.
                    // With p = 2, dot 0 fills columns 1 to 3 and dot 1 columns 3 to 5.
                    stroke(cv, x, y, x + p + 1, y, x + p + 1, y + p + 1, x, y + p + 1);
                }
        // Blank columns left of the mark are not stored. At p = 2 the acute is inked from column 4
        // to 10, so first is 4 and w is 7.
        int first = CANVAS_W;
        for (int y = 0; y < cv.h; y++)
            for (int x = 0; x < CANVAS_W; x++)
                if (cv.px[y][x])
                    first = std::min(first, x);
        const int w = used_width(cv) - first;
        // Glyph positions are 16 bits wide, which limits the column. Growing must come before the
        // writes, as at checks nothing; a mark that fails here is left out and the next is tried.
        if (w <= 0 || fill + w > 0xFFFF || !grow(atlas, fill + w, cv.h))
            continue;
        for (int y = 0; y < cv.h; y++)
            for (int x = 0; x < w; x++)
                at(atlas, fill + x, y) = cv.px[y][first + x];
        g = velk_art_glyph{static_cast<std::uint16_t>(fill), 0, static_cast<std::uint16_t>(w),
                           static_cast<std::uint16_t>(cv.h), 1, 0};
        fill += w + 1;
    }
    return fill;
}
