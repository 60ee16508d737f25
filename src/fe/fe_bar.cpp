// The bottom bar, button icons, key caps, the help button and the help box:
// settings the engine writes each frame, the bar laid out with the layout
// tree, its buttons kept for the next frame's input.
#include "fe/fe_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "extract/roster.h"
#include "fe/fe.h"
#include "fe/fe_art.h"
#include "fe/fe_draw.h"
#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/hit.h"
#include "ui/layout.h"
#include "ui/padicons.h"
#include "ui/tpl.h"
#include "ui/ui_record.h"
#include "ui/ui_text.h"
#include "ui/ui_tree.h"
#include "util/log.h"

namespace {

struct icon_slot {
    char key[16];
    int button;
};

struct bar_state {
    int help_reserve = 0, help_slide = 0, help_button = -1;
    icon_slot icons[VELK_FE_ICON_SLOTS] = {};
    int icon_pictures = 0;
    std::uint32_t button_sheet = 0;
    int busy = 0;
    std::uint32_t confirm_bits = 0;
    int safe_left = 0, safe_right = 0;
    int hold = 0;
    int room = 0;
    // Per frame.
    int drawn = 0;
    velk_bar_button now[VELK_BAR_BUTTONS] = {}, last[VELK_BAR_BUTTONS] = {};
    int mid_x0 = 0, mid_x1 = 0, mid_y0 = 0, mid_y1 = 0;
    const velk_fe_art *help_art = nullptr;
    int help_x = 0, help_y = 0, help_queued = 0;
    std::uint16_t logged[3] = {};
};

bar_state g_bar;

const char *const PLAIN_NAMES[VELK_ICON_BUTTONS] = {"CROSS", "CIRCLE", "SQUARE", "TRIANGLE", "START", "SELECT", "L1",
                                                    "R1",    "L2",     "R2",     "UP",       "DOWN",  "LEFT",   "RIGHT"};

struct face_glyph {
    std::uint8_t rows[7];
    std::uint32_t colour;
};
const face_glyph FACES[4] = {
    {{0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41}, 0x7FB0FF},
    {{0x1C, 0x22, 0x41, 0x41, 0x41, 0x22, 0x1C}, 0xFF6060},
    {{0x7F, 0x41, 0x41, 0x41, 0x41, 0x41, 0x7F}, 0xFF90D0},
    {{0x08, 0x14, 0x14, 0x22, 0x22, 0x41, 0x7F}, 0x40E0A0},
};

int icon_h()
{
    return velk_lay_i("bar.icon_h", 0);
}

// Runs fn with the front end's 2D depth set to depth.
template <typename F> auto at_depth(int depth, F fn)
{
    const std::uint16_t saved = velk_fe_paint.depth;
    velk_fe_paint.depth = static_cast<std::uint16_t>(depth);
    auto r = fn();
    velk_fe_paint.depth = saved;
    return r;
}

// The key cap of a slot's key under the keyboard scheme, else its button's icon.
int slot_icon(velk_gfx *gfx, int x, int y, int slot, int draw)
{
    const icon_slot &s = g_bar.icons[slot];
    if (velk_padicons_scheme().kind == VELK_ICONS_KEYBOARD)
        return s.key[0] ? velk_fe_keycap(gfx, x, y, s.key, draw) : 0;
    return velk_fe_button_icon(gfx, x, y, s.button, draw);
}

} // namespace

void velk_fe_set_help_reserve(int pixels)
{
    g_bar.help_reserve = std::max(pixels, 0);
}

int velk_fe_help_reserve()
{
    return g_bar.help_reserve;
}

void velk_fe_set_help_slide(int pixels)
{
    g_bar.help_slide = std::max(pixels, 0);
}

void velk_fe_set_help_button(int state)
{
    g_bar.help_button = state;
}

int velk_fe_help_button()
{
    return g_bar.help_button;
}

void velk_fe_set_icon(int slot, const char *key, int button)
{
    if (slot < 0 || slot >= VELK_FE_ICON_SLOTS)
        return;
    icon_slot &s = g_bar.icons[slot];
    const char *name = !key ? "" : std::strcmp(key, "BACKSPACE") == 0 ? "BKSP" : std::strcmp(key, "ESCAPE") == 0 ? "ESC" : key;
    std::snprintf(s.key, sizeof s.key, "%s", name);
    s.button = button;
}

void velk_fe_set_icon_pictures(int on)
{
    g_bar.icon_pictures = on;
}

