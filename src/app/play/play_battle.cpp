// The battle's share of an iteration: the ticks that keep its clock on the
// music as heard, the round's end with its statistics and the run's next
// step, the round restart, and the battle picture with the frame's end.
#include "app/play/play.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/console/console.h"
#include "app/engine/engine_app.h"
#include "app/options/display_choices.h"
#include "app/options/settings.h"
#include "app/play/freecam.h"
#include "app/play/play_modes.h"
#include "app/saves/slots.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "extract/region.h"
#include "fe/fe_bar.h"
#include "game/battle.h"
#include "game/content.h"
#include "game/keys.h"
#include "gfx/gfx.h"
#include "model/scene_render.h"
#include "platform/platform.h"
#include "round/attack_draw.h"
#include "round/pose.h"
#include "round/stage_fx.h"
#include "scene/stage_scripts.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/hit.h"
#include "ui/hud.h"
#include "ui/hud_art.h"
#include "ui/layout.h"
#include "ui/ui_text.h"
#include "util/log.h"

namespace {

bool headless_like(const velk_app *app)
{
    return app->headless || app->shot;
}

velk_hud_opts hud_opts(const velk_settings *s)
{
    velk_hud_opts o{};
    o.show_hud = static_cast<std::uint8_t>(velk_settings_show_hud(s) != 0);
    o.show_score = static_cast<std::uint8_t>(velk_settings_show_score(s) != 0);
    o.show_prompt = static_cast<std::uint8_t>(velk_settings_show_prompt(s) != 0);
    o.entered_steps = static_cast<std::uint8_t>(velk_settings_entered_steps(s) != 0);
    o.attack_button = static_cast<std::uint8_t>(velk_settings_attack_button(s) != 0);
    return o;
}

// The round's end: its line, the slot's progress counted once, the autosave.
void report_round(velk_app *app, velk_battle *b)
{
    static const char *const VERDICT[4] = {"lost", "won", "won the last round: the run is cleared",
                                           "lost, retried (Start in the countdown)"};
    const int h = b->human & 1;
    const int score = b->ctx.score[h], other = b->ctx.score[h ^ 1];
    const int next = b->outcome == VELK_OUTCOME_NEXT && b->rules_loaded ? velk_ladder_peek(&b->ladder, &b->tables) : -1;
    const int o = b->outcome >= 0 && b->outcome <= 3 ? b->outcome : 0;
    printf("round %s: score %d against %d, ladder cursor %d, next opponent %d, AI counter %d\n", VERDICT[o], score,
           other, b->ladder.round, next, b->ladder.level);
    fflush(stdout);
    velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr;
    if (slot) {
        const bool won = b->outcome == VELK_OUTCOME_NEXT || b->outcome == VELK_OUTCOME_FINISHED;
        slot->songs_played++;
        if (won)
            slot->songs_cleared++;
        if (score > slot->best_score)
            slot->best_score = score;
        if (won && b->rules_loaded && !b->versus && !b->free && !b->practice && !b->demo)
            slot->story_wins++;
        const int d = b->ctx.dancer[h];
        if (d >= 0 && d < VELK_ROSTER_SIZE) {
            velk_dancer_progress &p = slot->dancers[d];
            p.played++;
            if (score > p.best_score)
                p.best_score = score;
        }
        slot->used = 1;
        velk_slots_autosave(app->slots);
    }
}

// With the sound log on, each beat the clock reached is logged with the
// output frame at which it was due to be heard, so that a recording of the
// output can be held against the clock, and with how far the heard sound is
// behind the mixer (the device's latency and the player's delay); `now` is
// the output frame heard when the frame's ticks were counted.
void log_beats(velk_platform *p, const velk_battle *b, double hz, bool following, int now_ok, double now)
{
    static std::uint32_t logged;
    static bool dancing;
    if (!p || !p->play_log || b->phase != VELK_PHASE_DANCING || hz <= 0) {
        dancing = false;
        return;
    }
    if (!dancing) {
        // Beats passed before the dance are not the music's.
        dancing = true;
        logged = b->clock.beat;
    }
    if (!now_ok || !following) {
        // A clock that did not follow the heard music this frame says
        // nothing of where the music is.
        logged = b->clock.beat;
        return;
    }
    for (; logged < b->clock.beat; logged++) {
        const std::uint32_t at = velk_beat_time(&b->clock, logged);
        const double frame = now - (static_cast<double>(b->clock.tick) - at) / hz * VELK_PLATFORM_AUDIO_RATE;
        velk_log("beat %u: tick %u, heard at output frame %.0f, %.0f ms behind the mixer", logged, at, frame,
                 velk_platform_sound_lag(p) * 1000);
    }
}

// Crowd noise on slots 21 and 22.
void crowd(velk_app *app, velk_battle *b, int *level, int *fade)
{
    velk_platform *p = velk_app_sound(app);
    velk_sfx *sfx = g_play.setup.sfx;
    if (b->crowd_start) {
        b->crowd_start = 0;
        *level = 7;
        *fade = -1;
        if (p) {
            velk_platform_stop_slot(p, 21);
            velk_platform_stop_slot(p, 22);
        }
        if (sfx && b->rules_loaded && !b->practice && !b->dview && b->tutorial == VELK_TUTORIAL_NONE) {
            // The loop starts once the look-ahead reaches it: a cue lead
            // into the round, on its tick's frame, rather than a lag late.
            const double tick = static_cast<double>(b->clock.tick) + std::ceil(g_play.setup.cue_lead);
            const velk_play_sound left{12, -1, 21, 7, 0, tick, -1, "crowd"};
            const velk_play_sound right{13, -1, 22, 0, 7, tick, -1, "crowd"};
            velk_play_sound_at(sfx, &left);
            velk_play_sound_at(sfx, &right);
        }
    }
    auto set_level = [&](int v) {
        if (!p)
            return;
        int l = v, r = 0;
        velk_sfx_slot_volume(sfx, 21, &l, &r);
        velk_platform_set_slot_volume(p, 21, l, r);
        l = 0;
        r = v;
        velk_sfx_slot_volume(sfx, 22, &l, &r);
        velk_platform_set_slot_volume(p, 22, l, r);
    };
    if (b->crowd_level >= 0) {
        *level = b->crowd_level * 128 / 127;
        set_level(*level);
        b->crowd_level = -1;
    }
    if (b->phase == VELK_PHASE_OVER && *fade != 0) {
        if (b->fever_skip) {
            if (*fade < 0)
                *fade = 25;
            (*fade)--;
            set_level(*level * *fade / 25);
        } else {
            *fade = 0;
        }
        if (*fade == 0 && p) {
            velk_platform_stop_slot(p, 21);
            velk_platform_stop_slot(p, 22);
        }
    }
}

// The battle's music requests and the fade.
void music_requests(velk_app *app, velk_battle *b, velk_music_fade *fade)
{
    velk_platform *p = velk_app_sound(app);
    if (b->music_fade > 0) {
        velk_music_fade_start(fade, b->music_fade & 255);
        b->music_fade = 0;
    }
    if (b->music_request >= 0) {
        std::int32_t scratch = -1;
        velk_play_round_music(g_play.music, b->music_request, b->stage, &scratch);
        const velk_stage_rec *rec = velk_content_stage(velk_stage_base(b->stage));
        const int v = velk_play_music_volume(rec ? rec->master : 0, rec ? rec->alt_volume : 0, velk_battle_alt_song());
        g_play.music_volume = v * 155 / 127;
        if (p)
            velk_platform_set_music_volume(p, g_play.music_volume);
        b->music_request = -1;
    }
    if (g_play.music) {
        int v = 0;
        const int r = velk_music_fade_tick(fade, g_play.music_volume, &v);
        if (r == 1 && p)
            velk_platform_set_music_volume(p, v);
        else if (r == 2) {
            velk_music_stop(g_play.music);
            b->music_ended = 1;
            if (p)
                velk_platform_set_music_volume(p, g_play.music_volume);
        }
    }
}

// 1 when the tick loop must end (the next round is loading).
int round_end(velk_app *app, velk_battle *b)
{
    if (g_play.practice || g_play.versus || g_play.free_play || g_play.demo || b->demo || b->dview)
        return 0;
    if (b->phase == VELK_PHASE_OVER && !g_play.round_reported) {
        g_play.round_reported = 1;
        report_round(app, b);
    }
    if (b->phase == VELK_PHASE_OVER && b->outcome != VELK_OUTCOME_CONTINUE && !b->skip_fade_on) {
        if (g_play.round_end_wait < 100) {
            g_play.round_end_wait++;
            return 0;
        }
    } else if (b->phase != VELK_PHASE_OVER) {
        g_play.round_end_wait = 0;
    }
    if (velk_run_update(&g_play.run, b) != 1)
        return 0;
    g_play.round_reported = 0;
    g_play.round_end_wait = 0;
    if (b->outcome == VELK_OUTCOME_CONTINUE && b->phase == VELK_PHASE_OVER) {
        velk_play_restart_round(app);
        return 0;
    }
    if (g_play.music)
        velk_music_stop(g_play.music);
    g_play.song = -1;
    velk_play_round_begin(app, app->music, b->ladder.round, 1);
    return 1;
}

// The stage's share of a tick: the human side's score tier (or the one forced
// by VELK_FORCE_TIER or the console), the clear-colour effect, the stage's
// texture animation, the smoothing switch of the stage and the battle (off
// only under the console look of a 55 Hz edition or faster, whose picture
// keeps the console's whole-tick steps) and the stage's behaviours.
void stage_tick(velk_app *app, velk_battle *b, bool smooth)
{
    static const char *forced = getenv("VELK_FORCE_TIER");
    int tier = velk_stage_tier(b->ctx.score[b->human == 1 ? 1 : 0]);
    const int asked = velk_play_forced_tier(forced, b->clock.tick);
    if (asked >= 0)
        tier = asked;
    if (app->tier >= 0)
        tier = app->tier;
    g_play.tier = tier;
    velk_stage_fx_tick(&g_play.stage_fx, b->stage, tier);
    velk_stage_anim_frame(&g_play.setup.stage_anim, &g_play.setup.stage, app->gfx,
                          static_cast<int>(b->clock.tick / 2), tier);
    app->scene.tick = static_cast<std::int32_t>(b->clock.tick);
    app->scene.smooth = smooth ? 1 : 0;
    b->interpolate = smooth ? 1 : 0;
    velk_stage_behaviours_tick(&g_play.setup, b, app->gfx, tier);
    app->scene.stage_pose_tick = app->scene.tick;
}

// The story's continue countdown: Start retries, the button that speeds
// the count up beside it, each with its hit rectangle.
void continue_countdown(velk_gfx *gfx, const velk_battle *b)
{
    const char *retry = velk_tr_id("hud.count.retry", "Retry");
    const char *faster = velk_tr_id("hud.count.faster", "Speed up");
    const int y0 = velk_lay_i("hud.banner_y", 2);
    const int icon = velk_fe_named_action(gfx, 0, 0, 1, 0);
    const int side = b->human & 1;
    // The second icon's cell: 22 wide, or the key cap's width and a little
    // when its name is longer, so that the words after it move aside.
    const int face_w = velk_hud_face_width(side, VELK_FACE_CROSS, 13);
    const int cell = face_w + 4 > 22 ? face_w + 4 : 22;
    const int w = icon + 4 + velk_ui_text_width(retry) + velk_ui_text_width(faster) + cell - 22;
    const int x = velk_gfx_width(gfx) / 2 - (w + 44) / 2;
    velk_gfx_tile(gfx, static_cast<float>(x - 8), static_cast<float>(y0 + 26), static_cast<float>(w + 60), 15.0f,
                  0xA0A0A0, 0, VELK_BLEND_OPAQUE);
    velk_fe_named_action(gfx, x, y0 + 28, 1, 1);
    const int x2 = x + icon + 4 + velk_ui_text_width(retry);
    velk_ui_text(gfx, x + icon + 4, y0 + 30, retry, 0xFFFFFF);
    velk_hit_add(VELK_HIT_PAD, VELK_PAD_START, x - 8, y0 + 24, x2 + 9, y0 + 43);
    if (!velk_hud_face(gfx, side, x2 + 18, y0 + 27, cell, 13, VELK_FACE_CROSS, 1))
        velk_fe_named_button(gfx, x2 + 21, y0 + 28, 0, 1);
    velk_ui_text(gfx, x2 + 22 + cell, y0 + 30, faster, 0xFFFFFF);
    velk_hit_add(VELK_HIT_PAD, VELK_PAD_CROSS, x2 + 9, y0 + 24, x2 + 30 + cell + velk_ui_text_width(faster), y0 + 43);
}

// The attract demo's title, blinking with the beat clock.
void demo_title(velk_gfx *gfx, const velk_battle *b)
{
    const velk_ascifont *font = &g_play.fe_art.ascii_font;
    if (!g_play.demo || !velk_ascifont_ready(font) || b->clock.tick % 50 < 25)
        return;
    const char *text = velk_label_raw("title.demo");
    velk_ascifont_draw(font, gfx, velk_gfx_origin_x(gfx), velk_gfx_origin_y(gfx),
                       velk_lay_i("title.demo", 0) - velk_ascifont_width(text, 2) / 2, velk_lay_i("title.demo", 1),
                       text, 2, 0);
}

// The skip fade: the whole view darkened by grey `level`.
void skip_fade(velk_gfx *gfx, int level)
{
    const float top = static_cast<float>(velk_gfx_view_top(gfx)), bottom = static_cast<float>(velk_gfx_view_bottom(gfx));
    const float right = static_cast<float>(velk_gfx_width(gfx));
    velk_poly q{};
    q.count = 4;
    const float xs[4] = {0, right, right, 0}, ys[4] = {top, top, bottom, bottom};
    const auto g = static_cast<std::uint8_t>(level > 255 ? 255 : level);
    for (int i = 0; i < 4; i++) {
        q.x[i] = xs[i];
        q.y[i] = ys[i];
        q.r[i] = q.g[i] = q.b[i] = g;
    }
    q.texture = 0;
    q.blend = VELK_BLEND_SUB;
    q.two_sided = 1;
    velk_gfx_submit(gfx, &q);
}

// The line of the debug switches over the battle.
void debug_switches(const velk_app *app, const velk_battle *b, velk_gfx *gfx)
{
    char line[64];
    if (!velk_play_debug_line(app, b, line, sizeof line))
        return;
    const velk_lay_frame frame = velk_lay_frame_of(gfx);
    const int len = static_cast<int>(std::strlen(line));
    velk_hud_text(gfx, velk_lay_x("notice.debug_keys", 0, &frame) - 3 * len, velk_lay_y("notice.debug_keys", 1, &frame),
                  line, 0x00FFFF);
}

} // namespace

