// The engine's side of the tutorial: its battle started from the front end,
// the coach's frame step and ticks in the battle frame, the song's loop and
// the wait for the next heard bar line after a page, the audio hold while a
// page shows, the HUD highlights, the coach's own camera, and its drawing.
#include "app/play/play_modes.h"

#include <cmath>
#include <cstring>

#include "app/engine/engine_app.h"
#include "app/play/play.h"
#include "audio/music.h"
#include "extract/region.h"
#include "fe/tutorial_draw.h"
#include "game/battle.h"
#include "game/tutorial.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "platform/platform.h"
#include "round/setup.h"
#include "script/auto.h"
#include "ui/hud_art.h"
#include "ui/layout.h"
#include "ui/practice_screen.h"

namespace {

constexpr double EASE_SECONDS = 0.9;
constexpr int MAX_BARS = 100000;

struct tutorial_engine {
    velk_tutorial coach;
    std::uint32_t bits;     // gathered for the coach since its last frame
    std::uint8_t confirm;
    std::uint8_t pending;   // the round is loading: start the coach once it is in
    std::uint8_t reanchor;  // waiting for the resume time
    double resume_time, offset_step;
    double song_offset;     // added to the battle's song time as heard
    std::uint8_t audio_hold;
    std::int32_t hud_level;     // 1 reduced, 2 full
    std::int32_t hud_flash[2];  // 0..128
    std::uint32_t swallow;      // buttons ignored until released
    // The coach's camera ease.
    std::uint8_t cam_on, cam_attack, cam_dist_known;
    std::uint64_t cam_start;
    velk_camera_desc cam_from;
    float cam_dist_from, cam_dist_last;
    velk_auto_tutorial view;
};

tutorial_engine g_tut;

bool headless_like(const velk_app *app)
{
    return app->headless || app->shot;
}

// The tutorial runs: the coach is on, the battle is the tutorial's, its
// free-play state is set and the front end is not showing.
bool tutorial_on()
{
    const velk_battle *b = g_play.battle;
    return g_tut.coach.active && b && b->tutorial && g_play.free_play != 0 && !g_play.front_end;
}

// Ends the tutorial's audio hold.
void release_audio(velk_app *app)
{
    if (g_tut.audio_hold)
        velk_platform_reset_clock();
    if (g_tut.audio_hold && velk_app_sound(app))
        velk_platform_set_audio_hold(velk_app_sound(app), 0, 0);
    g_tut.audio_hold = 0;
}

// Finishes a due wait for the bar line and keeps the audio held while a page
// shows or the wait goes on.
void hold(velk_app *app)
{
    velk_platform *p = app->platform;
    const bool on = tutorial_on();
    if (g_tut.reanchor) {
        double heard = 0;
        if (!on) {
            g_tut.reanchor = 0;
        } else if (!velk_play_song_heard(p, &heard) || heard >= g_tut.resume_time) {
            g_tut.song_offset += g_tut.offset_step;
            g_tut.reanchor = 0;
        }
    }
    if (!on || (!g_tut.coach.showing && !g_tut.reanchor)) {
        release_audio(app);
        return;
    }
    const velk_play *g = &g_play;
    const bool prompt_open =
        g->stage_prompt.open || g->tutorial_pause.open || g->versus_result.open || g->loss_prompt.open;
    velk_platform *sound = velk_app_sound(app);
    if (sound && !prompt_open && g->free_play != 2 && g->versus != 2 && !g->pause.open)
        velk_platform_set_audio_hold(sound, 1, 70);
    g_tut.audio_hold = 1;
}

void start_duel(velk_app *app, velk_battle *b)
{
    velk_platform *p = velk_app_sound(app);
    if (p) {
        velk_platform_stop_voices(p);
        velk_platform_stop_slot(p, 21);
        velk_platform_stop_slot(p, 22);
    }
    velk_battle_tutorial_duel(b);
    velk_setup_reset_round(&g_play.setup, b);
    velk_play_sfx_wire(g_play.setup.sfx, b->stage, p);
    velk_play_round_music(g_play.music, app->music, b->stage, &g_play.song);
    velk_tutorial_duel(&g_tut.coach, b);
    g_tut.hud_level = 2;
    g_tut.hud_flash[0] = g_tut.hud_flash[1] = 0;
    g_tut.reanchor = 0;
    g_tut.song_offset = 0;
    g_tut.swallow = ~0u;
}

void smoothstep_camera(velk_app *app, velk_battle *b)
{
    velk_setup *setup = &g_play.setup;
    velk_scene *scene = setup->scene;
    if (!scene)
        return;
    const int h = b->human == 1 ? 1 : 0;
    const bool attack = g_tut.coach.armed != 0;
    const float x = attack ? 0.0f : static_cast<float>(b->sides[h].pos[0]);
    const float y = static_cast<float>(b->sides[h].pos[1]) + 752.0f;
    const float d = attack ? 4000.0f : 3400.0f;
    if (!g_tut.cam_on || attack != (g_tut.cam_attack != 0)) {
        g_tut.cam_from = setup->camera;
        g_tut.cam_dist_from = g_tut.cam_dist_known ? g_tut.cam_dist_last
                                                   : static_cast<float>(scene->main.h > 0 ? scene->main.h : 384);
        g_tut.cam_start = headless_like(app) ? 0 : velk_platform_micros();
        g_tut.cam_on = 1;
        g_tut.cam_attack = attack;
        setup->camera_elsewhere = 1;
    }
    const double u = g_tut.cam_start == 0
                         ? 1.0
                         : static_cast<double>(velk_platform_micros() - g_tut.cam_start) / (EASE_SECONDS * 1e6);
    const float v = velk_tutorial_ease(u);
    const velk_camera_desc &from = g_tut.cam_from;
    velk_camera_desc desc{};
    desc.eye = velk_vec3{from.eye.x + (x - from.eye.x) * v, from.eye.y + (y - from.eye.y) * v,
                         from.eye.z + (d - from.eye.z) * v};
    desc.target = velk_vec3{from.target.x + (x - from.target.x) * v, from.target.y + (y - from.target.y) * v,
                            from.target.z + (0.0f - from.target.z) * v};
    desc.roll = (1.0f - v) * from.roll;
    setup->camera = desc;
    velk_camera_build(&scene->view, &scene->camera, &setup->camera);
    velk_camera_aim(&scene->camera, &scene->view, &scene->main);
    velk_camera_aim(&scene->camera, &scene->view, &scene->overlay);
    const float dist = g_tut.cam_dist_from + (384.0f - g_tut.cam_dist_from) * v;
    g_tut.cam_dist_last = dist;
    g_tut.cam_dist_known = 1;
    scene->main.h = scene->overlay.h = static_cast<std::int32_t>(std::lround(dist));
}

} // namespace

