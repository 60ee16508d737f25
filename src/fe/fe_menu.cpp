// The main menu and its sub-menus: rows read through the menu source, the
// stack of menus left by pushes, and the menu actions turned into screens
// or front-end actions.
#include <cstdio>
#include <cstring>

#include "extract/roster.h"
#include "fe/fe.h"
#include "fe/fe_local.h"

namespace {

velk_menu_source g_source;
int g_source_set;

velk_menu_source source()
{
    return g_source_set ? g_source : velk_menu_source_get();
}

int any_cleared(const velk_fe *fe)
{
    if (!fe->records)
        return 0;
    int n = velk_roster_count();
    for (int d = 0; d < n && d < VELK_ROSTER_SIZE; d++)
        if (fe->records->cleared[d])
            return 1;
    return 0;
}

// The one way a menu is loaded.
void load_list(velk_fe *fe, const char *name)
{
    char copy[VELK_FE_NAME];
    std::snprintf(copy, sizeof copy, "%s", name);
    std::memcpy(fe->menu_name, copy, sizeof copy);
    fe->menu_title[0] = 0;
    std::memset(fe->rows, 0, sizeof fe->rows);
    fe->row_count = 0;
    fe->cursor = 0;
    velk_menu_source src = source();
    if (src.rows) {
        const velk_menu_ctx ctx = velk_fe_menu_ctx(fe);
        int n = src.rows(src.user, fe->menu_name, &ctx, fe->rows, VELK_FE_ROWS, fe->menu_title);
        fe->menu_title[VELK_MENU_TEXT - 1] = 0;
        fe->row_count = n < 0 ? 0 : n > VELK_FE_ROWS ? VELK_FE_ROWS : n;
        for (int i = 0; i < fe->row_count; i++)
            if (fe_row_selectable(&fe->rows[i])) {
                fe->cursor = i;
                break;
            }
    }
    fe->dir_repeat = velk_dir_repeat{};
}

velk_fe_action pop(velk_fe *fe)
{
    if (fe->depth < 1)
        return VELK_FE_NONE;
    fe->depth--;
    const velk_fe_stacked &s = fe->stack[fe->depth];
    load_list(fe, s.name);
    if (s.cursor >= 0 && s.cursor < fe->row_count && fe_row_selectable(&fe->rows[s.cursor]))
        fe->cursor = s.cursor;
    fe->submenu_cue = 1;
    fe->back_cue = 1;
    return VELK_FE_NONE;
}

velk_fe_action menu_act(velk_fe *fe, int code, const char *target, int row)
{
    bool has_target = target && target[0];
    switch (code) {
    case VELK_MENU_LADDER:
    case VELK_MENU_VERSUS:
    case VELK_MENU_PRACTICE:
    case VELK_MENU_DANCE_VIEW:
        if (velk_fe_slot_count() > 0) {
            fe->pending_mode = static_cast<std::uint8_t>(code);
            fe->menu_intro.phase = 5;
            fe->menu_intro.outro_count = 0;
            fe->confirm_cue = 1;
        } else {
            fe->notice_no_dancers = 1;
        }
        return VELK_FE_NONE;
    case VELK_MENU_OPEN:
        if (!has_target)
            return VELK_FE_NONE;
        if (fe->depth <= VELK_FE_STACK - 1) {
            velk_fe_stacked &s = fe->stack[fe->depth];
            std::memcpy(s.name, fe->menu_name, sizeof s.name);
            s.cursor = fe->cursor;
            fe->depth++;
        }
        load_list(fe, target);
        fe->submenu_cue = 1;
        return VELK_FE_NONE;
    case VELK_MENU_BACK:
        return pop(fe);
    case VELK_MENU_SOUND:
    case VELK_MENU_GAME:
        std::snprintf(fe->page_name, sizeof fe->page_name, "%s", code == VELK_MENU_SOUND ? "sound" : "game");
        fe->confirm_cue = 1;
        return VELK_FE_PAGE;
    case VELK_MENU_SAVES:
        fe->confirm_cue = 1;
        return VELK_FE_SAVES;
    case VELK_MENU_PC_SETTINGS:
        fe->confirm_cue = 1;
        return VELK_FE_SYSTEM;
    case VELK_MENU_CONTROLS:
        fe->confirm_cue = 1;
        return VELK_FE_CONTROLS;
    case VELK_MENU_MANUAL:
        fe->confirm_cue = 1;
        return VELK_FE_MANUAL;
    case VELK_MENU_SCRIPT:
        fe->script_row = row;
        return VELK_FE_SCRIPT;
    case VELK_MENU_PAGE:
        if (!has_target)
            return VELK_FE_NONE;
        std::snprintf(fe->page_name, sizeof fe->page_name, "%s", target);
        fe->confirm_cue = 1;
        return VELK_FE_PAGE;
    default:
        return VELK_FE_NONE;
    }
}

} // namespace

