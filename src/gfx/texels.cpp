// Texel masks: which kinds of texels (transparent, opaque, semi-transparent)
// a texture rectangle holds, kept in 4 x 4 cells per texture for the GPU back
// ends' ordered frames, with palette masks and a memo of recent answers.
#include "gfx/texels.h"

#include <algorithm>
#include <cstring>

#include "codec/texture.h"
#include "util/mem.h"

// Summarises a texture's texels per 4 x 4 cell, so that a rectangle can be classified by merging a
// few cells instead of reading its pixels. velk_texels_cells keeps the cells up to date and
// velk_texels_palette the per-row index masks. velk_texels_of combines the two, so an indexed
// texture needs both before it gets a precise answer. Missing data yields VELK_TEXEL_ANY, the
// cautious answer. Each recorded change takes a new generation from the caller's counter, which is
// what expires the answers velk_texels_memo_of has stored.
void velk_texels_free(velk_texels *t)
{
    if (!t)
        return;
    velk_free(t->cells);
    velk_free(t->kinds);
    velk_free(t->masks);
    // The zeroed record is in mode 0 with no arrays, so it can be filled again, and queries on it
    // answer VELK_TEXEL_ANY.
    std::memset(t, 0, sizeof *t);
}

// Rounds up so that a partial last cell counts: a width of 10 gives 3 cells. Used for heights too.
static int cells_across(int w) { return (w + 3) / 4; }

// The kind of one direct texel by its alpha.
static std::uint8_t alpha_kind(std::uint8_t a)
{
    // Alpha values other than the two named ones count as opaque.
    return a == VELK_ALPHA_TRANSPARENT ? VELK_TEXEL_TRANSPARENT
           : a == VELK_ALPHA_SEMI      ? VELK_TEXEL_SEMI
                                       : VELK_TEXEL_OPAQUE;
}

// The transparent and semi-transparent index sets of one palette row.
static void row_masks(const std::uint16_t *row, std::uint64_t out[8])
{
    std::memset(out, 0, 8 * sizeof(std::uint64_t));
    for (int i = 0; i < VELK_PALETTE_ROW; i++) {
        std::uint64_t bit = std::uint64_t{1} << (i & 63);
        // The whole entry must be 0 to be transparent; 0x8000 is nonzero and so lands in the
        // semi-transparent set. Opaque indices are in neither set. Index 70, for example, is bit 6
        // of word 1, or of word 5 when semi-transparent.
        if (row[i] == 0)
            out[i >> 6] |= bit;
        else if (row[i] & 0x8000)
            out[4 + (i >> 6)] |= bit;
    }
}

void velk_texels_palette(velk_texels *t, const velk_texture *tex, int rows, std::int32_t *counter)
{
    if (!t || !tex || tex->format != VELK_TEXTURE_INDEXED || !tex->palette || rows < 1)
        return;
    rows = std::min(rows, tex->palette_rows);
    if (rows < 1)
        return;
    std::size_t words = static_cast<std::size_t>(rows) * 8;
    std::uint64_t *m = static_cast<std::uint64_t *>(velk_alloc(words * sizeof(std::uint64_t)));
    if (!m)
        return;
    for (int r = 0; r < rows; r++)
        row_masks(tex->palette + static_cast<std::size_t>(r) * VELK_PALETTE_ROW, m + 8 * static_cast<std::size_t>(r));
    // Colours may change while the masks stay equal. Returning here leaves the generation alone,
    // so memoised answers stay valid.
    if (t->masks && t->mask_rows == rows && std::memcmp(t->masks, m, words * sizeof(std::uint64_t)) == 0) {
        velk_free(m);
        return;
    }
    velk_free(t->masks);
    t->masks = m;
    t->mask_rows = rows;
    if (counter)
        t->generation = ++*counter;
}

// Compares the texture's present palette with the stored masks, so it has to run before
// velk_texels_palette replaces them. Mode 0 cells hold indices and do not depend on the palette;
// mode 1 kinds have the masks worked into them, and any difference in a row makes them stale.
int velk_texels_palette_keeps(const velk_texels *t, const velk_texture *tex, int rows)
{
    if (!t || t->mode != 1 || !t->masks || t->mask_rows != rows || !tex || !tex->palette)
        return 1;
    std::uint64_t m[8];
    for (int r = 0; r < rows && r < tex->palette_rows; r++) {
        row_masks(tex->palette + static_cast<std::size_t>(r) * VELK_PALETTE_ROW, m);
        if (std::memcmp(m, t->masks + 8 * static_cast<std::size_t>(r), sizeof m) != 0)
            return 0;
    }
    return 1;
}