float velk_tutorial_ease(double u)
{
    if (!(u > 0))
        return 0.0f;
    if (u >= 1)
        return 1.0f;
    return static_cast<float>(u * u * (3 - 2 * u));
}

int velk_play_tutorial_reanchor(double song_time, double heard, double bar, double *resume, double *step)
{
    int i = 0;
    double t = song_time;
    while (bar > 0 && t < heard + bar / 4 && i < MAX_BARS) {
        t += bar;
        i++;
    }
    *resume = t;
    *step = bar * i;
    return i;
}

void velk_play_tutorial_begin(velk_app *app, int dancer, int opponent, int costume)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    g->seed += 7;
    velk_battle_free(b);
    velk_battle_start_tutorial(b, app->store, g->seed, dancer, opponent);
    velk_battle_set_human_costume(b, costume);
    std::memset(&g_tut, 0, sizeof g_tut);
    g_tut.pending = 1;
    g_tut.hud_level = 1;
    g->dancer = dancer;
    g->free_play = 1;
    velk_play_round_begin(app, app->music, -1, app->announcer != 0);
}

void velk_play_tutorial_solo(velk_app *app)
{
    velk_battle *b = g_play.battle;
    velk_tutorial_start(&g_tut.coach, b, static_cast<int>(g_play.seed));
    g_tut.reanchor = 0;
    g_tut.song_offset = 0;
    g_tut.hud_flash[0] = g_tut.hud_flash[1] = 0;
    if (g_tut.hud_level > 1)
        g_tut.hud_level = 1;
    const std::uint32_t loop = velk_beat_loop_ticks(&b->clock);
    if (loop > 0 && g_play.music) {
        const double hz = velk_region_vblank_hz();
        const double s = (static_cast<double>(velk_beat_time(&b->clock, 0)) - b->first_beat_wait) / hz;
        velk_music_set_loop(g_play.music, s, s + loop / hz, 0.06);
    }
    (void)app;
}

