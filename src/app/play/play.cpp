// The game's record and its boot, the mode frame of every iteration (front
// end, loading page, battle) and the shutdown of what it holds.
#include "app/play/play.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/console/console.h"
#include "app/engine/engine_app.h"
#include "app/options/option_pages.h"
#include "app/options/option_screen.h"
#include "app/options/settings.h"
#include "app/play/notice.h"
#include "app/play/play_modes.h"
#include "app/saves/slots.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "extract/assets.h"
#include "extract/exe.h"
#include "extract/sound_bank.h"
#include "game/battle.h"
#include "game/chart.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/content_clash.h"
#include "script/content_load.h"
#include "script/host.h"
#include "script/tr.h"
#include "ui/data.h"
#include "ui/hit.h"
#include "ui/hud.h"
#include "ui/tpl.h"
#include "util/log.h"
#include "util/mem.h"

velk_play g_play;

namespace {

velk_round_loader g_loader;

int roster_index(const char *code)
{
    const velk_character_rec *c = code ? velk_content_character(code) : nullptr;
    return c ? c->id : 0;
}

const velk_records *slot_records(velk_app *app)
{
    velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr;
    return slot ? &slot->records : nullptr;
}

// A --battle with a choice that the console's battle request carries out
// (a single round, an opponent, the announcer, a place on the ladder).
bool battle_requested(const velk_app *app)
{
    const bool digit_stage = app->stage && std::isdigit(static_cast<unsigned char>(app->stage[0]));
    return app->battle && (app->single || app->p2_given || app->announcer >= 0 || digit_stage);
}

// The first round loaded at boot: a headless run or a --battle, unless the
// battle is left to the request (headless or not, the same battle).
bool load_at_boot(const velk_app *app)
{
    return (app->headless || app->battle) && !battle_requested(app);
}

} // namespace

int velk_play_boot(velk_app *app)
{
    velk_play *g = &g_play;
    velk_play_close();
    *g = velk_play{};
    g->app = app;
    g->loader = &g_loader;
    g->song = -1;
    g->battle = static_cast<velk_battle *>(velk_calloc(1, sizeof(velk_battle)));
    if (!g->battle) {
        velk_log_at(VELK_LOG_ERROR, "no memory for the battle\n");
        return 1;
    }
    velk_settings *s = app->settings;
    velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr;
    int stage = app->stage ? velk_chart_stage_of(app->stage) : -1;
    if (stage < 0)
        stage = 0;
    g->dancer = roster_index(app->p1);
    g->difficulty = velk_settings_difficulty(s);
    g->seed = 12345;
    velk_battle_set_mods(slot ? &slot->mods : nullptr);
    velk_battle_set_records(slot ? &slot->records : nullptr);
    velk_battle_set_alt_song(velk_settings_alt_song(s));
    velk_battle_start(g->battle, app->store, g->seed, g->dancer, g->difficulty, stage);
    if (app->battle && g->battle->rules_loaded) {
        const int cpu = g->battle->ctx.dancer[(g->battle->human & 1) ^ 1];
        if (velk_ladder_seek(&g->battle->ladder, &g->battle->tables, cpu, 45000))
            velk_battle_set_ai_level(g->battle, g->battle->ladder.level);
    }
    velk_run_start(&g->run, g->dancer, g->difficulty, slot ? &slot->records : nullptr);
    velk_run_set_hook(&g->run, velk_play_run_ended, nullptr);
    velk_setup_init(&g->setup, app->store, app->gfx, &app->scene);
    g->setup.costume_override = app->variant;
    g->setup.fixed_camera = app->cam_given;
    for (int i = 0; i < 3; i++) {
        g->setup.fixed_eye[i] = app->cam[i];
        g->setup.fixed_target[i] = app->cam[3 + i];
    }
    if (load_at_boot(app)) {
        velk_gfx_load_begin(app->gfx);
        velk_gfx_load_wait(app->gfx);
        if (!velk_setup_load_round(&g->setup, g->battle)) {
            velk_log_at(VELK_LOG_ERROR, "cannot load the first round: %s\n", g->setup.error);
            if (app->battle || app->headless)
                return 1;
        } else if (app->battle || app->headless) {
            const velk_character_rec *a = velk_content_character_id(g->setup.dancer[0]);
            const velk_character_rec *b = velk_content_character_id(g->setup.dancer[1]);
            printf("stage %s: id %d, tempo %.1f BPM, %d bars; %s vs %s\n", velk_stage_code(g->battle->stage),
                   g->battle->stage, velk_chart_bpm(g->battle->chart), velk_chart_bars(g->battle->chart), a ? a->code : "?",
                   b ? b->code : "?");
            fflush(stdout);
        }
    }
    velk_play_dview_boot(app);
    velk_play_init_words(app);
    velk_fe_set_title_fade_out(1);
    velk_fe_init(&g->fe, slot_records(app), 1);
    const int mark = velk_assets_mark(app->store);
    if (velk_hud_art_load(&g->hud_art, app->store, app->gfx))
        velk_hud_set_art(&g->hud_art);
    velk_play_load_select_sounds(app->store, nullptr);
    velk_assets_release_since(app->store, mark);
    velk_fe_art_load(&g->fe_art, app->store, app->gfx);
    // The HUD's name plates and miss words are written in the menus' font.
    velk_hud_set_font(&g->fe_art.ascii_font);
    velk_menu_music_init(&g->menu_music, 0);
    g->front_end = app->battle ? 0 : 1;
    velk_play_saves_boot(app);
    return -1;
}