// The cell (cx, cy)'s texel range inside a w x h texture.
struct cell_span {
    int x0, x1, y0, y1; // inclusive
};
static cell_span cell_of(int cx, int cy, int w, int h)
{
    // Cells on the right and bottom edges are cut to the texture: at width 10, cell 2 covers x
    // 8..9.
    return {cx * 4, std::min(cx * 4 + 3, w - 1), cy * 4, std::min(cy * 4 + 3, h - 1)};
}

// Mode 0 words: the indices 0..15 a cell uses, or a direct cell's kind bits.
static std::uint16_t cell_word(const velk_texture *tex, int w, const cell_span &s)
{
    std::uint16_t word = 0;
    for (int y = s.y0; y <= s.y1; y++)
        for (int x = s.x0; x <= s.x1; x++) {
            std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (tex->format == VELK_TEXTURE_RGBA)
                word |= alpha_kind(tex->rgba[4 * i + 3]);
            else
                word |= static_cast<std::uint16_t>(1u << (tex->indexed[i] & 15));
        }
    return word;
}

// Mode 1: each cell's 256-bit index set against each row's masks.
static void cell_kinds(const velk_texture *tex, int w, int rows, const cell_span &s, std::uint8_t *out,
                       const std::uint64_t *masks)
{
    std::uint64_t used[4] = {0, 0, 0, 0};
    for (int y = s.y0; y <= s.y1; y++)
        for (int x = s.x0; x <= s.x1; x++) {
            unsigned idx = tex->indexed[static_cast<std::size_t>(y) * w + x];
            // The top two bits of the index choose the word and the low six the bit.
            used[idx >> 6] |= std::uint64_t{1} << (idx & 63);
        }
    for (int r = 0; r < rows; r++) {
        const std::uint64_t *m = masks + 8 * static_cast<std::size_t>(r);
        std::uint8_t k = 0;
        for (int q = 0; q < 4; q++) {
            if (used[q] & m[q])
                k |= VELK_TEXEL_TRANSPARENT;
            // Opaque means used but in neither mask. A cell using indices 0 and 70, with 0
            // transparent and 70 semi-transparent, gets 1 | 4 = 5.
            if (used[q] & ~m[q] & ~m[4 + q])
                k |= VELK_TEXEL_OPAQUE;
            if (used[q] & m[4 + q])
                k |= VELK_TEXEL_SEMI;
        }
        out[r] = k;
    }
}

