// The HUD's 5x7 text and words, the button faces of both player sides with
// the key caps and console symbols they fall back on, the attack prompt, the
// HUD's font and art settings and its ASCII-font text layer.
#include "ui/hud.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/battle.h"
#include "gfx/gfx.h"
#include "ui/accents.h"
#include "ui/ascifont.h"
#include "ui/font5x7.h"
#include "ui/hud_art.h"
#include "ui/hud_local.h"
#include "ui/layout.h"
#include "ui/text_face.h"
#include "ui/ui_text.h"

namespace {

constexpr int DEPTH = 0;

velk_hud_faces g_faces[2];
velk_ascifont g_font;
int g_font_set;
const velk_hud_art *g_art;
int g_art_ready, g_art_icons;

// The icon buttons of face slots 0..3 (triangle, circle, cross, square) with
// the console's own layout, for a side whose faces are not set.
const std::int32_t DEFAULT_BUTTONS[4] = {VELK_ICON_TOP, VELK_ICON_RIGHT, VELK_ICON_BOTTOM, VELK_ICON_LEFT};

// The console's face symbols on a plate: 7 x 7, bit 6 the left column.
struct symbol {
    std::uint8_t rows[7];
    std::uint32_t colour;
};
const symbol CROSS = {{0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41}, 0x7FB0FF};
const symbol CIRCLE = {{0x1C, 0x22, 0x41, 0x41, 0x41, 0x22, 0x1C}, 0xFF6060};
const symbol SQUARE = {{0x7F, 0x41, 0x41, 0x41, 0x41, 0x41, 0x7F}, 0xFF90D0};
const symbol TRIANGLE = {{0x08, 0x14, 0x14, 0x22, 0x22, 0x41, 0x7F}, 0x40E0A0};

int slot_of(int code)
{
    return code & 1 ? 0 : code & 2 ? 1 : code & 4 ? 2 : 3;
}

int icon_height()
{
    return velk_lay_i("bar.icon_h", 0);
}

void shade_quad(velk_gfx *gfx, int x, int y, int w, int h, int grey, int blend)
{
    velk_gfx_tile(gfx, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h),
                  static_cast<std::uint32_t>(grey) * 0x010101u, DEPTH, blend);
}

} // namespace

const velk_hud_art *hud_art()
{
    return g_art;
}

int hud_art_ready()
{
    return g_art_ready;
}

int hud_art_icons()
{
    return g_art_icons;
}

const velk_ascifont *hud_font()
{
    return g_font_set ? &g_font : nullptr;
}

void hud_rect(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour)
{
    if (w < 1 || h < 1)
        return;
    if (velk_gfx_ended(gfx))
        velk_gfx_draw_rect(gfx, x, y, w, h, colour);
    else
        velk_gfx_tile(gfx, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h),
                      colour, DEPTH, VELK_BLEND_OPAQUE);
}

namespace {

// A 5x7 glyph, upside down for the Spanish opening marks, an i without its
// dot under a mark.
void hud_char(velk_gfx *gfx, int x, int y, int c, bool flip, bool dotless, std::uint32_t colour)
{
    if (!flip && !dotless) {
        put_char(gfx, x, y, c, colour);
        return;
    }
    const std::uint8_t *g = velk_hud_glyph5x7(c);
    for (int col = 0; col < 5; col++)
        for (int row = dotless ? 1 : 0; row < 7; row++)
            if (g[col] >> row & 1)
                velk_gfx_draw_rect(gfx, x + col, y + (flip ? 6 - row : row), 1, 1, colour);
}

// An accent mark's two rows of dots with their top at y.
void hud_mark(velk_gfx *gfx, int x, int y, int mark, std::uint32_t colour)
{
    for (int row = 0; row < 2; row++)
        for (int col = 0; col < 5; col++)
            if (velk_accent_row(mark, row)[col] == '#')
                velk_gfx_draw_rect(gfx, x + col, y + row, 1, 1, colour);
}

} // namespace

void hud_glyph7(velk_gfx *gfx, int x, int y, const std::uint8_t rows[7], int transposed, int flipped,
                std::uint32_t colour)
{
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < 7; c++) {
            const bool lit = transposed ? (rows[c] >> r & 1) : (rows[r] >> (6 - c) & 1);
            if (lit)
                hud_rect(gfx, x + c, y + (flipped ? 6 - r : r), 1, 1, colour);
        }
}

