// The saves screen's state machine over the slots record, its rows for the
// list painter and the name entry, and its plain drawing in the 5x7 font.
#include "app/saves/slot_screen.h"

#include <cstdio>
#include <cstring>

#include "app/saves/slots.h"
#include "extract/roster.h"
#include "fe/completion.h"
#include "fe/fe_list.h"
#include "fe/fe_name.h"
#include "game/content.h"
#include "game/keys.h"
#include "game/rules_ctx.h"
#include "gfx/gfx.h"
#include "ui/data.h"
#include "ui/hud.h"
#include "ui/layout.h"

const char *const velk_slot_grid[VELK_SLOTS_GRID_LINES] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123", "456789-.!?"};

namespace {

constexpr int SLOTS = 6;
constexpr int KEYS_LINE = 4; // space, backspace, finish
constexpr int KEY_SPACE = 0, KEY_BACKSPACE = 1, KEY_FINISH = 2;
constexpr std::uint32_t VERTICAL = VELK_PAD_UP | VELK_PAD_DOWN;
constexpr std::uint32_t HORIZONTAL = VELK_PAD_LEFT | VELK_PAD_RIGHT;
constexpr std::uint32_t LIST_BITS = VELK_PAD_CROSS | VELK_PAD_START | VELK_PAD_CIRCLE;
constexpr std::uint32_t QUESTION_BITS = LIST_BITS | HORIZONTAL;

const char *const ACT_LABEL[6] = {"slots.load",   "slots.new_game", "slots.copy_current_here",
                                  "slots.rename", "slots.erase",    "slots.cancel"};
const char *const KEY_LABEL[3] = {"slots.rename_space", "slots.rename_backspace", "slots.rename_finish"};

bool used(const velk_slot_screen *s, int n)
{
    return s->slots && n >= 0 && n < SLOTS && s->slots->slot[n].used;
}

int current(const velk_slot_screen *s)
{
    return s->slots ? s->slots->current : -1;
}

void slot_name(const velk_slot_screen *s, int n, char *buf, std::size_t size)
{
    if (!s->slots || !velk_slots_slot_name(s->slots, n, buf, size))
        std::snprintf(buf, size, "%s %d", velk_tr_text("slots.slot"), n + 1);
}

int wrap(int v, int count)
{
    return count > 0 ? ((v % count) + count) % count : 0;
}

int name_length(const velk_slot_screen *s)
{
    return static_cast<int>(std::strlen(s->name));
}

// Back to the actions with the cursor on rename.
void rename_done(velk_slot_screen *s)
{
    int acts[6];
    const int k = velk_slot_screen_actions(s, acts);
    s->mode = VELK_SLOTS_ACTIONS;
    s->confirm = 0;
    s->row = 0;
    for (int i = 0; i < k; i++)
        if (acts[i] == VELK_SLOT_RENAME)
            s->row = i;
}

// Puts a character at the name cursor: blanks fill up to it, the character
// overwrites, the name ends after it when the cursor was at its end. 0 when
// no place is left.
int put_char(velk_slot_screen *s, char ch)
{
    if (s->name_cursor >= VELK_SLOTS_NAME_MAX)
        return 0;
    int len = name_length(s);
    while (len < s->name_cursor)
        s->name[len++] = ' ';
    const bool at_end = s->name_cursor >= len;
    s->name[s->name_cursor] = ch;
    if (at_end)
        s->name[s->name_cursor + 1] = 0;
    s->name_cursor++;
    return 1;
}

// Deletes the character before the name cursor; 0 when there is none.
int delete_char(velk_slot_screen *s)
{
    if (s->name_cursor <= 0)
        return 0;
    const int len = name_length(s);
    std::memmove(s->name + s->name_cursor - 1, s->name + s->name_cursor,
                 static_cast<std::size_t>(len - s->name_cursor + 1));
    s->name_cursor--;
    return 1;
}

// A dancer's name as a slot name allows it, at most 10 characters.
void dancer_name(int id, char *out)
{
    out[0] = 0;
    const velk_character_rec *c = velk_content_character_id(id);
    if (!c)
        return;
    int n = 0;
    for (const char *p = c->name; *p && n < VELK_SLOTS_NAME_MAX; p++)
        if (const int ch = velk_slot_name_char(static_cast<unsigned char>(*p)))
            out[n++] = static_cast<char>(ch);
    out[n] = 0;
}

void random_name(velk_slot_screen *s)
{
    const int count = velk_roster_count();
    for (int tries = 0; count > 0 && tries < 16; tries++) {
        char name[VELK_SLOTS_NAME_MAX + 1];
        dancer_name(velk_rand(&s->rand_state) % count, name);
        if (name[0] && std::strcmp(name, s->name) != 0) {
            std::memcpy(s->name, name, sizeof name);
            s->name_cursor = name_length(s);
            return;
        }
    }
}

// Copies the current slot's whole record into slot n and takes it.
void copy_current(velk_slot_screen *s, int n)
{
    velk_slots *slots = s->slots;
    const int from = current(s);
    if (!slots || from < 0 || from == n)
        return;
    slots->slot[n] = slots->slot[from];
    std::memcpy(slots->kept[n], slots->kept[from], sizeof slots->kept[n]);
    slots->slot[n].used = 1;
    velk_slots_select(slots, n);
    s->switched = 1;
    s->cursor = n;
    s->mode = VELK_SLOTS_LIST;
    s->row = 0;
    velk_slot_screen_refresh(s);
}

void choose_action(velk_slot_screen *s, int action)
{
    velk_slots *slots = s->slots;
    const int n = s->chosen;
    switch (action) {
    case VELK_SLOT_LOAD:
        velk_slots_select(slots, n);
        // The engine takes the loaded slot as it does after a switch.
        s->switched = 1;
        s->open = 0;
        break;
    case VELK_SLOT_NEW:
        velk_slots_delete(slots, n);
        velk_slots_select(slots, n);
        slots->slot[n].used = 1;
        s->switched = 1;
        s->cursor = n;
        s->mode = VELK_SLOTS_LIST;
        s->row = 0;
        velk_slot_screen_refresh(s);
        break;
    case VELK_SLOT_COPY_HERE:
        if (used(s, n)) {
            s->mode = VELK_SLOTS_COPY;
            s->row = 0;
        } else {
            copy_current(s, n);
        }
        break;
    case VELK_SLOT_RENAME:
        s->mode = VELK_SLOTS_RENAME;
        s->confirm = 0;
        s->name[0] = 0;
        s->name_cursor = 0;
        s->key_line = s->key_col = 0;
        s->keyboard_asked = 1;
        break;
    case VELK_SLOT_ERASE:
        s->mode = VELK_SLOTS_ERASE;
        s->row = 0;
        break;
    default:
        s->mode = VELK_SLOTS_LIST;
        s->row = 0;
        break;
    }
}

// A question's common part: -1 for bits it ignores, 1 when a direction
// toggled the answer, else 0 with choose and back written.
int question_head(velk_slot_screen *s, std::uint32_t bits, bool *choose, bool *back)
{
    if (!(bits & (QUESTION_BITS | VERTICAL)))
        return -1;
    *choose = bits & (VELK_PAD_CROSS | VELK_PAD_START);
    *back = bits & VELK_PAD_CIRCLE;
    if (*choose || *back)
        return 0;
    s->row ^= 1;
    s->cue = VELK_SLOTS_CUE_MOVE;
    return 1;
}

// The questions: erase, copy over, restore.
int question_input(velk_slot_screen *s, std::uint32_t bits)
{
    bool choose = false, back = false;
    if (const int head = question_head(s, bits, &choose, &back); head != 0)
        return head > 0;
    const bool yes = choose && s->row == 1;
    s->cue = back ? VELK_SLOTS_CUE_BACK : VELK_SLOTS_CUE_CHOICE;
    if (s->mode == VELK_SLOTS_RESTORE) {
        if (s->slots)
            velk_slots_resolve(s->slots, s->chosen, yes);
        velk_slot_screen_refresh(s);
        const int next = s->slots ? velk_slots_conflict(s->slots) : -1;
        if (next >= 0) {
            s->cursor = s->chosen = next;
            s->row = 0;
        } else if (s->restore_return) {
            s->open = 0;
        } else {
            s->mode = VELK_SLOTS_LIST;
            s->row = 0;
        }
        return 1;
    }
    if (!yes) {
        s->mode = VELK_SLOTS_ACTIONS;
        s->row = 0;
        return 1;
    }
    if (s->mode == VELK_SLOTS_ERASE) {
        const int was = current(s);
        velk_slots_delete(s->slots, s->chosen);
        // Erasing the current save moves the slots to another: the engine
        // takes it as after a switch.
        s->switched = current(s) != was;
        s->mode = VELK_SLOTS_LIST;
        s->row = 0;
        velk_slot_screen_refresh(s);
    } else {
        copy_current(s, s->chosen);
    }
    return 1;
}

int rename_confirm_input(velk_slot_screen *s, std::uint32_t bits)
{
    bool choose = false, back = false;
    if (const int head = question_head(s, bits, &choose, &back); head != 0)
        return head > 0;
    if (back || s->row == 0) {
        s->confirm = 0;
        s->cue = VELK_SLOTS_CUE_BACK;
        return 1;
    }
    if (s->confirm == 2 && s->slots) {
        velk_slots_set_name(s->slots, s->chosen, s->name);
        s->save_asked = 1;
    }
    rename_done(s);
    s->cue = VELK_SLOTS_CUE_CHOICE;
    return 1;
}

int rename_input(velk_slot_screen *s, std::uint32_t bits)
{
    const bool on_finish = s->key_line == KEYS_LINE && s->key_col == KEY_FINISH;
    const int v = bits & VELK_PAD_DOWN ? 1 : bits & VELK_PAD_UP ? -1 : 0;
    if (v) {
        const int line = wrap(s->key_line + v, KEYS_LINE + 1);
        if (line == KEYS_LINE && s->key_line != KEYS_LINE)
            s->key_col = s->key_col * 3 / 10;
        else if (line != KEYS_LINE && s->key_line == KEYS_LINE)
            s->key_col = s->key_col * 10 / 3 + 1;
        s->key_line = line;
        s->cue = VELK_SLOTS_CUE_MOVE;
        return 1;
    }
    if (bits & HORIZONTAL) {
        s->key_col = wrap(s->key_col + (bits & VELK_PAD_RIGHT ? 1 : -1), s->key_line == KEYS_LINE ? 3 : 10);
        s->cue = VELK_SLOTS_CUE_MOVE;
        return 1;
    }
    if (bits & (VELK_PAD_L1 | VELK_PAD_R1)) {
        const int to = s->name_cursor + (bits & VELK_PAD_R1 ? 1 : -1);
        if (to < 0 || to > name_length(s)) {
            s->cue = VELK_SLOTS_CUE_BACK;
            return 1;
        }
        s->name_cursor = to;
        s->cue = VELK_SLOTS_CUE_MOVE;
        return 1;
    }
    const bool cross = bits & VELK_PAD_CROSS;
    if ((bits & VELK_PAD_SQUARE) || (cross && s->key_line == KEYS_LINE && s->key_col == KEY_BACKSPACE)) {
        s->cue = delete_char(s) ? VELK_SLOTS_CUE_CHOICE : VELK_SLOTS_CUE_BACK;
        return 1;
    }
    if (bits & VELK_PAD_TRIANGLE) {
        random_name(s);
        s->cue = VELK_SLOTS_CUE_CHOICE;
        return 1;
    }
    if (bits & VELK_PAD_CIRCLE) {
        s->confirm = 1;
        s->row = 0;
        s->cue = VELK_SLOTS_CUE_BACK;
        return 1;
    }
    if ((bits & VELK_PAD_START) || (cross && on_finish)) {
        if (on_finish) {
            s->confirm = 2;
            s->row = 0;
        } else {
            s->key_line = KEYS_LINE;
            s->key_col = KEY_FINISH;
        }
        s->cue = VELK_SLOTS_CUE_CHOICE;
        return 1;
    }
    if (cross) {
        const char ch = s->key_line == KEYS_LINE ? ' ' : velk_slot_grid[s->key_line][s->key_col];
        s->cue = put_char(s, ch) ? VELK_SLOTS_CUE_CHOICE : VELK_SLOTS_CUE_BACK;
        return 1;
    }
    return 0;
}

// List and actions: a vertical move, back or choose.
int list_input(velk_slot_screen *s, std::uint32_t bits)
{
    if (!(bits & (LIST_BITS | VERTICAL)))
        return 0;
    const int v = bits & VELK_PAD_DOWN ? 1 : bits & VELK_PAD_UP ? -1 : 0;
    const bool choose = bits & (VELK_PAD_CROSS | VELK_PAD_START);
    const bool back = bits & VELK_PAD_CIRCLE;
    int acts[6];
    const int k = velk_slot_screen_actions(s, acts);
    if (v) {
        if (s->mode == VELK_SLOTS_LIST)
            s->cursor = wrap(s->cursor + v, SLOTS);
        else
            s->row = wrap(s->row + v, k);
        s->cue = VELK_SLOTS_CUE_MOVE;
        return 1;
    }
    if (back) {
        if (s->mode == VELK_SLOTS_LIST) {
            s->open = 0;
            s->closed_by_back = 1;
        } else {
            s->mode = VELK_SLOTS_LIST;
            s->row = 0;
        }
        s->cue = VELK_SLOTS_CUE_BACK;
        return 1;
    }
    if (!choose)
        return 0;
    s->cue = VELK_SLOTS_CUE_CHOICE;
    if (s->mode == VELK_SLOTS_LIST) {
        s->chosen = s->cursor;
        s->mode = VELK_SLOTS_ACTIONS;
        s->row = 0;
        return 1;
    }
    const int action = s->row >= 0 && s->row < k ? acts[s->row] : VELK_SLOT_CANCEL;
    choose_action(s, action);
    return 1;
}

bool question_mode(const velk_slot_screen *s)
{
    return s->mode == VELK_SLOTS_ERASE || s->mode == VELK_SLOTS_COPY || s->mode == VELK_SLOTS_RESTORE ||
           (s->mode == VELK_SLOTS_RENAME && s->confirm != 0);
}

void copy_text(char *out, std::size_t size, const char *text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

} // namespace

void velk_slot_screen_refresh(velk_slot_screen *s)
{
    for (int n = 0; n < SLOTS; n++) {
        s->completion[n] = -1;
        if (!used(s, n))
            continue;
        const velk_slot *slot = &s->slots->slot[n];
        velk_completion_slot c{};
        c.songs_played = slot->songs_played;
        c.songs_cleared = slot->songs_cleared;
        c.best_score = slot->best_score;
        c.story_wins = slot->story_wins;
        for (int d = 0; d < VELK_ROSTER_SIZE; d++) {
            c.played[d] = slot->dancers[d].played;
            c.best_scores[d] = slot->dancers[d].best_score;
        }
        c.records = &slot->records;
        s->completion[n] = velk_completion_percent(&c);
    }
}

void velk_slot_screen_open(velk_slot_screen *s, velk_slots *slots)
{
    *s = velk_slot_screen{};
    s->slots = slots;
    const int cur = current(s);
    s->cursor = cur >= 0 && cur < SLOTS ? cur : 0;
    s->chosen = -1;
    s->open = 1;
    velk_slot_screen_refresh(s);
}

int velk_slot_screen_open_restore(velk_slot_screen *s, velk_slots *slots, int restore_return)
{
    const int n = slots ? velk_slots_conflict(slots) : -1;
    if (n < 0)
        return 0;
    velk_slot_screen_open(s, slots);
    s->cursor = s->chosen = n;
    s->mode = VELK_SLOTS_RESTORE;
    s->row = 0;
    s->restore_return = restore_return;
    return 1;
}

int velk_slot_screen_actions(const velk_slot_screen *s, int out[6])
{
    const int n = s->chosen;
    const int cur = current(s);
    int k = 0;
    if (used(s, n) && n != cur)
        out[k++] = VELK_SLOT_LOAD;
    if (!used(s, n))
        out[k++] = VELK_SLOT_NEW;
    if (cur >= 0 && used(s, cur) && cur != n)
        out[k++] = VELK_SLOT_COPY_HERE;
    if (used(s, n)) {
        out[k++] = VELK_SLOT_RENAME;
        out[k++] = VELK_SLOT_ERASE;
    }
    out[k++] = VELK_SLOT_CANCEL;
    return k;
}

int velk_slot_screen_input(velk_slot_screen *s, std::uint32_t bits)
{
    s->cue = 0;
    s->closed_by_back = s->save_asked = s->switched = 0;
    if (!s->open || !bits)
        return 0;
    switch (s->mode) {
    case VELK_SLOTS_LIST:
    case VELK_SLOTS_ACTIONS:
        return list_input(s, bits);
    case VELK_SLOTS_RENAME:
        return s->confirm ? rename_confirm_input(s, bits) : rename_input(s, bits);
    default:
        return question_input(s, bits);
    }
}

int velk_slot_screen_type(velk_slot_screen *s, const char *text, int backspace, int enter, int escape)
{
    if (!velk_slot_screen_typing(s))
        return 0;
    s->cue = 0;
    for (const char *p = text ? text : ""; *p; p++) {
        const int ch = velk_slot_name_char(static_cast<unsigned char>(*p));
        if (ch)
            s->cue = put_char(s, static_cast<char>(ch)) ? VELK_SLOTS_CUE_MOVE : VELK_SLOTS_CUE_BACK;
    }
    if (backspace)
        s->cue = delete_char(s) ? VELK_SLOTS_CUE_CHOICE : VELK_SLOTS_CUE_BACK;
    if (enter || escape) {
        if (enter && s->slots) {
            velk_slots_set_name(s->slots, s->chosen, s->name);
            s->save_asked = 1;
        }
        rename_done(s);
        s->cue = enter ? VELK_SLOTS_CUE_CHOICE : VELK_SLOTS_CUE_BACK;
    }
    return 1;
}

int velk_slot_screen_point(velk_slot_screen *s, int row)
{
    if (!s->open || row < 0)
        return 0;
    if (s->mode == VELK_SLOTS_RENAME && s->confirm == 0) {
        if (row < VELK_SLOTS_GRID_LINES * 10) {
            s->key_line = row / 10;
            s->key_col = row % 10;
            return 1;
        }
        if (row < VELK_SLOTS_GRID_LINES * 10 + 3) {
            s->key_line = KEYS_LINE;
            s->key_col = row - VELK_SLOTS_GRID_LINES * 10;
            return 1;
        }
        if (row == VELK_SLOTS_GRID_LINES * 10 + 3)
            s->keyboard_asked = 1;
        return 0;
    }
    if (question_mode(s)) {
        if (row < 1 || row > 2)
            return 0;
        s->row = row - 1;
        return 1;
    }
    if (s->mode == VELK_SLOTS_LIST) {
        if (row >= SLOTS)
            return 0;
        s->cursor = row;
        return 1;
    }
    int acts[6];
    if (row >= velk_slot_screen_actions(s, acts))
        return 0;
    s->row = row;
    return 1;
}

int velk_slot_screen_typing(const velk_slot_screen *s)
{
    return s->open && s->mode == VELK_SLOTS_RENAME && s->confirm == 0;
}

int velk_slot_screen_choice(const velk_slot_screen *s)
{
    return s->open ? s->cursor : -1;
}

int velk_slot_screen_icons_slot(const velk_slot_screen *s)
{
    if (!s->open)
        return -1;
    const int n = s->mode == VELK_SLOTS_LIST ? s->cursor : s->mode == VELK_SLOTS_ACTIONS ? s->chosen : -1;
    return used(s, n) ? n : -1;
}

int velk_slot_screen_bar_text(const velk_slot_screen *s, char *buf, std::size_t size)
{
    if (!s->open || s->mode != VELK_SLOTS_RENAME || !buf || size == 0)
        return 0;
    char name[48];
    slot_name(s, s->chosen, name, sizeof name);
    const int c = s->chosen >= 0 && s->chosen < SLOTS ? s->completion[s->chosen] : -1;
    if (!used(s, s->chosen))
        std::snprintf(buf, size, "%s\n%s", name, velk_tr_text("slots.empty"));
    else if (c >= 0)
        std::snprintf(buf, size, "%s\n%d%%", name, c);
    else
        std::snprintf(buf, size, "%s\n??%%", name);
    return 1;
}

int velk_slot_screen_rows_v(const velk_slot_screen *s, char (*texts)[48], char (*rights)[16], int n, int *cursor,
                            char *title, std::size_t title_size)
{
    int count = 0;
    int at = 0;
    auto right = [&](int i, const char *text) {
        if (rights)
            copy_text(rights[i], sizeof rights[i], text);
    };
    if (title && title_size)
        copy_text(title, title_size, velk_tr_text(s->mode == VELK_SLOTS_RENAME ? "slots.rename" : "slots.saves"));
    char name[48];
    if (s->mode == VELK_SLOTS_LIST) {
        for (int i = 0; i < SLOTS && i < n; i++, count++) {
            slot_name(s, i, texts[i], sizeof texts[i]);
            char r[16];
            if (!used(s, i))
                std::snprintf(r, sizeof r, "%.15s", velk_tr_text("slots.empty"));
            else if (s->completion[i] >= 0)
                std::snprintf(r, sizeof r, "%d%%", s->completion[i]);
            else
                std::snprintf(r, sizeof r, "??%%");
            right(i, r);
        }
        at = s->cursor;
    } else if (s->mode == VELK_SLOTS_ACTIONS) {
        int acts[6];
        const int k = velk_slot_screen_actions(s, acts);
        for (int i = 0; i < k && i < n; i++, count++) {
            copy_text(texts[i], sizeof texts[i], velk_tr_text(ACT_LABEL[acts[i]]));
            right(i, "");
        }
        at = s->row;
    } else if (s->mode == VELK_SLOTS_RENAME && s->confirm == 0) {
        if (n >= 1) {
            if (s->name[0])
                copy_text(texts[0], sizeof texts[0], s->name);
            else
                slot_name(s, s->chosen, texts[0], sizeof texts[0]);
            char r[16];
            std::snprintf(r, sizeof r, "%d/%d", name_length(s), VELK_SLOTS_NAME_MAX);
            right(0, r);
            count = 1;
        }
    } else if (n >= 3) {
        slot_name(s, s->chosen, name, sizeof name);
        if (s->mode == VELK_SLOTS_RENAME && s->confirm == 1) {
            copy_text(texts[0], sizeof texts[0], velk_tr_text("slots.rename_leave"));
        } else if (s->mode == VELK_SLOTS_RENAME) {
            const char *shown = s->name[0] ? s->name : name;
            std::snprintf(texts[0], sizeof texts[0], "%s %.*s?", velk_tr_text("slots.rename_to"),
                          VELK_SLOTS_NAME_MAX, shown);
        } else {
            const char *q = s->mode == VELK_SLOTS_ERASE  ? "slots.erase"
                            : s->mode == VELK_SLOTS_COPY ? "slots.copy_over"
                                                         : "slots.use_autosave";
            std::snprintf(texts[0], sizeof texts[0], "%s %.20s?", velk_tr_text(q), name);
        }
        copy_text(texts[1], sizeof texts[1], velk_tr_text("list.no"));
        copy_text(texts[2], sizeof texts[2], velk_tr_text("list.yes"));
        for (int i = 0; i < 3; i++)
            right(i, "");
        count = 3;
        at = s->row + 1;
    }
    if (cursor)
        *cursor = at;
    return count;
}

int velk_slot_screen_draw_art(velk_slot_screen *s, velk_gfx *gfx, const velk_fe_art *art, int frame)
{
    s->drawn = 0;
    if (!s->open || !art || !gfx)
        return 0;
    if (velk_slot_screen_typing(s)) {
        const char *keys[3];
        for (int i = 0; i < 3; i++)
            keys[i] = velk_tr_text(KEY_LABEL[i]);
        s->drawn = static_cast<std::uint8_t>(
            velk_fe_draw_name_entry(art, gfx, frame, velk_tr_text("slots.rename"), s->name, VELK_SLOTS_NAME_MAX,
                                    s->name_cursor, velk_slot_grid, VELK_SLOTS_GRID_LINES, 10, keys, s->key_col,
                                    s->key_line) != 0);
        return s->drawn;
    }
    char texts[SLOTS][48], rights[SLOTS][16], title[64];
    int cursor = 0;
    const int count = velk_slot_screen_rows_v(s, texts, rights, SLOTS, &cursor, title, sizeof title);
    velk_list_entry rows[SLOTS]{};
    const bool question = question_mode(s);
    for (int i = 0; i < count; i++) {
        rows[i].label = texts[i];
        rows[i].value = rights[i][0] ? rights[i] : nullptr;
        rows[i].available = static_cast<std::uint8_t>(!(question && i == 0));
        rows[i].heading = static_cast<std::uint8_t>(question && i == 0);
        rows[i].marked = static_cast<std::uint8_t>(s->mode == VELK_SLOTS_LIST && i == current(s));
    }
    s->drawn = static_cast<std::uint8_t>(velk_fe_draw_list(art, gfx, frame, title, rows, count, cursor) != 0);
    return s->drawn;
}

void velk_slot_screen_draw(velk_slot_screen *s, velk_gfx *gfx)
{
    if (s->drawn) {
        s->drawn = 0;
        return;
    }
    if (!s->open || !gfx)
        return;
    const int w = velk_gfx_width(gfx), top = velk_gfx_view_top(gfx), h = velk_gfx_view_bottom(gfx) - top;
    const int div_x = velk_lay_i("plain_list.slots", 0), div_y = velk_lay_i("plain_list.slots", 1);
    const int line = velk_lay_i("plain_list.line", 0) > 0 ? velk_lay_i("plain_list.line", 0) : 10;
    const int mark = velk_lay_i("plain_list.line", 1);
    const int x = div_x > 0 ? w / div_x : 16;
    int y = top + (div_y > 0 ? h / div_y : 16);
    velk_gfx_draw_rect(gfx, 0, top, w, h, 0x101010);

    char texts[SLOTS][48], rights[SLOTS][16], title[64];
    int cursor = 0;
    const int count = velk_slot_screen_rows_v(s, texts, rights, SLOTS, &cursor, title, sizeof title);
    velk_hud_text(gfx, x, y, title, 0xFFFF00);
    y += 2 * line;
    // The rows stand indented by two marks: the cursor's ">" before them,
    // the current slot's "*" left of the title's edge.
    const int text_x = x + 2 * mark;
    for (int i = 0; i < count; i++, y += line) {
        const bool at = i == cursor;
        if (at)
            velk_hud_text(gfx, x + mark, y, ">", 0xFFFFFF);
        if (s->mode == VELK_SLOTS_LIST && i == current(s))
            velk_hud_text(gfx, x - 2 * mark, y, "*", 0xFFD040);
        velk_hud_text(gfx, text_x, y, texts[i], at ? 0xFFFFFF : 0x808080);
        if (rights[i][0])
            velk_hud_text(gfx, w - x - 6 * velk_hud_text_cells(rights[i]), y, rights[i],
                          at ? 0xFFFFFF : 0x808080);
    }
    if (velk_slot_screen_typing(s)) {
        for (int l = 0; l <= VELK_SLOTS_GRID_LINES; l++, y += line) {
            char text[64] = {};
            std::size_t used_len = 0;
            const int cells = l < VELK_SLOTS_GRID_LINES ? 10 : 3;
            for (int c = 0; c < cells; c++) {
                char cell[2] = {l < VELK_SLOTS_GRID_LINES ? velk_slot_grid[l][c] : '\0', '\0'};
                const char *label = l < VELK_SLOTS_GRID_LINES ? cell : velk_tr_text(KEY_LABEL[c]);
                const bool on = l == s->key_line && c == s->key_col;
                const int wrote = std::snprintf(text + used_len, sizeof text - used_len, on ? "[%s]" : " %s ", label);
                if (wrote < 0 || static_cast<std::size_t>(wrote) >= sizeof text - used_len)
                    break;
                used_len += static_cast<std::size_t>(wrote);
            }
            velk_hud_text(gfx, text_x, y, text, 0xC0C0C0);
        }
    }
    velk_hud_text(gfx, x, y + line, velk_tr_text("slots.cross_choose_circle_back"), 0x606060);
}
