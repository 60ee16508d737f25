// The tail of every drawn frame: the notice box, the status and error lines
// fed by the log, the open pause window, the help box, the bar's end.
#include "app/play/play.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/console/console.h"
#include "app/engine/engine_app.h"
#include "app/engine/paused.h"
#include "app/options/option_pages.h"
#include "app/options/option_screen.h"
#include "app/options/settings.h"
#include "app/saves/slot_screen.h"
#include "app/saves/slots.h"
#include "app/play/play_modes.h"
#include "app/pointer/touch_play.h"
#include "fe/calibrate.h"
#include "fe/fe_bar.h"
#include "fe/fe_small.h"
#include "game/battle.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/hud_art.h"
#include "ui/layout.h"
#include "ui/ui_text.h"
#include "ui/view.h"
#include "util/log.h"

namespace {

constexpr std::uint64_t STATUS_US = 2000000, ERROR_US = 10000000;
constexpr std::uint32_t PUMP_MAX = 128;

void copy_line(char *dst, std::size_t size, const char *src)
{
    std::snprintf(dst, size, "%s", src ? src : "");
}

// Line metrics of the notice box's font: character advance and height.
void line_metrics(int *advance, int *height)
{
    const int a = velk_lay_i("notice.box", 5), h = velk_lay_i("notice.box", 2);
    *advance = a > 0 ? a : 6;
    *height = h > 0 ? h : 10;
}

// Boxes with text over them: the text is drawn in the UI text's glyph
// pictures, which keep the frame's order over the box on every back end (the
// HUD's 5x7 text is a rectangle layer that lies under pictures).
void fill(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour)
{
    velk_gfx_tile(gfx, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h),
                  colour, 0, VELK_BLEND_OPAQUE);
}

void notice_draw(velk_gfx *gfx, std::uint64_t now)
{
    velk_play_notice *n = &g_play.notice;
    if (!n->until_us)
        return;
    if (now >= n->until_us) {
        *n = velk_play_notice{};
        return;
    }
    int longest = 0;
    const int count = velk_play_notice_lines(n, &longest);
    if (!count)
        return;
    const std::int16_t *box = velk_layv("notice.box");
    int advance, height;
    line_metrics(&advance, &height);
    const int w = box[0] + longest * advance, t = box[1] + count * height;
    const int x = (velk_gfx_width(gfx) - w) / 2;
    const int m = velk_fe_bar_drawn() || velk_app_touch_bar_shows(g_play.app) ? velk_lay_i("bar.h", 0) + 4 : 4;
    const int y = velk_gfx_view_bottom(gfx) - std::max<int>(box[4], m) - t;
    fill(gfx, x - 2, y - 2, w + 4, t + 4, 0xE0B020);
    fill(gfx, x, y, w, t, 0x101018);
    for (int i = 0; i < count; i++) {
        const int len = velk_ui_text_width(n->lines[i]);
        velk_ui_text(gfx, x + (w - len) / 2, y + box[3] + i * height, n->lines[i], i == 0 ? 0xFFFFFF : 0xC0C0C0);
    }
}

void status_draw(velk_gfx *gfx, std::uint64_t now)
{
    velk_play_status *s = &g_play.status;
    if (!s->until_us)
        return;
    if (now >= s->until_us) {
        *s = velk_play_status{};
        return;
    }
    int advance, h;
    line_metrics(&advance, &h);
    const int bottom = velk_gfx_view_bottom(gfx), len = static_cast<int>(std::strlen(s->text));
    fill(gfx, 0, bottom - 2 * (h + 2) - 2, len * advance + 8, h + 2, 0x101010);
    velk_ui_text(gfx, 4, bottom - 2 * (h + 2), s->text, 0xFFFF60);
}

void error_draw(const velk_app *app, velk_gfx *gfx)
{
    const velk_play_error_line *e = &g_play.error_line;
    if (!app->errors_on || !e->text[0])
        return;
    int advance, h;
    line_metrics(&advance, &h);
    const int width = velk_gfx_width(gfx), bottom = velk_gfx_view_bottom(gfx);
    int chars = (width - 8) / advance;
    if (chars < 1 || chars > 199)
        chars = 199;
    char line[200];
    std::snprintf(line, sizeof line, "%.*s", chars, e->text);
    fill(gfx, 0, bottom - h - 2, width, h + 2, 0x100808);
    velk_ui_text(gfx, 4, bottom - h, line, 0xFF3030);
}

