// The Dance View's panel: the program and its three values with the cursor,
// the button hints of the menu and of the free camera, and the touch areas.
#include "fe/dview.h"

#include <cstdio>

#include "fe/fe_bar.h"
#include "fe/fe_draw.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "ui/hit.h"
#include "ui/layout.h"
#include "ui/padicons.h"

namespace {

enum window_kind { WIN_ARROW, WIN_TRIANGLE, WIN_ONOFF, WIN_CROSS, WIN_DPAD, WIN_R1, WIN_R2 };

// The bar's icon slot whose key gives a window's button in the Dance View:
// the attack key the triangle (the menu), confirm the cross, the mode keys
// the zooms; -1 where keys give no such button.
const int SLOT[7] = {-1, 4, -1, 3, -1, 5, 6};

const char *const WIN_NAME[7] = {"dview.win_arrow", "dview.win_triangle", "dview.win_onoff", "dview.win_cross",
                                 "dview.win_dpad",  "dview.win_r1",       "dview.win_r2"};

enum label { ROUTE, NO_FMT, SPEED, CAMERA, RANDOM, CAMERA2, MOVE, DISPLAY, CROSS_LABEL, ZOOM_OUT, ZOOM_IN, BACK };

constexpr int SIZE = 2;
constexpr int LABEL_COLOUR = 6, WINDOW_COLOUR = 2;

struct painter {
    const velk_dview *v;
    velk_gfx *gfx;
    int ox, oy;

    void text(int x, int y, const char *s, int colour) const
    {
        velk_ascifont_draw(&v->font, gfx, ox, oy, x, y, s, SIZE, colour);
    }
    const char *label(int i) const
    {
        return velk_content_get()->frontend.view_labels[i];
    }
    // The art sheet's rectangle of a window (u, w, h on its top row); 0
    // when there is no sheet or no such rectangle.
    int sheet(int kind, int x, int y) const
    {
        if (!v->art)
            return 0;
        const int u = velk_lay_i(WIN_NAME[kind], 0), w = velk_lay_i(WIN_NAME[kind], 1), h = velk_lay_i(WIN_NAME[kind], 2);
        if (w <= 0 || h <= 0)
            return 0;
        // At the icons' depth, as the button icons drawn from this sheet.
        const std::uint16_t depth = velk_fe_paint.depth;
        velk_fe_paint.depth = 0;
        velk_fe_sprite_uvs_th(gfx, v->art, 0, ox + x, oy + y, u, 0, w, h, h, 0, 128);
        velk_fe_paint.depth = depth;
        return w;
    }
    int icon(int button, int x, int y) const
    {
        return velk_fe_named_button(gfx, ox + x, oy + y, button, 1);
    }
    // A button that a key also gives: on the keyboard the cap of the key
    // bound to the bar's icon slot, else the button's icon.
    int key_or_icon(int slot, int button, int x, int y) const
    {
        const velk_icon_scheme s = velk_padicons_scheme();
        if (s.kind == VELK_ICONS_KEYBOARD && !s.touch)
            return velk_fe_named_action(gfx, ox + x, oy + y, slot, 1);
        return icon(button, x, y);
    }
    // A window at (x, y): its width.
    int window(int kind, int x, int y) const
    {
        const bool own_icons = velk_padicons_scheme().kind == VELK_ICONS_CONSOLE;
        switch (kind) {
        case WIN_ARROW:
        case WIN_ONOFF: {
            const int w = sheet(kind, x, y);
            if (w)
                return w;
            const char *s = kind == WIN_ARROW ? ">" : "ON/OFF";
            text(x, y, s, WINDOW_COLOUR);
            return velk_ascifont_width(s, SIZE);
        }
        case WIN_CROSS:
            return key_or_icon(SLOT[kind], VELK_ICON_BOTTOM, x, y);
        default: {
            // The other buttons from the sheet under the disc's own icons.
            const int w = own_icons ? sheet(kind, x, y) : 0;
            if (w)
                return w;
            static const int BUTTON[7] = {0, VELK_ICON_TOP, 0, 0, VELK_ICON_UP, VELK_ICON_R1, VELK_ICON_R2};
            return SLOT[kind] >= 0 ? key_or_icon(SLOT[kind], BUTTON[kind], x, y) : icon(BUTTON[kind], x, y);
        }
        }
    }
};

void menu_mode(const painter &p, const velk_dview *v)
{
    const velk_frontend &t = velk_content_get()->frontend;
    const int xl = t.x_pos[VELK_VIEW_X_LABEL];
    auto row = [](int i) { return velk_lay_i("dview.labels", i); };
    char line[48];
    p.text(xl, row(0), p.label(ROUTE), LABEL_COLOUR);
    velk_dview_number_text(line, sizeof line, p.label(NO_FMT), v->preset);
    p.text(xl, row(1), line, LABEL_COLOUR);
    p.text(xl, row(2), p.label(SPEED), LABEL_COLOUR);
    std::snprintf(line, sizeof line, "%2d", v->speed);
    p.text(xl, row(3), line, v->speed == 30 ? 4 : 6);
    p.text(xl, row(4), p.label(CAMERA), LABEL_COLOUR);
    const int top = v->own_shots ? 10 : v->stage_shots + 22;
    if (v->camera >= top)
        std::snprintf(line, sizeof line, "%s", p.label(RANDOM));
    else
        velk_dview_number_text(line, sizeof line, p.label(NO_FMT), v->camera);
    p.text(xl, row(5), line, LABEL_COLOUR);
    p.text(xl, row(6), p.label(MOVE), LABEL_COLOUR);
    p.text(xl, row(7), p.label(CAMERA2), LABEL_COLOUR);

    const int sx = velk_lay_i("dview.steps", 0), sy = velk_lay_i("dview.steps", 1), step = velk_lay_i("dview.steps", 2);
    const int hx = velk_lay_i("dview.step_hit", 0), hy = velk_lay_i("dview.step_hit", 1),
              hr = velk_lay_i("dview.step_hit", 2);
    for (int i = 0; i < VELK_DVIEW_LINES; i++) {
        const int y = sy + i * step, m = v->program[i];
        p.text(sx, y, m >= 0 && m < VELK_VIEW_MOVES ? t.view_move_names[m] : "---", i == v->playing ? 0 : 1);
        velk_hit_add(VELK_HIT_DVIEW, i, p.ox + sx + hx, p.oy + y + hy, p.ox + xl + hr, p.oy + y + hy + step);
    }
    const int vh0 = velk_lay_i("dview.value_hit", 0), vh1 = velk_lay_i("dview.value_hit", 1);
    const int right = velk_gfx_width(p.gfx);
    for (int k = 0; k < 4; k++) {
        const int y = velk_lay_i("dview.value_rows", k);
        velk_hit_add(VELK_HIT_DVIEW, VELK_DVIEW_ROW_PRESET + k, p.ox + xl, p.oy + y + vh0, right, p.oy + y + vh0 + vh1);
    }
    if (v->cursor < VELK_DVIEW_LINES)
        p.window(WIN_ARROW, velk_lay_i("dview.arrow", 0),
                 velk_lay_i("dview.arrow", 1) + v->cursor * velk_lay_i("dview.arrow", 2));
    else
        p.window(WIN_ARROW, xl + velk_lay_i("dview.arrow_values", 0), velk_lay_i("dview.arrow_values", v->cursor - 14));
    const int by = velk_lay_i("dview.bottom", 0), ty = velk_lay_i("dview.bottom", 1);
    const int xd = t.x_pos[VELK_VIEW_X_DISPLAY];
    const int w = p.window(WIN_TRIANGLE, xd, by);
    p.text(xd + w + 4, ty, p.label(DISPLAY), WINDOW_COLOUR);
    p.window(WIN_ONOFF, t.x_pos[VELK_VIEW_X_ONOFF], velk_lay_i("dview.bottom", 2));
    if (v->cursor == VELK_DVIEW_ROW_FREE) {
        const int xc = t.x_pos[VELK_VIEW_X_CROSS];
        const int wc = p.window(WIN_CROSS, xc, by);
        p.text(xc + wc + 4, ty, p.label(CROSS_LABEL), WINDOW_COLOUR);
    }
}

void free_mode(const painter &p)
{
    const velk_frontend &t = velk_content_get()->frontend;
    const std::int16_t *c = t.camera;
    const int f0 = velk_lay_i("dview.free_text", 0), f1 = velk_lay_i("dview.free_text", 1),
              f2 = velk_lay_i("dview.free_text", 2);
    p.window(WIN_DPAD, c[0], c[1]);
    p.text(c[0] + f0, c[1] + f2, p.label(MOVE), WINDOW_COLOUR);
    p.window(WIN_R1, c[2], c[3]);
    p.text(c[6] + f1, c[7] + f2, p.label(ZOOM_OUT), WINDOW_COLOUR);
    p.window(WIN_R2, c[4], c[5]);
    p.text(c[8] + f1, c[9] + f2, p.label(ZOOM_IN), WINDOW_COLOUR);
    const int by = velk_lay_i("dview.bottom", 0), ty = velk_lay_i("dview.bottom", 1);
    const int xd = t.x_pos[VELK_VIEW_X_DISPLAY];
    const int w = p.window(WIN_TRIANGLE, xd, by);
    p.text(xd + w + 4, ty, p.label(DISPLAY), WINDOW_COLOUR);
    p.window(WIN_ONOFF, t.x_pos[VELK_VIEW_X_ONOFF_FREE], velk_lay_i("dview.bottom", 2));
    const int xc = t.x_pos[VELK_VIEW_X_CROSS];
    const int wc = p.window(WIN_CROSS, xc, by);
    p.text(xc + wc + 4, ty, p.label(BACK), WINDOW_COLOUR);
}

} // namespace

