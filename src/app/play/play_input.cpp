// The input of an iteration: both players' pads from keys, controllers and
// automation; the front end's ticks and the battles its actions start; the
// end of a run; the battle pause and the prompts after a round; the
// battle's pads.
#include "app/options/option_pages.h"
#include "app/options/option_screen.h"
#include "app/play/play.h"

#include <cstdio>
#include <cstring>

#include "app/engine/engine_app.h"
#include "app/options/display_choices.h"
#include "app/options/input_map.h"
#include "app/options/settings.h"
#include "app/play/freecam.h"
#include "app/play/notice.h"
#include "app/play/play_modes.h"
#include "app/pointer/pointer.h"
#include "app/pointer/touch_play.h"
#include "app/saves/slots.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "extract/region.h"
#include "game/battle.h"
#include "game/content.h"
#include "game/cue.h"
#include "game/keys.h"
#include "platform/platform.h"
#include "script/auto.h"
#include "ui/ascifont.h"
#include "util/log.h"

namespace {

velk_slot *current_slot(velk_app *app)
{
    return app->slots ? velk_slots_current(app->slots) : nullptr;
}

bool any_prompt(const velk_play *g)
{
    return g->pause.open || g->stage_prompt.open || g->tutorial_pause.open || g->versus_result.open ||
           g->loss_prompt.open || g->quit_question.open || g->end_menu.open || g->import_question.open;
}

void stop_sound(velk_app *app)
{
    if (g_play.music)
        velk_music_stop(g_play.music);
    g_play.song = -1;
    if (velk_platform *sound = velk_app_sound(app))
        velk_platform_stop_voices(sound);
}

// Back to the front end after a battle or a run.
void to_front_end(velk_app *app)
{
    velk_play *g = &g_play;
    g->practice = g->versus = g->free_play = 0;
    g->pause.open = g->stage_prompt.open = g->tutorial_pause.open = g->versus_result.open = g->loss_prompt.open = 0;
    g->end_menu.open = 0;
    stop_sound(app);
    velk_slot *slot = current_slot(app);
    velk_fe_init(&g->fe, slot ? &slot->records : nullptr, 1);
    g->front_end = 1;
    velk_menu_music_init(&g->menu_music, 1);
    g->fe_acc1 = g->fe_acc2 = 0;
}

// A front-end cue: on the front end's player, or the cue sink. The cursor's
// cue on the select and versus screens takes slot 257, and without a new
// direction waits until that slot is quiet, so a held cursor does not stack.
void fe_cue(velk_app *app, velk_play *g, std::uint32_t pressed)
{
    const int cue = g->fe.cue;
    g->fe.cue = 0;
    if (!cue)
        return;
    if (!g->fe.cue_sfx) {
        velk_cue_play_id(-1, cue);
        return;
    }
    if (!g->fe_sfx)
        return;
    int slot = -1;
    if (cue == VELK_CUE_MOVE && (g->fe.screen == VELK_FE_SELECT || g->fe.screen == VELK_FE_VERSUS)) {
        slot = VELK_CUE_MOVE;
        if (!(pressed & 0xF0) && velk_play_slot_playing(app, slot))
            return;
    }
    velk_sfx_play_cue(g->fe_sfx, cue, -1, slot, -1);
}

// While the manual is open it takes the pressed buttons (the slide advanced
// first) and plays the cue it leaves; 0 when it is closed.
int manual_step(velk_play *g, std::uint32_t pressed, int ticks)
{
    if (!g->manual.open)
        return 0;
    velk_manual_tick(&g->manual, ticks > 20 ? 1 : ticks);
    if (velk_manual_input(&g->manual, pressed))
        velk_play_ui_cue(g->fe_sfx, g->manual.cue);
    return 1;
}

// The manual opens only with the menu font to draw it (the menu row's own
// confirm cue has played).
void open_manual(velk_play *g)
{
    if (velk_ascifont_ready(&g->fe_art.ascii_font))
        velk_manual_open(&g->manual);
}

// The battle an action of the front end asks for.
void start_action(velk_app *app, velk_fe_action action)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    velk_slot *slot = current_slot(app);
    const int announcer = app->announcer != 0;
    const int dancer = velk_fe_dancer(&g->fe);
    switch (action) {
    case VELK_FE_MANUAL:
        open_manual(g);
        if (!g->manual.open)
            g->not_available = VELK_NOT_AVAILABLE_TICKS;
        return;
    case VELK_FE_SAVES:
        velk_play_saves_open(app);
        return;
    case VELK_FE_STORY:
        g->menu_on_leave = 0;
        g->dancer = dancer;
        g->difficulty = velk_settings_difficulty(app->settings);
        g->seed += 7;
        velk_battle_free(b);
        if (velk_battle_start(b, app->store, g->seed, dancer, g->difficulty, -1))
            velk_battle_weighted_story(b, g->seed);
        velk_battle_set_human_costume(b, g->fe.costume);
        velk_run_start(&g->run, dancer, g->difficulty, slot ? &slot->records : nullptr);
        velk_run_set_hook(&g->run, velk_play_run_ended, nullptr);
        velk_play_round_begin(app, app->music, b->ladder.round, announcer);
        break;
    case VELK_FE_PRACTICE:
        g->practice_level = 0;
        g->practice_row = 0;
        g->practice_costume = g->fe.costume;
        g->dancer = dancer;
        velk_play_practice_begin(app, dancer, 0, g->fe.costume, 0);
        break;
    case VELK_FE_TUTORIAL:
        velk_play_tutorial_begin(app, dancer, g->fe.opponent, g->fe.costume);
        break;
    case VELK_FE_DANCE_VIEW:
        if (!velk_play_dview_begin(app, dancer, g->fe.costume))
            return;
        break;
    case VELK_FE_FREE:
        g->seed += 7;
        velk_battle_free(b);
        velk_battle_start_free(b, app->store, g->seed, dancer, g->fe.opponent,
                               velk_settings_difficulty(app->settings));
        // The slot keeps no story score total: the save's mean falls back
        // to the counter of 45000.
        velk_battle_free_play_level(b, 0, 0);
        velk_battle_set_human_costume(b, g->fe.costume);
        velk_play_round_begin(app, app->music, -1, announcer);
        g->free_play = 1;
        break;
    case VELK_FE_VERSUS_BATTLE:
        g->seed += 7;
        velk_battle_free(b);
        velk_battle_start_versus(b, app->store, g->seed, g->fe.vs_dancer[0], g->fe.vs_dancer[1],
                                 g->fe.vs_costume[0], g->fe.vs_costume[1], g->fe.vs_stage);
        velk_battle_set_lead(b, 1);
        velk_play_round_begin(app, app->music, -1, announcer);
        g->versus = 1;
        break;
    case VELK_FE_PAGE:
    case VELK_FE_SYSTEM:
    case VELK_FE_CONTROLS:
        velk_option_screen_open(app, action == VELK_FE_SYSTEM     ? "system"
                                     : action == VELK_FE_CONTROLS ? "controls"
                                                                  : g->fe.page_name);
        return;
    case VELK_FE_SCRIPT: {
        // The row's script answers with a menu action, carried out as a row
        // of that action would be; a failed script leaves the menu as it is.
        const velk_menu_row *row = velk_fe_script_row(&g->fe);
        const velk_menu_ctx ctx = velk_fe_menu_ctx(&g->fe);
        char menu[VELK_FE_NAME] = "";
        const int code = row ? velk_script_menu_run(row, &ctx, menu) : -1;
        if (code < 0)
            return;
        const velk_fe_action next = velk_fe_perform(&g->fe, code, menu);
        if (next != VELK_FE_NONE && next != VELK_FE_SCRIPT)
            start_action(app, next);
        return;
    }
    default:
        velk_log_at(VELK_LOG_WARN, "front end: action %d is not available here\n", static_cast<int>(action));
        return;
    }
    g->front_end = 0;
    g->p1_acc = g->p2_acc = 0;
    g->round_reported = 0;
    g->round_end_wait = 0;
}

