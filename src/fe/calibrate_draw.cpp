// The latency calibration screen drawn: its three rows through the default
// list look, then the bar with the marker and the sweeping cursor below it.
#include "fe/calibrate.h"

#include <cmath>
#include <cstdio>

#include "fe/fe_art.h"
#include "fe/fe_list.h"
#include "gfx/gfx.h"
#include "ui/data.h"
#include "ui/layout.h"

int velk_calibrate_permille(int delay)
{
    return (delay * 1000 + 200000) / 700;
}

double velk_calibrate_sweep(const velk_calibrate *cal, double now)
{
    if (now < cal->start)
        return 0.0;
    const double t = (now - cal->start) / VELK_CALIBRATE_PERIOD;
    return t - std::floor(t);
}

int velk_calibrate_draw_art(const velk_calibrate *cal, velk_gfx *gfx, const velk_fe_art *art, int frame, double now)
{
    if (!cal || !cal->open || !gfx)
        return 0;
    char value[24];
    std::snprintf(value, sizeof value, "%d MS", static_cast<int>(cal->delay));
    velk_list_desc slider{};
    slider.kind = VELK_LIST_SLIDER;
    slider.permille = velk_calibrate_permille(cal->delay);
    slider.choice = -1;
    const velk_list_entry rows[3] = {
        {velk_text("calibrate.delay"), value, 1, 0, 0, &slider},
        {velk_text("calibrate.apply"), nullptr, 1, 0, 0, nullptr},
        {velk_text("calibrate.discard"), nullptr, 1, 0, 0, nullptr},
    };
    // The list writes the delay's value before its slider.
    if (!velk_fe_draw_list(art, gfx, frame, velk_text("calibrate.title"), rows, 3, cal->row))
        return 0;

    // The bar: grey taken from the picture, the green marker at three
    // quarters, the white cursor sweeping once a click, a yellow frame.
    const int w = velk_lay_i("practice.bar", 3), h = velk_lay_i("practice.bar", 4);
    const int left = velk_gfx_width(gfx) / 2 - w / 2;
    const int top = velk_gfx_view_bottom(gfx) - velk_lay_i("calibrate.bar", 0);
    const int mark = velk_lay_i("calibrate.bar", 1);
    const auto f = [](int v) { return static_cast<float>(v); };
    velk_gfx_tile(gfx, f(left), f(top), f(w), f(h), 0x808080, 0, VELK_BLEND_SUB);
    velk_gfx_tile(gfx, f(left) + 0.75f * f(w) - f(mark) / 2, f(top), f(mark), f(h), 0x00A825, 0, VELK_BLEND_OPAQUE);
    const double x = left + velk_calibrate_sweep(cal, now) * (w - 2);
    velk_gfx_tile(gfx, static_cast<float>(x), f(top), 2, f(h), 0xFFFFFF, 0, VELK_BLEND_OPAQUE);
    velk_gfx_tile(gfx, f(left - 1), f(top - 2), f(w + 2), 2, 0xFFFF00, 0, VELK_BLEND_OPAQUE);
    velk_gfx_tile(gfx, f(left - 1), f(top + h), f(w + 2), 2, 0xFFFF00, 0, VELK_BLEND_OPAQUE);
    velk_gfx_tile(gfx, f(left - 2), f(top - 1), 2, f(h + 2), 0xFFFF00, 0, VELK_BLEND_OPAQUE);
    velk_gfx_tile(gfx, f(left + w), f(top - 1), 2, f(h + 2), 0xFFFF00, 0, VELK_BLEND_OPAQUE);
    return 1;
}