void velk_fe_set_button_sheet(std::uint32_t texture)
{
    g_bar.button_sheet = texture;
}

void velk_fe_set_bar_busy(int on)
{
    g_bar.busy = on;
}

void velk_fe_set_bar_confirm(std::uint32_t bits)
{
    g_bar.confirm_bits = bits;
}

void velk_fe_set_safe_x(int left, int right)
{
    g_bar.safe_left = std::max(left, 0);
    g_bar.safe_right = std::max(right, 0);
}

void velk_fe_set_bar_hold(int hold)
{
    g_bar.hold = std::clamp(hold, 0, 1000);
}

void velk_fe_set_bar_room(int on)
{
    g_bar.room = on;
}

int velk_fe_bar_room()
{
    return g_bar.room;
}

// ---------------------------------------------------------------------------
// Caps and icons

int velk_fe_keycap_width(const char *text)
{
    return velk_ui_text_width(text) + 7;
}

int velk_fe_keycap(velk_gfx *gfx, int x, int y, const char *text, int draw)
{
    const int w = velk_fe_keycap_width(text), h = icon_h();
    if (draw) {
        if (h > 0)
            velk_fe_fill_blend(gfx, x, y, w, h, 0xA0A0A0, VELK_BLEND_OPAQUE);
        if (h > 2)
            velk_fe_fill_blend(gfx, x + 1, y + 1, w - 2, h - 2, 0x202020, VELK_BLEND_OPAQUE);
        velk_ui_text(gfx, x + 4, y + 2, text, 0xFFFFFF);
    }
    return w;
}

void velk_fe_keycap_at(velk_gfx *gfx, int x, int y, const char *text, int depth)
{
    at_depth(depth, [&] { return velk_fe_keycap(gfx, x, y, text, 1); });
}

int velk_fe_button_icon(velk_gfx *gfx, int x, int y, int button, int draw)
{
    const velk_icon_scheme s = velk_padicons_scheme();
    const int h = icon_h();
    if (s.kind == VELK_ICONS_SET || s.kind == VELK_ICONS_KEYBOARD) {
        velk_gfx *g = draw ? gfx : nullptr;
        if (button >= 0 && !s.icons_as_text && g_bar.icon_pictures) {
            const int w = velk_padicons_draw(g, s.layout, button, 0, static_cast<float>(x), static_cast<float>(y), h,
                                             velk_fe_paint.depth, 128, draw);
            if (w > 0)
                return w;
        }
        if (button >= 0 && button <= 3 && !s.icons_as_text) {
            const int w = velk_padicons_draw(g, s.layout, button, 1, static_cast<float>(x), static_cast<float>(y), h,
                                             velk_fe_paint.depth, 128, draw);
            if (w > 0)
                return w;
        }
        const char *text = velk_padicons_short(s.layout, button);
        return text[0] ? velk_fe_keycap(gfx, x, y, text, draw) : 0;
    }
    if (button == VELK_ICON_START || button == VELK_ICON_SELECT)
        return velk_fe_keycap(gfx, x, y, button == VELK_ICON_START ? "START" : "SELECT", draw);
    if (button < 0 || button > 5)
        return 0;
    if (draw) {
        if (h > 0)
            velk_fe_fill_blend(gfx, x + 3, y, 10, h, 0x202020, VELK_BLEND_OPAQUE);
        if (h > 4)
            velk_fe_fill_blend(gfx, x, y + 2, 16, h - 4, 0x202020, VELK_BLEND_OPAQUE);
        if (h >= 3)
            velk_fe_fill_blend(gfx, x + 1, y + 1, 14, h - 2, 0x202020, VELK_BLEND_OPAQUE);
        const face_glyph &f = FACES[button];
        for (int i = 0; i < 7; i++)
            for (int j = 0; j < 7; j++)
                if (f.rows[i] >> (6 - j) & 1) {
                    const int x0 = x + 3 + 3 * j / 2, x1 = x + 3 + 3 * (j + 1) / 2;
                    velk_fe_fill_blend(gfx, x0, y + 2 + i, x1 - x0, 1, f.colour, VELK_BLEND_OPAQUE);
                }
    }
    return 16;
}

int velk_fe_icon_width(int slot)
{
    return velk_fe_slot_icon(nullptr, 0, 0, slot);
}

int velk_fe_slot_icon(velk_gfx *gfx, int x, int y, int slot)
{
    if (slot < 0 || slot >= VELK_FE_ICON_SLOTS || velk_padicons_scheme().touch)
        return 0;
    return slot_icon(gfx, x, y, slot, gfx ? 1 : 0);
}