// The attract demo: started when the title asks, ended by any button or
// the confirm key, or after 1500 ticks (1800 on a 60 Hz edition) or the
// round's end; the front end again after it.
void demo_start(velk_app *app)
{
    velk_play *g = &g_play;
    g->fe.demo_request = 0;
    g->demo_counter = (g->demo_counter + 1) & 3;
    g->seed += 7;
    if (g->music)
        velk_music_stop(g->music);
    velk_battle_free(g->battle);
    velk_battle_start_demo(g->battle, app->store, g->seed, g->demo_counter);
    velk_play_round_begin(app, app->music, -1, app->announcer != 0);
    g->demo = 1;
}

// 1 while the demo goes on.
int demo_step(velk_app *app, const velk_key_bits *pressed_keys)
{
    velk_play *g = &g_play;
    const velk_battle *b = g->battle;
    const int limit = velk_region_vblank_hz() > 55 ? 1800 : 1500;
    const velk_input_map *map = velk_settings_input_map(app->settings);
    const bool pressed = g->p1_pressed || g->p2_pressed || velk_input_map_action(map, pressed_keys, VELK_ACTION_CONFIRM);
    g->p1_pressed = g->p1_held = g->p2_pressed = g->p2_held = 0;
    if (!pressed && (g->page_up || (b->clock.tick < static_cast<std::uint32_t>(limit) && b->phase != VELK_PHASE_OVER)))
        return 1;
    g->demo = 0;
    if (velk_platform *sound = velk_app_sound(app)) {
        velk_platform_stop_slot(sound, 21);
        velk_platform_stop_slot(sound, 22);
    }
    if (g->page_up) {
        velk_round_loader_join(g->loader);
        velk_loading_page_close(&g->page, app->gfx);
        g->page_up = g->loading = 0;
    }
    to_front_end(app);
    velk_battle_free(g->battle);
    velk_platform_reset_clock();
    return 0;
}