void velk_texels_cells(velk_texels *t, const velk_texture *tex, int width, int height, int rows, int x, int y, int w,
                       int h, std::int32_t *counter)
{
    if (!t || !tex || width < 1 || height < 1 || width != tex->width || height != tex->height)
        return;
    int direct = tex->format == VELK_TEXTURE_RGBA;
    if (direct ? !tex->rgba : !tex->indexed)
        return;
    int cw = cells_across(width), ch = cells_across(height);
    std::size_t ncells = static_cast<std::size_t>(cw) * ch;
    // The changed rectangle, inside the texture.
    int rx0 = std::max(x, 0), ry0 = std::max(y, 0);
    // The sum is taken in 64 bits so that x + w cannot overflow. With x = -2 and w = 5 the range
    // becomes 0..2; a rectangle wholly outside ends up with its end before its start.
    int rx1 = std::min(static_cast<std::int64_t>(x) + w, static_cast<std::int64_t>(width)) - 1;
    int ry1 = std::min(static_cast<std::int64_t>(y) + h, static_cast<std::int64_t>(height)) - 1;
    int changed = 0;

    // An indexed texture already in mode 1 skips this block and stays in mode 1, even if its high
    // indices have gone. Only a direct texture brings the record back to mode 0 here.
    if (direct || t->mode == 0) {
        int fresh = !t->cells || (direct && t->mode != 0);
        if (fresh) {
            rx0 = ry0 = 0;
            rx1 = width - 1;
            ry1 = height - 1;
        }
        if (rx0 > rx1 || ry0 > ry1)
            return;
        if (!direct) {
            // A texel with an index above 15 needs the kinds of every cell under every row.
            int wide = 0;
            for (int yy = ry0; yy <= ry1 && !wide; yy++) {
                const std::uint8_t *px = tex->indexed + static_cast<std::size_t>(yy) * width;
                std::uint8_t any = 0;
                for (int xx = rx0; xx <= rx1; xx++)
                    any |= px[xx];
                // The OR of a line's indices exceeds 15 exactly when one of them does, since
                // values up to 15 only set the low four bits.
                wide = any > 15;
            }
            if (wide) {
                velk_free(t->cells);
                t->cells = nullptr;
                t->mode = 1;
                velk_free(t->kinds);
                t->kinds = nullptr;
                // With no kinds left, the mode 1 part below allocates them and widens the
                // rectangle to the whole texture.
                t->kind_rows = 0;
            }
        }
        if (direct || t->mode == 0) {
            if (fresh) {
                velk_free(t->kinds);
                t->kinds = nullptr;
                t->kind_rows = 0;
                t->mode = 0;
                velk_free(t->cells);
                t->cells = static_cast<std::uint16_t *>(velk_calloc(ncells, sizeof(std::uint16_t)));
                if (!t->cells)
                    return;
                // Forces a new generation, so answers memoised before this array existed are not
                // reused.
                changed = 1;
            }
            // Touched cells are read again in full, because a word does not tell whether another
            // texel still uses an index that was overwritten. A change at x 3..4 rebuilds cells 0
            // and 1.
            for (int cy = ry0 / 4; cy <= ry1 / 4; cy++)
                for (int cx = rx0 / 4; cx <= rx1 / 4; cx++) {
                    std::uint16_t word = cell_word(tex, width, cell_of(cx, cy, width, height));
                    std::uint16_t &old = t->cells[static_cast<std::size_t>(cy) * cw + cx];
                    changed |= old != word;
                    old = word;
                }
            if (changed && counter)
                t->generation = ++*counter;
            return;
        }
    }

    // Mode 1.
    if (rows < 1 || !tex->palette)
        return;
    rows = std::min(rows, tex->palette_rows);
    if (rows < 1)
        return;
    // Built from the texture's palette rather than taken from t->masks, so the kinds do not depend
    // on velk_texels_palette having run first.
    std::uint64_t *masks = static_cast<std::uint64_t *>(velk_alloc(static_cast<std::size_t>(rows) * 8 * 8));
    if (!masks)
        return;
    for (int r = 0; r < rows; r++)
        row_masks(tex->palette + static_cast<std::size_t>(r) * VELK_PALETTE_ROW, masks + 8 * static_cast<std::size_t>(r));
    // A different row count changes the array's size, so every cell is computed again. With the
    // same count only the rectangle's cells are refreshed; after a palette change that
    // velk_texels_palette_keeps rejects, the caller must therefore pass the whole texture.
    if (!t->kinds || t->kind_rows != rows) {
        velk_free(t->kinds);
        t->kinds = static_cast<std::uint8_t *>(velk_alloc(ncells * static_cast<std::size_t>(rows)));
        t->kind_rows = t->kinds ? rows : 0;
        if (!t->kinds) {
            velk_free(masks);
            return;
        }
        rx0 = ry0 = 0;
        rx1 = width - 1;
        ry1 = height - 1;
        changed = 1;
    }
    std::uint8_t *k = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(rows)));
    if (!k) {
        // Kinds made anew but never filled would answer wrongly: drop them.
        if (changed) {
            velk_free(t->kinds);
            t->kinds = nullptr;
            t->kind_rows = 0;
        }
        velk_free(masks);
        return;
    }
    if (rx0 <= rx1 && ry0 <= ry1) {
        for (int cy = ry0 / 4; cy <= ry1 / 4; cy++)
            for (int cx = rx0 / 4; cx <= rx1 / 4; cx++) {
                std::size_t at = static_cast<std::size_t>(cy) * cw + cx;
                cell_kinds(tex, width, rows, cell_of(cx, cy, width, height), k, masks);
                for (int r = 0; r < rows; r++) {
                    std::uint8_t &old = t->kinds[static_cast<std::size_t>(r) * ncells + at];
                    changed |= old != k[r];
                    old = k[r];
                }
            }
    }
    velk_free(k);
    velk_free(masks);
    if (changed && counter)
        t->generation = ++*counter;
}

