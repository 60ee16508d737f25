// Declarations shared by the platform layer's own files (and its white-box
// tests): the event pump, the picture rectangle, the clock source, GL tries.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The clock's time source. Tests give a simulated one; null entries or a
// null source fall back to the system's monotonic clock and sleeps.
struct velk_clock_source {
    std::uint64_t (*now_ns)(void *user);
    void (*sleep_ns)(void *user, std::uint64_t ns);
    void (*yield)(void *user);
    void *user;
};
void velk_platform_set_clock_source(const velk_clock_source *source);
std::uint64_t velk_platform_nanos();
std::uint64_t velk_platform_wall_nanos(); // the system's (or the source's) clock, never the game's time
void velk_platform_sleep_ns(std::uint64_t ns);

// The sound server's lag of this process's stream (PulseAudio), asked by a
// thread of its own while a device of that driver is open: the median of
// the last answers (seconds) and the last answer's two parts; 0 before any.
void velk_platform_lag_start();
void velk_platform_lag_stop();
int velk_platform_server_lag(double *lag, double *buffer, double *sink);
// Where the output's lag is asked: velk_platform_server_lag, or for tests a
// stand-in of the same form (null puts the server back).
using velk_platform_lag_query = int (*)(double *lag, double *buffer, double *sink);
void velk_platform_set_lag_query(velk_platform_lag_query query);

// Drains SDL's event queue into the record (every present runs it).
void velk_platform_pump(velk_platform *p);
// The key code of an SDL key (SDL key code, scan code), -1 for none.
int velk_platform_key_code(std::int32_t sdl_key, int scancode);
// The switch rule of VELK_TOUCH_SIM and VELK_BLUETOOTH: unset, empty or "0"
// alone is off; anything else is on.
int velk_platform_env_on(const char *value);

// The picture rectangle for a W x H drawable, with the hinge described by
// hinge_text (VELK_HINGE's form; null for none). Fills hinge, hinge_across
// and picture_*; logs a changed hinge to standard error.
void velk_platform_picture_rect(velk_platform *p, int W, int H, const char *hinge_text);
// Reads a hinge band for a W x H drawable; 1 for a valid one.
int velk_hinge_parse(const char *text, int W, int H, std::int32_t band[4], std::uint8_t *across);
// Measures the drawable, safe area and picture rectangle before a present.
void velk_platform_measure(velk_platform *p);
// A window's size within its limits: each side at least 1, the larger at
// most 16384 (both scaled down together).
void velk_platform_window_limits(int *w, int *h);
// A new window's size shrunk, keeping its shape, to fit the desktop's usable
// area of area_w x area_h (nothing changes when the area is unknown, below 1).
void velk_platform_fit_desktop(int *w, int *h, int area_w, int area_h);

// A streaming ARGB frame texture with nearest or (filter) linear scaling.
SDL_Texture *velk_platform_frame_texture(SDL_Renderer *renderer, int w, int h, int filter);

// The back ends' present operations installed with velk_platform_set_backend_ops.
const velk_gfx_backend_ops *velk_platform_backend_ops();

// OpenGL context versions, in the order they are tried.
enum velk_gl_version : int {
    VELK_GL_ES30 = 0,
    VELK_GL_CORE33 = 1,
    VELK_GL_ES20 = 2,
};
// The three versions in the order VELK_GLES asks for.
void velk_platform_gl_order(const char *velk_gles, int order[3]);
// velk_platform_open_gl with the given versions tried in turn.
int velk_platform_open_gl_tries(velk_platform *p, const char *title, int frame_w, int frame_h, const int *versions,
                                int count);

// The audio stream and its mixer (the window's common finish opens them).
void velk_platform_audio_open(velk_platform *p);
void velk_platform_audio_close(velk_platform *p);
void velk_platform_audio_lock(velk_platform *p);
void velk_platform_audio_unlock(velk_platform *p);
// 1 while the device plays (not paused).
int velk_platform_audio_playing(velk_platform *p);
// The audio callback's body: fills `bytes` of stereo S16 output.
void velk_platform_audio_fill(velk_platform *p, std::uint8_t *out, int bytes);

// Logs each open pad as the window's finish and the pump do.
void velk_platform_log_pad(const velk_pad_set *set, int slot);