void front_end(velk_app *app, int ticks)
{
    velk_play *g = &g_play;
    g->fe.held[0] = static_cast<std::int32_t>(g->p1_held);
    g->fe.held[1] = static_cast<std::int32_t>(g->p2_held);
    g->fe.enhanced = static_cast<std::uint8_t>(!velk_settings_ps1_look(app->settings));
    g->fe_acc1 |= g->p1_pressed;
    g->fe_acc2 |= g->p2_pressed;
    if (manual_step(g, g->fe_acc1 | g->fe_acc2, ticks)) {
        g->fe_acc1 = g->fe_acc2 = 0;
        return;
    }
    for (int t = 0; t < ticks; t++) {
        const std::uint32_t pressed = g->fe_acc1 | g->fe_acc2;
        const velk_fe_action action = velk_fe_tick2(&g->fe, g->fe_acc1, g->fe_acc2);
        g->fe_acc1 = g->fe_acc2 = 0;
        fe_cue(app, g, pressed);
        if (action != VELK_FE_NONE) {
            start_action(app, action);
            return;
        }
    }
    if (g->fe.demo_request)
        demo_start(app);
}

// The practice level picker while the round waits for it (its confirm
// lets the round run), and the result's two rows (retry, quit) once it is
// over.
void practice(velk_app *app)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    if ((g->practice == 1 || g->practice == 2) && b->practice && !g->pause.open &&
        !(g->p1_pressed & VELK_PAD_START)) {
        const int cue = velk_battle_practice_input(b, g->p1_pressed);
        g->p1_pressed = g->p1_held = 0;
        velk_play_ui_cue(g->fe_sfx, cue);
        g->practice_level = b->ctx.players[b->human & 1].level;
        if (g->practice == 1 && !velk_practice_select_shown(b))
            g->practice = 2;
        return;
    }
    if (g->practice != 3)
        return;
    const int row = g->p1_pressed & VELK_PAD_RIGHT ? 1 : g->p1_pressed & VELK_PAD_LEFT ? 0 : g->practice_row;
    if (row != g->practice_row)
        velk_play_ui_cue(g->fe_sfx, VELK_PAUSE_CUE_MOVE);
    g->practice_row = row;
    if (g->p1_pressed & (VELK_PAD_START | VELK_PAD_CROSS)) {
        velk_play_ui_cue(g->fe_sfx, VELK_PAUSE_CUE_CONFIRM);
        if (row == 1) {
            to_front_end(app);
            velk_fe_open_menu(&g->fe);
        } else {
            velk_play_practice_begin(app, g->dancer, g->practice_level, g->practice_costume, 1);
        }
    }
    g->p1_pressed = g->p1_held = 0;
}

