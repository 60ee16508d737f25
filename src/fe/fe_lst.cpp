// The list primitives: each draws with the list's clip band, shade and order,
// records its UI element first (a hidden kind is not drawn) and the tap
// primitives add the row's hit rectangles.
#include "fe/fe_lst.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "fe/fe_art.h"
#include "fe/fe_bar.h"
#include "fe/fe_draw.h"
#include "fe/fe_list.h"
#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/hit.h"
#include "ui/layout.h"
#include "ui/look.h"
#include "ui/tpl.h"
#include "ui/ui_record.h"
#include "ui/ui_text.h"

namespace {

const velk_lst_row *g_row;
int g_own_target;

int row_id() { return g_row ? g_row->row : -1; }

std::uint32_t page_texture(int texels, int palette)
{
    if (!g_row || !g_row->art || texels < 0 || texels >= VELK_FE_OPTION_PAGES || palette < 0 ||
        palette >= VELK_FE_OPTION_PAGES)
        return 0;
    return g_row->art->option_pages[texels][palette];
}

int add(velk_ui_kind kind, int x0, int y0, int x1, int y1, int value = 0, int aux = 0, const char *text = nullptr)
{
    return velk_ui_add(kind, nullptr, row_id(), x0, y0, x1, y1, value, aux, text);
}

void sprite(std::uint32_t texture, int row, int x, int y, int u, int v, int w, int h, int shade)
{
    if (add(h < 12 ? VELK_UI_MARK : VELK_UI_PLATE, x, y, x + w, y + h))
        velk_fe_sprite_uvs_th(g_row->gfx, texture, row, x, y, u, v, w, h, h, 0, shade);
}

} // namespace

void velk_lst_begin(const velk_lst_row *row)
{
    g_row = row;
    g_own_target = 0;
}

int velk_lst_own_target()
{
    return g_own_target;
}

int velk_lst_has(int texels, int palette)
{
    return page_texture(texels, palette) != 0;
}

void velk_lst_sprite(int texels, int palette, int row, int x, int y, int u, int v, int w, int h, int shade)
{
    const std::uint32_t t = page_texture(texels, palette);
    if (t)
        sprite(t, row, x, y, u, v, w, h, shade);
}

const std::int16_t *velk_lst_look(const char *key, int *count)
{
    if (count)
        *count = 0;
    return g_row && key ? velk_look_opt(g_row->look, key, count) : nullptr;
}

void velk_lst_pieces(const char *key, int x, int y)
{
    int n = 0;
    const std::int16_t *p = velk_lst_look(key, &n);
    if (!p || n < 3)
        return;
    const std::uint32_t t = page_texture(p[0], p[1]);
    for (int i = 0; t && i < 4 && 3 + 8 * (i + 1) <= n; i++) {
        const std::int16_t *q = p + 3 + 8 * i;
        if (q[2] < 1)
            break;
        const int px = x + q[0], py = y + q[1];
        if (add(VELK_UI_MARK, px, py, px + q[2], py + q[3]))
            velk_fe_sprite_uv(g_row->gfx, t, p[2], px, py, q[2], q[3], q[4], q[5], q[6], q[7], 128);
    }
}

void velk_lst_picture(int texels, int palette, int x, int y)
{
    const std::uint32_t t = page_texture(texels, palette);
    if (!t || !g_row->picture)
        return;
    for (int i = 0; i < g_row->picture_count; i++) {
        const velk_lst_piece &p = g_row->picture[i];
        sprite(t, p.row, x + p.dx, y + p.dy, p.u, p.v, p.w, p.h, 128);
    }
}

void velk_lst_fill(int x, int y, int w, int h, std::uint32_t rgb)
{
    if (g_row && add(VELK_UI_MARK, x, y, x + w, y + h))
        velk_fe_fill_blend(g_row->gfx, x, y, w, h, rgb, VELK_BLEND_OPAQUE);
}

