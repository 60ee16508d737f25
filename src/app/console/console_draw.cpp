// Drawing the console over the top half of the picture: its text in the HUD's
// 5x7 font, into the software picture or as one texture and a few renderer quads.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/console/console.h"
#include "codec/texture.h"
#include "gfx/gfx.h"
#include "ui/font5x7.h"
#include "util/mem.h"

namespace {

// The top half of the picture is dimmed and the console's text laid over it, by either of two
// paths that share one layout. velk_console_compose works straight on the caller's pixels;
// velk_console_draw submits quads and shows the text through a texture. console_text places the
// input line just above the dividing band and then climbs through the log from the newest line.
// The texture is kept in g_tex between frames and redrawn when the console's dirty counter, the
// size or the renderer differs, so a change to the shown text must also move dirty.
constexpr std::uint32_t BAND = 0xC08030;
constexpr std::uint32_t INPUT_COLOUR = 0x80FF80;
constexpr std::uint32_t SCROLL_COLOUR = 0x808080;
constexpr std::uint32_t OWN_COLOUR = 0xFFFF60;
constexpr std::uint32_t NET_COLOUR = 0x60C0FF;
constexpr std::uint32_t TEXT_COLOUR = 0xE0E0E0;

// Whole steps of 256 rows, never below 1: 480 gives 1, 512 gives 2 and 1080 gives 4.
int text_scale(int height)
{
    return std::max(height, 256) / 256;
}

// A character takes 6 dots across, and 4 dots stay free at each side: 320 wide at scale 1 gives
// 312 / 6 = 52 columns. The floor of 1 keeps the division in console_text from having a zero
// divisor.
int columns_for(int width, int s)
{
    return std::max(1, (width - 8 * s) / (6 * s));
}

// At most n characters at (x, y), each dot a k x k block; outside pixels skipped.
void put_text(std::uint32_t *buf, int w, int h, int x, int y, int k, const char *text, int n, std::uint32_t colour)
{
    if (k < 1)
        return;
    for (int i = 0; i < n && text[i]; i++, x += 6 * k) {
        const std::uint8_t *glyph = velk_hud_glyph5x7(static_cast<unsigned char>(text[i]));
        for (int col = 0; col < 5; col++)
            for (int row = 0; row < 8; row++) {
                // Each glyph byte is one column, with its lowest bit as the top row.
                if (!(glyph[col] >> row & 1))
                    continue;
                for (int dy = 0; dy < k; dy++) {
                    const int py = y + row * k + dy;
                    if (py < 0 || py >= h)
                        continue;
                    for (int dx = 0; dx < k; dx++) {
                        const int px = x + col * k + dx;
                        if (px >= 0 && px < w)
                            buf[static_cast<std::size_t>(py) * w + px] = colour;
                    }
                }
            }
    }
}

// The console's text for a frame `frame_h` high, drawn into a w x h buffer
// (the renderer's texture holds only the frame's top rows).
void console_text(const velk_console *c, std::uint32_t *buf, int w, int h, int frame_h)
{
    // Positions come from frame_h, not h, so a buffer that holds only the top rows gets the same
    // layout as a full picture.
    const int s = text_scale(frame_h), half = frame_h / 2, columns = columns_for(w, s);
    for (int y = half; y < half + s && y < h && y < frame_h; y++)
        std::fill(buf + static_cast<std::size_t>(y) * w, buf + static_cast<std::size_t>(y + 1) * w, BAND);

    // "] ", 119 characters, the cursor and the ending zero need 123 bytes, which fit.
    char input[VELK_CONSOLE_LINE + 4];
    std::snprintf(input, sizeof input, "] %s_", c->input);
    const int len = static_cast<int>(std::strlen(input));
    // A long input shows its tail so that the cursor stays in view: with 122 characters and 52
    // columns the first 70 are left out.
    const char *shown = len > columns ? input + (len - columns) : input;
    put_text(buf, w, h, 4 * s, half - 12 * s, s, shown, columns, INPUT_COLOUR);

    int y = half - 22 * s;
    if (c->scroll > 0) {
        put_text(buf, w, h, 4 * s, y, s, "^^^ (Page Down)", columns, SCROLL_COLOUR);
        y = half - 31 * s;
    }
    // scroll counts lines back from the newest, and y climbs until it would enter the top margin.
    for (int i = c->line_count - 1 - c->scroll; i >= 0 && y >= 4 * s; i--) {
        const char *line = c->lines[i];
        // The prefixes are those run_logged puts before its echoes, so the two sources are told
        // apart by text alone. A wrapped line keeps one colour for all its pieces.
        const std::uint32_t colour = !std::strncmp(line, "> ", 2)     ? OWN_COLOUR
                                     : !std::strncmp(line, "net> ", 5) ? NET_COLOUR
                                                                       : TEXT_COLOUR;
        const int n = static_cast<int>(std::strlen(line));
        // Rounded up, so 119 characters in 52 columns make 3 pieces. An empty line still counts as
        // one piece and keeps its row.
        const int pieces = n > columns ? (n + columns - 1) / columns : 1;
        // The last piece goes lowest, since rows are filled from the bottom up; if space runs out,
        // it is the start of the line that is missing.
        for (int p = pieces - 1; p >= 0 && y >= 4 * s; p--, y -= 9 * s)
            put_text(buf, w, h, 4 * s, y, s, line + p * columns, columns, colour);
    }
}

// The renderer path's texture and what it was made for.
struct console_texture {
    velk_gfx *gfx;
    std::uint32_t dirty;
    int w, h;
    velk_texture_id id;
    // Set after any attempt, even one that left id at 0, so a failed upload is not tried again
    // every frame but only once the text, the size or the renderer changes.
    bool made;
    const velk_texture *record; // the renderer's record of it, to know it again
    const std::uint8_t *pixels;
};
console_texture g_tex;

// Whether the texture is still ours in this renderer: a renderer made anew at
// the same address holds other textures under the same ids.
bool texture_is_ours(velk_gfx *gfx)
{
    if (!g_tex.made || !g_tex.id || g_tex.gfx != gfx)
        return false;
    // The id alone proves nothing, so both the record's address and its pixel pointer must match
    // what was noted after the upload.
    const velk_texture *t = velk_gfx_texture(gfx, g_tex.id);
    return t && t == g_tex.record && t->rgba == g_tex.pixels;
}

void make_texture(const velk_console *c, velk_gfx *gfx, int tw, int th, int frame_h)
{
    // Zero means nothing drawn here; the conversion below turns it into alpha 0, so every text
    // colour must be non-zero to show.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(tw) * th, 0);
    console_text(c, pixels.data(), tw, th, frame_h);
    velk_texture tex{};
    tex.width = tw;
    tex.height = th;
    tex.format = VELK_TEXTURE_RGBA;
    tex.rgba = static_cast<std::uint8_t *>(velk_alloc(pixels.size() * 4));
    velk_texture_id id = 0;
    if (tex.rgba) {
        for (std::size_t i = 0; i < pixels.size(); i++) {
            const std::uint32_t p = pixels[i];
            // The packed colour is split into bytes by shifts, whatever the machine's byte order:
            // 0xC08030 becomes C0, 80, 30.
            tex.rgba[4 * i] = static_cast<std::uint8_t>(p >> 16);
            tex.rgba[4 * i + 1] = static_cast<std::uint8_t>(p >> 8);
            tex.rgba[4 * i + 2] = static_cast<std::uint8_t>(p);
            tex.rgba[4 * i + 3] = p ? 255 : 0;
        }
        // The pixels are freed here only when the upload fails; after a success the renderer's
        // record is what refers to them.
        id = velk_gfx_upload_texture(gfx, &tex);
        if (!id)
            velk_texture_free(&tex);
    }
    // A texture of another renderer went with that renderer's own table.
    if (texture_is_ours(gfx))
        velk_gfx_free_texture(gfx, g_tex.id);
    // Noted now so that texture_is_ours can compare it on later frames; without an id there is no
    // record and no text quad.
    const velk_texture *record = id ? velk_gfx_texture(gfx, id) : nullptr;
    g_tex = console_texture{gfx, c->dirty, tw, th, id, true, record, record ? record->rgba : nullptr};
}

void quad(velk_gfx *gfx, float x0, float y0, float x1, float y1, std::uint8_t r, std::uint8_t g, std::uint8_t b,
          int blend, velk_texture_id texture, float u1, float v1)
{
    velk_poly q;
    std::memset(&q, 0, sizeof q);
    q.count = 4;
    // Corners run round the rectangle from the top left, and us and vs below must keep the same
    // order.
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {0, u1, u1, 0}, vs[4] = {0, 0, v1, v1};
    for (int i = 0; i < 4; i++) {
        q.x[i] = xs[i];
        q.y[i] = ys[i];
        q.u[i] = us[i];
        q.v[i] = vs[i];
        q.r[i] = r;
        q.g[i] = g;
        q.b[i] = b;
    }
    q.texture = texture;
    q.blend = blend;
    q.two_sided = 1;
    velk_gfx_submit(gfx, &q);
}

} // namespace

