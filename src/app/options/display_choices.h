// The settings' picture decisions: the window size in force and the sizes and
// rates offered, the framebuffer size, the renderer, scale, rate and vsync in
// force, the graphics presets and the device kind.
#pragma once

#include <cstdint>

#include "app/options/settings.h"

struct velk_size {
    std::int32_t w, h;
};

// Graphics presets (the preset field's numbering).
enum velk_preset : int {
    VELK_PRESET_PS1_ORIGINAL = 0,
    VELK_PRESET_CUSTOM = 1,
    VELK_PRESET_ENHANCED = 2,
    VELK_PRESET_PERFORMANCE = 3,
    VELK_PRESET_PS1_CUSTOM = 4,
};

// Window and output.
int velk_settings_window_size(const velk_settings *s, int *w, int *h);
int velk_settings_window_type(const velk_settings *s);
int velk_settings_output(const velk_settings *s);
void velk_settings_set_window_type(velk_settings *s, int t);
void velk_settings_set_output(velk_settings *s, int k);
void velk_settings_set_window_size(velk_settings *s, int w, int h);
void velk_settings_set_display_aspect(velk_settings *s, int a);
void velk_settings_set_display_modes(velk_settings *s, const velk_display_mode *modes, int count,
                                     int desktop_w, int desktop_h);
int velk_settings_window_choices(const velk_settings *s, velk_size *out, int max);
// The framebuffer size the renderer draws; 1 with a record.
int velk_settings_resolution(const velk_settings *s, int *w, int *h);

// Rates and presentation. Give room for at least two rates (0 is unlimited).
int velk_settings_rate_choices(const velk_settings *s, int *out, int max);
int velk_settings_render_hz(const velk_settings *s);
int velk_settings_vsync(const velk_settings *s);
int velk_settings_lock_rate(const velk_settings *s);

// Renderer and scale.
int velk_settings_renderer(const velk_settings *s);
void velk_settings_set_renderer(velk_settings *s, int r);
// Sets the renderer as a preset's own value: the preset's name stays.
void velk_settings_keep_renderer(velk_settings *s, int r);
// Sets the process-wide renderer of the enhanced preset (2 or 3); a record
// under that preset follows it. The record may be null.
void velk_settings_set_enhanced_renderer(velk_settings *s, int r);
int velk_settings_render_scale(const velk_settings *s);
int velk_settings_match_times(const velk_settings *s);
void velk_settings_set_render_scale(velk_settings *s, int n);
void velk_settings_set_match_times(velk_settings *s, int n);
int velk_settings_drawn_render_scale(const velk_settings *s);
int velk_settings_drawn_match_times(const velk_settings *s);

// Presets and device.
int velk_settings_preset(const velk_settings *s);
void velk_settings_set_preset(velk_settings *s, int p);
// Chooses a preset for s starting from base (the staging baseline); with no
// base, or s as base, it is velk_settings_set_preset.
void velk_settings_choose_preset(velk_settings *s, const velk_settings *base, int p);
// kind: 0 desktop, 1 mobile, 2 iOS; controller: a game controller is attached.
void velk_settings_set_device(velk_settings *s, int kind, int controller);
