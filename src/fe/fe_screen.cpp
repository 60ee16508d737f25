// The front end's picture layer: the title's halves, margins, legal line and
// push line, the main menu's noise, rows, cues and header, and the row window.
#include "fe/fe_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "extract/lang.h"
#include "extract/roster.h"
#include "fe/fe.h"
#include "fe/fe_art.h"
#include "fe/fe_bar.h"
#include "fe/fe_draw.h"
#include "fe/fe_layer_local.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/hit.h"
#include "ui/layout.h"
#include "ui/text_face.h"
#include "ui/tpl.h"
#include "ui/ui_tree.h"
#include "util/fixed.h"

namespace {

int g_touch_title = 0;
// Holds the opposite of what velk_fe_set_title_push receives, so that the zero it starts with
// means the push line is shown.
int g_push_hidden = 0;
// Top of the bottom bar in picture lines, written by draw_menu before it lays out the rows. It
// stays 0 until a menu has been drawn, and menu_layout then works from a 256-line picture.
int g_menu_bar_top = 0;

// Gives 0 for a zero divisor, so a one-row window or a pitch missing from the layout does not stop
// the program.
int div0(int a, int b)
{
    return b ? a / b : 0;
}

// Bit 0x80 of the art word marks a row spaced as a line of text instead of a framed picture. An
// index outside the rows answers false, so callers may pass the ends of an empty window.
bool text_row(const velk_fe *fe, int i)
{
    return i >= 0 && i < fe->row_count && (fe->rows[i].art_word & 0x80);
}

// first indexes fe->rows, count is how many rows follow from there, and row0 and pitch are in
// picture lines, without the view's origin.
struct menu_window {
    int first, count, row0, pitch;
};

// The main menu's row window (first, count, row 0's y and the pitch).
menu_window menu_layout(const velk_fe *fe)
{
    menu_window win{};
    const int n = std::max(0, std::min(fe->row_count, VELK_FE_ROWS));
    const int m = velk_lay_i("menu.rows_max", 0);
    const int rp = velk_lay_i("menu.row_pitch", 0);
    win.count = std::max(0, std::min(n, m));
    win.row0 = velk_lay_i("menu.row0_y", 0);
    // Keeps the cursor near the middle of the window without running past either end: with 8 rows,
    // 5 shown and the cursor on row 6, 6 - 2 = 4 is clamped to 3, so rows 3 to 7 show.
    if (m < n)
        win.first = std::clamp(fe->cursor - m / 2, 0, n - std::max(m, 0));
    win.pitch = rp;
    int last = 0;
    // Up to five rows span their natural pitch; more than five must end at a fixed last line,
    // which squeezes them. A window of one row or none returns here with the layout's own row 0
    // and pitch.
    if (win.count > 5)
        last = velk_lay_i("menu.rows_last", 0);
    else if (win.count <= 1)
        return win;
    else
        last = win.row0 + (win.count - 1) * rp;
    const std::int16_t *q = velk_layv("band.quarter");
    const int e = q[1] + q[2] + velk_lay_i("menu.header_dy", 0);
    const std::int16_t *f = velk_layv("menu.frame");
    const int f1 = f[1], f2 = f[2];
    // With a bar on screen the rows are fitted between the header's lower edge e and the bar's top
    // g, and rows_last is not used.
    if (fe->depth > 0 || velk_fe_bar_room()) {
        const int g = g_menu_bar_top ? g_menu_bar_top : 256 - velk_lay_i("bar.h", 0);
        const int pmin = velk_lay_i("menu.pitch_min", 0);
        int r = 0, t0 = 0;
        for (;;) {
            // t0 is what the first row needs above its y and the first part of r is what the last
            // row needs below its own, so r becomes the distance the last row's y may lie from the
            // first's. Text is drawn 2 lines under its row's y, hence the -2 and the cell height
            // plus 2.
            t0 = text_row(fe, win.first) ? -2 : f1;
            r = text_row(fe, win.first + win.count - 1) ? -velk_ascifont_cell(2) - 2 : f1 - f2;
            r += g - e - t0;
            // Shares the room out evenly, gaps at both ends included, up to the normal pitch. With
            // r 100, f2 20, five rows and rp 30, w is 140 / 6 = 23; four steps take 92, which fits
            // in 100, so 23 stands.
            const int w = std::min(div0(r + 2 * f2, win.count + 1), rp);
            win.pitch = r < w * (win.count - 1) ? div0(r, win.count - 1) : w;
            if (win.count < 3 || win.pitch >= pmin)
                break;
            // Too tight a pitch costs a row, and the window is centred on the cursor again. Both
            // end allowances are then worked out afresh, since a different kind of row may now
            // stand at an end. Two rows are kept even below the minimum pitch.
            win.count--;
            win.first = std::clamp(fe->cursor - win.count / 2, 0, n - win.count);
        }
        // Splits what the pitch left over between top and bottom: in the example above, 100 - 92 =
        // 8 puts row 0 four lines lower.
        win.row0 = e + t0 + (r - (win.count - 1) * win.pitch) / 2;
        return win;
    }
    const int c = last - win.row0;
    const int h = velk_fe_help_reserve();
    if (h != 0) {
        // Centres the block of rows, frames included, between the header and the lines reserved
        // for help at the bottom; 257 instead of 256 rounds the half line downwards on the screen.
        // The block may move up from its usual place but not down.
        const int r = std::min((e + 2 * f1 - c - h - f2 + 257) / 2, velk_lay_i("menu.row0_y", 0));
        if (r < e + f1 + 3) {
            win.row0 = e + f1 + 3;
            win.pitch = std::min(rp, div0(f1 - f2 - (e + f1 + 3) - h + 253, win.count - 1));
            return win;
        }
        win.row0 = r;
    }
    win.pitch = std::min(rp, div0(c, win.count - 1));
    return win;
}

// Opens the root row (its one child centred) and the 512 x 256 composition.

void picture(velk_gfx *gfx, std::uint32_t tex, int row, int x, int y, int u, int v, int w, int h, int th, int mirror,
             int grey)
{
    // The depth is shared by the painters, so the caller's value is put back after the sprite;
    // otherwise whatever is drawn next would land at picture depth.
    const std::uint16_t depth = velk_fe_paint.depth;
    velk_fe_paint.depth = VELK_FE_DEPTH_PICTURE;
    velk_fe_sprite_uvs_th(gfx, tex, row, x, y, u, v, w, h, th, mirror, grey);
    velk_fe_paint.depth = depth;
}

// The template backdrop, the engine's name on the title and the menu panel
// tiled over the view.
void draw_missing(const velk_fe *fe, const velk_fe_art *art, velk_gfx *gfx, int W, int H)
{
    velk_tpl_backdrop(gfx, W, H);
    if (fe->screen == VELK_FE_TITLE) {
        const std::int16_t *n = velk_layv("tpl_title.name");
        velk_font_text_draw_centred(gfx, VELK_FACE_DISPLAY, velk_text("tpl.engine_name"), n[0] + (W - 512) / 2, n[1],
                                    n[2], 0xFFD600, 0);
        return;
    }
    if (!art || !art->menu_panel)
        return;
    const int top = velk_gfx_view_top(gfx);
    // Rounds the view's top down to a multiple of 82 so the tiling stays aligned to y 0. C++
    // division truncates towards zero, so a negative top needs its own form: -10 gives -((10 + 81)
    // / 82) * 82 = -82.
    int y0 = top >= 0 ? top / 82 * 82 : -((-top + 81) / 82) * 82;
    const int end = std::max(H, velk_gfx_view_bottom(gfx));
    for (int y = y0; y < end; y += 82)
        for (int x = 0; x < W; x += 128)
            picture(gfx, art->menu_panel, 0, x, y, 0, 0, 128, 82, 82, 0, 96);
}

void draw_title(const velk_fe *fe, const velk_fe_art *art, velk_gfx *gfx, int W)
{
    // The sine carries 12 fractional bits, so its full 4096 divided by 32 is grey 128, the texture
    // as it is.
    const int b = velk_isin(fe->title_fade) / 32;
    const int oy = velk_gfx_origin_y(gfx);
    const std::int16_t *half = velk_layv("title.half_x");
    int legal_n = 0;
    const std::int16_t *legal = velk_lay("title.legal", &legal_n);
    // Each legal piece is six numbers: x, y, u, v, width and height. The cap of 16 keeps the tree
    // inside its 24 nodes: two containers, two halves, 16 pieces and the push line make 21.
    legal_n = legal ? std::min(legal_n / 6, 16) : 0;
    const bool ascii = velk_ascifont_ready(&art->ascii_font);
    const char *push = velk_fe_push_text(art, 0);
    const bool push_shown = !g_push_hidden;
    const int push_w = velk_ascifont_width(push, 2);
    const std::int16_t *pp = velk_layv("title.push");

    velk_ui_node nodes[24];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 24);
    velk_fe_open_composition(&t, "title", "title.composition", 0, 0);
    velk_ui_box leaf = velk_fe_float_box("title.picture", half[0], 0, 256, 256);
    const int left = velk_ui_leaf(&t, &leaf);
    leaf = velk_fe_float_box("title.picture", half[1], 0, 256, 256);
    const int right = velk_ui_leaf(&t, &leaf);
    // Leaves take consecutive nodes, so piece i is found again at legal0 + i once the tree is
    // solved.
    const int legal0 = t.count;
    for (int i = 0; i < legal_n; i++) {
        const std::int16_t *p = legal + 6 * i;
        leaf = velk_fe_float_box("title.legal", p[0], p[1], p[4], p[5]);
        velk_ui_leaf(&t, &leaf);
    }
    int push_leaf = -1;
    // The leaf exists whenever the push line is enabled, also while it blinks off; blinking is
    // decided at drawing time and does not alter the tree.
    if (push_shown) {
        leaf = velk_fe_float_box("title.push", pp[0] - push_w / 2, pp[1], push_w, velk_ascifont_cell(2));
        push_leaf = velk_ui_leaf(&t, &leaf);
    }
    // Two closes match the two boxes velk_fe_open_composition leaves open.
    velk_ui_close(&t);
    velk_ui_close(&t);
    if (!velk_ui_tree_run(&t, 0, 0, W, 256))
        return;