// A choice of the battle pause or a prompt after the round.
void carry_out(velk_app *app, velk_pause_menu *menu, int choice)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    if (menu == &g->loss_prompt) {
        velk_battle_loss_answer(b, choice == VELK_PAUSE_FIRST);
        g->menu_on_leave = choice != VELK_PAUSE_FIRST;
        return;
    }
    if (choice == VELK_PAUSE_MANUAL && menu == &g->pause) {
        // The pause stays open, its cursor where it was, under the manual
        // and comes back when it closes.
        g->pause.open = 1;
        if (velk_platform *sound = velk_app_sound(app))
            velk_platform_set_audio_hold(sound, 2, 0);
        open_manual(g);
        velk_play_ui_cue(g->fe_sfx, g->manual.open ? VELK_PAUSE_CUE_CONFIRM : VELK_PAUSE_CUE_MOVE);
        return;
    }
    if (choice == VELK_PAUSE_FIRST) {
        if (g->practice) {
            velk_play_practice_begin(app, g->dancer, g->practice_level, g->practice_costume, 1);
            g->practice_row = 0;
        } else {
            velk_play_restart_round(app);
            if (menu == &g->versus_result)
                g->versus = 1;
            else if (menu == &g->stage_prompt || menu == &g->tutorial_pause)
                g->free_play = 1;
        }
        g->round_reported = 0;
        g->round_end_wait = 0;
        return;
    }
    if (choice != VELK_PAUSE_QUIT && choice != VELK_PAUSE_MIDDLE)
        return;
    const bool was_versus = g->versus != 0;
    const bool was_free = g->free_play != 0;
    const bool was_tutorial = b && b->tutorial;
    to_front_end(app);
    if (was_versus)
        velk_fe_open_versus(&g->fe);
    else if (!was_free || was_tutorial ||
             (choice == VELK_PAUSE_QUIT && (menu == &g->stage_prompt || menu == &g->tutorial_pause)))
        velk_fe_open_menu(&g->fe);
    else
        velk_fe_open_free_play(&g->fe);
}

} // namespace

int velk_play_pause_possible()
{
    const velk_play *g = &g_play;
    const velk_battle *b = g->battle;
    return b && b->phase == VELK_PHASE_DANCING && !g->loading && !g->page_up && g->song >= 0 &&
           g->run.result == VELK_RUN_GOING;
}