void velk_play_boot_window(velk_app *app)
{
    velk_play *g = &g_play;
    velk_platform *sound = velk_app_sound(app);
    velk_play_sfx_wire(g->setup.sfx, g->battle->stage, sound);
    velk_play_sfx_wire(g->fe_sfx, g->battle->stage, sound);
    velk_play_load_fe_sounds(sound);
    velk_play_install_cue_sink(sound);
    const char *root = velk_assets_root(app->store);
    g->music = velk_assets_pack(app->store) ? velk_music_create_assets_disc(app->store, root)
                                             : velk_music_create(root);
    g_con.battle = g->battle;
    if (app->dview >= 0)
        velk_play_dview_begin(app, app->dview, 0);
    else if (!g->front_end && g->setup.stage_loaded)
        velk_play_round_music(g->music, app->music, g->battle->stage, &g->song);
    else if (!g->front_end) {
        // The round asked for starts now, so that the run's first frame (and
        // a script's first look) is its loading page, never the boot's battle.
        velk_play_battle_request(app);
        velk_play_console(app);
    }
    if (app->credits)
        velk_play_credits_at_start(app);
}

int velk_play_frame(velk_app *app, int ticks)
{
    velk_play *g = &g_play;
    velk_hit_begin(); // what the last frame drew is what the pointer finds
    // The sounds' clock: a battle counts the ticks it runs one by one.
    if (g->front_end || app->credits_on || g->page_up || g->practice == 1)
        velk_play_sound_ticks(ticks);
    if (velk_play_imports(app)) {
        g->drew = 1;
    } else if (g->front_end) {
        g->drew = static_cast<std::uint8_t>(velk_play_fe_frame(app, ticks));
    } else if (app->credits_on) {
        g->drew = static_cast<std::uint8_t>(velk_play_credits_frame(app));
    } else if (g->page_up) {
        g->drew = static_cast<std::uint8_t>(velk_play_loading_frame(app, ticks));
    } else if (g->practice == 1) {
        g->drew = static_cast<std::uint8_t>(velk_play_practice_idle(app, ticks));
    } else {
        g->drew = static_cast<std::uint8_t>(velk_play_battle_frame(app, ticks));
    }
    // The notices the content and the front end ask for.
    static bool data_told = false;
    if (!data_told && velk_content_data_problems() > 0) {
        data_told = true;
        velk_notice_set(velk_tr_text("notice.game_data_problem"),
                             velk_tr_text("notice.made_for_another_version_or_not_whole"),
                             velk_tr_text("notice.pack_or_import_the_game_data_again"));
    }
    // A mod the content left out: its name and the reason's first words
    // (its file, line and what is wrong).
    static int mods_told = 0;
    if (mods_told < velk_content_mods_left_out()) {
        const char *why = nullptr;
        const char *name = velk_content_mod_left_out(mods_told++, nullptr, &why);
        velk_notice_reason(velk_tr_text("notice.mod_left_out"), name, why);
    }
    // A mod's dancer left out because an earlier mod gives its code.
    static int clashes_told = 0;
    if (clashes_told < velk_content_dancers_left_out()) {
        const char *mod = nullptr, *taken_by = nullptr;
        const char *code = velk_content_dancer_left_out(clashes_told++, &mod, &taken_by);
        char who[72], keeps[72];
        std::snprintf(who, sizeof who, "%s (%s)", code, mod);
        std::snprintf(keeps, sizeof keeps, "%s %s", velk_tr_text("notice.code_taken_by"), taken_by);
        velk_notice_set(velk_tr_text("notice.dancer_left_out"), who, keeps);
    }
    // A part of a mod refused (a model's picture, a sound, a stage's model):
    // the mod, the file and the reason's first words.
    if (!velk_notice_shown(velk_platform_micros()))
        velk_notice_refused_part(1);
    // A script switched off for running past its budget: its mod and name.
    static int scripts_told = 0;
    while (scripts_told < velk_host_switched_off_count()) {
        const char *mod = nullptr;
        const char *script = velk_host_switched_off(scripts_told++, &mod);
        if (script)
            velk_notice_set(velk_tr_text("notice.script_switched_off"), mod ? mod : velk_tr_text("notice.engine_script"),
                            script);
    }
    if (g->fe.notice_two_pads) {
        g->fe.notice_two_pads = 0;
        velk_notice_set(velk_tr_text("notice.versus_needs"), velk_tr_text("notice.versus_connect"),
                             velk_tr_text("notice.versus_or_keyboard"));
    }
    if (g->fe.notice_no_dancers) {
        g->fe.notice_no_dancers = 0;
        velk_notice_set(velk_tr_text("notice.no_characters"), velk_tr_text("notice.no_game_data_was_found"),
                             velk_tr_text("notice.point_the_game_at_a_disc_dump_or_a_pack"));
    }
    return g->drew;
}