    const int th = art->title_height;
    picture(gfx, art->title[0], 0, nodes[left].x, oy + nodes[left].y, 0, 0, 256, 256, th, 0, b);
    picture(gfx, art->title[1], 0, nodes[right].x, oy + nodes[right].y, 0, 0, 256, 256, th, 0, b);
    // The picture's edges fade out mirrored into the margins of a wide view.
    const int P = nodes[1].x, M = std::min(P, 256);
    // P is the composition's x, the width of the left margin. Strips of 4 pixels walk outwards, at
    // most 256 since each half has no more columns to mirror. Without a margin the loop is
    // skipped, and so is the division by P.
    for (int k = 0; 4 * k < M; k++) {
        const int w = std::min(4, P - 4 * k);
        // Falls from 256 at the picture's edge towards 0 at the view's edge and is squared below,
        // so the light drops quickly at first. With P 64 and b 128, strip 8 has s 128 and grey 128
        // * 128 * 128 >> 16 = 32.
        const int s = 256 - 1024 * k / P;
        const int grey = static_cast<int>((static_cast<long>(s) * s * b) >> 16);
        // Takes the columns nearest the seam first: strip k samples the left half from 4k and the
        // right half up to 256 - 4k, both mirrored, so the picture continues across its own edge.
        picture(gfx, art->title[0], 0, P - 4 * k - w, oy, 4 * k, 0, w, 256, th, 1, grey);
        picture(gfx, art->title[1], 0, P + 512 + 4 * k, oy, 256 - 4 * k - w, 0, w, 256, th, 1, grey);
    }
    for (int i = 0; i < legal_n; i++) {
        const std::int16_t *p = legal + 6 * i;
        const velk_ui_node &n = nodes[legal0 + i];
        velk_fe_sprite_uvs_th(gfx, art->legal, 0, n.x, oy + n.y, p[2], p[3], p[4], p[5], p[5], 0, b);
    }
    // Waits until the fade's quarter turn is complete, when the picture has reached full
    // brightness.
    if (ascii && push_leaf >= 0 && fe->title_fade >= 1024 && fe->blink_on)
        velk_ascifont_draw(&art->ascii_font, gfx, 0, oy, nodes[push_leaf].x, nodes[push_leaf].y, push, 2, 6);
}