// The open window that the frame shows, in the order the input ticks them.
const velk_pause_menu *open_window()
{
    const velk_play *g = &g_play;
    if (g->import_question.open)
        return &g->import_question;
    if (g->quit_question.open)
        return &g->quit_question;
    if (g->end_menu.open)
        return &g->end_menu;
    if (const velk_pause_menu *view = velk_play_dview_pause())
        return view;
    if (g->free_play == 2 && g->stage_prompt.open)
        return &g->stage_prompt;
    if (g->free_play == 2 && g->tutorial_pause.open)
        return &g->tutorial_pause;
    if (g->versus == 2 && g->versus_result.open)
        return &g->versus_result;
    if (!g->front_end && g->loss_prompt.open)
        return &g->loss_prompt;
    // The manual opened from the battle pause covers it.
    if (g->pause.open && !g->manual.open)
        return &g->pause;
    return nullptr;
}

// "P1" or "P2" over the versus result, or over the battle pause of a
// versus battle, on whose buttons it waits.
void player_tag(velk_gfx *gfx, const velk_pause_menu *m)
{
    const velk_play *g = &g_play;
    const bool result = m == &g->versus_result;
    if (!result && !(m == &g->pause && g->versus == 1))
        return;
    const char *text = g->prompt_p2 ? "P2" : "P1";
    const int tw = velk_ui_text_width(text);
    const int ox = velk_gfx_origin_x(gfx), oy = velk_gfx_origin_y(gfx);
    const int x = ox + (result ? (504 - (tw + 8)) / 2 : m->window[0] - velk_lay_i("pause.window", 1));
    const int y = oy + velk_lay_i("pause.window", 0);
    velk_gfx_tile(gfx, static_cast<float>(x), static_cast<float>(y - 13), static_cast<float>(tw + 8), 11.0f,
                  0xA0A0A0, 0, VELK_BLEND_OPAQUE);
    velk_ui_text(gfx, x + 4, y - 12, text, g->prompt_p2 ? 0xFF0000 : 0xFFFF00);
}

// Whether the frame being drawn, and the last one ended, showed the help box.
struct help_shown {
    int drawing, shown;
};
help_shown g_help;

struct cut_keys {
    char keys[64][48];
    int count;
};
cut_keys g_cut;

constexpr int VOLUME_STEPS = 20;

// The overlays over the finished picture, at the picture's size in window
// pixels when the platform knows it (a GPU back end draws them in its screen
// pass there), else over the frame: the volume bar after a change of the
// music or effects volume, and the debug console while it is open and shown.
void overlays(velk_app *app, velk_gfx *gfx, int back_label)
{
    velk_app_touch_draw(app, back_label);
    const int music = g_con.music_off ? 0 : velk_settings_music_volume(app->settings);
    const int effects = g_con.sfx_off ? 0 : velk_settings_sfx_volume(app->settings);
    const int level = velk_play_volume_watch(&g_play.volume, music, effects);
    if (level >= 0)
        velk_volume_bar_show((level * VOLUME_STEPS + 50) / 100, VOLUME_STEPS);
    const velk_platform *p = app->platform;
    const bool valid = p && p->picture_w > 0 && p->picture_h > 0;
    velk_volume_bar_draw(gfx, valid ? p->picture_w : 0, valid ? p->picture_h : 0);
    if (g_paused.console_open && !g_paused.plain) {
        const int w = valid ? p->picture_w : velk_gfx_pixel_width(gfx);
        const int h = valid ? p->picture_h : velk_gfx_pixel_height(gfx);
        // Without a screen pass the software picture gets the console when
        // it is presented.
        if (velk_gfx_screen_begin(gfx, w, h)) {
            velk_console_draw(&g_con, gfx, w, h);
            velk_gfx_screen_end(gfx);
        }
    }
}

} // namespace

int velk_play_volume_watch(velk_play_volume *w, int music, int effects)
{
    const bool first = !w->seen;
    int level = -1;
    if (!first && effects != w->effects)
        level = effects;
    if (!first && music != w->music)
        level = music;
    w->seen = 1;
    w->music = music;
    w->effects = effects;
    return level < 0 ? -1 : std::clamp(level, 0, 100);
}

int velk_play_notice_lines(const velk_play_notice *n, int *longest)
{
    int count = 0;
    for (int i = 0; i < 4; i++)
        if (n->lines[i][0])
            count = i + 1;
    int c = 0;
    for (int i = 0; i < count; i++)
        c = std::max(c, static_cast<int>(strnlen(n->lines[i], sizeof n->lines[i])));
    if (longest)
        *longest = c;
    return count;
}

void velk_play_status_set(const char *text)
{
    copy_line(g_play.status.text, sizeof g_play.status.text, text);
    g_play.status.until_us = velk_platform_micros() + STATUS_US;
}

