// The game view around the 512 x 256 composition of the HUD and menus for a
// window size, and the volume bar that slides in at the top after a change.
#pragma once

#include <cstdint>

struct velk_gfx;

// The logical view the game is drawn in.
struct velk_view {
    std::int32_t window_w, window_h; // each at least 1
    std::int32_t width, height;      // game pixels
    std::int32_t x_offset, y_offset; // where the 512 x 256 composition starts inside the view
    float two_thirds;                // the constant 2/3
    float aspect;                    // the window's aspect as the view uses it
};

// 256 lines high and wider than 512 for wide windows; 512 wide and taller
// than 256 for narrow ones. A window exactly twice as wide as tall counts as
// 4:3.
void velk_view_for(int window_w, int window_h, velk_view *out);

// Shows the bar at a level of `steps` (the platform clock stamps the change;
// the bar stays up 1.5 s after the last one).
void velk_volume_bar_show(int level, int steps);
// Hides the bar at once.
void velk_volume_bar_hide();
// Draws the bar while it is shown: in the renderer's screen pass of the
// given size when the pass begins, else over the frame from the view's top.
void velk_volume_bar_draw(velk_gfx *gfx, int screen_w, int screen_h);