// Gathers the smallest x of the heading drawn so far; a negative value means none has been
// recorded, so the first x is taken as it comes.
void header_left(int x)
{
    if (velk_fe_paint.header_left < 0 || x < velk_fe_paint.header_left)
        velk_fe_paint.header_left = x;
}

// The cursor frame around a highlighted picture row.
void cursor_frame(velk_gfx *gfx, int L, int R, int T, int B)
{
    const std::uint32_t c = 0xFFD600;
    // Takes edges instead of sizes, with x1 and y1 exclusive. The guards around the calls drop
    // lines that would have no length in a very small frame.
    auto rect = [&](int x0, int x1, int y0, int y1) { velk_fe_fill_blend(gfx, x0, y0, x1 - x0, y1 - y0, c, 0); };
    const int f2 = B - T;
    if (f2 >= 1) {
        rect(L - 1, L + 1, T, B);
        rect(R, R + 2, T, B);
    }
    if (R > L + 1) {
        rect(L + 1, R, T, T + 1);
        rect(L + 1, R, B - 1, B);
    }
    if (f2 > 0) {
        rect(L + 1, L + 2, T, B);
        rect(R - 1, R, T, B);
    }
    if (R - 2 >= L + 2) {
        rect(L + 2, R - 1, T + 1, T + 2);
        rect(L + 2, R - 1, B - 2, B - 1);
    }
    if (B - 2 > T) {
        rect(L + 2, L + 3, T + 1, B - 1);
        rect(R - 2, R - 1, T + 1, B - 1);
    }
}