int fe_row_selectable(const velk_menu_row *row)
{
    return row->available || row->action == VELK_MENU_VERSUS;
}

void fe_enter_menu(velk_fe *fe)
{
    fe->screen = VELK_FE_MENU;
    fe->ticks = 0;
    fe->depth = 0;
    fe->pending_mode = 0;
    fe->entry_count++;
    velk_menu_intro_init(&fe->menu_intro, static_cast<std::uint32_t>(fe->entry_count));
    load_list(fe, "main");
}

velk_fe_action fe_menu_tick(velk_fe *fe, std::uint32_t pressed)
{
    int phase = fe->menu_intro.phase;
    velk_menu_intro_step(&fe->menu_intro, 1);
    if (phase <= 3)
        return VELK_FE_NONE;
    std::uint32_t dirs = velk_dir_repeat_step(&fe->dir_repeat, pressed, static_cast<std::uint32_t>(fe->held[0]));
    int move = (dirs & FE_DOWN) ? 1 : (dirs & FE_UP) ? -1 : 0;

    if (fe->menu_intro.phase > 4) {
        if (fe->menu_intro.music_trigger)
            fe->music_fade = 80;
        if (fe->menu_intro.phase >= 10 && fe->menu_intro.outro_count >= 82) {
            int mode = fe->pending_mode;
            fe->pending_mode = 0;
            if (mode == 2)
                fe_enter_versus(fe);
            else if (mode >= 1 && mode <= 4)
                fe_enter_select(fe, mode);
        }
        return VELK_FE_NONE;
    }
    if ((pressed & FE_BACK) && fe->depth >= 1)
        return pop(fe);
    if (fe->row_count <= 0)
        return VELK_FE_NONE;
    if (move) {
        for (int i = 1; i <= fe->row_count; i++) {
            int r = ((fe->cursor + move * i) % fe->row_count + fe->row_count) % fe->row_count;
            if (fe_row_selectable(&fe->rows[r])) {
                fe->cursor = r;
                break;
            }
        }
        return VELK_FE_NONE;
    }
    if (pressed & FE_CONFIRM) {
        const velk_menu_row *row = &fe->rows[fe->cursor];
        if (row->available)
            return menu_act(fe, row->action, row->target, fe->cursor);
        if (row->action == VELK_MENU_VERSUS) {
            fe->notice_two_pads = 1;
            fe->back_cue = 1;
        }
    }
    return VELK_FE_NONE;
}

void velk_fe_set_menu_source(velk_menu_rows_fn rows, void *user)
{
    g_source = velk_menu_source{rows, user};
    g_source_set = 1;
}

void velk_fe_set_two_pads(velk_fe *fe, int two_pads)
{
    std::uint8_t flag = two_pads ? 1 : 0;
    if (flag == fe->two_pads)
        return;
    fe->two_pads = flag;
    if (fe->screen != VELK_FE_MENU || fe->row_count <= 0)
        return;
    int old = fe->cursor;
    char name[VELK_FE_NAME];
    std::memcpy(name, fe->menu_name, sizeof name);
    load_list(fe, name);
    int n = fe->row_count;
    if (old < n && fe_row_selectable(&fe->rows[old])) {
        fe->cursor = old;
        return;
    }
    int from = old < n ? old + 1 : 0;
    for (int i = 0; i < n; i++) {
        int r = (from + i) % n;
        if (fe_row_selectable(&fe->rows[r])) {
            fe->cursor = r;
            return;
        }
    }
    fe->cursor = old < n ? old : 0;
}

velk_menu_ctx velk_fe_menu_ctx(const velk_fe *fe)
{
    return velk_menu_ctx{fe->two_pads, static_cast<std::uint8_t>(any_cleared(fe))};
}

const velk_menu_row *velk_fe_script_row(const velk_fe *fe)
{
    if (fe->script_row < 0 || fe->script_row >= fe->row_count)
        return nullptr;
    return &fe->rows[fe->script_row];
}

velk_fe_action velk_fe_perform(velk_fe *fe, int code, const char *target)
{
    if (code == VELK_MENU_SCRIPT || fe->screen != VELK_FE_MENU)
        return VELK_FE_NONE;
    return menu_act(fe, code, target, -1);
}
