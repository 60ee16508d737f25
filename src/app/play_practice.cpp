// Practice's screens: the texts read once a run (the executable's on the
// editions that have them), drawn over the battle picture in their own flat
// pass, and the level picker's own frame while the round waits for it.
#include "app/play_modes.h"

#include <cstdint>

#include "app/display_choices.h"
#include "app/engine_app.h"
#include "app/play.h"
#include "app/settings.h"
#include "extract/exe.h"
#include "game/battle.h"
#include "game/region.h"
#include "game/pose.h"
#include "gfx/gfx.h"
#include "model/scene_render.h"
#include "platform/platform.h"
#include "script/lang.h"
#include "ui/data.h"
#include "ui/hud.h"
#include "ui/hud_art.h"
#include "ui/practice_screen.h"

namespace {

velk_practice_screen g_screen;
// What the texts were read for: the store, the language and the tables.
velk_assets *g_read_for;
int g_read_lang = -1;
std::uint32_t g_read_epoch;

// The picker's own clock while it waits: the ticks it was given and the
// iterations since the last one.
velk_idle_count g_idle;

// The texts again when the store, the language or the tables changed.
void read_texts(velk_app *app)
{
    if (g_read_for == app->store && g_read_lang == velk_lang() && g_read_epoch == velk_ui_tables_epoch())
        return;
    velk_exe exe{};
    velk_practice_screen_init(&g_screen, app->store && velk_exe_open(&exe, app->store) ? &exe : nullptr);
    g_read_for = app->store;
    g_read_lang = velk_lang();
    g_read_epoch = velk_ui_tables_epoch();
}

// The HUD's font when one is set, else the front end's copy of the sheet.
const velk_ascifont *screen_font()
{
    const velk_ascifont *font = velk_hud_font();
    return font ? font : &g_play.fe_art.ascii_font;
}

const velk_hud_art *screen_art()
{
    return velk_hud_art_ready(&g_play.hud_art) ? &g_play.hud_art : nullptr;
}

} // namespace

int velk_play_idle_step(velk_idle_count *c, int ticks)
{
    if (ticks > 0) {
        c->ticks += static_cast<std::uint32_t>(ticks);
        c->still = 0;
    } else if (c->still < 1000000) {
        c->still++;
    }
    return c->still < 4 ? 1 : 0;
}

int velk_play_practice_idle(velk_app *app, int ticks)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    velk_settings *s = app->settings;
    const int moving = velk_play_idle_step(&g_idle, ticks);
    if (velk_settings_ps1_look(s) && !app->headless && !app->shot && g->drawn && !g->end_menu.open &&
        velk_play_console_skip(velk_region_vblank_hz(), velk_settings_render_hz(s), app->frame, g_idle.ticks, moving))
        return 0;
    g->drawn = 1;
    b->sub_tick = 0;
    velk_setup_pose_dancers(&g->setup, b);
    velk_gfx *gfx = app->gfx;
    velk_gfx_begin(gfx, 0);
    velk_scene_render(&app->scene, gfx);
    velk_gfx_flat_begin(gfx);
    velk_gfx_set_group(gfx, VELK_GROUP_HUD);
    if (!g->pause.open) {
        read_texts(app);
        velk_practice_screen_draw_level(&g_screen, gfx, screen_font(), screen_art(), b->ctx.players[b->human & 1].level);
    }
    velk_gfx_set_group(gfx, VELK_GROUP_NONE);
    // The pause's manual row opens the manual here too.
    if (g->manual.open)
        velk_manual_draw(&g->manual, gfx, &g->fe_art, screen_art(), &g->fe, static_cast<int>(app->frame));
    velk_gfx_flat_end(gfx);
    velk_play_end_frame(app);
    return 1;
}

void velk_play_practice_draw(velk_app *app, const velk_battle *b)
{
    const velk_play *g = &g_play;
    if (!g->practice || !b || !b->practice)
        return;
    read_texts(app);
    velk_gfx *gfx = app->gfx;
    const velk_ascifont *font = screen_font();
    const velk_hud_art *art = screen_art();
    velk_gfx_flat_begin(gfx);
    velk_gfx_set_group(gfx, VELK_GROUP_HUD);
    if (g->practice == 3)
        velk_practice_screen_draw_result(&g_screen, gfx, font, b->points, velk_practice_rate(b), b->bonus,
                                         velk_practice_total(b), g->practice_row);
    else if (velk_practice_select_shown(b))
        velk_practice_screen_draw_level(&g_screen, gfx, font, art, b->ctx.players[b->human & 1].level);
    else
        velk_practice_screen_draw_play(&g_screen, gfx, font, b);
    velk_gfx_set_group(gfx, VELK_GROUP_NONE);
    velk_gfx_flat_end(gfx);
}