int velk_fe_named_button(velk_gfx *gfx, int x, int y, int button, int draw)
{
    return velk_fe_named_button_shaded(gfx, x, y, button, 128, draw);
}

int velk_fe_named_button_shaded(velk_gfx *gfx, int x, int y, int button, int shade, int draw)
{
    const velk_icon_scheme s = velk_padicons_scheme();
    static const char *const SHEET_KEYS[4] = {"dview.win_cross", "dview.win_circle", "dview.win_square",
                                              "dview.win_triangle"};
    const char *sheet_key = button >= 0 && button <= 3 ? SHEET_KEYS[button]
                            : button >= VELK_ICON_UP && button <= VELK_ICON_DRIGHT ? "dview.win_dpad"
                                                                                   : nullptr;
    if (g_bar.button_sheet && s.kind == VELK_ICONS_CONSOLE && sheet_key) {
        const int u = velk_lay_i(sheet_key, 0), w = velk_lay_i(sheet_key, 1), h = velk_lay_i(sheet_key, 2);
        if (w > 0) {
            if (draw)
                at_depth(0, [&] {
                    velk_fe_sprite_uvs_th(gfx, g_bar.button_sheet, 0, x, y - 1, u, 0, w, h, h, 0, shade);
                    return 0;
                });
            return w;
        }
    }
    int w = at_depth(0, [&] { return velk_fe_button_icon(gfx, x, y, button, draw); });
    if (w == 0 && draw) {
        const char *short_text = s.kind == VELK_ICONS_SET ? velk_padicons_short(s.layout, button) : "";
        const char *plain = button >= 0 && button < VELK_ICON_BUTTONS ? PLAIN_NAMES[button] : "?";
        const char *text = short_text[0] ? short_text : plain;
        const int kind = std::clamp(s.kind, 0, 2);
        if (button >= 0 && button < VELK_ICON_BUTTONS && !(g_bar.logged[kind] >> button & 1)) {
            g_bar.logged[kind] = static_cast<std::uint16_t>(g_bar.logged[kind] | 1u << button);
            const char *set = kind == 0 ? "original" : kind == 2 ? "keyboard" : velk_padicons_layout_key(s.layout);
            velk_log_at(2, "icons: no picture for the %s button in this icon set (%s); its name is drawn on a cap\n",
                        text, set);
        }
        w = at_depth(0, [&] { return velk_fe_keycap(gfx, x, y, text, 1); });
    }
    if (draw && shade < 128 && w > 0) {
        const std::uint32_t g = static_cast<std::uint32_t>(-2 * shade) & 0xFF;
        at_depth(0, [&] {
            velk_fe_fill_blend(gfx, x, y, w, icon_h(), g << 16 | g << 8 | g, VELK_BLEND_SUB);
            return 0;
        });
    }
    return w;
}

int velk_fe_named_action(velk_gfx *gfx, int x, int y, int slot, int draw)
{
    if (slot < 0 || slot >= VELK_FE_ICON_SLOTS)
        return 0;
    const velk_icon_scheme s = velk_padicons_scheme();
    const icon_slot &is = g_bar.icons[slot];
    if (s.kind == VELK_ICONS_KEYBOARD && !s.touch && is.key[0])
        return at_depth(0, [&] { return velk_fe_keycap(gfx, x, y, is.key, draw); });
    return velk_fe_named_button(gfx, x, y, is.button, draw);
}

// ---------------------------------------------------------------------------
// The bar

