// The small pictures: logos, credits pictures and lines, the wait box, the
// pause window and the manual's dancer cards, placed from the layout numbers
// in the 512 x 256 picture and drawn with the front end's primitives.
#include "fe/fe_small.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "extract/lang.h"
#include "extract/region.h"
#include "fe/fe.h"
#include "fe/fe_art.h"
#include "fe/fe_draw.h"
#include "fe/pause.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/hit.h"
#include "ui/layout.h"
#include "ui/text_face.h"
#include "ui/ui_text.h"

namespace {

// A sprite of the full-screen pictures' depth.
void picture_sprite(velk_gfx *gfx, std::uint32_t texture, int x, int y, int w, int h, int tw, int th, int grey)
{
    // The depth lives in the shared velk_fe_paint, so it is saved here and put back after the
    // sprite; otherwise whatever is drawn next would land on the pictures' depth.
    const std::uint16_t depth = velk_fe_paint.depth;
    velk_fe_paint.depth = VELK_FE_DEPTH_PICTURE;
    velk_fe_sprite_uv(gfx, texture, 0, x, y, w, h, 0, 0, static_cast<float>(tw), static_cast<float>(th), grey);
    velk_fe_paint.depth = depth;
}

} // namespace

void velk_fe_draw_logo(const velk_fe_art *art, velk_gfx *gfx, int n, int fade)
{
    // The bound on n keeps 2 * n + half within 0..9 for the logo tables below.
    if (!art || n < 0 || n > 4)
        return;
    const int ox = velk_gfx_origin_x(gfx), oy = velk_gfx_origin_y(gfx);
    for (int half = 0; half < 2; half++) {
        // Each logo takes two neighbouring entries, left half first: logo 3 uses 6 and 7.
        const int i = 2 * n + half;
        // The half is always 256 lines high on screen while logo_h gives its texel rows, so a
        // shorter texture is stretched to fill the picture.
        picture_sprite(gfx, art->logos[i], ox + velk_lay_i("logo.half_x", half), oy, 256, 256, 256, art->logo_h[i], 128);
    }
    if (fade > 0) {
        // The clamp keeps the value within one byte, so it cannot spill into the next channel when
        // packed. Subtracting grey darkens evenly: 128 gives 0x808080, and 255 gives 0xFFFFFF,
        // which leaves black.
        const std::uint32_t g = static_cast<std::uint32_t>(std::min(fade, 255));
        velk_fe_fill_blend(gfx, ox, oy, 512, 256, g << 16 | g << 8 | g, VELK_BLEND_SUB);
    }
}

void velk_fe_draw_credit_picture(const velk_fe_art *art, velk_gfx *gfx, int frame)
{
    // A negative frame would give a negative picture index, so it is turned away before the
    // division.
    if (!art || frame < 0)
        return;
    const int ntsc = velk_region_is_ntsc();
    // The period is the hold point plus one fade (600 + 60 or 500 + 50); the three numbers must
    // change together or the fade out will not end at the period's end.
    const int period = ntsc ? 660 : 550, fade = ntsc ? 60 : 50, hold = ntsc ? 600 : 500;
    // On NTSC, frame 1400 is picture 2 at its own frame 80.
    const int i = frame / period, t = frame % period;
    // Frames past the last picture draw nothing, and a missing picture leaves its whole period
    // empty without moving the later ones forward.
    if (i >= VELK_FE_CREDIT_PICS || !art->credit_pics[i])
        return;
    // Grey climbs from 0 to 128 (full brightness), holds, then falls. On NTSC t = 30 gives 64, t =
    // 600 still gives 128, t = 630 gives 64 and t = 659 gives 2.
    const int grey = t < fade ? t * 128 / fade : t < hold ? 128 : (period - t) * 128 / fade;
    const std::int16_t *p = velk_layv("credits.picture");
    // The layout's width and height serve as both screen size and texel extent, so the picture is
    // drawn unscaled.
    picture_sprite(gfx, art->credit_pics[i], velk_gfx_origin_x(gfx) + p[0], velk_gfx_origin_y(gfx) + p[1], p[2], p[3], p[2], p[3], grey);
}

