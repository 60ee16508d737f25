// A round's start: one frame shown at once, the loading page with the
// announcer and the dancers' voices, the round loader's thread; the loading
// page's frames until the round is built on the main thread; the run's end.
#include "app/play/play.h"

#include <cstdio>
#include <cstring>

#include "app/engine/engine_app.h"
#include "app/engine/present.h"
#include "app/play/notice.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "codec/pack.h"
#include "extract/assets.h"
#include "extract/sound_bank.h"
#include "game/battle.h"
#include "game/chart.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "round/setup_refusal.h"
#include "script/tr.h"
#include "ui/data.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

constexpr int ROUND_BANKS = 2 * VELK_SETUP_VOICES;

void free_round_sounds()
{
    velk_sfx_destroy(g_play.round_sfx);
    g_play.round_sfx = nullptr;
    if (g_play.round_banks) {
        for (int i = 0; i < g_play.round_bank_count; i++)
            velk_sound_bank_free(&g_play.round_banks[i]);
        velk_free(g_play.round_banks);
        g_play.round_banks = nullptr;
    }
    g_play.round_bank_count = 0;
}

// The announcer's bank and both dancers' voices under one player.
void round_sounds(velk_app *app, const int ids[2], const char (*paths)[VELK_SETUP_NAME])
{
    velk_sound_bank *banks[1 + ROUND_BANKS];
    int owners[1 + ROUND_BANKS];
    int count = 0;
    if (velk_sound_bank *a = velk_setup_load_announcer(&g_play.setup)) {
        banks[count] = a;
        owners[count++] = -1;
    }
    g_play.round_banks = static_cast<velk_sound_bank *>(velk_calloc(ROUND_BANKS, sizeof(velk_sound_bank)));
    if (g_play.round_banks) {
        for (int side = 0; side < 2; side++) {
            velk_sound_bank *into = g_play.round_banks + g_play.round_bank_count;
            const int n = velk_setup_load_voices(&g_play.setup, ids[side], paths[side], into, VELK_SETUP_VOICES);
            for (int i = 0; i < n; i++) {
                banks[count] = into + i;
                owners[count++] = side;
            }
            g_play.round_bank_count += n;
        }
    }
    if (count == 0)
        return;
    g_play.round_sfx = velk_sfx_create_banks(banks, owners, count);
    velk_sfx_set_name(g_play.round_sfx, "loading page's");
    velk_play_sfx_wire(g_play.round_sfx, g_play.battle->stage, velk_app_sound(app));
}

const char *dancer_code(int id)
{
    const velk_character_rec *c = velk_content_character_id(id);
    return c ? c->code : "?";
}

void finish_round(velk_app *app)
{
    velk_battle *b = g_play.battle;
    velk_round_loader_join(g_play.loader);
    const std::uint64_t before = velk_platform_wall_micros();
    const int ok = velk_setup_load_round(&g_play.setup, b);
    if (velk_pack *pack = velk_assets_pack(app->store))
        velk_pack_prefetch_drop(pack);
    g_play.loading = 0;
    if (!ok) {
        free_round_sounds();
        velk_loading_page_close(&g_play.page, app->gfx);
        g_play.page_up = 0;
        g_play.print_round = 0;
        g_play.practice = g_play.versus = g_play.free_play = 0;
        if (g_play.music)
            velk_music_stop(g_play.music);
        g_play.song = -1;
        if (velk_platform *sound = velk_app_sound(app))
            velk_platform_stop_voices(sound);
        velk_log_at(VELK_LOG_ERROR, "this round cannot be loaded: %s%s%s\n", g_play.setup.error,
                    velk_setup_refusal()[0] ? ": " : "", velk_setup_refusal());
        // A file that is there but refused gives the log's reason, over the
        // notice's third and fourth lines, broken at a word (the round's
        // refusals need no notice of their own).
        velk_notice_refused_part(0);
        const char *reason = velk_setup_refusal();
        velk_notice_reason(velk_tr_text("notice.this_round_cannot_be_loaded"), g_play.setup.error,
                           reason[0] ? reason : velk_tr_text("notice.its_files_are_missing_or_broken"));
        velk_fe_init(&g_play.fe, g_play.fe.records, 1);
        velk_fe_open_menu(&g_play.fe);
        g_play.front_end = 1;
        velk_menu_music_init(&g_play.menu_music, 1);
        return;
    }
    velk_play_sfx_wire(g_play.setup.sfx, b->stage, velk_app_sound(app));
    free_round_sounds();
    if (getenv("VELK_TIMING_LOG"))
        velk_log("timing: the round's reads took %.1f ms (on the loader's thread), its build %.1f ms",
                 static_cast<double>(g_play.loader->duration_us) / 1000.0,
                 static_cast<double>(velk_platform_wall_micros() - before) / 1000.0);
    if (g_play.print_round) {
        printf("round %d: stage %s, %s vs %s%s\n", g_play.run.round + 1, velk_stage_code(b->stage),
               dancer_code(g_play.setup.dancer[0]), dancer_code(g_play.setup.dancer[1]),
               g_play.setup.costume_b[b->human & 1] ? " (costume B)" : "");
        fflush(stdout);
    }
    g_play.print_round = 0;
}

} // namespace

