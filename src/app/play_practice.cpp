// Practice's screens in the battle picture: the texts read once a run (the
// executable's on the editions that have them), drawn in their own flat pass.
#include "app/play_modes.h"

#include <cstdint>

#include "app/engine_app.h"
#include "app/play.h"
#include "extract/exe.h"
#include "game/battle.h"
#include "gfx/gfx.h"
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

} // namespace

void velk_play_practice_words(velk_app *app)
{
    velk_exe exe{};
    velk_practice_screen_init(&g_screen, app->store && velk_exe_open(&exe, app->store) ? &exe : nullptr);
    g_read_for = app->store;
    g_read_lang = velk_lang();
    g_read_epoch = velk_ui_tables_epoch();
}

void velk_play_practice_draw(velk_app *app, const velk_battle *b)
{
    const velk_play *g = &g_play;
    if (!g->practice || !b || !b->practice)
        return;
    if (g_read_for != app->store || g_read_lang != velk_lang() || g_read_epoch != velk_ui_tables_epoch())
        velk_play_practice_words(app);
    velk_gfx *gfx = app->gfx;
    // The HUD's font when one is set, else the front end's copy of the sheet.
    const velk_ascifont *font = velk_hud_font();
    if (!font)
        font = &g->fe_art.ascii_font;
    const velk_hud_art *art = velk_hud_art_ready(&g->hud_art) ? &g->hud_art : nullptr;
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
