// The front end's frame: the menu music with its fades and beat, the screen
// art, and the picture and text layers drawn into one flat frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/engine/engine_app.h"
#include "app/options/option_pages.h"
#include "app/options/option_screen.h"
#include "app/options/settings.h"
#include "app/play/notice.h"
#include "app/play/play.h"
#include "app/pointer/touch_play.h"
#include "app/saves/slots.h"
#include "codec/vdat.h"
#include "extract/engine_file.h"
#include "fe/fe_bar.h"
#include "fe/fe_name.h"
#include "fe/fe_screen.h"
#include "fe/fe_small.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/tpl.h"
#include "util/log.h"

namespace {

// The table's folder: the text before its last '/', "." without one.
void table_folder(const char *table, char *out, std::size_t size)
{
    const char *slash = std::strrchr(table, '/');
    if (!slash)
        std::snprintf(out, size, ".");
    else
        std::snprintf(out, size, "%.*s", static_cast<int>(slash - table), table);
}

// A song number as the tables write it: "0x" hexadecimal, a leading 0 octal.
bool song_number(const vdat_file *f, int s, int r, long *out)
{
    char text[32];
    if (!vdat_row_text(f, s, r, 0, text, sizeof text))
        return false;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (end == text || *end)
        return false;
    *out = v;
    return true;
}

// One of the engine's data tables; its path in table, the reader's reason
// in err when it does not load.
vdat_file *load_table(const char *relative, char (&table)[1800], char (&err)[300])
{
    err[0] = 0;
    velk_engine_file(relative, table, sizeof table);
    return table[0] ? vdat_load(table, err, sizeof err) : nullptr;
}

// The listed files of a song the source does not have, tried in order.
bool play_listed(velk_music *music, int song)
{
    char table[1800], err[300];
    vdat_file *f = load_table("data/song_files.vdat", table, err);
    if (!f) {
        if (err[0])
            velk_log_at(VELK_LOG_ERROR, "music: %s\n", err);
        return false;
    }
    bool played = false;
    const int s = vdat_section(f, "songs");
    if (s >= 0 && vdat_columns(f, s) == 2) {
        char folder[1800];
        table_folder(table, folder, sizeof folder);
        for (int r = 0; r < vdat_rows(f, s) && !played; r++) {
            long n = 0;
            char file[1024];
            if (!song_number(f, s, r, &n) || n != song || !vdat_row_text(f, s, r, 1, file, sizeof file))
                continue;
            char path[1800];
            std::snprintf(path, sizeof path, "%.*s/%s", static_cast<int>(std::strlen(folder)), folder, file);
            played = velk_music_play_file(music, path) != 0;
            std::printf("music: song %d from %s%s\n", song, path, played ? "" : " (does not play)");
        }
        std::fflush(stdout);
    }
    vdat_free(f);
    return played;
}

// The song's beat from data/song_beats.vdat: the first row of the song with
// a tempo above 0.
void find_beat(velk_menu_music *m, int song)
{
    char table[1800], err[300];
    vdat_file *f = load_table("data/song_beats.vdat", table, err);
    if (!f)
        return;
    const int s = vdat_section(f, "beats");
    if (s >= 0 && vdat_columns(f, s) == 3) {
        for (int r = 0; r < vdat_rows(f, s); r++) {
            long n = 0;
            char tempo[64], first[64];
            if (!song_number(f, s, r, &n) || n != song || !vdat_row_text(f, s, r, 1, tempo, sizeof tempo) ||
                !vdat_row_text(f, s, r, 2, first, sizeof first))
                continue;
            const double bpm = std::strtod(tempo, nullptr);
            if (!(bpm > 0))
                continue;
            m->beat_period = 60.0 / bpm;
            m->beat_offset = std::strtod(first, nullptr);
            m->beat_sync = 1;
            break;
        }
    }
    vdat_free(f);
}

void start_song(velk_menu_music *m, velk_music *music, velk_platform *p, int song)
{
    m->current = song;
    m->failed = m->fading = m->beat_sync = 0;
    velk_music_fade_reset(&m->fade);
    if (song < 0) {
        velk_music_stop(music);
        return;
    }
    if (!velk_music_play(music, song) && !play_listed(music, song)) {
        velk_music_stop(music);
        m->failed = 1;
        return;
    }
    find_beat(m, song);
    if (p) {
        velk_platform_set_music(p, music);
        velk_platform_set_music_volume(p, VELK_MENU_MUSIC_VOLUME);
    }
}

// The frame's fraction between ticks for the picture: none where ticks and
// frames go one for one or the picture must be exact.
float game_fraction(const velk_app *app)
{
    if (app->headless || app->shot || app->pending_shot[0] || app->paused || app->steps > 0 || app->speed != 1 ||
        (app->settings && velk_settings_ps1_look(app->settings)))
        return 0.0f;
    return velk_platform_game_fraction();
}

} // namespace