// The stage pictures' texture ids lead the dump.
void velk_play_poly_dump_open(const velk_app *app)
{
    static const char *const dump = getenv("VELK_POLY_DUMP");
    if (!dump || !dump[0])
        return;
    const bool at_shot = app->shot && app->shot_frame >= 0 && app->frame == static_cast<std::uint32_t>(app->shot_frame);
    if (!at_shot && !app->pending_shot[0])
        return;
    char path[600];
    if (std::strcmp(dump, "auto") == 0 && app->pending_shot[0])
        std::snprintf(path, sizeof path, "%.595s.txt", app->pending_shot);
    else
        std::snprintf(path, sizeof path, "%s", dump);
    velk_gfx_poly_dump = std::fopen(path, "w");
    if (!velk_gfx_poly_dump)
        return;
    const velk_stage &stage = g_play.setup.stage;
    for (int i = 0; i < stage.texture_count && i < VELK_STAGE_TEXTURES; i++)
        std::fprintf(velk_gfx_poly_dump, "T %d %u\n", i, static_cast<unsigned>(stage.texture_ids[i]));
}

namespace {

void poly_dump_mark(const char *line)
{
    if (velk_gfx_poly_dump)
        std::fputs(line, velk_gfx_poly_dump);
}

void battle_picture(velk_app *app, velk_battle *b, bool paused)
{
    velk_gfx *gfx = app->gfx;
    const velk_hud_opts opts = hud_opts(app->settings);
    // Between ticks the lights are blended from their last note on.
    const float f = b->sub_tick;
    if (f > 0)
        velk_scene_blend_lights(&app->scene,
                                (f + static_cast<float>(static_cast<std::int64_t>(b->clock.tick) -
                                                        app->scene.last_noted_frame)) /
                                    2.0f);
    velk_gfx_begin(gfx, app->scene.hold_clear ? 0 : velk_stage_fx_clear(&g_play.stage_fx, b->stage, g_play.tier));
    velk_play_poly_dump_open(app);
    velk_scene_render(&app->scene, gfx);
    velk_gfx_set_group(gfx, VELK_GROUP_EFFECTS);
    velk_setup_draw_attacks(&g_play.setup, gfx, b);
    velk_gfx_set_group(gfx, VELK_GROUP_STAGE);
    velk_stage_scripts_draw_late(&g_play.setup, gfx);
    velk_gfx_set_group(gfx, VELK_GROUP_NONE);
    poly_dump_mark("H\n");
    const velk_hud_art *art = velk_hud_art_ready(&g_play.hud_art) ? &g_play.hud_art : nullptr;
    const bool hud = !paused && !g_con.hud_off && !b->dview;
    if (hud) {
        velk_gfx_flat_begin(gfx);
        velk_gfx_set_group(gfx, VELK_GROUP_HUD);
        velk_hud_art_draw(art, gfx, b, &opts);
        velk_hud_draw_text(gfx, b, &opts);
        velk_gfx_set_group(gfx, VELK_GROUP_NONE);
        velk_gfx_flat_end(gfx);
        poly_dump_mark("O\n");
    }
    velk_scene_unblend_lights(&app->scene);
    if (!paused) {
        velk_gfx_set_group(gfx, VELK_GROUP_EFFECTS);
        velk_hud_art_draw_fx_rings(gfx, &app->scene, b);
        velk_hud_art_draw_fx(art, gfx, &app->scene, b);
        velk_gfx_set_group(gfx, VELK_GROUP_NONE);
    }
    velk_play_practice_draw(app, b, paused);
    velk_play_tutorial_draw(app, b);
    velk_gfx_flat_begin(gfx);
    // The Dance View's panel in the flat layer: its art sheet's windows are
    // flat sprites like the menus'.
    velk_play_dview_draw(app);
    if (!paused && !g_con.hud_off && b->phase == VELK_PHASE_RESULTS && b->loss_state == VELK_LOSS_COUNTING)
        continue_countdown(gfx, b);
    demo_title(gfx, b);
    const bool manual = g_play.manual.open != 0;
    if (manual)
        velk_manual_draw(&g_play.manual, gfx, &g_play.fe_art, art, &g_play.fe, static_cast<int>(app->frame));
    velk_play_help help;
    velk_play_help_begin(app, nullptr, &help);
    if (help.screen)
        velk_play_help_button(gfx, velk_play_help_menu());
    velk_play_help_draw(app, gfx, &help);
    const int fade = velk_battle_skip_fade(b);
    if (fade > 0)
        skip_fade(gfx, fade);
    velk_play_end_frame(app);
    if (hud && fade == 0)
        velk_hud_draw(gfx, b, &opts);
    debug_switches(app, b, gfx);
}

} // namespace

