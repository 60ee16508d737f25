// The debug console's requests that the game carries out (a battle started
// from any screen, the round ended with a verdict, the round restarted) and
// the console over a running game: its keys, and the picture it covers.
#include "app/play/play.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/console/console.h"
#include "app/engine/engine_app.h"
#include "app/engine/paused.h"
#include "app/engine/present.h"
#include "app/options/option_screen.h"
#include "app/options/settings.h"
#include "app/play/play_modes.h"
#include "audio/music.h"
#include "game/battle.h"
#include "game/chart.h"
#include "game/content.h"
#include "game/keys.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "util/mem.h"

namespace {

// Falls back to "?" for an id without a character record, so the printf calls below always get a
// string.
const char *code_of(int id)
{
    const velk_character_rec *c = velk_content_character_id(id);
    return c ? c->code : "?";
}

// Carries out the battle request held in g_con from whatever screen is up. It first clears every
// prompt, mode and pause, then settles dancer, stage and opponent, and then takes one of three
// paths: the tutorial, which returns early, a single battle, or a ladder run.
void start_battle(velk_app *app)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    g->pause.open = g->stage_prompt.open = g->tutorial_pause.open = g->versus_result.open = g->loss_prompt.open = 0;
    g->quit_question.open = g->import_question.open = g->end_menu.open = 0;
    g->manual.open = 0;
    velk_option_screen_abandon(); // and the calibration over it
    g->practice = g->versus = g->free_play = 0;
    g->demo = 0;
    app->credits_on = 0;
    app->paused = 0;
    g_paused.console_open = 0; // the console gives the keyboard back
    if (velk_platform *sound = velk_app_sound(app)) {
        velk_platform_set_audio_paused(sound, 0);
        velk_platform_stop_voices(sound);
    }
    if (g->music)
        velk_music_stop(g->music);
    g->song = -1;
    // A negative battle_p1 means none was asked for, so the current dancer stays. An id out of
    // range or without a record becomes 0.
    int dancer = g_con.battle_p1 >= 0 ? g_con.battle_p1 : g->dancer;
    if (dancer < 0 || dancer >= VELK_CONTENT_DANCERS || !velk_content_character_id(dancer))
        dancer = 0;
    g->dancer = dancer;
    g->difficulty = velk_settings_difficulty(app->settings);
    g->seed += 7;
    int stage = g_con.battle_stage;
    int p2 = g_con.battle_p2;
    // Naming a second dancer is enough to make the battle single, even without the flag.
    const bool single = g_con.battle_single || p2 >= 0;
    // A run position names the opponent of that round in the ladder's order,
    // on its home stage unless a stage was given.
    if (g_con.battle_run_pos > 0 && velk_battle_start(b, app->store, g->seed, dancer, g->difficulty, -1)) {
        // The battle was started just above so that its tables and ladder order can be read here.
        // Outside the tutorial it is freed and started again below with the final choices.
        const int at = velk_play_run_opponent(&b->tables, b->ladder.order, g_con.battle_run_pos);
        if (at >= 0) {
            // In a run only the stage is taken from the position; the opponent is read back from
            // the started battle further down. A single battle takes the opponent as well.
            if (stage < 0)
                stage = velk_dancer_stage(at);
            if (single && p2 < 0)
                p2 = at;
        }
    }
    if (g_con.battle_tutorial) {
        g->fe.dancer = dancer;
        // The next id, wrapping at ten: dancer 3 meets 4 and dancer 9 meets 0, so a dancer never
        // meets itself.
        const int opponent = p2 >= 0 ? p2 : (dancer + 1) % 10;
        velk_play_tutorial_begin(app, dancer, opponent, 0);
        printf("console: battle %s, %s vs %s\n", velk_stage_code(b->stage), code_of(dancer), code_of(opponent));
        fflush(stdout);
        g->round_reported = 0;
        g->round_end_wait = 0;
        return;
    }
    velk_battle_free(b);
    int opponent;
    if (single) {
        opponent = p2;
        // Without a named opponent, the dancer belonging to the requested stage is used, and
        // failing that the next id.
        if (opponent < 0)
            opponent = stage >= 0 ? velk_stage_dancer(stage) : -1;
        if (opponent < 0)
            opponent = (dancer + 1) % 10;
        velk_battle_start_free(b, app->store, g->seed, dancer, opponent, g->difficulty);
        if (stage >= 0 && stage != b->stage)
            velk_battle_set_stage(b, stage);
        // A free battle does not seek the ladder for its level, so the level is worked out from
        // the difficulty and the stage. This must follow the stage change above, because b->stage
        // is an input.
        if (b->rules_loaded)
            velk_battle_set_ai_level(b, velk_ladder_story_level(&b->tables, g->difficulty, b->stage, 45000));
        g->free_play = 1;
    } else {
        velk_battle_start(b, app->store, g->seed, dancer, g->difficulty, stage);
        // The seat opposite the human's: human 0 gives seat 1, and human 1 gives seat 0.
        opponent = b->ctx.dancer[(b->human & 1) ^ 1];
        // Moves the ladder to this opponent's place so that its level and round fit the battle;
        // ladder.round is passed to the round start below.
        if (b->rules_loaded && velk_ladder_seek(&b->ladder, &b->tables, opponent, 45000))
            velk_battle_set_ai_level(b, b->ladder.level);
        // The run's own records are handed back in as it starts over.
        velk_run_start(&g->run, dancer, g->difficulty, g->run.records);
        velk_run_set_hook(&g->run, velk_play_run_ended, nullptr);
    }
    printf("console: battle %s, %s vs %s%s\n", velk_stage_code(b->stage), code_of(dancer), code_of(opponent),
           single ? " (single)" : "");
    fflush(stdout);
    // A negative request leaves the choice to the app's setting, reduced to 0 or 1.
    const int announcer = g_con.battle_announcer >= 0 ? g_con.battle_announcer : app->announcer != 0;
    velk_play_round_begin(app, app->music, single ? -1 : b->ladder.round, announcer);
    g->round_reported = 0;
    g->round_end_wait = 0;
}