void velk_fe_draw_credit_text(const velk_fe_art *art, velk_gfx *gfx, int x, const char *text, float y)
{
    if (!art || !text)
        return;
    const int n = static_cast<int>(std::strlen(text));
    // The roll's position is fractional; rounding it once puts every glyph of the line on the same
    // whole pixel row.
    const int top = static_cast<int>(std::lround(y));
    // Without the credit font the line falls back to the HUD face at the same position, and when
    // that face is missing too nothing is drawn.
    if (!art->credit_font) {
        if (!velk_font_text_available(VELK_FACE_HUD))
            return;
        velk_text_log_edge(text, x, x + 10 * n, velk_gfx_width(gfx));
        velk_font_text_draw(gfx, VELK_FACE_HUD, text, x, top, 10, 0xFFFFFF, VELK_TEXT_NO_OUTLINE);
        return;
    }
    velk_text_log_edge(text, x, x + 10 * n, velk_gfx_width(gfx));
    const velk_frontend &fe = velk_content_get()->frontend;
    int pen = x;
    // The bytes are read as unsigned because the emblem codes lie above 127 and would be negative
    // in a signed char. The pen moves on 10 for each byte, drawn or not, so an unknown byte leaves
    // a gap.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++, pen += 10) {
        if (*c >= 32 && *c <= 127) {
            // The glyph table starts at the space, so 'A' (65) is entry 33. An entry of zero width
            // draws nothing, but the pen still advances.
            const velk_fe_credit_glyph &g = fe.credit_glyphs[*c - 32];
            if (g.w)
                velk_fe_sprite_uvs_th(gfx, art->credit_font, 0, pen, top, g.u, g.v, g.w, g.h, g.h, 0, 128);
            // The two widest letters take 11 pixels instead of 10, so the next glyph does not
            // touch them.
            if (*c == 'W' || *c == 'M')
                pen++;
        } else if (*c >= 177 && *c <= 181) {
            // Bytes 177 to 181 stand for emblems 0 to 4, each shifted by its own offset from the
            // pen and the line's top.
            const int k = *c - 177;
            if (art->credit_emblems[k])
                velk_fe_sprite_uvs_th(gfx, art->credit_emblems[k], 0, pen + fe.credit_emblem_offsets[k].dx,
                                      top + fe.credit_emblem_offsets[k].dy, 0, 0, art->credit_emblem_w[k],
                                      art->credit_emblem_h[k], art->credit_emblem_h[k], 0, 128);
        }
    }
}

void velk_fe_draw_wait(const velk_fe_art *art, velk_gfx *gfx, const velk_ascifont *font, int frame, const char *text)
{
    const int width = velk_gfx_width(gfx), ox = velk_gfx_origin_x(gfx), oy = velk_gfx_origin_y(gfx);
    // The fill starts at x 0 and the view's top, not at the picture's origin, so the margins
    // around the picture are blackened too.
    velk_fe_fill_blend(gfx, 0, velk_gfx_view_top(gfx), width, velk_gfx_height(gfx), 0x000000, VELK_BLEND_OPAQUE);
    if (art) {
        const int h = std::min(velk_gfx_height(gfx), 256);
        // Any margin left of the picture makes the noise cover the full view width instead of the
        // picture's 512.
        const int wide = ox >= 1;
        // C++ keeps the sign of a remainder, so 128 is added before the second one to stay in
        // 0..127. Frame 5 gives 185 & 0x7E = 56; with a margin of 100 that is -44, which wraps to
        // 84. Taking the margin off makes up for starting that much further left.
        const int u = ((((37 * frame) & 0x7E) - (wide ? ox : 0)) % 128 + 128) % 128;
        // Runs against u: frame 5 gives -185, remainder -57, wrapped to 71.
        const int v = ((-37 * frame) % 128 + 128) % 128;
        velk_fe_draw_noise(art->menu_noise, gfx, wide ? 0 : ox, oy, wide ? width : 512, h, u, v, (frame >> 1) & 1,
                           128);
    }
    // Only the window needs the font and text; the black view and the noise are already drawn by
    // now.
    if (!font || !text || !velk_ascifont_ready(font))
        return;
    const int tw = velk_ascifont_width(text, 2), side = velk_lay_i("pause.window", 1);
    // The window is centred on picture x 256, with 4 pixels plus the side margin around the text.
    // A text 100 wide with a side of 8 starts at 194 and is 124 wide.
    velk_gfx_tile(gfx, static_cast<float>(ox + 256 - (tw + 8) / 2 - side),
                  static_cast<float>(oy + velk_lay_i("pause.window", 0)), static_cast<float>(tw + 2 * side + 8),
                  static_cast<float>(velk_lay_i("pause.rows", 0) + velk_lay_i("pause.prompt", 0)), 0xC4C4C4, 0,
                  VELK_BLEND_SUB);
    velk_ascifont_draw(font, gfx, ox, oy, 256 - tw / 2, velk_lay_i("pause.rows", 1), text, 2, 0);
}

namespace {

// Lines are gathered first and drawn last, because the wider windows are measured from all of
// them.
struct pause_line {
    const char *text; // translated
    int size, colour;
    int x; // from the picture's left; -1 centred
};

} // namespace