namespace {

enum { BAR_CONFIRM = 0, BAR_BACK = 1, BAR_HELP = 2 };

struct bar_button_nodes {
    int node = -1, icon = -1, text = -1;
};

// A button node: a centred row of its icon and label.
bar_button_nodes button_node(velk_ui_tree *t, const char *name, int slot, const char *label, int ascii)
{
    bar_button_nodes b;
    velk_ui_box box{};
    box.name = name;
    box.size = VELK_UI_SIZE_CONTENT | VELK_UI_SIZE_FIXED << 4;
    box.min_w = static_cast<std::int16_t>(velk_lay_i("bar.button", 3));
    box.min_h = 16;
    box.pad_left = box.pad_right = static_cast<std::int16_t>(velk_lay_i("bar.button", 1));
    box.pad_top = 1;
    box.gap = 5;
    box.align_x = box.align_y = VELK_UI_ALIGN_CENTRE;
    b.node = velk_ui_open(t, &box);
    const int iw = velk_fe_icon_width(slot);
    if (iw > 0) {
        velk_ui_box leaf{};
        leaf.name = "bar.icon";
        leaf.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
        leaf.min_w = static_cast<std::int16_t>(iw);
        leaf.min_h = static_cast<std::int16_t>(icon_h());
        b.icon = velk_ui_leaf(t, &leaf);
    }
    if (ascii) {
        velk_ui_box leaf{};
        leaf.name = "bar.text";
        leaf.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
        leaf.min_w = static_cast<std::int16_t>(velk_ascifont_width(velk_tr(label), 1));
        leaf.min_h = static_cast<std::int16_t>(velk_ascifont_cell(1));
        b.text = velk_ui_leaf(t, &leaf);
    }
    velk_ui_close(t);
    return b;
}

struct bar_tree {
    velk_ui_node nodes[12];
    velk_ui_tree tree;
    bar_button_nodes confirm, help, back;
    int middle = -1;
};

// Builds and solves the bar; help_flows puts the help button in the middle
// box's flow rather than floating at the bar's centre.
int build_bar(bar_tree *b, const velk_fe_art *art, int width, int top, int with_help, int help_flows,
              const char *confirm, const char *back, int back_slot, const char *help)
{
    const int bar_h = velk_lay_i("bar.h", 0), pad = velk_lay_i("bar.button", 0);
    const int side = std::max(pad, std::max(g_bar.safe_left, g_bar.safe_right) + pad / 2);
    const int ascii = art && velk_ascifont_ready(&art->ascii_font);
    velk_ui_tree *t = &b->tree;
    velk_ui_tree_begin(t, b->nodes, 12);
    velk_ui_box root{};
    root.name = "bar";
    root.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
    root.min_w = static_cast<std::int16_t>(width);
    root.min_h = static_cast<std::int16_t>(bar_h);
    root.pad_left = root.pad_right = static_cast<std::int16_t>(side);
    root.gap = static_cast<std::int16_t>(velk_lay_i("bar.gap", 0));
    root.align_y = VELK_UI_ALIGN_CENTRE;
    velk_ui_open(t, &root);
    b->confirm = button_node(t, "bar.confirm", 3, confirm, ascii);
    velk_ui_box middle{};
    middle.name = "bar.middle";
    middle.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FIXED << 4;
    middle.min_h = static_cast<std::int16_t>(velk_lay_i("bar.button", 2));
    middle.align_x = middle.align_y = VELK_UI_ALIGN_CENTRE;
    b->middle = velk_ui_open(t, &middle);
    b->help = bar_button_nodes{};
    if (with_help) {
        const int at = t->count;
        b->help = button_node(t, "bar.help", 2, help, ascii);
        if (!help_flows && at < t->count) {
            velk_ui_node &h = b->nodes[at];
            h.floating = VELK_UI_FLOAT_ROOT;
            h.anchor = 1;
            h.float_y = static_cast<std::int16_t>((bar_h - 16) / 2);
        }
    }
    velk_ui_close(t);
    b->back = button_node(t, back_slot == 4 ? "bar.stop" : "bar.back", back_slot, back, ascii);
    velk_ui_close(t);
    return velk_ui_tree_run(t, 0, top, width, bar_h);
}

const velk_ui_node *node(const bar_tree &b, int i)
{
    return i >= 0 ? &b.nodes[i] : nullptr;
}

void draw_button(const velk_fe_art *art, velk_gfx *gfx, const bar_tree &b, const bar_button_nodes &n, int slot,
                 const char *label, int busy)
{
    const velk_ui_node *box = node(b, n.node);
    if (!box)
        return;
    const char *role = box->name;
    if (velk_ui_plate(role, -1, box->x, box->y, box->x + box->w, box->y + box->h, 0, box->size)) {
        if (art && art->option_plate)
            velk_fe_plate_pill(art, gfx, box->x, box->y, box->w, busy ? 64 : 128);
        else
            velk_tpl_pill(gfx, box->x, box->y, box->w, 16, 0x182440);
    }
    if (const velk_ui_node *icon = node(b, n.icon)) {
        if (velk_ui_add(VELK_UI_ICON, role, -1, icon->x, icon->y, icon->x + icon->w, icon->y + icon->h, 0, 0,
                        nullptr))
            slot_icon(gfx, icon->x, icon->y, slot, 1);
    }
    if (const velk_ui_node *text = node(b, n.text)) {
        const char *words = velk_tr(label);
        if (velk_ui_add(VELK_UI_TEXT, role, -1, text->x, text->y, text->x + text->w, text->y + text->h, 1,
                        busy ? 4 : 0, words)) {
            const std::uint8_t shade = velk_ascifont_shade;
            velk_ascifont_shade = static_cast<std::uint8_t>(shade * velk_fe_paint.shade / 128);
            velk_ascifont_draw(&art->ascii_font, gfx, 0, 0, text->x, text->y, words, 1, busy ? 4 : 0);
            velk_ascifont_shade = shade;
        }
    }
}

// Dots round the back button from its top centre, clockwise.
void hold_ring(velk_gfx *gfx, const velk_ui_node &box, int r)
{
    const double bx = box.x, by = box.y, bw = box.w, pi = 3.14159265358979323846;
    const double s_len = (bw - 2 * r) / 3, arc = 8 * pi, perimeter = 4 * s_len + 2 * arc;
    const double end = perimeter * g_bar.hold / 1000;
    for (double s = 0; s < end; s += 0.5) {
        double x, y;
        if (s < s_len) {
            x = bx + bw / 2 + 1.5 * s;
            y = by;
        } else if (s < s_len + arc) {
            const double a = (s - s_len) / 8;
            x = bx + bw - r + r * std::sin(a);
            y = by + 8 - 8 * std::cos(a);
        } else if (s < 3 * s_len + arc) {
            x = bx + bw - r - 1.5 * (s - s_len - arc);
            y = by + 16;
        } else if (s < 3 * s_len + 2 * arc) {
            const double a = (s - 3 * s_len - arc) / 8;
            x = bx + r - r * std::sin(a);
            y = by + 8 + 8 * std::cos(a);
        } else {
            x = bx + r + 1.5 * (s - 3 * s_len - 2 * arc);
            y = by;
        }
        velk_gfx_tile(gfx, static_cast<float>(x - 1.5), static_cast<float>(y - 1), 3, 2, 0xFFFF00, 0,
                      VELK_BLEND_OPAQUE);
    }
}

} // namespace

