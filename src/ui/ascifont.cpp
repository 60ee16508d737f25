// The ASCII font: the sheet's texture, glyph metrics read from the content
// on every call, accent marks over the previous letter, TrueType stand-ins.
#include "ui/ascifont.h"

#include <cstring>

#include "codec/texture.h"
#include "extract/assets.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "ui/accents.h"
#include "ui/data.h"
#include "ui/text_face.h"
#include "ui/ui_text.h"

std::uint8_t velk_ascifont_shade = 128;
std::uint16_t velk_ascifont_depth = 0;

namespace {

// Face 1's pixel size and the cells reported per size when it stands in.
const int fb_size[4] = {7, 8, 11, 11};
const int fb_cell[4] = {8, 11, 9, 9};
// Colours 0..7 of the sheet's palette rows as the TrueType faces draw them.
const std::uint32_t pal_rgb[8] = {0xffffff, 0xa8b0c8, 0xffd040, 0xffd040, 0x606878, 0xffffff, 0xffd040, 0xa8b0c8};

constexpr int DRAWN_BYTES = 60;    // the sheet draws at most this much of a string
constexpr int STRIPPED_BYTES = 255; // what face 1 is given
constexpr int GAP = 9;             // the advance of a space or a character without a glyph

const velk_frontend &metrics()
{
    return velk_content_get()->frontend;
}

bool has_metrics()
{
    return metrics().font_cells[2] != 0;
}

bool truetype_mode()
{
    return !has_metrics() && velk_font_text_available(VELK_FACE_ASCII);
}

// The marks the game writes after a letter to accent it: '|' goes under it.
bool is_accent(int c)
{
    return velk_accent_of_escape(c) >= 0;
}

// The glyph of a character 33..127 in a size, or null when it has none.
const velk_fe_glyph *glyph_of(int c, int size)
{
    if (c < 33 || c > 127)
        return nullptr;
    const velk_fe_glyph *g = &metrics().glyphs[size][c - 0x20];
    return g->u == 255 ? nullptr : g;
}

// The cell the Japanese face is sized by.
int cjk_cell(int size)
{
    return truetype_mode() ? fb_cell[size] : metrics().font_cells[size];
}

// The string without its accent marks, as face 1 has no use for them.
void strip_accents(const char *str, char out[STRIPPED_BYTES + 1])
{
    int n = 0;
    for (const char *p = str; *p && n < STRIPPED_BYTES; p++)
        if (!is_accent(static_cast<unsigned char>(*p)))
            out[n++] = *p;
    out[n] = 0;
}

void quad(velk_gfx *gfx, std::uint32_t texture, float x0, float y0, float x1, float y1, int u0, int v0, int u1, int v1,
          int row)
{
    velk_poly q;
    std::memset(&q, 0, sizeof q);
    q.count = 4;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const int us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; i++) {
        q.x[i] = xs[i];
        q.y[i] = ys[i];
        q.u[i] = static_cast<float>(us[i]);
        q.v[i] = static_cast<float>(vs[i]);
        q.r[i] = q.g[i] = q.b[i] = velk_ascifont_shade;
        q.depth[i] = velk_ascifont_depth;
    }
    q.texture = static_cast<std::int32_t>(texture);
    q.palette_row = row;
    q.two_sided = 1;
    velk_gfx_submit(gfx, &q);
}

void draw_sheet(std::uint32_t texture, velk_gfx *gfx, int ox, int oy, int x, int y, const char *str, int size,
                float xscale, int colour)
{
    const velk_frontend &m = metrics();
    const int cell = m.font_cells[size];
    const int face_u = m.font_faces[size].face_u, face_v = m.font_faces[size].face_v;
    const int row = m.font_faces[size].face_row + colour;
    const float left0 = static_cast<float>(ox + x);
    int pen = 0, t = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(str);
    for (int n = 0; n < DRAWN_BYTES && p[n]; n++) {
        const int c = p[n];
        if (const velk_fe_glyph *g = glyph_of(c, size)) {
            int left, top;
            if (is_accent(c)) {
                // Centred over the letter before it, a whole cell above it
                // (or on its last row for the mark that goes under).
                left = pen - t - 1 + (t - g->w) / 2;
                top = c == '|' ? y + cell - 1 : y - cell;
            } else {
                left = pen;
                top = y;
                pen += g->w + 1;
            }
            float sx = left0 + xscale * static_cast<float>(left);
            quad(gfx, texture, sx, static_cast<float>(oy + top), sx + xscale * static_cast<float>(g->w),
                 static_cast<float>(oy + top + cell), face_u + g->u, face_v + g->v, face_u + g->u + g->w,
                 face_v + g->v + cell, row);
            t = g->w;
            continue;
        }
        const velk_fe_glyph *big = size != 2 && is_accent(c) ? glyph_of(c, 2) : nullptr;
        if (!big) {
            pen += GAP;
            continue;
        }
        // A mark this size lacks is borrowed from size 2 at half its size.
        const int c2 = m.font_cells[2], w2 = big->w, h = (c2 + 1) / 2;
        const int left = pen - t - 1 + (t - w2 / 2) / 2;
        const int top = c == '|' ? y + cell - 1 : y + 1 - h;
        const int u2 = m.font_faces[2].face_u + big->u, v2 = m.font_faces[2].face_v + big->v;
        float sx = left0 + xscale * static_cast<float>(left);
        quad(gfx, texture, sx, static_cast<float>(oy + top), sx + xscale * static_cast<float>(w2 / 2),
             static_cast<float>(oy + top + h), u2, v2, u2 + w2, v2 + c2, m.font_faces[2].face_row + colour);
    }
}

} // namespace

