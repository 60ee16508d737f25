// Pause menus: their words and window numbers (from the layout and texts,
// or the executable's tables on the editions that have them) and the tick
// that moves the cursor and answers a choice.
#include "fe/pause.h"

#include <cstdio>
#include <cstring>

#include "extract/exe.h"
#include "extract/lang.h"
#include "extract/region.h"
#include "fe/fe_local.h"
#include "ui/data.h"
#include "ui/layout.h"
#include "util/strings.h"

namespace {

// Where the executable keeps one kind of window: the table it is known by,
// the three window numbers and the two words, per voice language.
struct exe_window {
    std::uint32_t table;
    std::uint32_t numbers[3];
    std::uint32_t word1;
    std::uint32_t word2;
};

constexpr exe_window BATTLE = {0x800555D4u, {0x80054DE0u, 0x80054DECu, 0x80054DF8u}, 0x800555D4u, 0x800555ACu};
constexpr exe_window VIEW = {0x80055598u, {0x80059C08u, 0x80059C14u, 0x80059C20u}, 0x80055598u, 0x800555ACu};

template <std::size_t N> void put(char (&dst)[N], const char *text)
{
    velk_copy_text(dst, N, text);
}

// A row's word: the engine's text in capitals, as the disc writes the
// words it gives the same windows (RETRY, QUIT); the translations hold the
// capitals too. A key without a text stays as it is.
template <std::size_t N> void put_row(char (&dst)[N], const char *id)
{
    const char *text = velk_text(id);
    put(dst, text);
    if (std::strcmp(text, id) == 0)
        return;
    for (char &c : dst)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

void build(velk_pause_menu *m, const velk_exe *exe, bool view)
{
    std::memset(m, 0, sizeof *m);
    m->view = view;
    const char *key = view ? "pause_defaults.view" : "pause_defaults.battle";
    for (int i = 0; i < 3; i++)
        m->window[i] = velk_lay_i(key, i);
    put_row(m->word1, view ? "pause.cancel" : "pause.retry");
    put_row(m->word2, "pause.quit");

    const exe_window &w = view ? VIEW : BATTLE;
    if (!exe || !velk_edition_get()->lang_tables || !velk_exe_has(exe, w.table, 4))
        return;
    std::uint32_t lang = static_cast<std::uint32_t>(velk_lang());
    // A table without a width (an executable that lacks it) keeps the
    // layout's window and words.
    if (velk_exe_u16(exe, w.numbers[2] + 2 * lang) == 0)
        return;
    for (int i = 0; i < 3; i++)
        m->window[i] = velk_exe_u16(exe, w.numbers[i] + 2 * lang);
    char word[24];
    velk_exe_string(exe, velk_exe_ptr(exe, w.word1 + 4 * lang), word, sizeof word);
    if (word[0])
        put(m->word1, word);
    velk_exe_string(exe, velk_exe_ptr(exe, w.word2 + 4 * lang), word, sizeof m->word2);
    if (word[0])
        put(m->word2, word);
}

// The stepping cursor: up first, then down, within 0..last.
int step_rows(int cursor, std::uint32_t pressed, int last)
{
    if ((pressed & FE_UP) && cursor > 0)
        cursor--;
    if ((pressed & FE_DOWN) && cursor < last)
        cursor++;
    return cursor;
}

void move_to(velk_pause_menu *m, int cursor)
{
    if (cursor != m->cursor) {
        m->cursor = cursor;
        m->cue = VELK_PAUSE_CUE_MOVE;
    }
}

} // namespace

void velk_pause_init(velk_pause_menu *menu, const velk_exe *exe)
{
    build(menu, exe, false);
}

void velk_pause_init_view(velk_pause_menu *menu, const velk_exe *exe)
{
    build(menu, exe, true);
}

void velk_pause_init_prompt(velk_pause_menu *menu, const velk_exe *exe)
{
    build(menu, exe, false);
    put_row(menu->word3, "pause.exit_stage");
    menu->three_rows = 1;
}

void velk_pause_init_tutorial(velk_pause_menu *menu, const velk_exe *exe)
{
    build(menu, exe, false);
    put_row(menu->word1, "pause.restart_tutorial");
    menu->three_rows = 1;
    menu->two_rows = 1;
}

void velk_pause_init_versus(velk_pause_menu *menu, const velk_exe *exe)
{
    build(menu, exe, false);
    put_row(menu->word1, "pause.rematch");
    put_row(menu->word2, "pause.exit");
    menu->three_rows = 1;
    menu->two_rows = 1;
}

void velk_pause_init_loss(velk_pause_menu *menu, const velk_exe *exe)
{
    build(menu, exe, false);
    // The prompt says what happened above its rows: the HUD's banner of the
    // loss would stand where the window and its cursor bar are.
    put(menu->question_text, velk_label("hud.you_lose"));
    menu->three_rows = 1;
    menu->two_rows = 1;
}

void velk_pause_init_ask(velk_pause_menu *menu, const velk_exe *exe)
{
    build(menu, exe, false);
    put_row(menu->word1, "pause.yes");
    put_row(menu->word2, "pause.no");
    put(menu->question_text, velk_text("pause.really_quit"));
    menu->question = 1;
}

void velk_pause_init_end(velk_pause_menu *menu, const velk_exe *exe, int skip)
{
    build(menu, exe, false);
    if (skip) {
        put_row(menu->word3, "pause.skip");
        menu->skip = 1;
    } else {
        put(menu->word3, menu->word1);
    }
    put_row(menu->word1, "pause.continue");
    menu->three_rows = 1;
    menu->end_menu = 1;
}

void velk_pause_set_manual(velk_pause_menu *menu, int on)
{
    menu->manual = on ? 1 : 0;
    menu->three_rows = on ? 1 : 0;
    if (on)
        put_row(menu->word3, "pause.manual");
    else
        menu->word3[0] = 0;
}

void velk_pause_open(velk_pause_menu *menu)
{
    menu->open = 1;
    menu->cursor = menu->question;
    menu->ticks_open = 0;
    menu->cue = VELK_PAUSE_CUE_OPEN;
}

velk_pause_choice velk_pause_tick(velk_pause_menu *menu, std::uint32_t pressed)
{
    menu->cue = 0;
    if (!menu->open)
        return VELK_PAUSE_NOTHING;
    bool confirm = (pressed & FE_CONFIRM) != 0;

    if (menu->question) {
        if (pressed & (FE_UP | FE_DOWN))
            move_to(menu, (pressed & FE_DOWN) ? 1 : 0);
        if (pressed & FE_BACK) {
            menu->open = 0;
            menu->cue = VELK_PAUSE_CUE_MOVE;
            return VELK_PAUSE_NO;
        }
        if (!confirm)
            return VELK_PAUSE_NOTHING;
        menu->open = 0;
        if (menu->cursor == 0)
            return VELK_PAUSE_YES;
        menu->cue = VELK_PAUSE_CUE_CONFIRM;
        return VELK_PAUSE_NO;
    }

    if (menu->end_menu) {
        move_to(menu, step_rows(menu->cursor, pressed, 2));
        if (pressed & FE_BACK) {
            menu->open = 0;
            menu->cue = VELK_PAUSE_CUE_MOVE;
            return VELK_PAUSE_CONTINUE;
        }
        if (!confirm)
            return VELK_PAUSE_NOTHING;
        menu->open = 0;
        menu->cue = VELK_PAUSE_CUE_CONFIRM;
        if (menu->cursor == 0)
            return VELK_PAUSE_CONTINUE;
        if (menu->cursor == 1)
            return menu->skip ? VELK_PAUSE_SKIP : VELK_PAUSE_FIRST;
        return VELK_PAUSE_QUIT;
    }

    if (menu->three_rows)
        move_to(menu, step_rows(menu->cursor, pressed, menu->two_rows ? 1 : 2));
    else if (pressed & (FE_UP | FE_DOWN))
        move_to(menu, (pressed & FE_DOWN) ? 1 : 0);
    menu->ticks_open++;

    if (menu->view) {
        if (!confirm || menu->ticks_open < 2)
            return VELK_PAUSE_NOTHING;
        menu->open = 0;
        if (menu->cursor == 0) {
            menu->cue = VELK_PAUSE_CUE_CONFIRM;
            return VELK_PAUSE_NOTHING;
        }
        return VELK_PAUSE_QUIT;
    }
    if (!confirm || menu->ticks_open <= 30)
        return VELK_PAUSE_NOTHING;
    menu->open = 0;
    if (menu->cursor == 0)
        return VELK_PAUSE_FIRST;
    if (menu->cursor == 2)
        return VELK_PAUSE_QUIT;
    if (menu->three_rows && !menu->two_rows)
        return menu->manual ? VELK_PAUSE_MANUAL : VELK_PAUSE_MIDDLE;
    return VELK_PAUSE_QUIT;
}