// The software picture with the console over it, kept between frames.
struct still {
    std::uint32_t *pixels;
    // Counted in pixels, not bytes; 0 whenever no buffer is held.
    std::size_t count;
};
still g_still;

constexpr int KEY_CONSOLE = '`';
constexpr int KEY_F9 = VELK_KEY_F1 + 8;

} // namespace

// Looks up the opponent at a position counted from 1. An order out of range, or one whose row is
// empty, uses row 0: order 2 with an empty row and position 3 reads ladder[0][2]. A position past
// the end of the chosen row gives -1.
int velk_play_run_opponent(const velk_game_tables *tables, int order, int position)
{
    if (!tables || position < 1 || position > VELK_LADDER_LENGTH)
        return -1;
    int row = order >= 0 && order < VELK_LADDER_ROWS ? order : 0;
    if (tables->ladder_len[row] == 0)
        row = 0;
    return position <= tables->ladder_len[row] ? tables->ladder[row][position - 1] : -1;
}

void velk_play_console_edit(velk_app *app)
{
    velk_platform *p = app->platform;
    if (!p)
        return;
    if (p->text[0])
        velk_console_type(&g_con, p->text);
    // Refreshes what the console knows of the battle before the keys go in.
    velk_play_console_sync();
    velk_console_key(&g_con, velk_key_bits_test(&p->keys_pressed, VELK_KEY_ENTER), p->edit_keys & 1,
                     (p->edit_keys >> 1) & 1, (p->edit_keys >> 2) & 1);
    if (p->edit_keys & 0x20)
        velk_console_complete(&g_con);
    if (p->edit_keys & 0x18) {
        // Page up and down move by half the lines the console shows.
        const velk_console_geom geo =
            velk_console_geometry(velk_gfx_pixel_width(app->gfx), velk_gfx_pixel_height(app->gfx));
        // With 25 rows the step is 12; the floor of 1 keeps paging alive when only one row fits.
        const int half = std::max(1, geo.rows / 2);
        if (p->edit_keys & 0x8)
            velk_console_scroll(&g_con, half);
        if (p->edit_keys & 0x10)
            velk_console_scroll(&g_con, -half);
    }
}

// Returns 1 when the console took this frame's input and 0 when it is closed or the app is paused,
// in which case the input is left untouched.
int velk_play_console_live(velk_app *app)
{
    velk_platform *p = app->platform;
    if (!p || app->paused || !g_paused.console_open)
        return 0;
    if (p->console_key || velk_key_bits_test(&p->keys_pressed, KEY_CONSOLE) ||
        velk_key_bits_test(&p->keys_pressed, VELK_KEY_ESCAPE)) {
        g_paused.console_open = 0;
        g_paused.plain = 0;
        p->console_key = 0;
    } else {
        velk_play_console_edit(app);
        velk_play_log_pump(velk_platform_micros());
    }
    // Nothing typed into the console reaches a screen; F9 still freezes.
    const bool f9 = velk_key_bits_test(&p->keys_pressed, KEY_F9);
    p->keys_pressed = velk_key_bits{};
    p->keys_held = velk_key_bits{};
    if (f9)
        velk_key_bits_set(&p->keys_pressed, KEY_F9, true);
    p->text[0] = 0;
    p->edit_keys = 0;
    return 1;
}