// One menu row at its leaf (x0, y in picture lines).
void draw_row(const velk_fe *fe, const velk_fe_art *art, velk_gfx *gfx, int i, int x0, int y, int pitch, int phase)
{
    const int oy = velk_gfx_origin_y(gfx);
    const velk_menu_row &row = fe->rows[i];
    const bool lit = i == fe->cursor && !velk_hit_cursor_hidden() && !velk_hit_under_prompt();
    const std::int16_t *f = velk_layv("menu.frame");
    int pieces_n = 0;
    const std::int16_t *pieces = nullptr;
    // Looks for artwork in the current language: art word 2 with the letter E asks for
    // "menu.row_e2". If that list is missing, pieces_n stays 0 and the row falls through to text.
    if (row.art_word <= 4) {
        char key[VELK_LAY_KEY];
        std::snprintf(key, sizeof key, "menu.row_%c%d", std::tolower(static_cast<unsigned char>(velk_lang_letter())),
                      row.art_word);
        pieces = velk_lay_quiet(key, &pieces_n);
        pieces_n = pieces ? pieces_n / 6 : 0;
    }
    int box_l = 0, box_r = 0;
    if (pieces_n > 0) {
        // An unavailable row is dimmed, but less so under the cursor, where it must still be
        // readable.
        const int grey = row.available ? 128 : lit ? 104 : 48;
        // The left edge comes from the first piece alone while the right edge is the furthest of
        // them all, so a piece list has to begin with its leftmost piece.
        box_l = pieces[0] - f[0];
        box_r = box_l;
        for (int k = pieces_n - 1; k >= 0; k--) {
            const std::int16_t *p = pieces + 6 * k;
            velk_fe_sprite_uvs_th(gfx, art->menu_sheet, lit ? 6 : 7, x0 + p[0], oy + y + p[1], p[2], p[3], p[4], p[5],
                                  p[5], 0, grey);
            box_r = std::max(box_r, p[0] + p[4] + f[0]);
        }
    } else {
        const char *text = row.label[0] ? velk_fe_row_text(row.label)
                                        : velk_label(velk_fe_word_label(row.art_word));
        const int width = velk_ascifont_width(text, 2);
        // Full highlight needs both the cursor and an available row; either one alone gives colour
        // 1, neither gives 4.
        const int colour = lit && row.available ? 0 : (lit || row.available) ? 1 : 4;
        // The font keeps a depth of its own, lent the painters' depth for this one string and then
        // set back to 0.
        velk_ascifont_depth = velk_fe_paint.depth;
        velk_ascifont_draw(&art->ascii_font, gfx, 0, oy, x0 + 256 - width / 2, y + 2, text, 2, colour);
        velk_ascifont_depth = 0;
        box_l = 256 - width / 2 - f[0];
        box_r = 256 - width / 2 + width + f[0];
    }
    // Rows can be pointed at just in phases 3 and 4. Each area is at least a pitch tall, so
    // adjoining rows leave no dead lines between them. The unary plus turns the 16-bit f[2] into
    // an int, because std::max needs both arguments of one type.
    if (phase == 3 || phase == 4)
        velk_hit_add(VELK_HIT_MENU, i, x0 + box_l, oy + y - f[1], x0 + box_r, oy + y - f[1] + std::max(pitch, +f[2]));
    // Text rows show the cursor by colour alone; the frame is for picture rows.
    if (lit && pieces_n > 0)
        cursor_frame(gfx, x0 + box_l, x0 + box_r, oy + y - f[1], oy + y - f[1] + f[2]);
}