const char *velk_play_screen()
{
    static const char *const FE[4] = {"title", "menu", "select", "versus"};
    const velk_play *g = &g_play;
    if (!g->battle)
        return nullptr;
    if (g->import_question.open)
        return "import_prompt";
    if (g->quit_question.open)
        return "quit";
    if (g->end_menu.open)
        return "end_prompt";
    if (g->free_play == 2)
        return "free_prompt";
    if (g->versus == 2)
        return "versus_prompt";
    if (g->saves.open)
        return "saves";
    if (g->manual.open)
        return "manual";
    if (const velk_option_page *page = velk_option_screen_page())
        return page->settings_page ? "options" : "page";
    if (g->front_end)
        return g->fe.screen >= 0 && g->fe.screen < 4 ? FE[g->fe.screen] : "title";
    if (g->app && g->app->credits_on)
        return "credits";
    if (g->page_up)
        return "loading";
    if (velk_play_dview_pause())
        return "dview_pause";
    if (velk_play_dview_on())
        return "dance_view";
    if (g->pause.open)
        return "pause";
    if (g->loss_prompt.open)
        return "loss_prompt";
    if (g->practice == 3)
        return "practice_result";
    return "battle";
}

const velk_battle *velk_play_battle()
{
    return g_play.front_end || !g_play.battle ? nullptr : g_play.battle;
}

void velk_play_close()
{
    velk_play *g = &g_play;
    velk_round_loader_join(&g_loader);
    velk_play_trace_close();
    velk_play_console_release();
    if (g->app && g->app->gfx) {
        velk_loading_page_close(&g->page, g->app->gfx);
        velk_hud_set_art(nullptr);
        velk_play_dview_close(g->app);
        velk_hud_set_font(nullptr);
        velk_hud_art_free(&g->hud_art, g->app->gfx);
        velk_fe_art_free(&g->fe_art, g->app->gfx);
        velk_tpl_release(g->app->gfx);
    }
    if (g->battle) {
        velk_setup_free(&g->setup);
        velk_battle_free(g->battle);
        velk_free(g->battle);
        g->battle = nullptr;
    }
    velk_sfx_destroy(g->round_sfx);
    g->round_sfx = nullptr;
    if (g->round_banks) {
        for (int i = 0; i < g->round_bank_count; i++)
            velk_sound_bank_free(&g->round_banks[i]);
        velk_free(g->round_banks);
        g->round_banks = nullptr;
    }
    velk_sfx_destroy(g->fe_sfx);
    g->fe_sfx = nullptr;
    velk_sfx_destroy(g->announcer_sfx);
    g->announcer_sfx = nullptr;
    if (g->fe_bank) {
        velk_sound_bank_free(g->fe_bank);
        velk_free(g->fe_bank);
        g->fe_bank = nullptr;
    }
    if (g->music)
        velk_music_destroy(g->music);
    g->music = nullptr;
    if (g_con.battle == g->battle) {
        g_con.battle = nullptr;
        g_con.in_battle = 0;
    }
}