void velk_pause_draw(const velk_pause_menu *menu, velk_gfx *gfx, const velk_ascifont *font)
{
    if (!menu || !menu->open)
        return;
    const int ox = velk_gfx_origin_x(gfx), oy = velk_gfx_origin_y(gfx);
    const int rp = velk_lay_i("pause.rows", 0), co = velk_lay_i("pause.cursor", 2);
    const int side = velk_lay_i("pause.window", 1);
    // Four places beyond the details are enough: a question adds its text and two answers, a menu
    // at most a heading and three rows.
    pause_line lines[VELK_PAUSE_DETAIL_LINES + 4];
    // extra counts the lines above the first choice and choices the rows that can be picked; the
    // cursor bar and the tap boxes both depend on them.
    int count = 0, extra = 0, choices = 2;
    int win_x, win_w, win_h, cur_x, cur_w;
    // The plain two-row window takes its place from the menu and layout numbers; the others are
    // sized to their text and centred.
    const int plain = !menu->three_rows && !menu->question;
    if (plain) {
        win_x = menu->window[0] - side;
        win_w = menu->window[2] + 2 * side;
        win_h = velk_lay_i("pause.window", 2);
        cur_x = menu->window[0] - co;
        cur_w = menu->window[2] + 2 * co;
        int x1 = menu->window[0], x2 = menu->window[1];
        // The height is replaced for every language, the horizontal numbers only for languages 0
        // and 3.
        if (menu->no_pad) {
            const std::int16_t *np = velk_layv("pause.no_pad");
            win_h = np[0];
            if (velk_lang() == 0 || velk_lang() == 3) {
                win_x = np[3];
                win_w = np[4];
                cur_x = np[1];
                cur_w = np[2];
            }
        }
        // Comes after the no_pad case so that its horizontal numbers win, while a no_pad height
        // set above stays.
        if (velk_edition_get()->japanese_text == 1 && !menu->view) {
            const std::int16_t *ja = velk_layv("pause.ja");
            win_x = ja[0];
            win_w = ja[1];
            cur_x = ja[2];
            cur_w = ja[3];
            x1 = x2 = ja[4];
        }
        lines[count++] = {velk_tr(menu->word1), 2, 0, x1};
        lines[count++] = {velk_tr(menu->word2), 2, 0, x2};
    } else {
        if (menu->question) {
            for (int i = 0; i < std::min<int>(menu->detail_count, VELK_PAUSE_DETAIL_LINES); i++)
                lines[count++] = {velk_tr(menu->detail[i]), 1, 1, -1};
            // Taken before the question text is added, which then counts itself in; two details
            // and a text make 3.
            extra = count;
            if (menu->question_text[0]) {
                lines[count++] = {velk_tr(menu->question_text), 2, 0, -1};
                extra++;
            }
            lines[count++] = {velk_tr(menu->word1), 2, 0, -1};
            lines[count++] = {velk_tr(menu->word2), 2, 0, -1};
        } else {
            // A heading (the loss prompt's) stands above the rows as a
            // question's text does.
            if (menu->question_text[0]) {
                lines[count++] = {velk_tr(menu->question_text), 2, 0, -1};
                extra = 1;
            }
            // The rows stand in the order word1, word3, word2, so with three rows cursor 1 is
            // word3 and cursor 2 is word2.
            lines[count++] = {velk_tr(menu->word1), 2, 0, -1};
            if (!menu->two_rows) {
                lines[count++] = {velk_tr(menu->word3), 2, 0, -1};
                choices = 3;
            }
            lines[count++] = {velk_tr(menu->word2), 2, 0, -1};
        }
        // The menu's own width is the least; a longer line widens the window, a text of 200 asking
        // for 208.
        int w = menu->window[2];
        for (int i = 0; i < count; i++)
            w = std::max(w, velk_ascifont_width(lines[i].text, lines[i].size) + 8);
        win_w = w + 2 * side;
        win_h = velk_lay_i("pause.prompt", 0) + rp * count;
        cur_w = w + 2 * co;
        win_x = 256 - win_w / 2;
        cur_x = 256 - cur_w / 2;
    }
    // The first choice's offset below the top row; with three lines above it, cursor 0 sits three
    // row pitches down.
    const int first = extra * rp;
    // A question's window hides what stands behind it (over the menus their
    // bright rows would read through a darkening); the others darken the
    // battle as the console's windows do.
    velk_gfx_tile(gfx, static_cast<float>(ox + win_x), static_cast<float>(oy + velk_lay_i("pause.window", 0)),
                  static_cast<float>(win_w), static_cast<float>(win_h), menu->question ? 0x000000 : 0xC4C4C4, 0,
                  menu->question ? VELK_BLEND_OPAQUE : VELK_BLEND_SUB);
    if (!velk_hit_cursor_hidden())
        velk_gfx_tile(gfx, static_cast<float>(ox + cur_x),
                      static_cast<float>(oy + first + menu->cursor * rp + velk_lay_i("pause.cursor", 0)),
                      static_cast<float>(cur_w), static_cast<float>(velk_lay_i("pause.cursor", 1)), 0x0000FF, 0,
                      VELK_BLEND_HALF);
    // Without a font the window, bar and tap boxes are still set up and only the words are left
    // out.
    if (font) {
        const int rows_y = velk_lay_i("pause.rows", 1);
        for (int i = 0; i < count; i++) {
            const pause_line &l = lines[i];
            const int x = l.x >= 0 ? l.x : 256 - velk_ascifont_width(l.text, l.size) / 2;
            velk_ascifont_draw(font, gfx, ox, oy, x, rows_y + i * rp, l.text, l.size, l.colour);
        }
    }
    const int hx = plain ? ox + menu->window[0] - co : ox + cur_x;
    const int hw = plain ? menu->window[2] + 2 * co : cur_w;
    // Details and headings get no tap box; k counts from the first choice, as the cursor does.
    for (int k = 0; k < choices; k++) {
        const int y = oy + first + k * rp;
        velk_hit_add(VELK_HIT_PAUSE, k, hx, y + velk_lay_i("pause.hit", 0), hx + hw, y + velk_lay_i("pause.hit", 1));
    }
}