int velk_play_error_offer(velk_play_error_line *e, const char *text, int level, std::uint64_t now)
{
    if (level < 2 || !text)
        return 0;
    const int shown = e->level < 1 ? 1 : e->level;
    if (level < shown || (level == shown && text[0] == ' '))
        return 0;
    copy_line(e->text, sizeof e->text, text);
    // A line ends at its newline: the box shows one line.
    e->text[strcspn(e->text, "\n")] = 0;
    e->level = level;
    e->until_us = now + ERROR_US;
    return 1;
}

void velk_play_log_pump(std::uint64_t now)
{
    velk_play_error_line *e = &g_play.error_line;
    const std::uint32_t count = velk_log_count();
    if (count - e->cursor > PUMP_MAX)
        e->cursor = count - PUMP_MAX;
    if (e->until_us && now >= e->until_us) {
        e->text[0] = 0;
        e->until_us = 0;
        e->level = 1;
    }
    char text[200];
    int level = 1;
    for (; e->cursor < count; e->cursor++) {
        if (!velk_log_get(e->cursor, text, sizeof text, &level))
            continue;
        text[strcspn(text, "\n")] = 0;
        velk_console_log(&g_con, text);
        velk_play_error_offer(e, text, level, now);
    }
}

namespace {

const char *help_screen(int front_end, const velk_pause_menu *menu, char *row, int size)
{
    static const char *const KINDS[5] = {"ladder", "versus", "practice", "option", "dance_view"};
    static char page_screen[48];
    row[0] = 0;
    if (const velk_option_page *page = velk_option_screen_page()) {
        const velk_calibrate *cal = velk_option_screen_calibration();
        if (page->asking || (cal && cal->open))
            return nullptr;
        const velk_option_row *r = page->row >= 0 && page->row < page->row_count ? &page->rows[page->row] : nullptr;
        // The lock's reason key, or a page script's own words: the help
        // table's "lock" rows say why, their fallback otherwise.
        if (r && r->lock) {
            std::snprintf(row, static_cast<std::size_t>(size), "%s", r->lock);
            return "lock";
        }
        std::snprintf(page_screen, sizeof page_screen, "%s%s", std::strcmp(page->name, "options") == 0 ? "" : "page:",
                      page->name);
        if (r)
            std::snprintf(row, static_cast<std::size_t>(size), "%s", page->capture >= 0 ? "CAPTURE" : r->name);
        return page_screen;
    }
    if (g_play.saves.open) {
        if (g_play.saves.mode == VELK_SLOTS_RESTORE)
            std::snprintf(row, static_cast<std::size_t>(size), "%s", "RESTORE");
        return "saves";
    }
    if (menu && menu->open) {
        const char *key;
        if (menu->question)
            key = menu->cursor == 1 ? "NO" : "YES";
        else if (menu->three_rows && !menu->two_rows)
            key = menu->cursor == 0 ? menu->word1 : menu->cursor == 1 ? menu->word3 : menu->word2;
        else
            key = menu->cursor == 0 ? menu->word1 : menu->word2;
        std::snprintf(row, static_cast<std::size_t>(size), "%s", key);
        return "pause";
    }
    const velk_fe *fe = &g_play.fe;
    if (front_end && fe->screen == VELK_FE_MENU && fe->cursor >= 0 && fe->cursor < fe->row_count) {
        const velk_menu_row *r = &fe->rows[fe->cursor];
        std::snprintf(row, static_cast<std::size_t>(size), "%s", r->art_word < 5 ? KINDS[r->art_word] : r->label);
        return fe->menu_name;
    }
    return nullptr;
}

// The help text of a screen and its row: the row's own, the screen's
// fallback, or a locked row's reason; 0 when there is none.
int help_text(const char *screen, const char *row, char *text, int size)
{
    if (!screen)
        return 0;
    if (velk_script_help(screen, row && row[0] ? row : nullptr, text, size))
        return 1;
    if (std::strcmp(screen, "lock") != 0 || !row || !row[0])
        return 0;
    copy_line(text, static_cast<std::size_t>(size), row);
    return 1;
}

} // namespace

// Help is offered only where there is a text to show: a screen, page or
// pause without one has no help button and TAB leaves the setting alone.
const char *velk_play_help_target(int front_end, const velk_pause_menu *menu, char *row, int size)
{
    const char *screen = help_screen(front_end, menu, row, size);
    char text[512];
    return screen && help_text(screen, row, text, sizeof text) ? screen : nullptr;
}

void velk_play_menu_help(velk_gfx *gfx, const char *screen, const char *row, int bar_drawn)
{
    char text[512];
    if (!help_text(screen, row, text, sizeof text))
        return;
    g_help.drawing = 1;
    if (!velk_fe_draw_help_box(gfx, velk_tr_sentence(text), bar_drawn))
        return;
    char key[48];
    std::snprintf(key, sizeof key, "%.20s/%.26s", screen, row && row[0] ? row : "*");
    for (int i = 0; i < g_cut.count; i++)
        if (std::strcmp(g_cut.keys[i], key) == 0)
            return;
    if (g_cut.count < 64)
        copy_line(g_cut.keys[g_cut.count++], sizeof g_cut.keys[0], key);
    velk_log("help: the text for %s overflows the box's %d lines (cut): \"%s\"", key, 2, text);
}