int hud_tut_shows(const velk_battle *b, int side, int part)
{
    if (!b->tutorial)
        return 1;
    const int parts = b->tut_hud_parts;
    return (parts & part) && ((parts & HUD_TUT_BOTH) || side == b->human);
}

int hud_tut_fade(const velk_battle *b, int side, int part)
{
    if (!b->tutorial)
        return 128;
    // The tutorial fades the human's gauge and stock in apart and the
    // opponent's display as one.
    const int k = side != b->human ? 2 : part == HUD_TUT_STOCKS ? 1 : 0;
    return std::min<int>(b->tut_fade[k], 128);
}

int hud_prompt_rows(const velk_battle *b, int side)
{
    if (b->tutorial && side != b->human && !(b->tut_hud_parts & HUD_TUT_BOTH))
        return 0;
    return velk_hud_prompts_shown(b, side) ? std::min(b->prompt_count[side], 2) : 0;
}

int hud_plate_rule(const velk_battle *b)
{
    if (b->practice)
        return 0;
    const int parts = b->tut_hud_parts;
    return !b->tutorial || ((parts & HUD_TUT_PLATES) && ((parts & HUD_TUT_BOTH) || b->human == 1));
}

int hud_stock(const velk_battle *b, int side)
{
    if (b->tutorial && b->tut_attack_off[side])
        return b->tut_saved_attacks[side] < 0 ? -1 : std::min(b->tut_saved_attacks[side], 8);
    return b->ctx.players[side].attacks;
}

int hud_winner(const velk_battle *b, int *side)
{
    if (b->versus) {
        *side = b->ctx.score[0] < b->ctx.score[1] ? 1 : 0;
        return b->ctx.score[0] != b->ctx.score[1];
    }
    *side = b->human & 1;
    return (b->ctx.players[*side].flags & VELK_PF_WINNER) != 0;
}

// What a side's face button shows under its scheme: a pad icon picture
// (its width) or the label of a key cap; nothing under the console's own
// scheme (0).
struct face_look {
    int picture_w;
    int layout, button;
    const char *label;
};

int face_look_of(int side, int code, int h, face_look *out)
{
    *out = face_look{0, 0, 0, ""};
    const velk_hud_faces *f = side >= 0 && side < 2 && g_faces[side].set ? &g_faces[side] : nullptr;
    const velk_icon_scheme scheme = f ? f->scheme : velk_padicons_scheme();
    if (scheme.kind == VELK_ICONS_CONSOLE)
        return 0;
    const int slot = slot_of(code);
    if (scheme.kind == VELK_ICONS_KEYBOARD) {
        out->label = f ? f->keys[slot] : "";
    } else {
        const int button = f ? f->buttons[slot] : DEFAULT_BUTTONS[slot];
        if (!scheme.icons_as_text) {
            const int width = velk_padicons_draw(nullptr, scheme.layout, button, 0, 0, 0, h, DEPTH, 128, 0);
            if (width > 0) {
                *out = face_look{width, scheme.layout, button, ""};
                return 1;
            }
        }
        out->label = velk_padicons_short(scheme.layout, button);
    }
    if (!out->label[0])
        out->label = "?";
    return 1;
}

int face(velk_gfx *gfx, int side, int x, int y, int w, int h, int code, int shade, int dim)
{
    face_look look;
    if (!face_look_of(side, code, h, &look))
        return 0;
    if (look.picture_w > 0) {
        velk_padicons_draw(gfx, look.layout, look.button, 0, static_cast<float>(x + (w - look.picture_w) / 2),
                           static_cast<float>(y), h, DEPTH, shade, 1);
        return 1;
    }
    const char *label = look.label;
    const int cap = velk_hud_keycap(gfx, 0, 0, label, 0), ih = icon_height();
    const int cx = x + (w - cap) / 2, cy = y + (h - ih) / 2;
    velk_hud_keycap(gfx, cx, cy, label, 1);
    if (dim)
        shade_quad(gfx, cx, cy, cap, ih, 0x90, VELK_BLEND_SUB);
    return 1;
}

int velk_hud_text_cells(const char *text)
{
    int cells = 0;
    velk_text_glyph g;
    for (int n; text && (n = velk_text_next(text, &g)) > 0; text += n)
        cells += g.count;
    return cells;
}