void velk_lst_pill(int x, int y, int w, int h, std::uint32_t rgb)
{
    if (g_row && add(VELK_UI_PLATE, x, y, x + w, y + h))
        velk_tpl_pill(g_row->gfx, x, y, w, h, rgb ? rgb : 0x101830u);
}

void velk_lst_section(int x, int y, int w, int shade)
{
    if (!g_row || !add(VELK_UI_PLATE, x, y, x + w, y + 16))
        return;
    if (g_row->art && g_row->art->option_plate)
        velk_fe_plate_pill(g_row->art, g_row->gfx, x, y, w, shade);
    else
        velk_tpl_pill(g_row->gfx, x, y, w, 16, 0x101830u);
}

void velk_lst_text(const char *s, int x, int y, int font, int palette)
{
    if (!g_row || !s)
        return;
    if (add(VELK_UI_TEXT, x, y, x + velk_ascifont_width(s, font), y + velk_ascifont_cell(font), font, palette, s) &&
        g_row->art)
        velk_ascifont_draw(&g_row->art->ascii_font, g_row->gfx, 0, 0, x, y, s, font, palette);
}

int velk_lst_width(const char *s, int font)
{
    return s ? velk_ascifont_width(s, font) : 0;
}

int velk_lst_cell(int font)
{
    return velk_ascifont_cell(font);
}

void velk_lst_fit(const char *s, int room, int font, char *out, std::size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!s)
        return;
    const char *and_word = velk_ascifont_has('&', font) ? nullptr : velk_tr_text("list.and");
    auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    std::size_t n = 0;
    const char *c = s;
    for (; *c && n + 1 < size; c++) {
        if (*c != '&' || !and_word) {
            out[n++] = upper(*c);
            continue;
        }
        const std::size_t len = std::strlen(and_word);
        if (n + len + 1 < size)
            for (std::size_t k = 0; k < len; k++)
                out[n++] = upper(and_word[k]);
    }
    out[n] = '\0';
    bool cut = *c != '\0';
    while (n > 0 && velk_ascifont_width(out, font) > room) {
        out[--n] = '\0';
        cut = true;
    }
    if (cut)
        velk_text_log_cut(s, out, room);
}

int velk_lst_icon(int slot, int x, int y)
{
    if (!g_row)
        return 0;
    const int w = velk_fe_icon_width(slot);
    if (w <= 0)
        return 0;
    if (add(VELK_UI_ICON, x, y, x + w, y + velk_lay_i("bar.icon_h", 0)))
        velk_fe_slot_icon(g_row->gfx, x, y, slot);
    return w;
}

void velk_lst_tap_choice(int k, int x0, int y0, int x1, int y1)
{
    if (g_row)
        velk_hit_add(VELK_HIT_OPTION, g_row->row + 256 * ((k & 0xff) + 1), x0, y0, x1, y1);
}

void velk_lst_tap_button(int bit, int x0, int y0, int x1, int y1)
{
    if (g_row)
        velk_hit_add(VELK_HIT_PAD, bit, x0, y0, x1, y1);
}

void velk_lst_tap_slider(int x, int w, int y0, int y1, int reach)
{
    if (!g_row)
        return;
    velk_fe_list_slider_set(g_row->row, x, w, y0, y1);
    velk_hit_add(VELK_HIT_SLIDER, g_row->row, x - reach, y0, x + w + reach, y1);
}

void velk_lst_tap_row(int x0, int y0, int x1, int y1)
{
    if (!g_row)
        return;
    velk_hit_insert(g_row->mark, VELK_HIT_LIST, g_row->row, x0, y0, x1, y1);
    g_own_target = 1;
}

void velk_lst_tap_swipe(int x0, int y0, int x1, int y1)
{
    if (g_row)
        velk_hit_add(VELK_HIT_SWIPE, g_row->row + 1, x0, y0, x1, y1);
}

void velk_lst_clip_x(int x0, int x1)
{
    if (g_row)
        velk_gfx_set_clip_x(g_row->gfx, x0, x1);
    velk_ui_set_clip_x(x0, x1);
}