void velk_fe_draw_bar_ex(const velk_fe_art *art, velk_gfx *gfx, const char *confirm, const char *back, int back_slot)
{
    if (g_bar.drawn)
        return;
    const std::uint16_t depth = velk_fe_paint.depth, ascii_depth = velk_ascifont_depth;
    velk_fe_paint.depth = 0;
    velk_ascifont_depth = 0;
    const int width = velk_gfx_width(gfx), bottom = velk_gfx_view_bottom(gfx), bar_h = velk_lay_i("bar.h", 0);
    const int top = bottom - bar_h;
    if (bar_h > 0 && width > 0) {
        velk_fe_fill_blend(gfx, 0, top, width, bar_h, 0x000000, VELK_BLEND_HALF);
        velk_fe_fill_blend(gfx, 0, top, width, 1, 0x0000FF, VELK_BLEND_HALF);
    }
    const char *confirm_label = confirm ? confirm : velk_text("bar.confirm");
    const char *back_label = back ? back : velk_text("bar.back");
    if (!back)
        back_slot = 0;
    const char *help_label = velk_text("bar.help");
    const int with_help = g_bar.help_button == 0 && !g_bar.busy;
    static bar_tree b;
    int solved = build_bar(&b, art, width, top, with_help, 0, confirm_label, back_label, back_slot, help_label);
    if (solved && with_help && b.help.node >= 0 && b.middle >= 0) {
        const velk_ui_node &h = b.nodes[b.help.node], &m = b.nodes[b.middle];
        if (h.x < m.x || h.x + h.w > m.x + m.w)
            solved = build_bar(&b, art, width, top, with_help, 1, confirm_label, back_label, back_slot, help_label);
    }
    for (velk_bar_button &r : g_bar.now)
        r = velk_bar_button{};
    g_bar.mid_x0 = g_bar.mid_x1 = 0;
    if (solved) {
        if (b.middle >= 0) {
            g_bar.mid_x0 = b.nodes[b.middle].x;
            g_bar.mid_x1 = b.nodes[b.middle].x + b.nodes[b.middle].w;
        }
        g_bar.mid_y0 = top + 1;
        g_bar.mid_y1 = bottom;
        // Confirm.
        if (const velk_ui_node *n = node(b, b.confirm.node)) {
            draw_button(art, gfx, b, b.confirm, 3, confirm_label, g_bar.busy);
            if (!g_bar.busy)
                velk_hit_add_bar(static_cast<int>(g_bar.confirm_bits ? g_bar.confirm_bits : 0x100u), n->x, top,
                                 n->x + n->w, bottom);
            g_bar.now[BAR_CONFIRM] = {confirm ? "play" : "confirm", n->x, top, n->w, bar_h};
        }
        // Back, with its hold ring.
        if (const velk_ui_node *n = node(b, b.back.node)) {
            draw_button(art, gfx, b, b.back, back_slot, back_label, 0);
            velk_hit_add_bar(back_slot == 4 ? 4 : 2, n->x, top, n->x + n->w, bottom);
            g_bar.now[BAR_BACK] = {back_slot == 4 ? "stop" : "back", n->x, top, n->w, bar_h};
            if (g_bar.hold > 0)
                hold_ring(gfx, *n, art && art->option_plate ? 12 : 8);
        }
        // Help: its button, or the middle box while the help is open.
        if (const velk_ui_node *n = node(b, b.help.node)) {
            draw_button(art, gfx, b, b.help, 2, help_label, 0);
            velk_hit_add_bar(0x1000, n->x, top, n->x + n->w, bottom);
            g_bar.now[BAR_HELP] = {"help", n->x, top, n->w, bar_h};
            // What a screen puts in the middle box (a slot's dancers, a name
            // being typed) stands beside the help button, on its wider side.
            const int gap = velk_lay_i("bar.gap", 0);
            const int left = n->x - gap - g_bar.mid_x0, right = g_bar.mid_x1 - (n->x + n->w + gap);
            if (right >= left)
                g_bar.mid_x0 = std::min(g_bar.mid_x1, n->x + n->w + gap);
            else
                g_bar.mid_x1 = std::max(g_bar.mid_x0, n->x - gap);
        } else if (g_bar.help_button > 0 && g_bar.mid_x1 > g_bar.mid_x0 && !g_bar.busy) {
            velk_hit_add_bar(0x1000, g_bar.mid_x0, top, g_bar.mid_x1, bottom);
            g_bar.now[BAR_HELP] = {"help", g_bar.mid_x0, top, g_bar.mid_x1 - g_bar.mid_x0, bar_h};
        }
    }
    g_bar.confirm_bits = 0;
    g_bar.drawn = 1;
    velk_fe_paint.depth = depth;
    velk_ascifont_depth = ascii_depth;
}