int velk_texels_of(const velk_texels *t, int kind, int width, int height, int rows, int row, int x0, int y0, int x1,
                   int y1)
{
    if (!t || kind == VELK_GPU_TEX_NONE || width < 1 || height < 1)
        return VELK_TEXEL_ANY;
    int indexed = kind == VELK_GPU_TEX_INDEXED;
    if (t->mode == 0 ? !t->cells : !t->kinds)
        return VELK_TEXEL_ANY;
    // Coordinates past the texture wrap, and may reach any texel.
    if (x1 < x0 || y1 < y0 || x0 < 0 || y0 < 0 || x1 >= width || y1 >= height) {
        x0 = y0 = 0;
        x1 = width - 1;
        y1 = height - 1;
    }
    int cw = cells_across(width);
    int cx0 = x0 / 4, cx1 = x1 / 4, cy0 = y0 / 4, cy1 = y1 / 4;
    if (!indexed) {
        std::uint16_t u = 0;
        for (int cy = cy0; cy <= cy1; cy++)
            for (int cx = cx0; cx <= cx1; cx++)
                u |= t->cells[static_cast<std::size_t>(cy) * cw + cx];
        return u & VELK_TEXEL_ANY;
    }
    // Mode 1 does not read the masks below, but it too answers VELK_TEXEL_ANY without them.
    if (row < 0 || row >= rows || row >= t->mask_rows || !t->masks)
        return VELK_TEXEL_ANY;
    if (t->mode == 0) {
        std::uint16_t u = 0;
        for (int cy = cy0; cy <= cy1; cy++)
            for (int cx = cx0; cx <= cx1; cx++)
                u |= t->cells[static_cast<std::size_t>(cy) * cw + cx];
        const std::uint64_t *m = t->masks + 8 * static_cast<std::size_t>(row);
        // Mode 0 cells name only indices 0..15, so the low 16 bits of the first transparent and
        // first semi-transparent word suffice. With u = 0x0006, tr = 0x0001 and semi = 0x0004,
        // index 1 is opaque and index 2 semi-transparent, giving 2 | 4 = 6.
        std::uint16_t tr = static_cast<std::uint16_t>(m[0]), semi = static_cast<std::uint16_t>(m[4]);
        return ((u & tr) ? VELK_TEXEL_TRANSPARENT : 0) | ((u & ~tr & ~semi) ? VELK_TEXEL_OPAQUE : 0) |
               ((u & semi) ? VELK_TEXEL_SEMI : 0);
    }
    if (row >= t->kind_rows)
        return VELK_TEXEL_ANY;
    std::size_t ncells = static_cast<std::size_t>(cw) * cells_across(height);
    const std::uint8_t *k = t->kinds + static_cast<std::size_t>(row) * ncells;
    std::uint8_t u = 0;
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++)
            u |= k[static_cast<std::size_t>(cy) * cw + cx];
    return u & VELK_TEXEL_ANY;
}

int velk_texels_memo_of(velk_texel_memo *memo, std::uint32_t id, const velk_texels *t, int kind, int width,
                        int height, int rows, int row, int x0, int y0, int x1, int y1)
{
    auto short_ok = [](int v) { return v >= -32768 && v <= 32767; };
    // Values that do not fit a slot's narrow fields bypass the memo, since a truncated key could
    // match another query. The unsigned casts turn negative sizes and rows into large numbers and
    // so reject them too. As kind 0 is also turned away, a zero-filled slot cannot match.
    if (!memo || !t || kind < 1 || kind > 255 || !short_ok(x0) || !short_ok(y0) || !short_ok(x1) || !short_ok(y1) ||
        static_cast<unsigned>(width) > 65535 || static_cast<unsigned>(height) > 65535 ||
        static_cast<unsigned>(rows) > 65535 || static_cast<unsigned>(row) > 65535)
        return velk_texels_of(t, kind, width, height, rows, row, x0, y0, x1, y1);
    // Masking x keeps a negative value's sign bits out of y's half: x0 = -1, y0 = 2 packs to
    // 0x0002FFFF.
    std::uint32_t a = static_cast<std::uint32_t>(y0) << 16 | (static_cast<std::uint32_t>(x0) & 0xFFFF);
    std::uint32_t b = static_cast<std::uint32_t>(y1) << 16 | (static_cast<std::uint32_t>(x1) & 0xFFFF);
    std::uint32_t h = (id * 3635633u) ^ (static_cast<std::uint32_t>(row) * 15452779u) ^ (a * 11710005u) ^
                      (b * 13953839u);
    // The hash only picks the slot. Width, height, rows and kind are not mixed in, so the
    // comparison below has to check the full key.
    velk_texel_memo_slot *s = &memo->slot[(h >> 16) & 255];
    std::uint32_t gen = static_cast<std::uint32_t>(t->generation);
    if (s->id == id && s->generation == gen && s->x0 == x0 && s->y0 == y0 && s->x1 == x1 && s->y1 == y1 &&
        s->row == row && s->width == width && s->height == height && s->rows == rows && s->kind == kind)
        return s->answer;
    // A miss overwrites whatever the slot held; there is no probing for another one.
    int answer = velk_texels_of(t, kind, width, height, rows, row, x0, y0, x1, y1);
    *s = {id,
          gen,
          static_cast<std::int16_t>(x0),
          static_cast<std::int16_t>(y0),
          static_cast<std::int16_t>(x1),
          static_cast<std::int16_t>(y1),
          static_cast<std::uint16_t>(row),
          static_cast<std::uint16_t>(width),
          static_cast<std::uint16_t>(height),
          static_cast<std::uint16_t>(rows),
          static_cast<std::uint8_t>(kind),
          static_cast<std::uint8_t>(answer)};
    return answer;
}