// The front end's help box slide, stepped by each front-end frame.
static velk_help_slide g_help_slide;

int velk_play_help_sliding()
{
    return g_play.front_end && g_help_slide.pos > 0.0 && g_help_slide.pos < 1.0;
}

double velk_help_slide_step(velk_help_slide *s, const char *target, int wanted, std::uint64_t now_ms)
{
    const char *t = target ? target : "";
    const double goal = wanted ? 1.0 : 0.0;
    if (!s->begun || std::strncmp(t, s->target, sizeof s->target - 1) != 0) {
        std::snprintf(s->target, sizeof s->target, "%s", t);
        s->begun = 1;
        s->pos = goal;
    } else {
        const double step = now_ms > s->last_ms ? static_cast<double>(now_ms - s->last_ms) / 200.0 : 0.0;
        s->pos = goal > s->pos ? std::min(goal, s->pos + step) : std::max(goal, s->pos - step);
    }
    s->last_ms = now_ms;
    return s->pos;
}

int velk_help_slide_reserve(double pos, int height)
{
    const double x = std::clamp(pos, 0.0, 1.0);
    return static_cast<int>(std::lround(x * x * (3.0 - 2.0 * x) * (height + 3)));
}

int velk_help_box_step(velk_help_slide *s, const velk_fe *fe, const char *target, int asked, int height,
                       std::uint64_t now_ms)
{
    const int phase = fe->menu_intro.phase;
    const bool moving = fe->screen == VELK_FE_MENU && phase != 4 && phase != 5;
    const double pos = velk_help_slide_step(s, target, asked && !moving, now_ms);
    return moving && asked ? height + 3 : velk_help_slide_reserve(pos, height);
}

void velk_menu_music_init(velk_menu_music *m, int after_battle)
{
    *m = velk_menu_music{};
    m->current = -1;
    m->pending = after_battle ? -2 : 0;
    m->last = -3;
    m->blink = -1;
}

void velk_menu_music_step(velk_menu_music *m, velk_music *music, velk_platform *p, int song, std::int32_t *fade_request,
                          int ticks)
{
    if (fade_request && *fade_request >= 1) {
        velk_music_fade_start(&m->fade, *fade_request & 255);
        *fade_request = 0;
        m->fading = 1;
    }
    for (int t = 0; m->fading && music && t < ticks; t++) {
        int v = 0;
        const int r = velk_music_fade_tick(&m->fade, VELK_MENU_MUSIC_VOLUME, &v);
        if (r == 1) {
            if (p)
                velk_platform_set_music_volume(p, v);
            continue;
        }
        if (r == 2)
            velk_music_stop(music);
        if (p)
            velk_platform_set_music_volume(p, VELK_MENU_MUSIC_VOLUME);
        m->fading = 0;
        m->last = m->current;
    }
    if (song == m->last)
        return;
    m->last = -3;
    if (!music || song == -3)
        return;
    if (song != m->current || (song >= 0 && !m->failed && velk_music_finished(music)))
        start_song(m, music, p, song);
}

