// The debug console's requests that the game carries out: a battle started
// from any screen, the round ended with a verdict, the round restarted.
#include "app/play.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "app/console.h"
#include "app/engine_app.h"
#include "app/option_screen.h"
#include "app/settings.h"
#include "audio/music.h"
#include "game/battle.h"
#include "game/chart.h"
#include "platform/platform.h"
#include "script/content.h"

namespace {

const char *code_of(int id)
{
    const velk_character_rec *c = velk_content_character_id(id);
    return c ? c->code : "?";
}

void start_battle(velk_app *app)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    g->pause.open = g->stage_prompt.open = g->versus_result.open = g->loss_prompt.open = 0;
    g->quit_question.open = g->import_question.open = g->end_menu.open = 0;
    g->manual.open = 0;
    velk_option_screen_abandon(); // and the calibration over it
    g->practice = g->versus = g->free_play = 0;
    app->credits_on = 0;
    app->paused = 0;
    if (app->platform) {
        velk_platform_set_audio_paused(app->platform, 0);
        velk_platform_stop_voices(app->platform);
    }
    if (g->music)
        velk_music_stop(g->music);
    g->song = -1;
    int dancer = g_con.battle_p1 >= 0 ? g_con.battle_p1 : g->dancer;
    if (dancer < 0 || dancer >= VELK_CONTENT_DANCERS || !velk_content_character_id(dancer))
        dancer = 0;
    g->dancer = dancer;
    g->difficulty = velk_settings_difficulty(app->settings);
    g->seed += 7;
    const int stage = g_con.battle_stage;
    const bool single = g_con.battle_single || g_con.battle_p2 >= 0;
    velk_battle_free(b);
    int opponent;
    if (single) {
        opponent = g_con.battle_p2;
        if (opponent < 0)
            opponent = stage >= 0 ? velk_stage_dancer(stage) : -1;
        if (opponent < 0)
            opponent = (dancer + 1) % 10;
        velk_battle_start_free(b, app->store, g->seed, dancer, opponent, g->difficulty);
        if (stage >= 0 && stage != b->stage)
            velk_battle_set_stage(b, stage);
        if (b->rules_loaded)
            velk_battle_set_ai_level(b, velk_ladder_story_level(&b->tables, g->difficulty, b->stage, 45000));
        g->free_play = 1;
    } else {
        velk_battle_start(b, app->store, g->seed, dancer, g->difficulty, stage);
        opponent = b->ctx.dancer[(b->human & 1) ^ 1];
        if (b->rules_loaded && velk_ladder_seek(&b->ladder, &b->tables, opponent, 45000))
            velk_battle_set_ai_level(b, b->ladder.level);
        velk_run_start(&g->run, dancer, g->difficulty, g->run.records);
        velk_run_set_hook(&g->run, velk_play_run_ended, nullptr);
    }
    printf("console: battle %s, %s vs %s%s\n", velk_stage_code(b->stage), code_of(dancer), code_of(opponent),
           single ? " (single)" : "");
    fflush(stdout);
    const int announcer = g_con.battle_announcer >= 0 ? g_con.battle_announcer : app->announcer != 0;
    velk_play_round_begin(app, app->music, single ? -1 : b->ladder.round, announcer);
    g->round_reported = 0;
    g->round_end_wait = 0;
}

} // namespace

void velk_play_console(velk_app *app)
{
    velk_play *g = &g_play;
    if (g_con.battle_request) {
        g_con.battle_request = 0;
        start_battle(app);
    }
    if (g_con.end_request) {
        if (!g->front_end && !g->page_up) {
            velk_battle *b = g->battle;
            velk_battle_force_end(b, g_con.end_request != 2);
            if (g_con.end_request == 3)
                b->ctx.players[b->human & 1].level = 6;
        }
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
    g_con.battle = g->battle;
    g_con.in_battle = static_cast<std::uint8_t>(!g->front_end && !g->page_up && g->battle->running);
}

void velk_play_battle_request(velk_app *app)
{
    const char *s = app->stage ? app->stage : "";
    g_con.battle_request = 1;
    g_con.battle_single = app->single;
    g_con.battle_announcer = app->announcer;
    const velk_character_rec *p1 = velk_content_character(app->p1);
    const velk_character_rec *p2 = app->p2_given ? velk_content_character(app->p2) : nullptr;
    g_con.battle_p1 = p1 ? p1->id : 0;
    g_con.battle_p2 = p2 ? p2->id : -1;
    g_con.battle_tutorial = 0;
    g_con.battle_run_pos = 0;
    g_con.battle_stage = velk_chart_stage_of(s);
    if (std::isdigit(static_cast<unsigned char>(s[0]))) {
        g_con.battle_run_pos = std::atoi(s);
        if (g_con.battle_run_pos != 0)
            g_con.battle_stage = -1;
    }
}