int velk_play_round_begin(velk_app *app, int song, int page_arg, int announcer)
{
    velk_battle *b = g_play.battle;
    velk_gfx *gfx = app->gfx;
    velk_fe_art_release_screens(&g_play.fe_art, gfx);
    velk_gfx_begin(gfx, 0);
    velk_gfx_end(gfx);
    if (app->platform)
        velk_present_frame(app->platform, gfx);

    char names[VELK_ROUND_FILES][VELK_SETUP_NAME] = {};
    char paths[2][VELK_SETUP_NAME] = {};
    int ids[2] = {-1, -1};
    const int count = velk_setup_round_files(&g_play.setup, b, names, VELK_ROUND_FILES, ids, paths);
    free_round_sounds();
    const int opened = velk_loading_page_open(&g_play.page, app->store, gfx, paths[0], paths[1], ids[0], ids[1],
                                              page_arg);
    if (announcer) {
        if (!opened)
            velk_loading_page_template(&g_play.page, 1);
        round_sounds(app, ids, paths);
    } else if (opened) {
        velk_loading_page_close(&g_play.page, gfx);
        velk_loading_page_open_plain(&g_play.page);
    } else {
        velk_loading_page_template(&g_play.page, 0);
    }
    velk_log("loading page: %s", g_play.page.plain ? "the plain line"
                                 : g_play.page.tpl ? "the template look (no pictures in the loading archives)"
                                                   : "the pictures of both dancers");
    if (song < 0)
        song = velk_chart_alt_music_channel(b->stage, velk_battle_alt_song());
    velk_round_loader_start(g_play.loader, app->store, g_play.music, song < 40 ? song : -1, names, count);
    velk_gfx_load_begin(gfx);
    g_play.loading = 1;
    g_play.page_up = 1;
    g_play.print_round = 1;
    g_play.front_end = 0;
    return 1;
}

int velk_play_loading_frame(velk_app *app, int ticks)
{
    velk_gfx *gfx = app->gfx;
    velk_loading_page *page = &g_play.page;
    velk_gfx_begin(gfx, 0);
    velk_gfx_flat_begin(gfx);
    velk_loading_page_draw(page, gfx, &g_play.fe_art.ascii_font);
    velk_gfx_flat_end(gfx);
    velk_play_end_frame(app);
    velk_loading_page_draw_text(page, gfx);
    page->hold -= ticks;
    const int playing = velk_play_slot_playing(app, 23);
    const int cue = velk_loading_page_announce(page, playing);
    if (cue >= 0) {
        // Without the round's banks (practice reads no voices for its page)
        // the announcer's own player still has the names.
        velk_sfx *player = g_play.round_sfx   ? g_play.round_sfx
                           : g_play.setup.sfx ? g_play.setup.sfx
                                              : g_play.announcer_sfx;
        if (!velk_sfx_play_cue(player, cue, -1, 23, -1))
            page->announce_step = 4;
    }
    if (!velk_loading_page_done(page))
        return 1;
    if (g_play.loading) {
        // Headless, the round waits for its loader's thread: the frame the
        // round starts on does not depend on how fast the thread reads.
        if ((app->headless || velk_round_loader_done(g_play.loader)) && velk_gfx_load_done(gfx))
            finish_round(app);
        return 1;
    }
    velk_loading_page_close(page, gfx);
    g_play.page_up = 0;
    velk_play_round_music(g_play.music, app->music, g_play.battle->stage, &g_play.song);
    return 1;
}

void velk_play_run_ended(void *, const velk_run *run)
{
    const velk_character_rec *c = velk_content_character_id(run->dancer);
    printf("run %s: dancer %s, %d rounds won, score %d, scene kind 0x%x%s%s%s\n",
           run->result == VELK_RUN_CLEARED ? "cleared" : "lost", c ? c->code : "?", run->round, run->total,
           run->scene_kind, run->first_clear ? ", first clear of this dancer" : "",
           run->unlock_a ? ", unlock flag 5 set" : "", run->unlock_b ? ", unlock flag 3 set" : "");
    fflush(stdout);
}