void velk_play_help_button(velk_gfx *gfx, const velk_pause_menu *menu)
{
    if (!menu || !menu->open || !velk_ascifont_ready(&g_play.fe_art.ascii_font))
        return;
    // Over the window's left end, as a menu's header has it.
    const int x = velk_gfx_origin_x(gfx) + menu->window[0] - velk_lay_i("pause.window", 1);
    velk_fe_draw_help_button(&g_play.fe_art, x, velk_gfx_origin_y(gfx) + velk_lay_i("pause.window", 0));
}

const velk_pause_menu *velk_play_help_menu()
{
    return g_play.free_play == 2 ? velk_play_free_prompt() : &g_play.pause;
}

const char *velk_play_help_screen(char *row, int size)
{
    row[0] = 0;
    // The manual has no help of its own: none while it shows.
    if (g_play.manual.open)
        return nullptr;
    return velk_play_help_target(g_play.front_end, velk_play_help_menu(), row, size);
}

void velk_play_help_begin(velk_app *app, velk_help_slide *slide, velk_play_help *h)
{
    const velk_play *g = &g_play;
    h->screen = velk_play_help_screen(h->row, sizeof h->row);
    // The bar is busy while an option page captures a key, whose help then shows.
    const velk_option_page *page = velk_option_screen_page();
    const int busy = g->front_end && page && page->capture >= 0;
    velk_fe_set_bar_busy(busy);
    const int menu_help = velk_settings_menu_help(app->settings) != 0;
    const int asked = h->screen && (menu_help || busy);
    const int box = velk_fe_help_box_height();
    int reserve = asked ? box + 3 : 0;
    h->on = asked;
    if (slide) {
        reserve = velk_help_box_step(slide, &g->fe, h->screen, asked, box, velk_platform_ticks());
        h->on = h->screen && slide->pos > 0;
    }
    velk_fe_set_help_reserve(reserve);
    velk_fe_set_help_slide(box + 3 - reserve);
    velk_fe_set_help_button(h->screen ? menu_help : -1);
}

void velk_play_help_draw(const velk_app *app, velk_gfx *gfx, const velk_play_help *h)
{
    if (h->on) {
        velk_play_menu_help(gfx, h->screen, h->row, velk_fe_bar_drawn());
        return;
    }
    // The slot screen's own words or the slot's dancers, beside the help
    // button in the bar's middle.
    const velk_slot_screen *saves = &g_play.saves;
    if (!saves->open)
        return;
    char text[80];
    if (velk_slot_screen_bar_text(saves, text, sizeof text)) {
        velk_fe_draw_help_box(gfx, text, velk_fe_bar_drawn());
        return;
    }
    const int n = velk_slot_screen_icons_slot(saves);
    if (n >= 0 && app->slots && velk_fe_bar_drawn())
        velk_fe_draw_dancer_icons(&g_play.fe_art, gfx, &app->slots->slot[n].records);
}

int velk_play_help_shown()
{
    return g_help.shown;
}

void velk_play_end_frame(velk_app *app)
{
    velk_gfx *gfx = app->gfx;
    g_help.shown = g_help.drawing;
    g_help.drawing = 0;
    const std::uint64_t now = velk_platform_micros();
    velk_gfx_flat_begin(gfx);
    notice_draw(gfx, now);
    velk_play_log_pump(now);
    status_draw(gfx, now);
    error_draw(app, gfx);
    const velk_pause_menu *m = open_window();
    const velk_ascifont *font = &g_play.fe_art.ascii_font;
    const bool asks = m && (m->question || m->end_menu);
    if (m && !g_con.hud_off && (!asks || velk_ascifont_ready(font))) {
        velk_pause_draw(m, gfx, font);
        if (m == &g_play.pause && m->no_pad)
            velk_hud_art_draw_no_pad(&g_play.hud_art, gfx);
        player_tag(gfx, m);
    }
    // The touch bar's back label: shown over the manual, a question or an
    // end menu, hidden over any other window and under the practice result.
    const bool back = g_play.manual.open || (m ? m->question || m->end_menu : g_play.practice != 3);
    overlays(app, gfx, back);
    velk_fe_frame_end(gfx);
    if (velk_gfx_poly_dump) {
        std::fclose(velk_gfx_poly_dump);
        velk_gfx_poly_dump = nullptr;
    }
    velk_gfx_end(gfx);
}