int velk_fe_bar_drawn()
{
    return g_bar.drawn;
}

int velk_fe_bar_buttons(velk_bar_button out[VELK_BAR_BUTTONS])
{
    int n = 0;
    for (const velk_bar_button &b : g_bar.last)
        if (b.name)
            out[n++] = b;
    return n;
}

void velk_fe_draw_help_button(const velk_fe_art *art, int x, int y)
{
    g_bar.help_art = art;
    g_bar.help_x = x;
    g_bar.help_y = y;
    g_bar.help_queued = 1;
}

void velk_fe_frame_end(velk_gfx *gfx)
{
    const velk_fe_art *art = g_bar.help_art;
    if (g_bar.help_queued && !g_bar.drawn && g_bar.help_button != -1 && art &&
        velk_ascifont_ready(&art->ascii_font)) {
        const int width = velk_gfx_width(gfx), w = velk_ascifont_width("?", 2), c = velk_ascifont_cell(2);
        const int iw = velk_fe_icon_width(2);
        int m = velk_lay_i("help.button", 0);
        if (m <= 255) {
            const int left = velk_fe_paint.header_left == -1 ? 122 : velk_fe_paint.header_left - 6;
            const int q = -w / 2 + (width - 512) / 2 + left - iw - 19;
            m = -(width - 512) / 2 + w / 2 + (q < 16 ? std::min(std::max(q, 0), 4) : std::min(q / 4, 32)) - 9;
        }
        const int x0 = g_bar.help_x + m, l = x0 - w / 2;
        const int y0 = g_bar.help_y + velk_lay_i("help.button", 1) - c / 2 + 11;
        const std::uint16_t depth = velk_fe_paint.depth, ascii_depth = velk_ascifont_depth;
        velk_fe_paint.depth = 0;
        velk_ascifont_depth = 0;
        velk_fe_fill_blend(gfx, l + 11, y0 - 2, w + 2, c + 4, 0x101030, VELK_BLEND_OPAQUE);
        velk_fe_fill_blend(gfx, l + 9, y0 - 1, w + 6, c + 2, 0x101030, VELK_BLEND_OPAQUE);
        velk_ascifont_draw(&art->ascii_font, gfx, 0, 0, l + 12, y0, "?", 2, g_bar.help_button > 0 ? 0 : 4);
        if (!velk_padicons_scheme().touch)
            slot_icon(gfx, x0 + 28, g_bar.help_y + velk_lay_i("help.button", 1) - icon_h() / 2 + 11, 2, 1);
        velk_fe_paint.depth = depth;
        velk_ascifont_depth = ascii_depth;
    }
    g_bar.help_queued = 0;
    g_bar.help_art = nullptr;
    velk_fe_draw_frame_end();
    g_bar.confirm_bits = 0;
    for (int i = 0; i < VELK_BAR_BUTTONS; i++)
        g_bar.last[i] = g_bar.drawn ? g_bar.now[i] : velk_bar_button{};
    g_bar.drawn = 0;
}