void draw_menu(const velk_fe *fe, const velk_fe_art *art, velk_gfx *gfx, int W)
{
    velk_menu_intro D{};
    velk_fe_drawn_menu(fe, &D);
    const int p = D.last_phase;
    const int E = (W - 512) / 2;
    const bool narrow = W < 514;
    const int oy = velk_gfx_origin_y(gfx);
    menu_window win{};
    // Outside phases 2 to 6 the window stays empty and no row leaves are made. The bar's top has
    // to be stored before menu_layout, which reads it.
    if (p >= 2 && p <= 6) {
        g_menu_bar_top = velk_gfx_view_bottom(gfx) - oy - velk_lay_i("bar.h", 0);
        win = menu_layout(fe);
    }
    int h = D.header;
    // Stretches the header's slide so that it also crosses both margins of a wide view. With q
    // 512, E 64 and h 256 the offset becomes 256 * 640 / 512 = 320; an h of 0, the resting place,
    // is left alone.
    if (!narrow && h != 0) {
        const int q = h >= 0 ? velk_lay_i("menu_intro.header", 0) : -velk_lay_i("menu_intro.header", 1);
        if (q > 0)
            h = h * (q + 2 * E) / q;
    }

    // Four nodes cover the root, the composition, the rows column and the header; menu_layout caps
    // the window at VELK_FE_ROWS, so the rows fit in the rest.
    velk_ui_node nodes[4 + VELK_FE_ROWS];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 4 + VELK_FE_ROWS);
    velk_fe_open_composition(&t, "menu", "menu.composition", D.wobble_x, D.wobble_y);
    velk_ui_box rows{};
    rows.name = "menu.rows";
    rows.direction = VELK_UI_COLUMN;
    // The low four bits hold the sizing across and the next ones the sizing down.
    rows.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_CONTENT << 4;
    rows.floating = VELK_UI_FLOAT_PARENT;
    // D.rows counts up to or down to rows_end, so their difference is how far the rows still are
    // from rest; at rest and without sway the column sits at row0.
    rows.float_y = static_cast<std::int16_t>(D.rows - velk_lay_i("menu.rows_end", 0) + D.sway_y + win.row0);
    const int rows_node = velk_ui_open(&t, &rows);
    for (int i = 0; i < win.count; i++) {
        velk_ui_box r{};
        r.name = "menu.row";
        r.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FIXED << 4;
        // Rows are stacked with the pitch as their height, which makes the column reproduce the
        // spacing menu_layout chose.
        r.min_h = static_cast<std::int16_t>(std::max(win.pitch, 0));
        velk_ui_leaf(&t, &r);
    }
    velk_ui_close(&t);
    // The header leaf has no size because just its solved position is used, as the origin for the
    // band, the help button and the heading.
    velk_ui_box hb = velk_fe_float_box("menu.header", h + D.sway_x, velk_lay_i("menu.header_dy", 0), 0, 0);
    const int header = velk_ui_leaf(&t, &hb);
    velk_ui_close(&t);
    velk_ui_close(&t);
    const bool solved = velk_ui_tree_run(&t, 0, 0, W, 256) != 0;

    // Noise.
    const int row = (D.frame >> 1) & 1;
    // Shifts the pattern so that the column at the composition's left edge is the same in wide and
    // narrow views. With noise_u 10 and E 64 it starts at 74, and 64 pixels on, 138 wraps to 10.
    const int wide_u = narrow ? D.noise_u : velk_fe_wrap128(D.noise_u - E);
    const int nx = narrow ? E : 0, nw = narrow ? 512 : W;
    // Phase 9 draws a single centred line, from 512 pixels wide at a full sine down to 1 at zero,
    // scaled to the view when that is wide.
    if (p == 9) {
        int w = ((velk_isin(D.outro_angle) * 511) >> 12) + 1;
        if (!narrow)
            w = w * W / 512;
        w = std::max(w, 1);
        velk_fe_draw_noise(art->menu_noise, gfx, (W - w) / 2, oy + 127, w, 1, D.noise_u, D.noise_v, row, 255);
    } else if (p == 8) {
        const int bh = (velk_isin(D.outro_angle) * 239) >> 12;
        velk_fe_draw_noise(art->menu_noise, gfx, nx, oy + (255 - bh) / 2, nw, bh + 1, wide_u, D.noise_v, row,
                           128 + ((-velk_icos(D.outro_angle) * 127) >> 12));
    } else if (p >= 0 && p <= 7) {
        // Phase 0 fades the full noise in; phases 1 to 7 hold it at 128.
        velk_fe_draw_noise(art->menu_noise, gfx, nx, oy, nw, 256, wide_u, D.noise_v, row,
                           p != 0 ? 128 : velk_isin(D.fade) / 32);
    }
    // The noise does not depend on the tree, so it is drawn even when the layout fails; what
    // follows reads node positions and must stop here.
    if (!solved)
        return;

    if (p >= 2 && p <= 6) {
        for (int k = 0; k < win.count; k++)
            draw_row(fe, art, gfx, win.first + k, nodes[rows_node + 1 + k].x, nodes[rows_node + 1 + k].y, win.pitch,
                     p);
        // The cues mark rows scrolled out of the window, above and below, and appear in the same
        // phases in which rows take the pointer. Each is also told whether the cursor is off the
        // row it sits on.
        if ((p == 3 || p == 4) && win.count > 0) {
            const int f1 = velk_layv("menu.frame")[1];
            const int Y = oy + nodes[rows_node + 1].y;
            if (win.first > 0)
                velk_fe_menu_cue(gfx, Y - f1, Y + win.pitch - f1, 1, win.first != fe->cursor, 16);
            if (win.first + win.count < fe->row_count) {
                const int y0 = Y + (win.count - 1) * win.pitch - f1;
                velk_fe_menu_cue(gfx, y0, y0 + win.pitch, 0, win.first + win.count - 1 != fe->cursor, 32);
            }
        }
    }

    // The header stays for one phase more than the rows at either end, and is submitted after
    // them.
    if (p >= 1 && p <= 7) {
        const int hx = nodes[header].x, hy = nodes[header].y;
        velk_fe_draw_band(art->menu_panel, gfx, W, hx, oy + hy, 0);
        if (velk_fe_help_button() != -1 && velk_ascifont_ready(&art->ascii_font))
            velk_fe_draw_help_button(art, hx, oy + hy);
        if (fe->depth > 0 && fe->menu_title[0]) {
            // The title's words as shown (a label key's text, translated),
            // as every page's heading.
            const char *title = velk_fe_row_text(fe->menu_title);
            // Headings are put together from word pictures where possible; a false result means
            // nothing suitable was found and the font draws the title instead.
            if (!velk_fe_draw_title_words(art, gfx, hx, oy + hy, title)) {
                const std::int16_t *ht = velk_layv("header.title");
                int x = ht[0];
                // A zero third value makes ht[0] the centre of the title; otherwise it is the left
                // edge.
                if (ht[2] == 0)
                    x -= velk_ascifont_width(title, 2) / 2;
                velk_ascifont_draw(&art->ascii_font, gfx, hx, oy + hy, x, ht[1], title, 2, 0);
                header_left(x);
            }
        } else if (fe->depth == 0) {
            // The root menu's heading is artwork chosen by language letter, as the rows are: the
            // letter E reads "menu.head_e".
            char key[VELK_LAY_KEY];
            std::snprintf(key, sizeof key, "menu.head_%c",
                          std::tolower(static_cast<unsigned char>(velk_lang_letter())));
            int n = 0;
            const std::int16_t *pieces = velk_lay(key, &n);
            n = pieces ? n / 6 : 0;
            for (int k = n - 1; k >= 0; k--) {
                const std::int16_t *q = pieces + 6 * k;
                velk_fe_sprite_uvs_th(gfx, art->menu_sheet, 1, hx + q[0], oy + hy + q[1], q[2], q[3], q[4], q[5], q[5],
                                      0, 128);
                header_left(q[0]);
            }
        }
    }
    if (fe->depth > 0 && fe->menu_intro.last_phase >= 2 && fe->menu_intro.last_phase <= 7)
        velk_fe_draw_bar_ex(art, gfx, nullptr, velk_text("bar.back"), 0);
}

} // namespace