velk_console_geom velk_console_geometry(int width, int height)
{
    velk_console_geom g;
    // Must agree with text_scale, or the reported geometry would differ from what console_text
    // draws.
    const int s = height <= 256 ? 1 : height / 256;
    g.half = height / 2;
    g.scale = s;
    g.margin = 4 * s;
    g.line_height = 9 * s;
    g.columns = columns_for(width, s);
    // The 19 dots set aside cover the input line and the margins: a height of 480 gives (240 - 19)
    // / 9 = 24 rows. A very low picture gives 0 rather than a negative count.
    g.rows = std::max(0, (g.half - 19 * s) / (9 * s));
    return g;
}

void velk_console_compose(const velk_console *c, std::uint32_t *pixels, int width, int height)
{
    if (!c || !pixels || width < 1 || height < 1)
        return;
    const std::size_t top = static_cast<std::size_t>(height / 2) * width;
    // The mask drops the bits that the shift pushes into the neighbouring channel, leaving a
    // quarter of each. The sum cannot carry, as 0x3F + 0x10 is 0x4F: white 0xFFFFFF becomes
    // 0x47474F.
    for (std::size_t i = 0; i < top; i++)
        pixels[i] = ((pixels[i] >> 2) & 0x3F3F3F) + 0x080810;
    console_text(c, pixels, width, height, height);
}

