// The latency calibration screen: a click every 1.5 seconds against a
// sweeping cursor, the audio delay moved until the click falls on the
// marker, then applied to the settings or discarded.
#pragma once

#include <cstdint>

struct velk_settings;
struct velk_platform;
struct velk_sfx;

constexpr double VELK_CALIBRATE_PERIOD = 1.5; // seconds between clicks
constexpr int VELK_CALIBRATE_CLICK_CUE = 8;
constexpr int VELK_CALIBRATE_SYNTH_GAIN = 100; // the stand-in click's gain

// The settings and the platform calls the screen uses; the engine installs
// the real ones (velk_settings_bt_delay, velk_settings_set_bt_delay,
// velk_platform_output_latency, velk_platform_video_latency,
// velk_platform_play), tests install fakes.
struct velk_calibrate_hooks {
    int (*bt_delay)(const velk_settings *settings);
    void (*set_bt_delay)(velk_settings *settings, int ms);
    double (*output_latency)(velk_platform *platform);
    double (*video_latency)(velk_platform *platform);
    void (*play)(velk_platform *platform, const std::int16_t *samples, std::uint32_t frames, std::uint32_t rate,
                 int gain);
};
void velk_calibrate_set_hooks(const velk_calibrate_hooks *hooks);

enum velk_calibrate_row : std::int32_t {
    VELK_CALIBRATE_DELAY = 0,
    VELK_CALIBRATE_APPLY = 1,
    VELK_CALIBRATE_DISCARD = 2,
};

struct velk_calibrate {
    std::int32_t open;
    std::int32_t delay; // milliseconds, -200..500
    std::int32_t row;   // velk_calibrate_row
    double start;       // seconds: the click grid starts here
    std::int64_t clicks; // scheduled so far
    std::int32_t cue;    // 0 none, 257 move, 256 apply or discard, 31 back
    velk_settings *settings;
    std::int16_t *click; // the click's mono samples, or none
    std::int32_t click_frames;
    std::int32_t click_rate;
    std::int32_t click_gain;
};

// Opens the screen on a record that starts zeroed or was opened before (its
// old click copy is freed); the click is cue 8 of the sound player.
void velk_calibrate_open(velk_calibrate *cal, velk_settings *settings, velk_sfx *sfx, double now);
void velk_calibrate_close(velk_calibrate *cal);
// 1 when the input was used; sets cue.
int velk_calibrate_input(velk_calibrate *cal, std::uint32_t pressed);
int velk_calibrate_point(velk_calibrate *cal, int row);
void velk_calibrate_slide(velk_calibrate *cal, int position);
// Plays the clicks that fall due around now (seconds on the platform clock).
void velk_calibrate_tick(velk_calibrate *cal, velk_platform *platform, double now);

struct velk_gfx;
struct velk_fe_art;

// The delay's place on the slider, in thousandths.
int velk_calibrate_permille(int delay);
// Where the sweeping cursor stands, 0..1 of the bar (0 before the start).
double velk_calibrate_sweep(const velk_calibrate *cal, double now);
// Draws the open screen: the three rows through the default list look, then
// the bar below them; 0 when nothing was drawn (closed, or the list look
// has no font to draw with).
int velk_calibrate_draw_art(const velk_calibrate *cal, velk_gfx *gfx, const velk_fe_art *art, int frame, double now);