int velk_play_debug_line(const velk_app *app, const velk_battle *b, char *line, int size)
{
    // Autoplay is named only where it plays the battle.
    const bool autoplay = app->auto_on && velk_battle_autoplays(b);
    line[0] = 0;
    if (!autoplay && !app->freecam && app->tier < 0)
        return 0;
    static const char *const LEVEL[3] = {"LOW ", "GOOD ", "BEST "};
    char tier[16] = "";
    if (app->tier >= 0)
        std::snprintf(tier, sizeof tier, "%s%d", velk_text("notice.tier"), app->tier);
    char auto_part[40] = "";
    if (autoplay)
        std::snprintf(auto_part, sizeof auto_part, "%s%s", velk_text("notice.auto"),
                      LEVEL[app->autoplay_level == 1 ? 0 : app->autoplay_level == 2 ? 1 : 2]);
    std::snprintf(line, static_cast<std::size_t>(size), "%s%s%s", auto_part,
                  app->freecam ? velk_text("notice.free_cam") : "", tier);
    return 1;
}

int velk_play_forced_tier(const char *spec, std::uint32_t tick)
{
    if (!spec || !*spec)
        return -1;
    char *end = nullptr;
    long tier = std::strtol(spec, &end, 10);
    if (end == spec)
        return -1;
    while (*end == ',') {
        const char *at = end + 1;
        const long from = std::strtol(at, &end, 10);
        if (end == at || *end != ':')
            break;
        at = end + 1;
        const long t = std::strtol(at, &end, 10);
        if (end == at)
            break;
        if (from >= 0 && tick >= static_cast<unsigned long>(from))
            tier = t;
    }
    return tier < 0 ? 0 : tier > 2 ? 2 : static_cast<int>(tier);
}