int velk_fe_help_box_height()
{
    return 2 * velk_lay_i("help_box.box", 1) + 18;
}

int velk_fe_draw_help_box(velk_gfx *gfx, const char *text, int in_bar)
{
    if (!text)
        return 0;
    char lines[4][VELK_UI_LINE];
    int cut = 0;
    const std::uint16_t depth = velk_fe_paint.depth;
    velk_fe_paint.depth = 0;
    if (in_bar && g_bar.drawn && g_bar.mid_x1 > g_bar.mid_x0) {
        const int max = std::clamp(velk_lay_i("help_box.bar_lines", 0), 1, 4);
        const int n = velk_ui_text_wrap(text, g_bar.mid_x1 - g_bar.mid_x0, lines, max, &cut);
        if (n > 0) {
            const int pitch = std::min(9, (g_bar.mid_y1 - g_bar.mid_y0 - 1) / n);
            velk_ui_node nodes[5];
            velk_ui_tree t;
            velk_ui_tree_begin(&t, nodes, 5);
            velk_ui_box col{};
            col.name = "bar.help_text";
            col.direction = VELK_UI_COLUMN;
            col.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FILL << 4;
            col.align_x = col.align_y = VELK_UI_ALIGN_CENTRE;
            velk_ui_open(&t, &col);
            for (int i = 0; i < n; i++) {
                velk_ui_box leaf{};
                leaf.name = "bar.help_line";
                leaf.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
                leaf.min_w = static_cast<std::int16_t>(velk_ui_text_width(lines[i]));
                leaf.min_h = static_cast<std::int16_t>(pitch);
                velk_ui_leaf(&t, &leaf);
            }
            velk_ui_close(&t);
            if (velk_ui_tree_run(&t, g_bar.mid_x0, g_bar.mid_y0, g_bar.mid_x1 - g_bar.mid_x0,
                                 g_bar.mid_y1 - g_bar.mid_y0))
                for (int i = 0; i < n; i++)
                    velk_ui_text(gfx, nodes[1 + i].x, nodes[1 + i].y, lines[i], 0xF0F0F0);
        }
        velk_fe_paint.depth = depth;
        return cut;
    }
    const std::int16_t *box = velk_layv("help_box.box");
    const int n = velk_ui_text_wrap(text, box[0] - 2 * box[1], lines, 2, &cut);
    const int bh = velk_fe_help_box_height();
    const int y = velk_gfx_view_bottom(gfx) + g_bar.help_slide - bh - (in_bar ? velk_lay_i("bar.h", 0) : 0) - box[2];
    velk_ui_node nodes[5];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 5);
    velk_ui_box root{};
    root.name = "help";
    root.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FILL << 4;
    root.align_x = root.align_y = VELK_UI_ALIGN_CENTRE;
    velk_ui_open(&t, &root);
    velk_ui_box col{};
    col.name = "help.box";
    col.direction = VELK_UI_COLUMN;
    col.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
    col.min_w = box[0];
    col.min_h = static_cast<std::int16_t>(bh);
    col.pad_left = col.pad_right = box[1];
    col.pad_top = static_cast<std::int16_t>(box[1] + 1);
    velk_ui_open(&t, &col);
    for (int i = 0; i < n; i++) {
        velk_ui_box leaf{};
        leaf.name = "help.line";
        leaf.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
        leaf.min_w = static_cast<std::int16_t>(velk_ui_text_width(lines[i]));
        leaf.min_h = 9;
        velk_ui_leaf(&t, &leaf);
    }
    velk_ui_close(&t);
    velk_ui_close(&t);
    if (velk_ui_tree_run(&t, 0, y, velk_gfx_width(gfx), bh)) {
        velk_fe_fill_blend(gfx, nodes[1].x, nodes[1].y, nodes[1].w, nodes[1].h, 0x000000, VELK_BLEND_HALF);
        for (int i = 0; i < n; i++)
            velk_ui_text(gfx, nodes[2 + i].x, nodes[2 + i].y, lines[i], 0xF0F0F0);
    }
    velk_fe_paint.depth = depth;
    return cut;
}