int velk_play_tutorial_frame(velk_app *app, int ticks, int n)
{
    velk_battle *b = g_play.battle;
    // The coach starts once the round is in, and again when a retry put the
    // battle back in its coaching part.
    const bool retried = g_tut.coach.active && b->tutorial == VELK_TUTORIAL_COACHING && g_tut.coach.state >= 8;
    if ((g_tut.pending || retried) && !g_play.loading && !g_play.page_up && b->tutorial) {
        g_tut.pending = 0;
        velk_play_tutorial_solo(app);
    }
    const bool on = tutorial_on();
    const int due = g_play.pause.open ? 0 : ticks;
    if (on) {
        const int answer = velk_tutorial_frame(&g_tut.coach, b, due, g_tut.bits, g_tut.confirm);
        g_tut.bits = 0;
        g_tut.confirm = 0;
        velk_platform *p = app->platform;
        double heard = 0;
        switch (answer) {
        case VELK_TUTORIAL_ANSWERED:
            if (!app->headless && velk_play_song_heard(p, &heard) && heard > 0) {
                const double hz = velk_region_vblank_hz();
                const double t = velk_platform_input_latency(p) + g_tut.song_offset +
                                 (static_cast<double>(b->clock.tick) - b->first_beat_wait) / hz;
                const int bars = velk_play_tutorial_reanchor(t, heard, velk_beat_bar_seconds_of(&b->clock),
                                                             &g_tut.resume_time, &g_tut.offset_step);
                g_tut.reanchor = bars > 0;
            }
            break;
        case VELK_TUTORIAL_CLOSED:
            g_tut.swallow = ~0u;
            break;
        case VELK_TUTORIAL_ARMED:
            g_tut.hud_level = 2;
            g_tut.hud_flash[b->human == 1 ? 1 : 0] = 128;
            break;
        case VELK_TUTORIAL_DUEL_NOW:
            start_duel(app, b);
            break;
        default:
            break;
        }
    }
    for (std::int32_t &flash : g_tut.hud_flash) {
        const int next = flash - 5 * (due > 0 ? due : 0);
        flash = on && next >= 1 ? next : 0;
    }
    hold(app);
    if (on && (g_tut.coach.showing || g_tut.reanchor))
        return 0;
    return n;
}

int velk_play_tutorial_tick(velk_battle *b)
{
    if (!tutorial_on())
        return 0;
    velk_tutorial_tick(&g_tut.coach, b);
    return g_tut.coach.showing;
}

double velk_play_tutorial_song_offset()
{
    return tutorial_on() ? g_tut.song_offset : 0.0;
}

void velk_play_tutorial_input(std::uint32_t *pressed, std::uint32_t *held)
{
    g_tut.swallow &= *held | *pressed;
    if (!tutorial_on()) {
        g_tut.swallow = 0;
        return;
    }
    *pressed &= ~g_tut.swallow;
    *held &= ~g_tut.swallow;
    g_tut.bits |= *pressed;
    if (*pressed & VELK_PAD_CROSS)
        g_tut.confirm = 1;
    // A page or the count-in keeps the battle's buttons to the coach.
    if (g_tut.coach.showing || g_tut.reanchor)
        *pressed = *held = 0;
}

void velk_play_tutorial_camera(velk_app *app)
{
    velk_battle *b = g_play.battle;
    if (tutorial_on() && b->tutorial == VELK_TUTORIAL_COACHING) {
        smoothstep_camera(app, b);
        return;
    }
    if (g_tut.cam_on)
        g_play.setup.camera_elsewhere = 0;
    g_tut.cam_on = 0;
}

void velk_play_tutorial_draw(velk_app *app, const velk_battle *b)
{
    if (!tutorial_on() || !b)
        return;
    velk_gfx *gfx = app->gfx;
    const velk_hud_art *art = velk_hud_art_ready(&g_play.hud_art) ? &g_play.hud_art : nullptr;
    velk_gfx_flat_begin(gfx);
    velk_gfx_set_group(gfx, VELK_GROUP_HUD);
    if (b->tutorial == VELK_TUTORIAL_COACHING)
        velk_practice_screen_draw_bar(gfx, b, velk_lay_i("hud.prompt", 1) - velk_lay_i("hud.prompt", 0));
    velk_tutorial_draw(gfx, &g_tut.coach, b, art);
    velk_gfx_set_group(gfx, VELK_GROUP_NONE);
    velk_gfx_flat_end(gfx);
    // The count-in: the quarter bars left before the battle goes on.
    double heard = 0;
    if (g_tut.reanchor && velk_play_song_heard(app->platform, &heard)) {
        const double quarter = velk_beat_bar_seconds_of(&b->clock) / 4;
        const int left = quarter > 0 ? static_cast<int>(std::ceil((g_tut.resume_time - heard) / quarter)) : 0;
        if (left >= 1 && left <= 3)
            velk_hud_art_draw_count(art, gfx, left);
    }
}

const velk_auto_tutorial *velk_play_tutorial_view()
{
    const velk_battle *b = g_play.battle;
    if (!g_tut.coach.active || !b || !b->tutorial || g_play.front_end)
        return nullptr;
    velk_auto_tutorial *v = &g_tut.view;
    v->page = g_tut.coach.page;
    v->need = g_tut.coach.wait;
    v->fade = g_tut.coach.timer;
    v->part = b->tutorial;
    v->hud = b->tut_hud_parts;
    v->frozen = static_cast<std::uint8_t>(g_tut.coach.showing || g_tut.reanchor);
    return v;
}

int velk_play_tutorial_waiting()
{
    return tutorial_on() && g_tut.coach.showing && !g_tut.reanchor;
}

const velk_tutorial *velk_play_tutorial_coach()
{
    return &g_tut.coach;
}