int velk_menu_music_blink(const velk_menu_music *m, double heard)
{
    if (!m->beat_sync || m->current < 0 || m->failed || !(m->beat_period > 0) || heard < m->beat_offset)
        return -1;
    const long beat = static_cast<long>((heard - m->beat_offset) / m->beat_period);
    return beat % 2 == 0 ? 1 : 0;
}

int velk_play_fe_frame(velk_app *app, int ticks)
{
    velk_play *g = &g_play;
    velk_menu_music *m = &g->menu_music;
    velk_gfx *gfx = app->gfx;
    g->fe.fraction = game_fraction(app);
    velk_fe_art_ensure_screens(&g->fe_art, gfx);
    if (m->pending == -2) {
        if (velk_platform *sound = velk_app_sound(app)) {
            velk_platform_stop_slot(sound, 21);
            velk_platform_stop_slot(sound, 22);
        }
        m->pending = 0;
    }
    velk_menu_music_step(m, g->music, velk_app_sound(app), velk_fe_song(&g->fe), &g->fe.music_fade, ticks);
    double heard = 0;
    m->blink = g->music && !velk_music_finished(g->music) && app->platform &&
                       velk_platform_music_heard(app->platform, &heard)
                   ? velk_menu_music_blink(m, heard)
                   : -1;

    velk_tpl_set_clock(app->frame);
    velk_gfx_begin(gfx, 0);
    velk_gfx_flat_begin(gfx);
    velk_play_poly_dump_open(app);
    if (app->lang_pending) {
        // The language changes at the next iteration: a wait box meanwhile.
        const char *text = velk_tr_text(velk_ascifont_has(',', 2) ? "notice.loading_please_hold"
                                                             : "notice.loading_please_hold_dot");
        velk_fe_draw_wait(&g->fe_art, gfx, &g->fe_art.ascii_font, static_cast<int>(app->frame & 255), text);
        velk_gfx_end(gfx);
        return 1;
    }
    velk_slot_screen *saves = &g->saves;
    // The help box slides in and out.
    velk_play_help help;
    velk_play_help_begin(app, &g_help_slide, &help);
    velk_fe_set_touch_title(0);
    velk_fe_set_bar_room(velk_app_touch_shown());
    velk_fe_set_title_push(!g->quit_question.open && !g->end_menu.open && !g->import_question.open);
    velk_fe_set_name_grid_off(app->platform && velk_platform_name_keyboard_shown(app->platform));
    velk_fe_set_bar_hold(g->fe.screen == VELK_FE_VERSUS ? 10 * g->fe.back_hold : 0);
    velk_fe_set_sel_shown(&g->fe, velk_fe_sel_rows_above_bar(gfx));
    const int frame = static_cast<int>(app->frame);
    if (velk_option_screen_active()) {
        velk_option_screen_draw(gfx, &g->fe_art, frame);
    } else {
        // The saves screen covers the front end: in style, or plain over the
        // whole view (flat rectangles lie under the front end's pictures).
        if (!saves->open) {
            velk_fe_draw(&g->fe, &g->fe_art, gfx);
            velk_fe_draw_text(&g->fe, gfx, velk_fe_screen_art(&g->fe, &g->fe_art));
        }
        velk_fe_set_name_blink(m->blink);
        if (saves->open)
            velk_slot_screen_draw_art(saves, gfx, &g->fe_art, frame);
        if (velk_app_touch_bar_shows(app))
            velk_fe_draw_bar_ex(&g->fe_art, gfx, nullptr, velk_text("bar.back"), 0);
    }
    velk_play_help_draw(app, gfx, &help);
    // The slide is the front end's: the battle's pause help stands still.
    velk_fe_set_help_slide(0);
    velk_manual_draw(&g->manual, gfx, &g->fe_art, &g->hud_art, &g->fe, frame);
    if (!g->quit_question.open && !g->end_menu.open && !g->import_question.open)
        velk_notice_not_available(gfx, &g->not_available, ticks);
    velk_slot_screen_draw(saves, gfx);
    velk_play_end_frame(app);
    return 1;
}