// Leaves both boxes open so the caller can add children, and the caller must close twice. In a
// freshly begun tree the root is node 0 and the composition node 1, which draw_title relies on to
// read the margin.
void velk_fe_open_composition(velk_ui_tree *t, const char *root_name, const char *name, int dx, int dy)
{
    velk_ui_box root{};
    root.name = root_name;
    root.direction = VELK_UI_ROW;
    root.align_x = VELK_UI_ALIGN_CENTRE;
    root.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FILL << 4;
    velk_ui_open(t, &root);
    velk_ui_box comp{};
    comp.name = name;
    comp.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
    comp.min_w = 512;
    comp.min_h = 256;
    comp.offset_x = static_cast<std::int16_t>(dx);
    comp.offset_y = static_cast<std::int16_t>(dy);
    velk_ui_open(t, &comp);
}

// The box floats at an offset from its parent, so it takes no part in the parent's flow and
// siblings do not push it. Values are narrowed to 16 bits.
velk_ui_box velk_fe_float_box(const char *name, int x, int y, int w, int h)
{
    velk_ui_box b{};
    b.name = name;
    b.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
    b.min_w = static_cast<std::int16_t>(w);
    b.min_h = static_cast<std::int16_t>(h);
    b.floating = VELK_UI_FLOAT_PARENT;
    b.float_x = static_cast<std::int16_t>(x);
    b.float_y = static_cast<std::int16_t>(y);
    return b;
}