void velk_hud_text(velk_gfx *gfx, int x, int y, const char *text, std::uint32_t colour)
{
    if (!text)
        return;
    int width;
    if (velk_text_is_cjk(text)) {
        velk_font_text_draw(gfx, VELK_FACE_JAPANESE, text, x, y - 1, 8, colour, VELK_TEXT_NO_OUTLINE);
        width = velk_font_text_width(gfx, VELK_FACE_JAPANESE, text, 8);
    } else {
        int pen = x;
        velk_text_glyph g;
        for (int n; (n = velk_text_next(text, &g)) > 0; text += n)
            for (int i = 0; i < g.count; i++, pen += 6) {
                const int c = static_cast<unsigned char>(g.base[i]);
                hud_char(gfx, pen, y, c, g.flip, i == 0 && g.dotless && c == 'i', colour);
                if (i == 0 && g.mark >= 0)
                    hud_mark(gfx, pen, g.mark == VELK_ACCENT_CEDILLA ? y + 7 : c >= 'A' && c <= 'Z' ? y - 2 : y,
                             g.mark, colour);
            }
        width = pen - x;
    }
    velk_text_log_edge(text, x, x + width - 1, velk_gfx_width(gfx));
}

void velk_hud_word(velk_gfx *gfx, int x, int y, const char *text, std::uint32_t colour)
{
    if (!text)
        return;
    if (!hud_font() && velk_font_text_available(VELK_FACE_HUD)) {
        const int width = velk_font_text_width(gfx, VELK_FACE_HUD, text, 6);
        velk_text_log_edge(text, x, x + width - 1, velk_gfx_width(gfx));
        if (velk_font_text_draw(gfx, VELK_FACE_HUD, text, x, y, 6, colour, 0x000000))
            return;
    }
    velk_hud_text(gfx, x, y, text, colour);
}

void velk_hud_fps(velk_gfx *gfx, int fps)
{
    char text[24];
    std::snprintf(text, sizeof text, "%d FPS", fps);
    const velk_lay_frame frame = velk_lay_frame_of(gfx);
    const int right = velk_lay_x("notice.fps", 0, &frame), top = velk_lay_y("notice.fps", 1, &frame);
    velk_hud_text(gfx, right - 6 * static_cast<int>(std::strlen(text)), top, text, 0x808080);
}

void velk_hud_set_faces(int side, const velk_icon_scheme *scheme, const int buttons[4], const char *const keys[4])
{
    if (side < 0 || side > 1 || !scheme)
        return;
    velk_hud_faces &f = g_faces[side];
    std::memset(&f, 0, sizeof f);
    f.scheme = *scheme;
    f.set = 1;
    for (int i = 0; i < 4; i++) {
        f.buttons[i] = buttons ? buttons[i] : DEFAULT_BUTTONS[i];
        std::snprintf(f.keys[i], sizeof f.keys[i], "%s", keys && keys[i] ? keys[i] : "");
    }
}

int velk_hud_face(velk_gfx *gfx, int side, int x, int y, int w, int h, int code, int large)
{
    return face(gfx, side, x, y, w, h, code, large ? 128 : 80, 0);
}

int velk_hud_face_width(int side, int code, int h)
{
    face_look look;
    if (!face_look_of(side, code, h, &look))
        return 0;
    return look.picture_w > 0 ? look.picture_w : velk_hud_keycap(nullptr, 0, 0, look.label, 0);
}

int velk_hud_face_dimmed(velk_gfx *gfx, int side, int x, int y, int w, int h, int code, int large)
{
    return face(gfx, side, x, y, w, h, code, large ? 96 : 48, 1);
}

int velk_hud_keycap(velk_gfx *gfx, int x, int y, const char *text, int draw)
{
    if (!text)
        text = "";
    const int width = velk_ui_text_width(text) + 7, h = icon_height();
    if (!draw || !gfx)
        return width;
    if (h > 0)
        hud_rect(gfx, x, y, width, h, 0xA0A0A0);
    if (h > 2)
        hud_rect(gfx, x + 1, y + 1, width - 2, h - 2, 0x202020);
    velk_ui_text(gfx, x + 4, y + 2, text, 0xFFFFFF);
    return width;
}