void velk_dview_draw(const velk_dview *view, velk_gfx *gfx)
{
    if (!view || !gfx || !view->active || !view->menu)
        return;
    const painter p{view, gfx, velk_gfx_origin_x(gfx), velk_gfx_origin_y(gfx)};
    velk_gfx_flat_begin(gfx);
    if (view->free)
        free_mode(p);
    else
        menu_mode(p, view);
    velk_gfx_flat_end(gfx);
}

void velk_dview_number_text(char *out, int size, const char *fmt, int n)
{
    int o = 0;
    bool used = false;
    auto put = [&](char c) {
        if (o < size - 1)
            out[o++] = c;
    };
    for (const char *f = fmt; *f; f++) {
        if (*f != '%') {
            put(*f);
            continue;
        }
        if (f[1] == '%') {
            put('%');
            f++;
            continue;
        }
        const char *q = f + 1;
        bool left = false, zero = false;
        for (; *q == '-' || *q == '0'; q++)
            (*q == '-' ? left : zero) = true;
        int width = 0;
        for (; *q >= '0' && *q <= '9'; q++)
            if (width < 1000)
                width = width * 10 + (*q - '0');
        if (width > 40)
            width = 40;
        if (*q != 'd' || used) {
            put('%');
            continue;
        }
        used = true;
        char num[128];
        if (left)
            std::snprintf(num, sizeof num, "%-*d", width, n);
        else if (zero)
            std::snprintf(num, sizeof num, "%0*d", width, n);
        else
            std::snprintf(num, sizeof num, "%*d", width, n);
        for (const char *c = num; *c; c++)
            put(*c);
        f = q;
    }
    out[o] = 0;
}
