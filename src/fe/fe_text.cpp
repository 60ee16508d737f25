// The front end's text layer: the title and the main menu in the template
// look (framed boxes and plain text over the template backdrop) when the
// disc's art of the screen is missing.
#include <algorithm>

#include "fe/fe.h"
#include "fe/fe_screen.h"
#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/data.h"
#include "ui/hit.h"
#include "ui/layout.h"
#include "ui/text_face.h"
#include "ui/tpl.h"
#include "ui/ui_tree.h"

namespace {

constexpr std::uint32_t GOLD = 0xFFD600;
constexpr std::uint32_t TEXT = 0xE8E8F0;
constexpr std::uint32_t DIM = 0x606878;
constexpr std::uint32_t FRAME_FILL = 0x182440;
constexpr std::uint32_t CURSOR_FILL = 0x283C68;
constexpr std::uint32_t QUIET_EDGE = 0x4060A0;

const char *const WORD_LABELS[5] = {"menu.one_player", "menu.two_player", "menu.practice", "menu.options",
                                    "menu.dance_view"};

void template_title(const velk_fe *fe, velk_gfx *gfx, int W)
{
    const int E = (W - 512) / 2;
    const std::int16_t *n = velk_layv("tpl_title.name");
    if (!velk_font_text_available(VELK_FACE_DISPLAY))
        velk_tpl_text_centred(gfx, E + n[0], n[1] + n[2] / 4, velk_text("tpl.engine_name"), 3, GOLD, W - 16);
    if (fe->title_fade >= 1024 && fe->blink_on && !velk_fe_title_push_hidden())
        velk_tpl_text_centred(gfx, E + n[0], velk_lay_i("title.push", 1) + velk_lay_i("tpl_title.push_dy", 0),
                              velk_fe_push_text(nullptr, 1), 2, TEXT, W - 16);
}

void template_menu(const velk_fe *fe, velk_gfx *gfx, int W, int H)
{
    velk_menu_intro D{};
    velk_fe_drawn_menu(fe, &D);
    const bool sub = fe->depth > 0;
    const char *heading = sub && fe->menu_title[0] ? velk_fe_row_text(fe->menu_title) : velk_label("header.mode_select");
    const int xoff = sub ? 0 : D.header * W / 512;
    const int rows_off = sub ? 0 : D.rows - velk_lay_i("menu.rows_end", 0);
    velk_tpl_header_at(gfx, W, xoff, heading);
    if (!sub && D.last_phase < 2)
        return;
    const int n = std::clamp(fe->row_count, 0, VELK_FE_ROWS);
    const std::int16_t *pv = velk_layv("tpl_menu.pitch");
    const int p = n > pv[2] ? pv[1] : pv[0];
    const std::int16_t *top = velk_layv("tpl_menu.top");

    velk_ui_node nodes[2 + 2 * VELK_FE_ROWS];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 2 + 2 * VELK_FE_ROWS);
    velk_ui_box root{};
    root.name = "menu";
    root.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FILL << 4;
    velk_ui_open(&t, &root);
    velk_ui_box col{};
    col.name = "menu.rows";
    col.direction = VELK_UI_COLUMN;
    col.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_CONTENT << 4;
    col.min_w = static_cast<std::int16_t>(velk_lay_i("tpl_menu.row", 0));
    col.floating = VELK_UI_FLOAT_PARENT;
    col.anchor = 1;
    col.float_y = static_cast<std::int16_t>(std::max(+top[1], top[0] + (H - n * p - 64) / 2) + rows_off);
    velk_ui_open(&t, &col);
    for (int i = 0; i < n; i++) {
        velk_ui_box row{};
        row.name = "menu.row";
        row.direction = VELK_UI_COLUMN;
        row.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FIXED << 4;
        row.min_h = static_cast<std::int16_t>(p);
        velk_ui_open(&t, &row);
        velk_ui_box frame{};
        frame.name = "menu.frame";
        frame.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FIXED << 4;
        frame.min_h = static_cast<std::int16_t>(p - velk_lay_i("tpl_menu.inset", 0));
        velk_ui_leaf(&t, &frame);
        velk_ui_close(&t);
    }
    velk_ui_close(&t);
    velk_ui_close(&t);
    if (!velk_ui_tree_run(&t, 0, 0, W, H))
        return;
    for (int i = 0; i < n; i++) {
        const velk_ui_node &f = nodes[3 + 2 * i];
        const velk_menu_row &row = fe->rows[i];
        const bool cur = i == fe->cursor;
        velk_tpl_frame(gfx, f.x, f.y, f.w, f.h, cur ? CURSOR_FILL : FRAME_FILL, cur ? GOLD : QUIET_EDGE, cur ? 2 : 1);
        const char *text = row.art_word <= 4 ? velk_label(WORD_LABELS[row.art_word]) : velk_fe_row_text(row.label);
        const std::uint32_t colour = !row.available ? DIM : cur ? GOLD : TEXT;
        velk_tpl_text_centred(gfx, W / 2, f.y + (f.h - 14) / 2, text, 2, colour, velk_lay_i("tpl_menu.text_w", 0));
        velk_hit_add(VELK_HIT_MENU, i, f.x, f.y, f.x + f.w, f.y + f.h);
    }
}

} // namespace

void velk_fe_draw_text(const velk_fe *fe, velk_gfx *gfx, bool art_present)
{
    if (!fe || !gfx || art_present)
        return;
    const int W = velk_gfx_width(gfx), H = velk_gfx_height(gfx);
    if (fe->screen == VELK_FE_TITLE)
        template_title(fe, gfx, W);
    else if (fe->screen == VELK_FE_MENU)
        template_menu(fe, gfx, W, H);
}