int velk_play_console_skip(double edition_hz, int render_hz, std::uint32_t iteration, std::uint32_t tick, int moved)
{
    if (edition_hz >= 55)
        return (tick & 1) && moved ? 1 : 0;
    if (render_hz < 45)
        return 0;
    return iteration % static_cast<std::uint32_t>((render_hz + 15) / 30) != 0 ? 1 : 0;
}

int velk_play_follow_music(int due, std::uint32_t clock_tick, int first_beat_wait, double heard, double hz,
                           int *lead)
{
    *lead = 0;
    if (!(heard > 0) || due < 0)
        return due < 0 ? 0 : due;
    const std::int64_t heard_ticks = static_cast<std::int64_t>(std::trunc(heard * hz));
    const std::int64_t l = due + static_cast<std::int64_t>(clock_tick) - first_beat_wait - heard_ticks;
    *lead = static_cast<int>(l);
    if (l >= 2) {
        const std::int64_t cut = l - 1 < due ? l - 1 : due;
        return due - static_cast<int>(cut);
    }
    if (l <= -2)
        return due + 1;
    return due;
}

int velk_play_battle_frame(velk_app *app, int ticks)
{
    static velk_music_fade fade{};
    static int crowd_level = 0, crowd_fade = -1;
    static std::uint8_t detached = 0;
    velk_battle *b = g_play.battle;
    velk_platform *p = app->platform;
    velk_settings *s = app->settings;
    if (velk_play_dview_frame(app))
        return 1;
    const bool dview = velk_play_dview_on() != 0;
    const double hz = velk_region_vblank_hz();
    const bool stepping = app->steps > 0 || app->repause;
    const int speed = g_con.speed;

    // Music off the device while the game runs faster than heard (a headless
    // run mixes its sound in the game's time: its music keeps up).
    velk_platform *sound = velk_app_sound(app);
    const std::uint8_t want_detach =
        g_play.music && speed != 1 && b->running && !g_play.music_waits && !app->headless ? 1 : 0;
    if (want_detach != detached) {
        detached = want_detach;
        if (sound && detached) {
            velk_platform_set_music(sound, nullptr);
        } else if (sound && b->running && b->phase == VELK_PHASE_DANCING) {
            velk_music_skip_to(g_play.music,
                               (static_cast<double>(b->clock.tick) - b->first_beat_wait) / hz);
            velk_platform_set_music(sound, g_play.music);
        }
    }

    // The console's hold: the round stands while the stage goes on, and
    // the clock goes back to where it stood when the hold ends.
    const bool want_hold = g_con.hold && b->running && !g_play.pause.open && g_play.practice != 3;
    if (want_hold && !g_play.hold_engaged) {
        g_play.hold_engaged = 1;
        g_play.hold_tick = b->clock.tick;
        if (sound)
            velk_platform_set_audio_hold(sound, 2, 0);
    } else if (!want_hold && g_play.hold_engaged) {
        g_play.hold_engaged = 0;
        b->clock.tick = g_play.hold_tick;
        velk_platform_reset_clock();
        if (sound)
            velk_platform_set_audio_hold(sound, 0, 0);
    }
    const bool hold = g_play.hold_engaged != 0;
    // Held by a window or the practice result: the round stands still.
    const bool paused = g_play.pause.open || g_play.end_menu.open || g_play.practice == 3;
    const bool held = paused || hold;
    int n = paused ? 0 : ticks;
    g_play.clock_lead = 0;
    // A song played to its end leads the clock no more: the round runs on
    // its own ticks to the end of its chart (a tutorial's pages may have
    // outlasted the song).
    const bool may_follow = !held && g_play.music && !g_play.music_waits && !detached && !stepping && !b->dview &&
                            !velk_music_finished(g_play.music);
    double heard = 0;
    const bool heard_ok = velk_play_song_heard(p, &heard) && heard > 0;
    double heard_frame = 0;
    const int heard_frame_ok = p && p->play_log ? velk_platform_heard_frame(p, &heard_frame) : 0;
    const bool following =
        may_follow && !headless_like(app) && heard_ok && b->running && b->phase == VELK_PHASE_DANCING;
    if (following) {
        const double h = heard - velk_platform_input_latency(p) - velk_play_tutorial_song_offset();
        n = velk_play_follow_music(n, b->clock.tick, b->first_beat_wait, h, hz, &g_play.clock_lead);
    }
    // Headless, the clock never follows the music: the music plays at the
    // wall clock's pace, the game's frames run back to back.
    if (may_follow && !app->headless) {
        const double pos = (heard_ok && !headless_like(app) ? heard - velk_platform_input_latency(p)
                                                            : velk_music_position(g_play.music)) -
                           velk_play_tutorial_song_offset();
        const int behind = velk_battle_music_behind(b, pos);
        if (behind > n)
            n = behind;
    }
    n = velk_play_tutorial_frame(app, held ? 0 : ticks, n);
    const bool console_look = velk_settings_ps1_look(s) != 0;
    const bool console_steps = console_look && hz >= 55;
    const bool interpolate = !(headless_like(app) || stepping || speed != 1 || console_steps);
    b->interpolate = interpolate ? 1 : 0;
    g_play.setup.draw_between = b->interpolate;
    // The clock follows the music as heard, the sound lag behind what is
    // mixed (the output's queue and the player's audio delay): the round
    // finds its sounds that far ahead, and as many ticks more as the loop
    // has lately run in one iteration, each to start where the music is at
    // its tick. A run without a window mixes each iteration's sound before
    // its ticks: its sounds start as they are found.
    static int paces[32], pace_at;
    paces[pace_at++ % 32] = ticks;
    int pace = 0;
    for (int k : paces)
        pace = k > pace ? k : pace;
    g_play.setup.cue_lead = p && !headless_like(app) ? velk_play_cue_lead(p, hz, pace) : 0.0;
    if (!held && !dview && n > 0)
        velk_play_send_cues_ahead(g_play.setup.cue_lead);
    if (!held && !interpolate && b->running)
        velk_setup_pose_dancers(&g_play.setup, b);
    const std::uint32_t entry_tick = b->clock.tick;
    // The timing log names the ticks the battle runs in one go to catch the
    // music up (beside the loop's own stalls): what they find ahead, they
    // find late.
    if (n >= 3 && getenv("VELK_TIMING_LOG"))
        velk_log_at(VELK_LOG_WARN, "timing: the battle runs %d ticks at once (from tick %u)\n", n, entry_tick);

    for (int i = 0; i < n; i++) {
        velk_play_sound_ticks(1);
        const bool over_before = b->phase == VELK_PHASE_OVER;
        if (app->fx >= 0 && b->clock.tick == 500)
            velk_ctx_event(&b->ctx, 3, 0, app->fx);
        b->voices_on = 1;
        // The round's course follows the game's clock, never the device.
        b->voice_playing = static_cast<std::uint8_t>(velk_play_slot_lasts(23) != 0);
        int page_opened = 0;
        if (hold) {
            b->clock.tick++;
        } else if (dview) {
            if (velk_play_dview_tick(app, b))
                break;
        } else {
            velk_battle_set_intro_poses(velk_settings_intro_poses(s));
            b->dancer_roam = velk_settings_dancer_roam(s);
            b->fever_skip = static_cast<std::uint8_t>(velk_settings_fever_skip(s) != 0);
            b->no_loss_countdown = static_cast<std::uint8_t>(velk_settings_loss_countdown(s) == 0);
            b->autoplay = app->auto_on ? app->autoplay_level : 0;
            velk_battle_tick(b);
            page_opened = velk_play_tutorial_tick(b);
            velk_play_input_log(b, g_play.p1_acc, g_play.p1_held, g_play.first_press_us,
                                g_play.music ? velk_music_position(g_play.music) : -1.0);
        }
        if (i == 0 && (g_play.p1_acc || g_play.p2_acc)) {
            g_play.p1_acc = g_play.p2_acc = 0;
            g_play.first_press_us = 0;
            velk_battle_set_pad(b, g_play.p1_held);
            velk_battle_set_pad2(b, g_play.p2_held);
        }
        stage_tick(app, b, !console_steps);
        crowd(app, b, &crowd_level, &crowd_fade);
        music_requests(app, b, &fade);
        if (!hold && round_end(app, b))
            break;
        b->sub_tick = 0;
        if (!hold && b->running)
            velk_setup_pose_dancers(&g_play.setup, b);
        velk_setup_step_camera(&g_play.setup, 1);
        if (page_opened)
            break;
        // The frame's ticks end on the tick the round ends: its prompt or
        // result opens on that tick however many ticks fell due, so a round
        // ends on one tick headless, in a window and at any speed.
        if (!over_before && b->phase == VELK_PHASE_OVER)
            break;
    }
    if (g_play.loading)
        return 0;
    log_beats(p, b, hz, following, heard_frame_ok, heard_frame);
    if (g_play.practice == 2 && b->phase == VELK_PHASE_OVER) {
        if (g_play.music)
            velk_music_stop(g_play.music);
        g_play.practice = 3;
    }
    if (g_play.free_play == 1 && b->phase == VELK_PHASE_OVER)
        g_play.free_play = 2;
    if (g_play.versus == 1 && b->phase == VELK_PHASE_OVER)
        g_play.versus = 2;
    const bool moved = n > 0 && b->clock.tick != entry_tick && !g_play.end_menu.open;
    b->sub_tick = interpolate && moved ? velk_platform_game_fraction() : 0.0f;
    if (!held && interpolate && b->running)
        velk_setup_pose_dancers(&g_play.setup, b);
    app->scene.fraction = b->sub_tick;
    if (b->sub_tick > 0)
        velk_stage_world_at(&g_play.setup, b->clock.tick + static_cast<double>(b->sub_tick));
    velk_setup_step_camera(&g_play.setup, 0);
    velk_play_tutorial_camera(app);
    velk_play_dview_camera(app);
    if (app->freecam)
        velk_app_freecam_step(app);
    b->autoplay = app->auto_on ? app->autoplay_level : 0;
    if (g_play.music && g_play.music_waits && b->clock.tick >= static_cast<std::uint32_t>(b->first_beat_wait)) {
        if (sound)
            velk_platform_set_music(sound, g_play.music);
        g_play.music_waits = 0;
    }
    if (console_look && !headless_like(app) && g_play.drawn && !g_play.end_menu.open &&
        velk_play_console_skip(hz, velk_settings_render_hz(s), app->frame, b->clock.tick, moved))
        return 0;
    g_play.drawn = 1;
    battle_picture(app, b, paused);
    return 1;
}

int velk_play_battle_picture(velk_app *app)
{
    const velk_play *g = &g_play;
    velk_battle *b = g->battle;
    if (!b || g->front_end || app->credits_on || g->page_up || g->loading || g->practice == 1 || !g->drawn)
        return 0;
    battle_picture(app, b, g->pause.open || g->end_menu.open || g->practice == 3);
    return 1;
}

void velk_play_restart_round(velk_app *app)
{
    velk_battle *b = g_play.battle;
    velk_platform *p = velk_app_sound(app);
    if (p) {
        velk_platform_stop_voices(p);
        velk_platform_stop_slot(p, 21);
        velk_platform_stop_slot(p, 22);
    }
    velk_battle_restart(b);
    velk_play_forget_sent();
    const std::uint64_t before = velk_platform_micros();
    velk_setup_reset_round(&g_play.setup, b);
    if (getenv("VELK_TIMING_LOG"))
        velk_log("timing: the round's reset took %.2f ms",
                 static_cast<double>(velk_platform_micros() - before) / 1000.0);
    velk_play_sfx_wire(g_play.setup.sfx, b->stage, p);
    velk_play_round_music(g_play.music, app->music, b->stage, &g_play.song);
}