namespace {

// Versus cell i's dancer w x h at (x, y): its cell picture, else a plate
// with the roster code when it fits; bright or dim.
void cell_icon(const velk_fe_art *art, velk_gfx *gfx, int i, int x, int y, int w, int h, bool bright)
{
    const int cw = velk_lay_i("versus.cell", 0), ch = velk_lay_i("versus.cell", 1);
    const int picture = velk_fe_vs_cell_picture(velk_fe_vs_cell_art(i)), d = velk_fe_vs_cell_dancer(i);
    const std::uint32_t pic = art && picture >= 0 ? art->vs_cells[picture] : 0;
    if (pic) {
        velk_fe_sprite_uv(gfx, pic, 0, x, y, w, h, 0, 0, static_cast<float>(cw), static_cast<float>(ch),
                          bright ? 128 : 64);
        return;
    }
    velk_fe_fill_blend(gfx, x, y, w, h, bright ? 0x283048 : 0x141824, VELK_BLEND_OPAQUE);
    const char *code = d >= 0 && d < VELK_ROSTER_SIZE ? g_roster.codes[d] : "";
    if (h >= 7 && code[0] && velk_ui_text_width(code) <= w)
        velk_ui_text(gfx, x + (w - velk_ui_text_width(code)) / 2, y + (h - 7) / 2, code, bright ? 0xF0F0F0 : 0x787878);
}

} // namespace

void velk_fe_draw_dancer_icons(const velk_fe_art *art, velk_gfx *gfx, const velk_records *records)
{
    if (!g_bar.drawn || g_bar.mid_x1 <= g_bar.mid_x0)
        return;
    const int n = velk_fe_vs_cell_count(), x0 = g_bar.mid_x0, x1 = g_bar.mid_x1;
    const int top = g_bar.mid_y0, bottom = g_bar.mid_y1, bh = bottom - top;
    if (n <= 0 || bh - 4 <= 7)
        return;
    const int k = (n + 1) / 2, cw = velk_lay_i("versus.cell", 0), ch = velk_lay_i("versus.cell", 1);
    int h = (bh - 4) / 2;
    auto width_of = [&](int hh) { return ch ? hh * cw / ch : 0; };
    while (k * (width_of(h) + 2) - 2 > x1 - x0 && h > 4)
        h--;
    const int w = width_of(h);
    if (k * (w + 2) - 2 > x1 - x0 || w <= 0)
        return;
    const std::uint16_t depth = velk_fe_paint.depth;
    velk_fe_paint.depth = 0;
    const int left = x0 + (x1 - x0 - k * (w + 2) + 2) / 2, mid = (top + bottom) / 2;
    for (int i = 0; i < n; i++) {
        const int x = left + (i % k) * (w + 2), y = mid - h - 1 + (i / k) * (h + 2);
        const int d = velk_fe_vs_cell_dancer(i);
        const int bright = records && d >= 0 && d < VELK_ROSTER_SIZE && records->cleared[d];
        if (!bright && !velk_records_dancer_open(records, d))
            continue;
        cell_icon(art, gfx, i, x, y, w, h, bright);
    }
    velk_fe_paint.depth = depth;
}

int velk_fe_draw_dancer_icon_at(const velk_fe_art *art, velk_gfx *gfx, int dancer, int right, int bottom, int h)
{
    const int cw = velk_lay_i("versus.cell", 0), ch = velk_lay_i("versus.cell", 1);
    const int w = ch > 0 ? h * cw / ch : 0;
    if (h <= 0 || w <= 0)
        return 0;
    for (int i = 0; i < velk_fe_vs_cell_count(); i++)
        if (velk_fe_vs_cell_dancer(i) == dancer) {
            cell_icon(art, gfx, i, right - w, bottom - h, w, h, true);
            return w;
        }
    return 0;
}
