// The latency calibration screen: its rows and delay, and the clicks it
// schedules on the platform clock so that each sounds on the marker when the
// delay matches the listener's.
#include "fe/calibrate.h"

#include <cmath>
#include <cstring>

#include "audio/sfx.h"
#include "audio/synth.h"
#include "fe/fe_local.h"
#include "util/mem.h"

namespace {

constexpr int DELAY_MIN = -200;
constexpr int DELAY_MAX = 500;

velk_calibrate_hooks g_hooks;

void free_click(velk_calibrate *cal)
{
    velk_free(cal->click);
    cal->click = nullptr;
    cal->click_frames = 0;
}

double latency(double (*fn)(velk_platform *), velk_platform *platform)
{
    return fn ? fn(platform) : 0.0;
}

// Plays the click after `lead` seconds of silence.
void play_click(const velk_calibrate *cal, velk_platform *platform, double lead)
{
    if (!cal->click || cal->click_rate <= 0 || cal->click_frames <= 0 || !g_hooks.play)
        return;
    std::int64_t silence = lead > 0 ? std::llround(lead * cal->click_rate) : 0;
    std::int64_t total = silence + cal->click_frames;
    auto *buf = static_cast<std::int16_t *>(velk_calloc(static_cast<std::size_t>(total), sizeof(std::int16_t)));
    if (!buf)
        return;
    std::memcpy(buf + silence, cal->click, static_cast<std::size_t>(cal->click_frames) * sizeof(std::int16_t));
    g_hooks.play(platform, buf, static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(cal->click_rate),
                 cal->click_gain);
    velk_free(buf);
}

} // namespace

void velk_calibrate_set_hooks(const velk_calibrate_hooks *hooks)
{
    g_hooks = hooks ? *hooks : velk_calibrate_hooks{};
}

void velk_calibrate_open(velk_calibrate *cal, velk_settings *settings, velk_sfx *sfx, double now)
{
    free_click(cal);
    std::memset(cal, 0, sizeof *cal);
    cal->settings = settings;
    std::uint32_t frames = 0, rate = 0;
    int gain = 0;
    cal->click = sfx ? velk_sfx_cue_clip(sfx, VELK_CALIBRATE_CLICK_CUE, &frames, &rate, &gain) : nullptr;
    if (!cal->click) {
        // A disc without the click still gets one: a silent screen cannot
        // be calibrated by ear.
        cal->click = velk_synth_click(&frames, &rate);
        gain = VELK_CALIBRATE_SYNTH_GAIN;
    }
    if (cal->click) {
        cal->click_frames = static_cast<std::int32_t>(frames);
        cal->click_rate = static_cast<std::int32_t>(rate);
        cal->click_gain = gain;
    }
    cal->delay = g_hooks.bt_delay && settings ? g_hooks.bt_delay(settings) : 0;
    cal->start = now + 0.5;
    cal->row = VELK_CALIBRATE_DELAY;
    cal->open = 1;
}

void velk_calibrate_close(velk_calibrate *cal)
{
    free_click(cal);
    cal->open = 0;
}

int velk_calibrate_input(velk_calibrate *cal, std::uint32_t pressed)
{
    if (!cal->open)
        return 0;
    cal->cue = 0;
    if (pressed & (FE_BACK | FE_TRIANGLE)) {
        velk_calibrate_close(cal);
        cal->cue = 31;
        return 1;
    }
    if (pressed & (FE_UP | FE_DOWN)) {
        cal->row = ((pressed & FE_DOWN) ? cal->row + 1 : cal->row + 2) % 3;
        cal->cue = 257;
        return 1;
    }
    if ((pressed & (FE_LEFT | FE_RIGHT)) && cal->row == VELK_CALIBRATE_DELAY) {
        int d = cal->delay + ((pressed & FE_RIGHT) ? 5 : -5);
        cal->delay = d < DELAY_MIN ? DELAY_MIN : d > DELAY_MAX ? DELAY_MAX : d;
        return 1;
    }
    if (!(pressed & FE_CONFIRM) || cal->row == VELK_CALIBRATE_DELAY)
        return 0;
    if (cal->row == VELK_CALIBRATE_APPLY && g_hooks.set_bt_delay && cal->settings)
        g_hooks.set_bt_delay(cal->settings, cal->delay);
    velk_calibrate_close(cal);
    cal->cue = 256;
    return 1;
}

int velk_calibrate_point(velk_calibrate *cal, int row)
{
    if (!cal->open || row < 0 || row > 2)
        return 0;
    cal->row = row;
    return 1;
}

void velk_calibrate_slide(velk_calibrate *cal, int position)
{
    if (!cal->open || position < 0)
        return;
    position = position > 1000 ? 1000 : position;
    int d = (position * 700 / 1000 + 2) / 5;
    cal->delay = d < 140 ? d * 5 + DELAY_MIN : DELAY_MAX;
    cal->row = VELK_CALIBRATE_DELAY;
}

void velk_calibrate_tick(velk_calibrate *cal, velk_platform *platform, double now)
{
    if (!cal->open)
        return;
    double o = latency(g_hooks.output_latency, platform);
    double v = latency(g_hooks.video_latency, platform);
    for (;;) {
        double t = v + cal->start + (static_cast<double>(cal->clicks) + 0.75) * VELK_CALIBRATE_PERIOD - o -
                   cal->delay / 1000.0;
        if (now < t - 0.06)
            return;
        cal->clicks++;
        if (now > t + 0.02)
            continue;
        play_click(cal, platform, t - now);
    }
}