// Tries the key with the language letter first, so "a.b" with E looks up "a.b_e" and then "a.b".
// The count belongs to whichever lookup was returned; the result is null if both fail.
const std::int16_t *velk_fe_lang_key(const char *key, int *count)
{
    char name[VELK_LAY_KEY];
    std::snprintf(name, sizeof name, "%s_%c", key, std::tolower(static_cast<unsigned char>(velk_lang_letter())));
    const std::int16_t *v = velk_lay_quiet(name, count);
    return v ? v : velk_lay_quiet(key, count);
}

const char *velk_fe_word_label(int k)
{
    static const char *const WORDS[5] = {"menu.one_player", "menu.two_player", "menu.practice", "menu.options",
                                         "menu.dance_view"};
    return k >= 0 && k < 5 ? WORDS[k] : "";
}

const char *velk_fe_dancer_name(int dancer)
{
    // Also guards the roster lookup at the end, which is indexed by the dancer directly. After it
    // the names fall back from the select name to the full name to the roster code.
    if (dancer < 0 || dancer >= VELK_ROSTER_SIZE)
        return "";
    const velk_character_rec *rec = velk_content_character_id(dancer);
    if (rec && rec->select_name[0])
        return rec->select_name;
    if (rec && rec->name[0])
        return rec->name;
    return g_roster.codes[dancer];
}

const char *velk_fe_stage_name(int id)
{
    const velk_stage_rec *rec = id >= 0 ? velk_content_stage(id) : nullptr;
    if (rec && rec->name[0])
        return rec->name;
    // An unnamed stage borrows the name of its dancer, and shows its code when it has none. A
    // negative id skips both lookups and gives an empty string.
    const int dancer = id >= 0 ? velk_stage_dancer(id) : -1;
    if (dancer < 0)
        return rec ? rec->code : "";
    return velk_fe_dancer_name(dancer);
}

int velk_fe_wrap128(int v)
{
    // The remainder of a negative number is negative in C++, so 128 is added before the second
    // one: -5 gives 123, and 128 gives 0.
    return ((v % 128) + 128) % 128;
}

void velk_fe_set_touch_title(int n)
{
    g_touch_title = n;
}

void velk_fe_set_title_push(int shown)
{
    g_push_hidden = shown ? 0 : 1;
}

int velk_fe_touch_title()
{
    return g_touch_title;
}

int velk_fe_title_push_hidden()
{
    return g_push_hidden;
}

const char *velk_fe_push_text(const velk_fe_art *art, int template_look)
{
    // A touch wording wins over both looks. Without one, the picture layer prefers the words held
    // with the art and falls back to the raw label when these are empty.
    if (g_touch_title == 2)
        return velk_tr_text("title.touch_or_start");
    if (g_touch_title == 1)
        return velk_tr_text("title.touch_screen");
    if (template_look)
        return velk_label("title.push_start");
    return art && art->push_start[0] ? art->push_start : velk_label_raw("title.push_start");
}

const char *velk_fe_row_text(const char *label)
{
    const char *text = velk_label(label);
    // Compares the pointers, not the text: velk_label handing back its own argument is taken to
    // mean there is no such key, and the words themselves are translated.
    return text == label ? velk_tr(label) : text;
}

bool velk_fe_screen_art(const velk_fe *fe, const velk_fe_art *art)
{
    if (!fe || !art)
        return false;
    switch (fe->screen) {
    case VELK_FE_TITLE:
        return art->title[0] && art->ascii_font.texture;
    case VELK_FE_MENU:
        return art->menu_sheet != 0;
    case VELK_FE_SELECT:
        // A select mode of 0 counts as having no art, even with the sheet loaded.
        return art->sel_sheet && fe->sel_mode != 0;
    case VELK_FE_VERSUS:
        return art->vs_panel && art->vs_sheet;
    default:
        return false;
    }
}

void velk_fe_draw(const velk_fe *fe, const velk_fe_art *art, velk_gfx *gfx)
{
    if (!fe || !art || !gfx)
        return;
    const int W = velk_gfx_width(gfx), H = velk_gfx_height(gfx);
    // With art missing, the title still goes on to draw_title over the backdrop, while the other
    // screens stop after the template look.
    if (!velk_fe_screen_art(fe, art)) {
        draw_missing(fe, art, gfx, W, H);
        if (fe->screen != VELK_FE_TITLE)
            return;
    }
    if (fe->screen == VELK_FE_TITLE)
        draw_title(fe, art, gfx, W);
    else if (fe->screen == VELK_FE_MENU)
        draw_menu(fe, art, gfx, W);
    else if (fe->screen == VELK_FE_SELECT) {
        // A quarter turn ahead makes this a cosine: fade 0 gives 4096 * 65536 >> 21 = 128, and
        // fade 1024 gives 0. The shade is shared, so it returns to 128 after the screen is drawn.
        velk_fe_paint.shade =
            static_cast<int>((static_cast<std::int64_t>(velk_isin(fe->sel_intro.fade_angle + 1024)) * 65536) >> 21);
        velk_fe_draw_select_art_inner(fe, art, gfx, W);
        velk_fe_paint.shade = 128;
    } else if (fe->screen == VELK_FE_VERSUS) {
        velk_vs_intro V{};
        velk_fe_drawn_vs(fe, &V);
        velk_fe_paint.shade =
            static_cast<int>((static_cast<std::int64_t>(velk_isin(V.leave_fade + 1024)) * 65536) >> 21);
        velk_fe_draw_versus_art_inner(fe, art, gfx, W);
        velk_fe_paint.shade = 128;
    }
}