void velk_console_draw(const velk_console *c, velk_gfx *gfx, int width, int height)
{
    if (!c || !gfx || width < 1 || height < 1)
        return;
    // The text is laid out in a frame p times smaller and enlarged by its quad. At 1080 rows p is
    // 3, so the layout is 360 high, the text scale 1 and the texture 181 rows: 180 for the half
    // and 1 for the band.
    const int p = height < 360 ? 1 : height / 360;
    const int lw = width / p, lh = height / p;
    const int u = lh / 2, s = text_scale(lh);
    const int th = std::min(u + s, lh), tw = lw;
    if (tw < 1 || th < 1)
        return;
    // The last test applies only to a real id, so a remembered failure with id 0 does not force a
    // new attempt.
    if (!g_tex.made || g_tex.gfx != gfx || g_tex.dirty != c->dirty || g_tex.w != tw || g_tex.h != th ||
        (g_tex.id && !texture_is_ours(gfx)))
        make_texture(c, gfx, tw, th, lh);

    const float fw = static_cast<float>(width), half = static_cast<float>(u * p);
    // Two half blends with black and then an add of 8, 8, 16 follow the quarter plus 0x080810 of
    // velk_console_compose.
    quad(gfx, 0, 0, fw, half, 0, 0, 0, VELK_BLEND_HALF, 0, 0, 0);
    quad(gfx, 0, 0, fw, half, 0, 0, 0, VELK_BLEND_HALF, 0, 0, 0);
    quad(gfx, 0, 0, fw, half, 8, 8, 16, VELK_BLEND_ADD, 0, 0, 0);
    if (g_tex.id)
        quad(gfx, 0, 0, static_cast<float>(tw * p), static_cast<float>(th * p), 128, 128, 128, VELK_BLEND_OPAQUE,
             g_tex.id, static_cast<float>(tw), static_cast<float>(th));
    // The colour of BAND again, over the full width: the texture covers only tw * p pixels, 1366
    // of 1367 when p is 2. It also shows when there is no texture.
    if (th * p < height)
        quad(gfx, 0, half, fw, half + static_cast<float>(s * p), 192, 128, 48, VELK_BLEND_OPAQUE, 0, 0, 0);
}