namespace {

void clear_input(velk_play *g)
{
    g->p1_pressed = g->p1_held = g->p2_pressed = g->p2_held = 0;
}

enum escape_result { ESCAPE_ON = 0, ESCAPE_QUIT = 1, ESCAPE_TAKEN = 2 };

// Escape and its two windows: the quit question outside a battle (front end
// and credits), the end menu of a round past its dancing. In a battle Escape stands for Start
// while a pause is possible, for Cross in the continue countdown.
escape_result escape_windows(velk_app *app, bool escape)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    velk_platform *p = app->platform;
    velk_platform *sound = velk_app_sound(app);
    if (g->quit_question.open && g->quit_from_fe && !g->front_end && !app->credits_on)
        g->quit_question.open = 0;
    velk_pause_menu *m = g->import_question.open ? &g->import_question
                         : g->quit_question.open ? &g->quit_question
                         : g->end_menu.open      ? &g->end_menu
                                                 : nullptr;
    if (m) {
        const int choice = velk_pause_tick(m, g->p1_pressed | (escape ? std::uint32_t{VELK_PAD_CIRCLE} : 0u));
        velk_play_ui_cue(g->fe_sfx, m->cue);
        m->cue = 0;
        clear_input(g);
        if (m->open)
            return ESCAPE_TAKEN;
        if (sound)
            velk_platform_set_audio_hold(sound, 0, 0);
        if (m == &g->quit_question)
            return choice == VELK_PAUSE_YES ? ESCAPE_QUIT : ESCAPE_TAKEN;
        if (m == &g->import_question) {
            velk_log("import: %s", choice == VELK_PAUSE_YES ? "trying again" : "not trying again");
            if (choice == VELK_PAUSE_YES && p)
                velk_platform_pick_game_data(p);
            else if (choice != VELK_PAUSE_YES && g->front_end && g->fe.screen == VELK_FE_TITLE)
                velk_fe_open_menu(&g->fe);
            return ESCAPE_TAKEN;
        }
        g->swallow = ~0u;
        velk_platform_reset_clock();
        if (choice == VELK_PAUSE_SKIP)
            velk_battle_skip_finale(b);
        else if (choice == VELK_PAUSE_FIRST || choice == VELK_PAUSE_QUIT)
            carry_out(app, m, choice);
        return ESCAPE_TAKEN;
    }
    if (!escape || g->page_up || (!g->front_end && !app->credits_on && (any_prompt(g) || g->practice == 3)))
        return ESCAPE_ON;
    if (g->demo) {
        g->p1_pressed |= VELK_PAD_START;
        return ESCAPE_ON;
    }
    if (!g->front_end && !app->credits_on) {
        if (b->phase == VELK_PHASE_RESULTS && b->loss_state != VELK_LOSS_NONE) {
            if (b->loss_state == VELK_LOSS_COUNTING)
                g->p1_pressed |= VELK_PAD_CROSS;
            return ESCAPE_ON;
        }
        if (velk_play_dview_on() || velk_play_pause_possible()) {
            g->p1_pressed |= VELK_PAD_START;
            return ESCAPE_ON;
        }
        if (b->phase == VELK_PHASE_DANCING)
            return ESCAPE_ON;
        g->end_menu = velk_battle_in_finale(b) ? g->end_skip : g->end_plain;
        velk_pause_open(&g->end_menu);
        if (sound)
            velk_platform_set_audio_hold(sound, 2, 0);
    } else {
        velk_pause_open(&g->quit_question);
        g->quit_from_fe = g->front_end;
        if (sound)
            velk_platform_set_audio_hold(sound, 1, 25);
    }
    velk_play_ui_cue(g->fe_sfx, VELK_PAUSE_CUE_OPEN);
    clear_input(g);
    return ESCAPE_TAKEN;
}

// The battle pause and the prompts: opened, ticked and answered.
void prompts(velk_app *app)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    if (manual_step(g, g->p1_pressed | g->p2_pressed, 1)) {
        g->p1_pressed = g->p2_pressed = g->p2_held = 0;
        return;
    }
    velk_pause_menu *const free_prompt = velk_play_free_prompt();
    if (g->free_play == 2 && !free_prompt->open) {
        velk_pause_open(free_prompt);
        free_prompt->ticks_open = 30;
    }
    if (g->versus == 2 && !g->versus_result.open) {
        g->prompt_p2 = !(b->ctx.players[0].flags & 0x200) && (b->ctx.players[1].flags & 0x200);
        velk_pause_open(&g->versus_result);
        g->versus_result.ticks_open = 30;
    }
    if (b->loss_state == VELK_LOSS_ASKING && !g->loss_prompt.open && g->run.result == VELK_RUN_GOING)
        velk_pause_open(&g->loss_prompt);
    else if (b->loss_state != VELK_LOSS_ASKING)
        g->loss_prompt.open = 0;
    // The prompt's heading says the loss: the HUD's banner steps aside.
    b->result_hide = static_cast<std::uint8_t>(g->loss_prompt.open != 0);

    velk_pause_menu *const order[] = {free_prompt, &g->versus_result, &g->loss_prompt, &g->pause};
    for (velk_pause_menu *m : order) {
        if (!m->open)
            continue;
        const bool p2 = g->prompt_p2 && (m == &g->pause || m == &g->versus_result);
        const int choice = velk_pause_tick(m, p2 ? g->p2_pressed : g->p1_pressed);
        velk_play_ui_cue(g->fe_sfx, m->cue);
        m->cue = 0;
        g->p1_pressed = g->p2_pressed = g->p2_held = 0;
        if (choice == VELK_PAUSE_NOTHING && m->open)
            return;
        if (m == &g->pause && velk_app_sound(app))
            velk_platform_set_audio_hold(velk_app_sound(app), 0, 0);
        if (choice != VELK_PAUSE_NOTHING)
            carry_out(app, m, choice);
        return;
    }
    // The pause: START in a running round with its song under way.
    const bool start = (g->p1_pressed & VELK_PAD_START) || (g->versus && (g->p2_pressed & VELK_PAD_START));
    if (start && velk_play_pause_possible()) {
        g->prompt_p2 = !(g->p1_pressed & VELK_PAD_START);
        velk_pause_set_manual(&g->pause, g->practice != 0); // the manual row in practice only
        velk_pause_open(&g->pause);
        velk_play_ui_cue(g->fe_sfx, VELK_PAUSE_CUE_OPEN);
        if (velk_platform *sound = velk_app_sound(app)) {
            velk_platform_set_audio_hold(sound, 2, 0);
            velk_platform_stop_voices(sound);
        }
        g->p1_pressed = g->p2_pressed = 0;
    }
}

} // namespace