int velk_fe_menu_layout(const velk_fe *fe, int *first, int *count)
{
    // Runs the same layout as the drawing, so callers get the rows as drawn. Either output pointer
    // may be null.
    const menu_window win = menu_layout(fe);
    if (first)
        *first = win.first;
    if (count)
        *count = win.count;
    return win.pitch;
}

int velk_fe_menu_row0(const velk_fe *fe)
{
    return menu_layout(fe).row0;
}

int velk_fe_menu_bottom(const velk_fe *fe)
{
    const menu_window win = menu_layout(fe);
    if (win.count < 1)
        return win.row0;
    const std::int16_t *f = velk_layv("menu.frame");
    const bool text = text_row(fe, win.first + win.count - 1);
    // Adds the same allowance below the last row as menu_layout reserves there: with f1 3 and f2
    // 22, a picture row at y 200 ends at 219.
    return win.row0 + (win.count - 1) * win.pitch + (text ? velk_ascifont_cell(2) + 2 : f[2] - f[1]);
}

int velk_fe_sel_rows_above_bar(const velk_gfx *gfx)
{
    if (!velk_fe_bar_room())
        return 0;
    const int shown = velk_lay_i("select.rows_shown", 0);
    // Room left under the first row once its piece and the bar are taken off. Each further row
    // costs one pitch: 70 lines at a pitch of 30 give 70 / 30 + 1 = 3 rows. A negative room still
    // allows one row, if the layout shows any.
    const int a = velk_gfx_view_bottom(gfx) -
                  (velk_gfx_origin_y(gfx) + velk_lay_i("select.row0_y", 0) + velk_lay_i("select.piece_row", 2) +
                   velk_lay_i("select.piece_dy", 0) + velk_lay_i("select.piece_sep", 2) + velk_lay_i("bar.h", 0));
    if (a < 0)
        return std::min(1, shown);
    const int n = div0(a, velk_lay_i("select.row_pitch", 0)) + 1;
    return n < shown ? n : shown;
}

int velk_fe_sel_end_gap(const velk_gfx *gfx)
{
    const int n = velk_fe_sel_rows_above_bar(gfx);
    if (n <= 0)
        return 0;
    const int pitch = velk_lay_i("select.row_pitch", 0);
    // What remains under the last whole row that fits. If the terms besides the pitches come to
    // 70, a pitch of 30 and 3 rows leave 30 + 70 - 90 = 10. A gap of a full pitch or more is
    // dropped, as it comes from the cap on shown rows or a very short view.
    const int gap = pitch + velk_gfx_view_bottom(gfx) - n * pitch - velk_lay_i("select.piece_dy", 0) -
                    velk_lay_i("select.row0_y", 0) - velk_lay_i("select.piece_row", 2) -
                    velk_lay_i("select.piece_sep", 2) - velk_lay_i("select.piece_bottom", 2) - velk_lay_i("bar.h", 0) -
                    velk_gfx_origin_y(gfx);
    return gap > 0 && gap < pitch ? gap : 0;
}

int velk_fe_sel_zone_at(const velk_gfx *gfx, int x, int y)
{
    if (y < velk_lay_i("select.body_top", 0))
        return 0;
    // y is in picture lines, so the bar's top is brought back by the view's origin before
    // comparing; x is in view pixels, so the list's edge is moved by the margin instead.
    if (velk_fe_bar_room() &&
        y >= velk_gfx_view_bottom(gfx) - velk_gfx_origin_y(gfx) - velk_lay_i("bar.h", 0))
        return 0;
    const int L = velk_lay_i("select.list", 0) + (velk_gfx_width(gfx) - 512) / 2;
    // The list owns its left edge but not its right: x equal to L is zone 2, and L plus the width
    // is already zone 3.
    if (x < L)
        return 1;
    return x >= L + velk_lay_i("select.list", 1) ? 3 : 2;
}