int velk_ascifont_load(velk_ascifont *font, velk_assets *assets, velk_gfx *gfx)
{
    if (!font)
        return 0;
    font->texture = 0;
    int index = -1;
    velk_archive *archive = velk_art_archive(assets, "ascii_font", 0, &index);
    velk_texture tex{};
    if (!archive || !velk_archive_texture(archive, index, &tex))
        return 0;
    velk_texture_id id = velk_gfx_upload_texture(gfx, &tex);
    // A refused record may come back still holding its pixels.
    velk_texture_free(&tex);
    font->texture = id > 0 ? static_cast<std::uint32_t>(id) : 0;
    return font->texture != 0;
}

void velk_ascifont_free(velk_ascifont *font, velk_gfx *gfx)
{
    if (!font || !font->texture)
        return;
    velk_gfx_free_texture(gfx, static_cast<velk_texture_id>(font->texture));
    font->texture = 0;
}

int velk_ascifont_ready(const velk_ascifont *font)
{
    if (font && font->texture)
        return 1;
    if (has_metrics())
        return 0;
    return velk_font_text_available(VELK_FACE_ASCII);
}

int velk_ascifont_has(int c, int size)
{
    if (truetype_mode())
        return c >= 33 && c <= 126 && c != '&';
    return glyph_of(c, size & 3) != nullptr;
}

int velk_ascifont_cell(int size)
{
    size &= 3;
    return truetype_mode() ? fb_cell[size] : metrics().font_cells[size];
}

int velk_ascifont_width(const char *str, int size)
{
    if (!str)
        return 0;
    size &= 3;
    if (velk_text_is_cjk(str))
        return velk_font_text_width(nullptr, VELK_FACE_JAPANESE, str, cjk_cell(size) + 2);
    if (truetype_mode()) {
        char bare[STRIPPED_BYTES + 1];
        strip_accents(str, bare);
        return velk_font_text_width(nullptr, VELK_FACE_ASCII, bare, fb_size[size]);
    }
    int width = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(str); *p; p++) {
        if (is_accent(*p))
            continue;
        const velk_fe_glyph *g = glyph_of(*p, size);
        width += g ? g->w + 1 : GAP;
    }
    return width;
}

void velk_ascifont_draw(const velk_ascifont *font, velk_gfx *gfx, int ox, int oy, int x, int y, const char *str,
                        int size, int colour)
{
    velk_ascifont_draw_sx(font, gfx, ox, oy, x, y, str, size, 1.0f, colour);
}

void velk_ascifont_draw_sx(const velk_ascifont *font, velk_gfx *gfx, int ox, int oy, int x, int y, const char *str,
                           int size, float xscale, int colour)
{
    if (!str)
        return;
    size &= 3;
    if (velk_text_is_cjk(str)) {
        // The sheet has no Japanese: face 3 writes it, outlined in black.
        velk_text_log_edge(str, ox + x, ox + x + velk_ascifont_width(str, size), velk_gfx_width(gfx));
        velk_font_text_draw(gfx, VELK_FACE_JAPANESE, str, ox + x, oy + y - 1, cjk_cell(size) + 2, pal_rgb[colour & 7],
                            0x000000);
        return;
    }
    const std::uint32_t texture = font ? font->texture : 0;
    if (texture) {
        velk_text_log_edge(str, ox + x, ox + x + static_cast<int>(xscale * velk_ascifont_width(str, size)),
                           velk_gfx_width(gfx));
        draw_sheet(texture, gfx, ox, oy, x, y, str, size, xscale, colour);
        return;
    }
    if (truetype_mode()) {
        char bare[STRIPPED_BYTES + 1];
        strip_accents(str, bare);
        velk_font_text_draw(gfx, VELK_FACE_ASCII, bare, ox + x, oy + y + 1, fb_size[size], pal_rgb[colour & 7],
                            0x000000);
    }
}