std::uint32_t velk_play_dir_repeat(velk_dir_repeat *r, std::uint32_t pressed, std::uint32_t held, int ticks,
                                   int allowed)
{
    const std::uint32_t dirs = pressed & 0xF0;
    const std::uint32_t hold = allowed ? held & 0xF0 : 0;
    const int steps = ticks > 0 ? ticks : dirs ? 1 : 0;
    std::uint32_t out = 0;
    for (int i = 0; i < steps; i++)
        out |= velk_dir_repeat_step(r, i == 0 ? dirs : 0, hold);
    return allowed ? out : 0;
}

void velk_play_auto_pad(std::uint32_t pressed, std::uint32_t held)
{
    g_play.auto_pressed |= pressed;
    g_play.auto_held = held;
    g_play.auto_pad = 1;
}

void velk_play_auto_key(char key)
{
    velk_key_bits_set(&g_play.auto_keys, static_cast<unsigned char>(key), true);
}

void velk_play_page_cue(int cue)
{
    velk_play_ui_cue(g_play.fe_sfx, cue);
}

// Appends text when the whole stays within the buffer, else nothing.
static void append_text(char *buf, std::size_t size, const char *text)
{
    const std::size_t have = std::strlen(buf), add = text ? std::strlen(text) : 0;
    if (add && have + add < size)
        std::memcpy(buf + have, text, add + 1);
}

void velk_play_auto_text(const char *text)
{
    append_text(g_play.auto_text, sizeof g_play.auto_text, text);
}

void velk_play_practice_begin(velk_app *app, int dancer, int level, int costume, int loaded)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    if (velk_platform *sound = velk_app_sound(app))
        velk_platform_stop_voices(sound);
    velk_battle_free(b);
    velk_battle_start_practice(b, app->store, g->seed, dancer, level);
    velk_battle_set_human_costume(b, costume);
    g->practice = 1; // the round waits on the level picker, its song silent
    g->front_end = 0;
    if (!loaded) {
        velk_play_round_begin(app, app->music, -1, 0);
        return;
    }
    velk_setup_reset_round(&g->setup, b);
    velk_play_sfx_wire(g->setup.sfx, b->stage, velk_app_sound(app));
    velk_play_round_music(g->music, app->music, b->stage, &g->song);
}

