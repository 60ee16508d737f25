// The engine's one option page: opened from the front end's option rows with
// the current slot's records, its input, ticks, cue and drawing.
#include "app/option_screen.h"

#include "app/engine_app.h"
#include "app/option_pages.h"
#include "app/page_rows.h"
#include "app/slots.h"
#include "gfx/gfx.h"
#include "util/log.h"

namespace {

// Keeps one option page and passes the app's records, input and drawing on to it; the functions
// here share this single object. Opening drops an earlier page, points the page values at the
// current records, then opens the named page. Input runs before the tick within one call, and the
// cue is read after both. Without an open page, input returns 0 and drawing does nothing.
velk_option_page g_page;

} // namespace

int velk_option_screen_open(velk_app *app, const char *name)
{
    if (!app || !name)
        return 0;
    velk_option_page_abandon(&g_page);
    velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr;
    velk_page_values_set_settings(app->settings);
    velk_page_values_set_rebind(slot ? &slot->rebind : nullptr);
    velk_page_values_set_input(nullptr); // the settings' own map
    return velk_option_page_open(&g_page, name, slot ? &slot->mods : nullptr, nullptr);
}

int velk_option_screen_active()
{
    return g_page.open;
}

int velk_option_screen_input(velk_app *app, std::uint32_t buttons, const velk_key_bits *keys, int ms)
{
    (void)app;
    if (!g_page.open)
        return 0;
    velk_option_page_input(&g_page, buttons, keys);
    velk_option_page_tick(&g_page, ms);
    const int cue = g_page.cue;
    // Cleared once read, so a cue is handed back a single time.
    g_page.cue = 0;
    if (g_page.request != VELK_PAGE_NONE)
        velk_log_at(VELK_LOG_WARN, "page: request %d is not available here\n", static_cast<int>(g_page.request));
    // Dropped after the warning, so the same request is not logged again next frame.
    g_page.request = VELK_PAGE_NONE;
    return cue;
}

void velk_option_screen_draw(velk_gfx *gfx, const velk_fe_art *art, int frame)
{
    if (!g_page.open)
        return;
    velk_option_page_draw_art(&g_page, gfx, art, frame);
    velk_option_page_draw(&g_page, gfx);
}

velk_option_page *velk_option_screen_page()
{
    return g_page.open ? &g_page : nullptr;
}

void velk_option_screen_abandon()
{
    velk_option_page_abandon(&g_page);
}
