// The engine's one option page: opened from the front end's option rows with
// the current slot's records, its input, ticks, cue and drawing, the saving
// of what it changed, and the requests it makes: the calibration screen, the
// music and sound tests, the platform's file picker and another disc.
#include "app/options/option_screen.h"

#include "app/engine/engine_app.h"
#include "app/options/option_pages.h"
#include "app/options/page_rows.h"
#include "app/options/settings.h"
#include "app/play/play.h"
#include "app/pointer/touch_play.h"
#include "app/saves/slots.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "fe/calibrate.h"
#include "game/battle.h"
#include "game/cue.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

velk_option_page g_page;
velk_calibrate g_cal;
int g_song = -1;

constexpr int ALT_SONGS = 16; // the alternate version of song n is n + 16

double seconds_now()
{
    return static_cast<double>(velk_platform_micros()) / 1e6;
}

// The player that holds the disc's sound cues: the round set-up's, else the
// announcer's.
velk_sfx *sound_player()
{
    return g_play.setup.sfx ? g_play.setup.sfx : g_play.announcer_sfx;
}

void calibrate_open(velk_app *app)
{
    static const velk_calibrate_hooks HOOKS = {velk_settings_bt_delay, velk_settings_set_bt_delay,
                                               velk_platform_output_latency, velk_platform_video_latency,
                                               velk_platform_play};
    velk_calibrate_set_hooks(&HOOKS);
    velk_calibrate_open(&g_cal, app->settings, sound_player(), seconds_now());
}

void song_play(velk_app *app)
{
    int song = velk_page_value_get(g_page.mods, "test_song", 0);
    if (app->settings && velk_settings_alt_song(app->settings))
        song += ALT_SONGS;
    if (!g_play.music || !velk_music_play(g_play.music, song)) {
        velk_log_at(VELK_LOG_WARN, "page: song %d cannot play\n", song);
        g_page.song_playing = 0;
        g_song = -1;
        return;
    }
    if (velk_platform *sound = velk_app_sound(app))
        velk_platform_set_music(sound, g_play.music);
    g_song = song;
}

void song_stop()
{
    if (g_play.music)
        velk_music_stop(g_play.music);
    g_song = -1;
}

// The test sound: played as a cue, its length told to the page so that its
// legend shows it playing (500 ms when it cannot be measured).
void sound_play()
{
    const int id = velk_page_value_get(g_page.mods, "test_sfx", 0);
    velk_cue_play_id(-1, id);
    std::uint32_t frames = 0, rate = 0;
    int gain = 0;
    velk_sfx *sfx = sound_player();
    std::int16_t *clip = sfx ? velk_sfx_cue_clip(sfx, id, &frames, &rate, &gain) : nullptr;
    g_page.sound_ms = clip && rate > 0 ? static_cast<std::int32_t>(std::uint64_t{frames} * 1000 / rate) : 500;
    velk_free(clip);
}

// Carries out and clears the page's request; 1 when this run must end.
int take_request(velk_app *app)
{
    const int request = g_page.request;
    g_page.request = VELK_PAGE_NONE;
    switch (request) {
    case VELK_PAGE_CALIBRATE:
        calibrate_open(app);
        return 0;
    case VELK_PAGE_PLAY_SONG:
        song_play(app);
        return 0;
    case VELK_PAGE_STOP_SONG:
        song_stop();
        return 0;
    case VELK_PAGE_PLAY_SOUND:
        sound_play();
        return 0;
    case VELK_PAGE_STOP_SOUND:
        if (velk_platform *sound = velk_app_sound(app))
            velk_platform_stop_voices(sound);
        return 0;
    case VELK_PAGE_IMPORT:
        velk_log("page: choosing game data to import");
        if (app->platform)
            velk_platform_pick_game_data(app->platform);
        return 0;
    case VELK_PAGE_CHANGE_DISC:
        if (!velk_app_relaunch(app->argv0, "--choose-disc", nullptr))
            return 0; // logged; the page stays
        velk_log("page: started again to choose another disc");
        velk_option_screen_abandon();
        return 1;
    case VELK_PAGE_TOUCH_LAYOUT:
        velk_app_touch_request_editor();
        return 0;
    default:
        return 0;
    }
}

} // namespace

int velk_option_screen_open(velk_app *app, const char *name)
{
    if (!app || !name)
        return 0;
    velk_option_screen_abandon();
    velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr;
    velk_page_values_set_settings(app->settings);
    velk_page_values_set_rebind(slot ? &slot->rebind : nullptr);
    velk_page_values_set_input(nullptr); // the settings' own map
    return velk_option_page_open(&g_page, name, slot ? &slot->mods : nullptr, nullptr);
}

int velk_option_screen_active()
{
    return g_page.open || g_cal.open;
}

int velk_option_screen_input(velk_app *app, std::uint32_t buttons, const velk_key_bits *keys, int ms, int *quit)
{
    if (quit)
        *quit = 0;
    if (g_cal.open) {
        velk_calibrate_input(&g_cal, buttons);
        const int cue = g_cal.cue;
        g_cal.cue = 0;
        // The clicks go to the sound the run has: a window's, or a headless
        // run's windowless record (without it a headless calibration is mute).
        velk_calibrate_tick(&g_cal, app ? velk_app_sound(app) : nullptr, seconds_now());
        if (!g_cal.open)
            velk_option_page_refresh(&g_page); // the delay may have changed
        return cue;
    }
    if (!g_page.open)
        return 0;
    velk_option_page_input(&g_page, buttons, keys);
    velk_option_page_tick(&g_page, ms);
    const int cue = g_page.cue;
    g_page.cue = 0;
    if (g_page.dirty && app) {
        // Keys applied, modifiers, unlocks or a reset: the battle follows the
        // slot's modifiers and the slots are saved at once.
        g_page.dirty = 0;
        if (velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr)
            velk_battle_set_mods(&slot->mods);
        if (app->slots)
            velk_slots_autosave(app->slots);
    }
    const int end = app ? take_request(app) : 0;
    if (!g_page.open && g_song >= 0)
        song_stop(); // the page closed over its test song
    if (quit)
        *quit = end;
    return cue;
}

void velk_option_screen_draw(velk_gfx *gfx, const velk_fe_art *art, int frame)
{
    if (g_cal.open) {
        velk_calibrate_draw_art(&g_cal, gfx, art, frame, seconds_now());
        return;
    }
    if (!g_page.open)
        return;
    velk_option_page_draw_art(&g_page, gfx, art, frame);
    velk_option_page_draw(&g_page, gfx);
}

velk_option_page *velk_option_screen_page()
{
    return g_page.open ? &g_page : nullptr;
}

velk_calibrate *velk_option_screen_calibration()
{
    return &g_cal;
}

int velk_option_screen_song()
{
    return g_song;
}

void velk_option_screen_abandon()
{
    velk_calibrate_close(&g_cal);
    if (g_song >= 0)
        song_stop();
    velk_option_page_abandon(&g_page);
}