// The software picture with the live console composed over it while the
// console shows (a GPU back end draws it in its screen pass); null when the
// frame is presented as it is.
static const std::uint32_t *console_still(velk_app *app, int *w, int *h)
{
    velk_gfx *gfx = app->gfx;
    const bool console = g_paused.console_open && !g_paused.plain && !app->paused;
    const std::uint32_t *pixels =
        console && !velk_gfx_gl(gfx) && !velk_gfx_vk(gfx) ? velk_gfx_present_pixels(gfx, w, h) : nullptr;
    if (!pixels || *w < 1 || *h < 1)
        return nullptr;
    const std::size_t count = static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h);
    // Only the pixel count matters, so a change from 640x480 to 480x640 keeps the buffer.
    if (count != g_still.count) {
        velk_free(g_still.pixels);
        g_still.pixels = static_cast<std::uint32_t *>(velk_calloc(count, sizeof(std::uint32_t)));
        // A failed allocation leaves the count at 0, so the next frame with a picture tries again;
        // until then the frame is presented without the console.
        g_still.count = g_still.pixels ? count : 0;
        if (!g_still.pixels)
            return nullptr;
    }
    // The console is drawn into a copy, leaving the renderer's own pixels as they were.
    std::memcpy(g_still.pixels, pixels, count * sizeof(std::uint32_t));
    velk_console_compose(&g_con, g_still.pixels, *w, *h);
    return g_still.pixels;
}

std::uint64_t velk_play_present(velk_app *app)
{
    int w = 0, h = 0;
    const std::uint32_t *still = console_still(app, &w, &h);
    return still ? velk_present_still(app->platform, app->gfx, still, w, h) : velk_present_frame(app->platform, app->gfx);
}

// Builds the same composed picture as velk_play_present, so what is read back includes the
// console.
std::uint32_t *velk_play_presented(velk_app *app, int *w, int *h)
{
    int sw = 0, sh = 0;
    const std::uint32_t *still = console_still(app, &sw, &sh);
    return velk_present_read(app->platform, app->gfx, still, sw, sh, w, h);
}

void velk_play_console_release()
{
    velk_free(g_still.pixels);
    // Clearing pointer and count together lets a later frame allocate afresh.
    g_still = still{};
}

// Carries out pending requests in a fixed order: battle, end, restart. An end asked for together
// with a battle therefore applies to the new one.
void velk_play_console(velk_app *app)
{
    velk_play *g = &g_play;
    if (g_con.battle_request) {
        g_con.battle_request = 0;
        start_battle(app);
    }
    if (g_con.end_request) {
        if (!g->front_end && !g->page_up && velk_console_round_open(g->battle)) {
            velk_battle *b = g->battle;
            // Request 2 passes 0 as the verdict and any other value passes 1; request 3 also sets
            // the human player's level to 6.
            velk_battle_force_end(b, g_con.end_request != 2);
            if (g_con.end_request == 3)
                b->ctx.players[b->human & 1].level = 6;
        }
        // Cleared even when no round was open, so a request made too early is dropped instead of
        // ending a later round.
        g_con.end_request = 0;
    }
    if (g_con.restart_request) {
        if (!g->front_end && !g->page_up && g->battle->running) {
            velk_play_restart_round(app);
            printf("reset\n");
            fflush(stdout);
        }
        g_con.restart_request = 0;
    }
    velk_play_console_sync();
}

void velk_play_console_sync()
{
    const velk_play *g = &g_play;
    g_con.battle = g->battle;
    // True only while a battle is running with neither the front end nor a page in the way.
    g_con.in_battle = static_cast<std::uint8_t>(!g->front_end && !g->page_up && g->battle && g->battle->running);
    g_con.tier_now = g->tier;
}

// Turns the app's start options into a console request; nothing starts until velk_play_console
// sees the flag.
void velk_play_battle_request(velk_app *app)
{
    const char *s = app->stage ? app->stage : "";
    g_con.battle_request = 1;
    g_con.battle_single = app->single;
    g_con.battle_announcer = app->announcer;
    const velk_character_rec *p1 = velk_content_character(app->p1);
    const velk_character_rec *p2 = app->p2_given ? velk_content_character(app->p2) : nullptr;
    g_con.battle_p1 = p1 ? p1->id : 0;
    // -1 leaves the opponent open for start_battle to choose.
    g_con.battle_p2 = p2 ? p2->id : -1;
    g_con.battle_tutorial = 0;
    g_con.battle_run_pos = 0;
    g_con.battle_stage = velk_chart_stage_of(s);
    // A stage text starting with a digit is a run position: "3" gives position 3 and no stage, so
    // the opponent's home stage is used. "0" keeps the stage looked up above. The cast is needed
    // because isdigit is undefined for negative char values.
    if (std::isdigit(static_cast<unsigned char>(s[0]))) {
        g_con.battle_run_pos = std::atoi(s);
        if (g_con.battle_run_pos != 0)
            g_con.battle_stage = -1;
    }
}