int velk_hud_named_button(velk_gfx *gfx, int x, int y, int code, int shade)
{
    const symbol &s = code == VELK_FACE_CROSS ? CROSS : code == VELK_FACE_CIRCLE ? CIRCLE
                                                    : code == VELK_FACE_SQUARE ? SQUARE : TRIANGLE;
    const int h = icon_height();
    if (!gfx)
        return 16;
    // A rounded plate, then the symbol stretched one and a half times across.
    if (h > 0)
        hud_rect(gfx, x + 3, y, 10, h, 0x202020);
    if (h > 4)
        hud_rect(gfx, x, y + 2, 16, h - 4, 0x202020);
    if (h >= 3)
        hud_rect(gfx, x + 1, y + 1, 14, h - 2, 0x202020);
    for (int i = 0; i < 7; i++)
        for (int j = 0; j < 7; j++)
            if (s.rows[i] >> (6 - j) & 1)
                hud_rect(gfx, x + 3 + 3 * j / 2, y + 2 + i, 3 * (j + 1) / 2 - 3 * j / 2, 1, s.colour);
    if (shade < 128)
        shade_quad(gfx, x, y, 16, h, (-2 * shade) & 0xFF, VELK_BLEND_SUB);
    return 16;
}

void velk_hud_attack_button(velk_gfx *gfx, const velk_battle *b, int side, int x, int y, int h)
{
    const int code = velk_battle_code_face(b, side, VELK_MOVE_ATTACK);
    if (!gfx || code == 0)
        return;
    x += side == 1 ? 3 : -16;
    y += (h - 13) / 2;
    const int ready = velk_battle_attack_ready(b, side);
    const int shade = ready ? 128 : 48;
    if (!face(gfx, side, x, y, 13, 13, code, shade, !ready))
        velk_hud_named_button(gfx, x + (13 - 16) / 2, y + 1, code, shade);
}

void velk_hud_set_font(const velk_ascifont *font)
{
    g_font_set = font && font->texture != 0;
    g_font = g_font_set ? *font : velk_ascifont{};
}

const velk_ascifont *velk_hud_font()
{
    return hud_font();
}

void velk_hud_set_art(const velk_hud_art *art)
{
    g_art = art;
    g_art_ready = velk_hud_art_ready(art);
    g_art_icons = g_art_ready && art->icon_page != 0;
}

int velk_hud_continue_state(const velk_battle *b)
{
    if (!b)
        return 0;
    return b->loss_state == VELK_LOSS_COUNTING ? 1 : b->loss_state == VELK_LOSS_ENDING ? 2 : 0;
}

int velk_hud_prompts_shown(const velk_battle *b, int side)
{
    if (!b || side < 0 || side > 1)
        return 0;
    // The coaching part forces the prompts on; otherwise they show once the
    // chart is under way, for a side neither locked nor stunned.
    const bool forced = b->tutorial == VELK_TUTORIAL_COACHING;
    const bool held = (b->ctx.players[side].flags & (VELK_PF_LOCKED | VELK_PF_STUNNED)) != 0;
    return b->practice || forced || (b->chart_beats > 1 && !held);
}

void velk_hud_draw_text(velk_gfx *gfx, const velk_battle *b, const velk_hud_opts *opts)
{
    const velk_ascifont *font = hud_font();
    if (!gfx || !b || !font || !b->running || b->practice || !velk_battle_hud_on(b) || (opts && !opts->show_hud))
        return;
    const int ox = velk_gfx_origin_x(gfx), oy = velk_gfx_origin_y(gfx);
    const std::int16_t *plate = velk_layv("hud.plate");
    for (int side = 0; side < 2; side++) {
        const int id = b->ladder.dancers[side];
        if (id < 0 || id >= VELK_DANCERS)
            continue;
        if (b->tutorial && !hud_tut_shows(b, side, HUD_TUT_PLATES))
            continue;
        velk_ascifont_shade = static_cast<std::uint8_t>(hud_tut_fade(b, side, HUD_TUT_PLATES));
        const int x = side == 0 ? plate[0] : plate[2] + b->tables.name_x_p1[id];
        velk_ascifont_draw(font, gfx, ox, oy, x, plate[1], b->tables.hud_name[id], 2, side == 0 ? 2 : 4);
    }
    velk_ascifont_shade = 128;
    const std::int16_t *miss = velk_layv("hud.miss");
    for (int side = 0; side < 2; side++) {
        if (!b->notice[side] || (b->tutorial && !hud_tut_shows(b, side, HUD_TUT_BOTH) && side != b->human))
            continue;
        velk_ascifont_draw(font, gfx, ox, oy, b->tables.miss_x + (side == 1 ? miss[0] : 0), miss[1],
                           b->tables.miss_word, 1, 0);
    }
}