int velk_fe_dancer_card_open(const velk_fe *fe, int slot)
{
    if (!fe || slot < 0 || slot >= velk_fe_slot_count())
        return 0;
    // The question is put to a copy with the mode switched, so the caller's select state is
    // untouched.
    velk_fe story = *fe;
    story.sel_mode = 1;
    return velk_fe_slot_open(&story, slot);
}

void velk_fe_draw_dancer_card(const velk_fe_art *art, velk_gfx *gfx, const velk_fe *fe, int slot, int x, int y, int w,
                              int h)
{
    if (!fe || slot < 0 || slot >= velk_fe_slot_count())
        return;
    // Cards are drawn at depth 0. There is no return between here and the end, so the caller's
    // depth is always restored.
    const std::uint16_t depth = velk_fe_paint.depth;
    velk_fe_paint.depth = 0;
    // The lowest 11 lines are kept for the name: y 100 and h 60 put the panel's bottom at 149.
    const int open = velk_fe_dancer_card_open(fe, slot), bottom = y + h - 11;
    if (w > 0 && h > 11) {
        velk_fe_fill_blend(gfx, x, y, w, h - 11, 0x101018, VELK_BLEND_OPAQUE);
        const std::uint32_t edge = open ? 0x405A90 : 0x282C38;
        velk_fe_fill_blend(gfx, x, y, w, 1, edge, VELK_BLEND_OPAQUE);
        velk_fe_fill_blend(gfx, x, bottom - 1, w, 1, edge, VELK_BLEND_OPAQUE);
        velk_fe_fill_blend(gfx, x, y, 1, h - 11, edge, VELK_BLEND_OPAQUE);
        velk_fe_fill_blend(gfx, x + w - 1, y, 1, h - 11, edge, VELK_BLEND_OPAQUE);
    }
    const int art_index = velk_fe_slot_art(slot);
    // The test on h keeps h - 13, a divisor below, above zero.
    if (open && art && art_index >= 0 && art_index < VELK_FE_PORTRAITS && art->portraits[art_index] && h > 13) {
        const int pw = art->portrait_w[art_index], ph = art->portrait_h[art_index];
        if (ph > 0) {
            // The portrait is scaled to the panel's inner height but no wider than the inner
            // width. A 128 x 128 portrait in a card 50 wide and 77 high would be 64 wide and is
            // held to 48.
            const int sw = std::min(pw * (h - 13) / ph, w - 2);
            // When the width was held back, the sides are cropped instead of squeezed: 128 * 48 /
            // 64 = 96 texels, starting at 16.
            const int texels = ph * sw / (h - 13);
            const float u0 = static_cast<float>((pw - texels) / 2);
            velk_fe_sprite_uv(gfx, art->portraits[art_index], 0, x + (w - sw) / 2, y + 1, sw, h - 13, u0, 0,
                              u0 + static_cast<float>(texels), static_cast<float>(ph), 128);
        }
    }
    const char *name = "?????";
    std::uint32_t colour = 0x808080;
    if (open) {
        const int d = velk_fe_slot_dancer(slot);
        const velk_content *c = velk_content_get();
        // A dancer without a name shows its code; an index outside the table keeps the question
        // marks.
        if (d >= 0 && d < VELK_CONTENT_DANCERS)
            name = c->dancers[d].name[0] ? c->dancers[d].name : c->dancers[d].code;
        colour = 0xF0F0F0;
    }
    velk_ui_text(gfx, x + (w - velk_ui_text_width(name)) / 2, bottom + 2, name, colour);
    velk_fe_paint.depth = depth;
}
