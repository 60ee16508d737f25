// The game view for a window size and the volume bar overlay: a small panel
// at the top of the screen that slides down when the sound level changes.
#include "ui/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx.h"
#include "platform/platform.h"

namespace {

constexpr std::uint64_t BAR_SHOWN_US = 1499999; // hidden once more has passed since the last change
constexpr std::uint64_t SLIDE_US = 150000;
constexpr std::uint64_t SLIDE_OUT_US = 1350000;

struct volume_bar {
    int level, steps;
    std::uint64_t appeared, changed; // platform clock microseconds; 0 hidden
};
volume_bar g_bar;

} // namespace

void velk_view_for(int window_w, int window_h, velk_view *out)
{
    if (!out)
        return;
    std::memset(out, 0, sizeof *out);
    const int w = window_w < 2 ? 1 : window_w, h = window_h < 2 ? 1 : window_h;
    out->window_w = w;
    out->window_h = h;
    out->two_thirds = 2.0f / 3.0f;
    float aspect = static_cast<float>(w) / static_cast<float>(h);
    // A 2:1 window shows the 4:3 picture, as the console's 512 x 256 mode does.
    if (w == 2 * h)
        aspect *= out->two_thirds;
    out->aspect = aspect;
    out->width = static_cast<std::int32_t>(std::lround(aspect * 384.0f));
    out->height = 256;
    if (out->width > 511) {
        out->x_offset = (out->width - 512) / 2;
        return;
    }
    out->width = 512;
    out->height = static_cast<std::int32_t>(std::lround(341.33334f / aspect));
    out->y_offset = (out->height - 256) / 2;
}

void velk_volume_bar_show(int level, int steps)
{
    const std::uint64_t now = velk_platform_micros();
    g_bar.level = std::clamp(level, 0, std::max(steps, 0));
    g_bar.steps = steps;
    if (g_bar.appeared == 0)
        g_bar.appeared = now ? now : 1;
    g_bar.changed = now;
}

void velk_volume_bar_hide()
{
    g_bar.appeared = g_bar.changed = 0;
}

void velk_volume_bar_draw(velk_gfx *gfx, int screen_w, int screen_h)
{
    if (!gfx || g_bar.appeared == 0 || g_bar.steps < 1)
        return;
    const std::uint64_t now = velk_platform_micros();
    const std::uint64_t since_change = now > g_bar.changed ? now - g_bar.changed : 0;
    const std::uint64_t since_shown = now > g_bar.appeared ? now - g_bar.appeared : 0;
    if (since_change > BAR_SHOWN_US) {
        velk_volume_bar_hide();
        return;
    }
    const bool screen = screen_w >= 1 && velk_gfx_screen_begin(gfx, screen_w, screen_h);
    const float L = static_cast<float>(screen ? screen_w : velk_gfx_width(gfx));
    const float T = screen ? 0.0f : static_cast<float>(velk_gfx_view_top(gfx));
    // Slides down over the first 150 ms and back up over the last 150 ms.
    float k = 0.0f;
    if (since_shown < SLIDE_US)
        k = 1.0f - static_cast<float>(since_shown) / static_cast<float>(SLIDE_US);
    else if (since_change > SLIDE_OUT_US)
        k = static_cast<float>(since_change - SLIDE_OUT_US) / static_cast<float>(SLIDE_US);
    const float w = std::floor(std::min(L / 3.0f, 150.0f));
    const float x = std::floor((L - w) / 2.0f);
    const float top = T + 6.0f - 22.0f * k;
    const float cy = top + 7.0f;

    // Every piece is in front of everything (depth 0), in the order drawn.
    velk_gfx_tile(gfx, x, top, w, 14.0f, 0x101018, 0, VELK_BLEND_HALF);
    // The speaker: a small box and a cone widening from 4 to 10 pixels.
    velk_gfx_tile(gfx, x + 6.0f, cy - 2.0f, 3.0f, 4.0f, 0xE0E0E0, 0, VELK_BLEND_OPAQUE);
    const float cone_x[4] = {x + 9.0f, x + 14.0f, x + 14.0f, x + 9.0f};
    const float cone_y[4] = {cy - 2.0f, cy - 5.0f, cy + 5.0f, cy + 2.0f};
    velk_gfx_quad(gfx, cone_x, cone_y, 0xE0E0E0, 0, VELK_BLEND_OPAQUE);
    if (g_bar.level == 0) {
        const float sx[4] = {x + 4.0f, x + 6.0f, x + 17.0f, x + 15.0f};
        const float sy[4] = {cy - 6.0f, cy - 6.0f, cy + 6.0f, cy + 6.0f};
        velk_gfx_quad(gfx, sx, sy, 0xFF4040, 0, VELK_BLEND_OPAQUE);
    }
    const float track_x = x + 20.0f, track_w = w - 26.0f;
    velk_gfx_tile(gfx, track_x, cy - 2.0f, track_w, 4.0f, 0x404050, 0, VELK_BLEND_OPAQUE);
    const float fill = track_w * static_cast<float>(g_bar.level) / static_cast<float>(g_bar.steps);
    if (fill > 0.0f)
        velk_gfx_tile(gfx, track_x, cy - 2.0f, fill, 4.0f, 0xF0F0F0, 0, VELK_BLEND_OPAQUE);
    if (g_bar.steps >= 2 && track_w / static_cast<float>(g_bar.steps) >= 4.0f)
        for (int i = 1; i < g_bar.steps; i++)
            velk_gfx_tile(gfx, track_x + track_w * static_cast<float>(i) / static_cast<float>(g_bar.steps) - 0.5f,
                          cy - 2.0f, 1.0f, 4.0f, 0x101018, 0, VELK_BLEND_OPAQUE);
    if (screen)
        velk_gfx_screen_end(gfx);
}