int velk_play_input(velk_app *app, int ticks)
{
    velk_play *g = &g_play;
    velk_platform *p = app->platform;
    velk_slot *slot = current_slot(app);
    const velk_input_map *map = slot ? &slot->input_map : velk_settings_input_map(app->settings);
    const velk_rebind *rebind = slot ? &slot->rebind : nullptr;
    const int menus = velk_play_menus_up();
    velk_key_bits pressed_bits = g->auto_keys, held_bits = g->auto_keys;
    g->auto_keys = velk_key_bits{};
    // A window's typed text is the platform's; without one it is the
    // automation's alone.
    if (p)
        append_text(p->text, sizeof p->text, g->auto_text);
    else
        std::memcpy(g->typed, g->auto_text, sizeof g->typed);
    g->auto_text[0] = 0;
    for (std::size_t i = 0; p && i < sizeof pressed_bits.bits; i++) {
        pressed_bits.bits[i] |= p->keys_pressed.bits[i];
        held_bits.bits[i] |= p->keys_held.bits[i];
    }
    if (app->freecam) {
        // The free camera's keys move it, not the game.
        for (int key = 0; key < VELK_KEY_COUNT; key++)
            if (velk_freecam_key(key)) {
                velk_key_bits_set(&pressed_bits, key, false);
                velk_key_bits_set(&held_bits, key, false);
            }
    }
    const velk_key_bits *pressed_keys = &pressed_bits;
    const velk_key_bits *held_keys = &held_bits;
    // A name being typed takes the keyboard: no key stands for a button.
    const bool typing = g->front_end && velk_slot_screen_typing(&g->saves);
    const velk_key_bits no_keys{};
    const velk_key_bits *pad_pressed = typing ? &no_keys : pressed_keys;
    const velk_key_bits *pad_held = typing ? &no_keys : held_keys;
    int pad_slot[2] = {-1, -1};
    if (p)
        velk_play_pad_slots(&p->pads, g->front_end, g->versus && !g->front_end, pad_slot);
    const std::uint32_t buttons = p ? velk_platform_controller_buttons_of(p, pad_slot[0]) : 0;
    const std::uint32_t buttons_held = p ? velk_platform_controller_held_of(p, pad_slot[0]) : 0;
    const std::uint32_t buttons2 = p ? velk_platform_controller_buttons_of(p, pad_slot[1]) : 0;
    const std::uint32_t buttons2_held = p ? velk_platform_controller_held_of(p, pad_slot[1]) : 0;
    g->p1_pressed = velk_play_map_pad(map, rebind, pad_pressed, buttons, menus, app->settings);
    g->p1_held = velk_play_map_pad(map, rebind, pad_held, buttons_held, menus, app->settings);
    g->p2_pressed = velk_play_map_pad2(pad_pressed, buttons2);
    g->p2_held = velk_play_map_pad2(pad_held, buttons2_held);
    if (g->auto_pad) {
        g->p1_pressed |= g->auto_pressed;
        g->p1_held |= g->auto_held | g->auto_pressed;
        g->auto_pressed = 0;
        g->auto_pad = 0;
    }
    // Buttons held when the end menu closed do nothing until released.
    g->swallow &= g->p1_held;
    g->p1_pressed &= ~g->swallow;
    g->p1_held &= ~g->swallow;
    const int pointer_rests = velk_app_touch_step(app, menus, &g->p1_pressed, &g->p1_held);
    velk_play_glyphs(app, pressed_keys, buttons, buttons2);
    if (!pointer_rests)
        velk_play_pointer(app, menus, &g->p1_pressed, ticks, &pressed_bits);
    if (menus) {
        g->p2_pressed = velk_settings_menu_buttons(app->settings, g->p2_pressed);
        g->p2_held = velk_settings_menu_buttons(app->settings, g->p2_held);
    }
    // Held directions repeat in every menu but the front end's own screens,
    // which repeat by themselves.
    const bool fe_own = g->front_end && !velk_option_screen_active() && !g->manual.open &&
                        !g->quit_question.open && !g->import_question.open;
    g->p1_pressed |= velk_play_dir_repeat(&g->dir_repeat, g->p1_pressed, g->p1_held, ticks,
                                          menus && !fe_own && !velk_auto_active());

    velk_play_console(app);
    velk_app_freecam_switch(app);

    // F11 between a window and the last full-screen type, unless the input
    // map uses the key.
    constexpr int F11 = VELK_KEY_F1 + 10;
    static int full_type = 2;
    if (p && velk_key_bits_test(pressed_keys, F11) && !velk_input_map_bound(map, F11)) {
        const int type = velk_settings_window_type(app->settings);
        if (type != 0)
            full_type = type;
        velk_settings_set_window_type(app->settings, type != 0 ? 0 : full_type);
    }
    velk_play_trace(app->frame, ticks, !g->drew, velk_play_screen(), velk_play_battle(), &g->setup,
                    g->music ? velk_music_position(g->music) : -1.0);

    // Autosave at most once a second outside a running round.
    const std::uint64_t now = velk_platform_micros();
    if (app->slots && now - g->last_autosave_us >= 1000000 &&
        (g->front_end || g->battle->phase != VELK_PHASE_DANCING)) {
        g->last_autosave_us = now;
        if (velk_slots_changed(app->slots))
            velk_slots_autosave(app->slots);
    }

    // A key an option page is waiting for is the page's, Escape too, and so
    // is a key typed into the slot screen's name.
    const velk_option_page *page = velk_option_screen_page();
    const bool capturing = page && page->capture >= 0;
    // The pause key stands for START where a pause can open (the key map
    // keeps START for the menus).
    if (!capturing && !typing && !g->front_end && !app->credits_on &&
        (velk_play_dview_on() || velk_play_pause_possible()) &&
        velk_input_map_action(map, pressed_keys, VELK_ACTION_PAUSE))
        g->p1_pressed |= VELK_PAD_START;
    const escape_result esc = escape_windows(
        app, !capturing && !typing && velk_input_map_action(map, pressed_keys, VELK_ACTION_ESCAPE) != 0);
    if (esc == ESCAPE_QUIT)
        return 1;

    // SELECT (TAB on the keyboard) shows or hides the help box where a
    // screen has help.
    if ((g->p1_pressed & VELK_PAD_SELECT) && !capturing) {
        char row[48];
        if (velk_play_help_screen(row, sizeof row)) {
            velk_settings_set_menu_help(app->settings, !velk_settings_menu_help(app->settings));
            g->p1_pressed &= ~static_cast<std::uint32_t>(VELK_PAD_SELECT);
        }
    }

    // The credits, until they are over.
    if (app->credits_on) {
        const std::uint32_t pressed = g->p1_pressed;
        clear_input(g);
        if (!velk_play_credits_step(app, ticks, pressed))
            to_front_end(app);
        return 0;
    }
    // The end of a run; a cleared one rolls the credits first.
    if (!g->front_end && !g->page_up && !g->practice && !g->versus && !g->free_play && !g->demo &&
        g->run.result != VELK_RUN_GOING) {
        const bool cleared = g->run.result == VELK_RUN_CLEARED;
        const bool to_menu = g->menu_on_leave || cleared;
        const int dancer = g->run.dancer;
        velk_run_start(&g->run, g->dancer, g->difficulty, slot ? &slot->records : nullptr);
        velk_run_set_hook(&g->run, velk_play_run_ended, nullptr);
        if (cleared && velk_play_credits_begin(app, dancer)) {
            clear_input(g);
            return 0;
        }
        to_front_end(app);
        if (to_menu)
            velk_fe_open_menu(&g->fe);
        return 0;
    }
    if (g->front_end) {
        const int pads = p ? velk_platform_controller_count(p) : 0;
        velk_fe_set_two_pads(&g->fe, pads > 1 || (pads == 1 && velk_platform_has_keyboard()) ||
                                         velk_versus_unlocked(app->settings) || velk_auto_active());
        if (velk_option_screen_active()) {
            int quit = 0;
            const int cue =
                velk_option_screen_input(app, g->p1_pressed | g->p2_pressed, pressed_keys, ticks * 1000 / 60, &quit);
            g->p1_pressed = g->p2_pressed = 0;
            velk_play_page_cue(cue);
            return quit;
        }
        if (velk_play_saves_input(app, pressed_keys, ticks))
            return 0;
        front_end(app, ticks);
        if ((g->quit_question.open || g->import_question.open) && g->fe.screen == VELK_FE_TITLE)
            g->fe.ticks = 0; // no demo starts behind the question
        return 0;
    }
    if (g->demo) {
        demo_step(app, pressed_keys);
        return 0;
    }
    if (g->page_up)
        return 0;
    if (velk_play_dview_input(app, map, held_keys))
        return 0;
    practice(app);
    prompts(app);
    if (g->front_end || any_prompt(g) || g->practice == 3)
        return 0;
    velk_play_tutorial_input(&g->p1_pressed, &g->p1_held);
    if (!g->p1_acc && g->p1_pressed)
        g->first_press_us = velk_platform_micros();
    g->p1_acc |= g->p1_pressed;
    g->p2_acc |= g->p2_pressed;
    velk_battle_set_pad(g->battle, g->p1_acc | g->p1_held);
    velk_battle_set_pad2(g->battle, g->p2_held | g->p2_acc);
    return 0;
}
