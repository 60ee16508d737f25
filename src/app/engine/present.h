// Putting a finished frame on the screen and holding the program while its
// window is in the background: shared by the main loop and the players that
// run loops of their own (movies, logos).
#pragma once

#include <cstdint>

struct velk_platform;
struct velk_gfx;
struct velk_settings;

// Presents the renderer's finished frame through the attached Vulkan or
// OpenGL back end, else as the software picture; the time after presenting
// (microseconds of the platform clock).
std::uint64_t velk_present_frame(velk_platform *p, velk_gfx *gfx);
// Presents a finished picture of w x h 0x00RRGGBB pixels (a still of the
// engine's own) through the back end in use; the time after presenting.
std::uint64_t velk_present_still(velk_platform *p, velk_gfx *gfx, const std::uint32_t *pixels, int w, int h);
// The picture a present of this frame shows, as new w x h pixels (velk_free
// them), or null. A GPU back end composes it at the window's own pixels (the
// scene, the flat layer, the screen layer, any screen effect): the window's
// picture is read back. The software picture is composed before the window
// scales it, at the flat layer's size (or the frame's): it is that picture,
// in a window as without one. `still` (still_w x still_h, may be null)
// stands for a picture presented in place of the renderer's frame, as
// velk_present_still does.
std::uint32_t *velk_present_read(velk_platform *p, velk_gfx *gfx, const std::uint32_t *still, int still_w,
                                 int still_h, int *w, int *h);
// Whether a run is driven, so that nobody would bring its window back or
// hear it fall silent: a script runs (`--auto`) or `shot` is set (a
// screenshot run). A driven window plays on out of focus, sound and all,
// whatever the background settings say.
int velk_present_driven(int shot);
// Whether the mixer is hushed now: in the background with the settings'
// background mute on, and not driven.
int velk_present_background_mute(const velk_platform *p, const velk_settings *s, int driven);
// While the window is in the background and the settings do not let the game
// run on there (and no script drives it): audio paused, events pumped every
// 50 ms until the window comes back or the program is asked to quit. Returns
// the milliseconds held (0 when it did not hold, or without settings). Every
// call sets the mixer's hush as velk_present_background_mute says.
std::uint32_t velk_present_hold(velk_platform *p, const velk_settings *s);
