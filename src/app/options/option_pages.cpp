// Option pages: opening by name, rows and tabs rebuilt when what they show
// changes, the cursor, value steps, key capture, the questions and their
// answers, the actions, and the countdown that reverts a trial.
#include "app/options/option_pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/options/display_choices.h"
#include "app/options/option_shaders.h"
#include "app/options/page_rows.h"
#include "app/options/settings.h"
#include "extract/lang.h"
#include "extract/roster.h"
#include "game/content.h"
#include "game/modifiers.h"
#include "gfx/shader_fx.h"
#include "script/mod_settings.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/menu.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

constexpr std::uint32_t B_SQUARE = 0x1, B_CIRCLE = 0x2, B_TRIANGLE = 0x4, B_START = 0x8, B_UP = 0x10,
                        B_DOWN = 0x20, B_LEFT = 0x40, B_RIGHT = 0x80, B_CROSS = 0x100, B_L1 = 0x2000,
                        B_R1 = 0x4000;
constexpr int CUE_MOVE = 257, CUE_OK = 256, CUE_BACK = 31, CUE_KEPT = 32, CUE_ACTION = 36;
constexpr int KEY_ESCAPE = 27, KEY_DEL = 127;
constexpr int QUESTION_MS = 10000;

velk_option_row g_scratch[VELK_OPTION_ROWS]; // main thread only

void copy(char *dst, std::size_t size, const char *text)
{
    velk_copy_text(dst, size, text);
}

int all_unlocked(const velk_option_page *p)
{
    if (!p->unlocks)
        return 0;
    for (int i = 0; i < 4; i++)
        if (!p->unlocks[i])
            return 0;
    for (int d = 0; d < velk_roster_count() && d < VELK_PAGE_UNLOCK_BYTES - 4; d++)
        if (velk_roster_has(d) && !p->unlocks[4 + d])
            return 0;
    return 1;
}

velk_option_ctx ctx_of(velk_option_page *p)
{
    velk_settings *live = velk_page_values_settings();
    return velk_option_ctx{p->staging.staged ? p->staging.staged : live, live, p->staging.baseline, &p->rebind,
                           &p->input};
}

bool selectable(const velk_option_row &r)
{
    return r.kind != 0 && r.kind != 3 && r.kind != 4 && (r.available || r.lock);
}

bool key_row(const velk_option_row &r)
{
    return r.kind == 1 && r.option >= 0 && velk_option_action(r.option) >= 0;
}

bool value_row(const velk_option_row &r)
{
    return r.kind == 1 && !r.settings_list;
}

int read_all(velk_option_page *p, std::uint32_t *hash)
{
    velk_option_ctx c = ctx_of(p);
    int n = velk_option_page_rows(p->name, &c, all_unlocked(p), g_scratch, p->title, VELK_OPTION_ROWS);
    if (n < 0)
        n = 0;
    if (hash)
        *hash = velk_fnv(0x811c9dc5u, g_scratch, sizeof g_scratch[0] * static_cast<std::size_t>(n));
    return n;
}

std::uint32_t page_key(velk_option_page *p)
{
    velk_option_ctx c = ctx_of(p);
    std::uint32_t h = 0x811c9dc5u;
    h = velk_settings_fold(c.edited, h);
    h = velk_settings_fold(c.live, h);
    h = velk_settings_fold(c.baseline, h);
    h = velk_fnv(h, &p->rebind, sizeof p->rebind);
    h = velk_fnv(h, &p->input, sizeof p->input);
    if (p->mods)
        h = velk_fnv(h, p->mods, 12);
    h = velk_modsettings_fold(h);
    h = velk_shaders_fold(h);
    std::uint32_t tail[4] = {static_cast<std::uint32_t>(all_unlocked(p)),
                             static_cast<std::uint32_t>(velk_lang_text_letter()),
                             static_cast<std::uint32_t>(velk_menu_bluetooth_state()),
                             static_cast<std::uint32_t>(velk_content_get()->frontend.options_present)};
    return velk_fnv(h, tail, sizeof tail);
}

// The value a row shows: the option's position or the page value.
int row_value(velk_option_page *p, const velk_option_row &r)
{
    velk_option_ctx c = ctx_of(p);
    if (r.option >= 0 && c.edited)
        return velk_option_get(&c, r.option);
    return velk_page_value_get(p->mods, r.name, r.range ? r.lo : 0);
}

void choice_text(const velk_option_row &r, int value, char *buf, int size)
{
    buf[0] = 0;
    if (r.script[0] && velk_page_script_text(r.script, value, buf, static_cast<std::size_t>(size)))
        return;
    if (r.range) {
        const bool blank = r.unit[0] && r.unit[0] != '%';
        std::snprintf(buf, static_cast<std::size_t>(size), "%d%s%s", value, blank ? " " : "", r.unit);
        return;
    }
    const char *t = velk_page_value_text(r.name, value);
    if (t[0]) {
        copy(buf, static_cast<std::size_t>(size), t);
        return;
    }
    if (value >= 0 && value < r.choice_count) {
        const char *c = r.choices[value];
        copy(buf, static_cast<std::size_t>(size), std::strncmp(c, "settings.", 9) == 0 ? velk_text(c) : velk_tr(c));
    }
}

void keep_max(std::int32_t w[2], const char *text)
{
    const int a = velk_ascifont_width(text, 2), b = velk_ascifont_width(text, 1);
    if (a > w[0])
        w[0] = a;
    if (b > w[1])
        w[1] = b;
}

void measure(velk_option_page *p, int n)
{
    p->label_w[0] = p->label_w[1] = p->value_w[0] = p->value_w[1] = p->slider_w[0] = p->slider_w[1] = 0;
    char text[64];
    for (int i = 0; i < n; i++) {
        const velk_option_row &r = g_scratch[i];
        keep_max(p->label_w, velk_tr(r.text[0] ? r.text : r.label));
        if (!value_row(r) || r.pick)
            continue;
        if (r.range) {
            for (int v = r.lo; v <= r.hi; v += r.step) {
                choice_text(r, v, text, sizeof text);
                keep_max(p->slider_w, text);
                if (r.hi - v < r.step)
                    break;
            }
        } else {
            for (int v = 0; v < r.choice_count; v++) {
                choice_text(r, v, text, sizeof text);
                keep_max(p->value_w, text);
            }
        }
    }
}

// Rows before the first tab are group -1; an empty, last or doubled tab
// opens the common group -2, shown under every tab.
void build(velk_option_page *p, int n)
{
    char label[24] = "", name[24] = "";
    if (p->row >= 0 && p->row < p->row_count) {
        copy(label, sizeof label, p->rows[p->row].label);
        copy(name, sizeof name, p->rows[p->row].name);
    }
    measure(p, n);

    int group[VELK_OPTION_ROWS];
    int current = -1;
    p->tab_count = 0;
    for (int i = 0; i < n; i++) {
        const velk_option_row &r = g_scratch[i];
        if (r.kind == 4) {
            const bool common = i == n - 1 || !r.label[0] || g_scratch[i + 1].kind == 4;
            current = -2;
            if (!common) {
                int found = -1;
                for (int t = 0; t < p->tab_count; t++)
                    if (std::strcmp(p->tabs[t], r.label) == 0)
                        found = t;
                if (found < 0 && p->tab_count < VELK_PAGE_TABS) {
                    found = p->tab_count++;
                    copy(p->tabs[found], sizeof p->tabs[found], r.label);
                }
                current = found < 0 ? -2 : found;
            }
        }
        group[i] = current;
    }
    if (p->tab >= p->tab_count)
        p->tab = p->tab_count < 2 ? 0 : p->tab_count - 1;
    int out = 0;
    const int order[3] = {-1, p->tab, -2};
    for (int g : order)
        for (int i = 0; i < n; i++)
            if (group[i] == g && g_scratch[i].kind != 4)
                velk_option_row_copy(&p->rows[out++], &g_scratch[i]);
    p->row_count = out;

    int at = -1;
    for (int i = 0; i < out && at < 0; i++)
        if ((label[0] || name[0]) && std::strncmp(p->rows[i].label, label, 23) == 0 &&
            std::strncmp(p->rows[i].name, name, 23) == 0)
            at = i;
    if (at < 0)
        at = p->row >= 0 && p->row < out ? p->row : 0;
    for (int k = 0; k < out; k++) {
        const int i = (at + k) % out;
        if (selectable(p->rows[i])) {
            at = i;
            break;
        }
    }
    p->row = out ? at : 0;
    p->key = page_key(p);
}

void reload(velk_option_page *p)
{
    build(p, read_all(p, &p->rows_hash));
}

void close_page(velk_option_page *p)
{
    velk_staging_release(&p->staging);
    velk_modsettings_save();
    if (velk_rebind_valid(&p->rebind) && velk_page_values_rebind())
        *velk_page_values_rebind() = p->rebind;
    p->asking = 0;
    p->capture = -1;
    p->column = -1;
    p->open = 0;
}

bool keys_changed(const velk_option_page *p)
{
    return std::memcmp(&p->input, &p->input_applied, sizeof p->input) != 0;
}

void keys_apply(velk_option_page *p)
{
    if (!keys_changed(p))
        return;
    velk_page_values_put_input(&p->input);
    p->input_applied = p->input;
    p->dirty = 1;
}

void ask(velk_option_page *p, int kind)
{
    p->asking = 1;
    p->prompt = kind;
    p->answer = 0;
    p->countdown_ms = QUESTION_MS;
    p->countdown_started = 0;
}

// Applies keys and staging; 1 when a trial raised the keep question.
int apply(velk_option_page *p, int leave_after)
{
    keys_apply(p);
    if (velk_staging_apply(&p->staging)) {
        ask(p, VELK_PROMPT_KEEP);
        p->leave_after_keep = static_cast<std::uint8_t>(leave_after);
        return 1;
    }
    return 0;
}

// While staging is open, an option that is not staged takes effect at once:
// the live record and the baseline take the same position.
void mirror(velk_option_page *p, int option, int position)
{
    if (!p->staging.staged || velk_option_stages(option))
        return;
    velk_option_ctx c = ctx_of(p);
    c.edited = p->staging.live;
    velk_option_set(&c, option, position);
    c.edited = p->staging.baseline;
    velk_option_set(&c, option, position);
}

void value_set(velk_option_page *p, const velk_option_row &r, int value)
{
    const int old = r.script[0] ? row_value(p, r) : 0;
    velk_option_ctx c = ctx_of(p);
    if (r.option >= 0 && c.edited) {
        velk_option_set(&c, r.option, value);
        mirror(p, r.option, value);
    } else {
        velk_page_value_set(p->mods, r.name, value);
    }
    if (r.script[0]) {
        const int now = row_value(p, r);
        if (now != old)
            velk_page_script_changed(r.script, now);
    }
}

// The number of choices a value row offers.
int choice_count(const velk_option_row &r)
{
    int count = velk_page_value_count(r.name);
    if (!r.pick && r.choice_count > 0 && r.choice_count < count)
        count = r.choice_count;
    if (count <= 0 && !r.pick)
        count = r.choice_count;
    return count;
}

// One step of a row's value; 1 when it changed.
int step(velk_option_page *p, velk_option_row &r, int direction, bool wrap)
{
    velk_option_ctx c = ctx_of(p);
    if (r.settings_list && r.option >= 0) {
        const int changed = velk_option_step(&c, r.option, direction);
        if (velk_option_get(&c, r.option) >= 0)
            mirror(p, r.option, velk_option_get(&c, r.option));
        return changed;
    }
    const int value = row_value(p, r);
    int next = value;
    if (r.range) {
        const int snapped = r.lo + (value - r.lo) / r.step * r.step;
        next = snapped + (direction >= 0 ? r.step : (snapped == value ? -r.step : 0));
        next = next < r.lo ? r.lo : next > r.hi ? r.hi : next;
    } else {
        const int count = choice_count(r);
        if (count <= 0)
            return 0;
        next = value + (direction >= 0 ? 1 : -1);
        if (next < 0 || next >= count)
            next = wrap ? (next + count) % count : (next < 0 ? 0 : count - 1);
    }
    if (next == value)
        return 0;
    value_set(p, r, next);
    if (!r.pick)
        p->dirty = 1;
    return 1;
}

bool plates_wrap(const velk_option_page *p, const velk_option_row &r)
{
    int count = 0;
    if (!velk_look_opt(&p->look, "plates", &count) || r.pick)
        return true;
    const std::int16_t *gap = velk_look_v(&p->look, "plate_gap");
    return choice_count(r) > gap[3];
}

void reset_rows(velk_option_page *p)
{
    velk_option_ctx c = ctx_of(p);
    velk_settings *defaults = c.edited ? velk_settings_defaults(c.edited) : nullptr;
    velk_option_ctx dc{defaults, defaults, nullptr, &p->rebind, &p->input};
    velk_mods mod_defaults;
    velk_mods_default(&mod_defaults);
    bool keys = false, faces = false;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < p->row_count; i++) {
            const velk_option_row &r = p->rows[i];
            if (r.kind != 1 || r.reset_off || r.pick || (pass == 0) == (r.option == 0))
                continue;
            if (r.option >= 0 && velk_option_action(r.option) >= 0) {
                keys = true;
                continue;
            }
            if (r.option == 59)
                faces = true;
            if (r.option >= 59 && r.option <= 61)
                continue;
            if (r.has_reset) {
                value_set(p, r, r.reset_value);
            } else if (const velk_modsetting_rec *m = r.option < 0 ? velk_modsetting(r.name) : nullptr) {
                velk_modsetting_set(r.name, m->default_value);
            } else if (r.option < 0 && velk_mods_count(r.name) > 0) {
                velk_page_value_set(p->mods, r.name, velk_mods_get(&mod_defaults, r.name));
            } else if (r.option >= 0 && defaults) {
                const int want = velk_option_get(&dc, r.option);
                if (want >= 0 && want != velk_option_get(&c, r.option))
                    value_set(p, r, want);
            }
        }
    }
    if (keys)
        velk_input_map_default(&p->input);
    if (faces)
        velk_rebind_default(&p->rebind);
    velk_settings_destroy(defaults);
    p->dirty = 1;
}

void run(velk_option_page *p, const velk_option_row &r)
{
    const char *a = r.action;
    if (std::strcmp(a, "back") == 0) {
        close_page(p);
        return;
    }
    if (std::strcmp(a, "unlock_all") == 0) {
        if (p->unlocks) {
            for (int i = 0; i < 4; i++)
                p->unlocks[i] = 1;
            for (int d = 0; d < velk_roster_count() && d < VELK_PAGE_UNLOCK_BYTES - 4; d++)
                if (velk_roster_has(d))
                    p->unlocks[4 + d] = 1;
            p->dirty = 1;
        }
    } else if (std::strcmp(a, "reset") == 0) {
        reset_rows(p);
    } else if (std::strcmp(a, "play_song") == 0) {
        p->request = VELK_PAGE_PLAY_SONG;
        p->song_playing = 1;
    } else if (std::strcmp(a, "play_sfx") == 0) {
        p->request = VELK_PAGE_PLAY_SOUND;
    } else if (std::strcmp(a, "calibrate") == 0) {
        p->request = VELK_PAGE_CALIBRATE;
    } else if (std::strcmp(a, "touch_layout") == 0) {
        p->request = VELK_PAGE_TOUCH_LAYOUT;
    } else if (std::strcmp(a, "import") == 0) {
        p->request = VELK_PAGE_IMPORT;
    } else if (std::strcmp(a, "change_disc") == 0) {
        p->request = VELK_PAGE_CHANGE_DISC;
    } else if (velk_shaders_page_action(a)) {
    } else {
        velk_log_at(VELK_LOG_ERROR, "page: menus.%s: unknown action \"%s\"\n", p->name, a);
    }
    reload(p);
}

int answer_count(const velk_option_page *p)
{
    return p->prompt == VELK_PROMPT_LEAVE ? 3 : 2;
}

// Answers the question; the cue is the caller's.
void answer(velk_option_page *p, int choice)
{
    const int kind = p->prompt;
    p->asking = 0;
    velk_option_row r = p->row < p->row_count ? p->rows[p->row] : velk_option_row{};
    switch (kind) {
    case VELK_PROMPT_CONFIRM:
        if (choice == 1)
            run(p, r);
        break;
    case VELK_PROMPT_REPLACE:
        if (choice == 1)
            velk_input_map_put(&p->input, p->conflict_action, p->conflict_column, p->conflict_key);
        break;
    case VELK_PROMPT_KEEP:
        if (choice == 1) {
            velk_staging_keep(&p->staging);
            if (p->leave_after_keep)
                close_page(p);
        } else {
            velk_staging_revert(&p->staging);
        }
        p->leave_after_keep = 0;
        break;
    case VELK_PROMPT_LEAVE:
        if (choice == 0) {
            if (!apply(p, 1))
                close_page(p);
        } else if (choice == 1) {
            p->input = p->input_applied;
            velk_staging_discard(&p->staging);
            close_page(p);
        }
        break;
    default: break;
    }
}

void input_back(velk_option_page *p, bool circle)
{
    if (p->back_lock_ms > 0)
        return;
    bool stopped = false;
    if (p->song_playing) {
        p->request = VELK_PAGE_STOP_SONG;
        p->song_playing = 0;
        stopped = true;
    } else if (p->sound_ms > 0) {
        p->request = VELK_PAGE_STOP_SOUND;
        p->sound_ms = 0;
        stopped = true;
    }
    if (stopped) {
        p->back_lock_ms = 500;
        p->cue = CUE_MOVE;
        if (!circle)
            return;
    }
    if (!circle)
        return;
    if (velk_staging_pending(&p->staging) || keys_changed(p)) {
        ask(p, VELK_PROMPT_LEAVE);
        p->cue = CUE_OK;
        return;
    }
    close_page(p);
    p->cue = CUE_BACK;
}

void input_side(velk_option_page *p, int direction)
{
    velk_option_row &r = p->rows[p->row];
    if (key_row(r)) {
        p->column = p->column < 0 ? (direction > 0 ? 1 : 0) : (direction > 0 ? 1 : 0);
        p->cue = CUE_MOVE;
        return;
    }
    if (r.available && r.kind == 1 && step(p, r, direction, plates_wrap(p, r)))
        p->cue = CUE_MOVE;
}

void input_ok(velk_option_page *p)
{
    velk_option_row &r = p->rows[p->row];
    if (!r.available)
        return;
    if (key_row(r)) {
        p->capture = velk_option_action(r.option);
        if (p->column < 0)
            p->column = 0;
        p->cue = CUE_MOVE;
        return;
    }
    // Action rows, pick rows and the settings that open something (the
    // touch layout, an import, another disc).
    if (r.action[0]) {
        if (r.confirm[0][0]) {
            ask(p, VELK_PROMPT_CONFIRM);
            return;
        }
        const velk_option_row copy_of = r;
        run(p, copy_of);
        p->cue = copy_of.pick || copy_of.on_repeat ? CUE_MOVE : p->settings_page ? CUE_ACTION : CUE_OK;
        return;
    }
    if (r.kind == 1 && !r.range && step(p, r, 1, true))
        p->cue = CUE_MOVE;
}

// Input while a key is captured.
void capture_input(velk_option_page *p, const velk_key_bits *keys)
{
    if (p->capture_skip) {
        p->capture_skip = 0;
        return;
    }
    if (!keys)
        return;
    const int action = p->capture, column = p->column < 0 ? 0 : p->column;
    if (velk_key_bits_test(keys, KEY_ESCAPE)) {
        p->capture = -1;
        p->capture_ended = 1;
        p->cue = CUE_BACK;
        return;
    }
    if (velk_key_bits_test(keys, KEY_DEL)) {
        velk_input_map_put(&p->input, action, column, -1);
        p->capture = -1;
        p->capture_ended = 1;
        p->cue = CUE_MOVE;
        return;
    }
    for (int k = 0; k < VELK_KEY_COUNT; k++) {
        if (!velk_key_bits_test(keys, k) || !velk_action_takes(action, k))
            continue;
        p->capture = -1;
        p->capture_ended = 1;
        p->cue = CUE_OK;
        if (!velk_input_map_has(&p->input, action, k)) {
            if (velk_input_map_holder(&p->input, action, k) < 0) {
                velk_input_map_put(&p->input, action, column, k);
            } else {
                p->conflict_action = action;
                p->conflict_column = column;
                p->conflict_key = k;
                ask(p, VELK_PROMPT_REPLACE);
            }
        }
        return;
    }
}

// A template's first "%s" replaced by arg (the text is data: never a format).
void fill(char *out, std::size_t size, const char *templ, const char *arg)
{
    // A translated template comes from the key table in capitals: "%S".
    const char *at = std::strstr(templ, "%s");
    if (!at)
        at = std::strstr(templ, "%S");
    if (!at) {
        copy(out, size, templ);
        return;
    }
    std::snprintf(out, size, "%.*s%s%s", static_cast<int>(at - templ), templ, arg, at + 2);
}

bool row_ok(const velk_option_page *p, int index)
{
    return p && p->open && index >= 0 && index < p->row_count;
}

} // namespace

int velk_option_page_open(velk_option_page *page, const char *name, velk_mods *mods, std::uint8_t *unlocks)
{
    if (!page || !name)
        return 0;
    velk_staging_release(&page->staging);
    std::memset(static_cast<void *>(page), 0, sizeof *page);
    copy(page->name, sizeof page->name, name);
    page->mods = mods;
    page->unlocks = unlocks;
    page->capture = -1;
    page->column = -1;
    velk_rebind_default(&page->rebind);
    if (velk_page_values_rebind())
        page->rebind = *velk_page_values_rebind();
    const velk_input_map *map = velk_page_values_input();
    if (map)
        page->input = *map;
    else
        velk_input_map_default(&page->input);
    page->input_applied = page->input;
    velk_look_of_menu(&page->look, name);

    // Staging depends on every row of the page, shown or not.
    const int n = read_all(page, &page->rows_hash);
    bool staged = false;
    for (int i = 0; i < n; i++) {
        staged |= g_scratch[i].option >= 0 && velk_option_stages(g_scratch[i].option);
        page->settings_page |= g_scratch[i].settings_list;
    }
    if (staged && velk_page_values_settings())
        velk_staging_open(&page->staging, velk_page_values_settings());
    build(page, n);
    page->open = page->row_count > 0;
    if (!page->open)
        velk_staging_release(&page->staging);
    return page->open;
}

void velk_option_page_abandon(velk_option_page *page)
{
    if (!page || !page->open)
        return;
    velk_staging_discard(&page->staging);
    close_page(page);
}

int velk_option_page_tab(velk_option_page *page, int n)
{
    if (!page || !page->open || page->asking || page->capture >= 0 || n == page->tab || n < 0 ||
        n >= page->tab_count)
        return 0;
    page->tab = n;
    page->scroll = 0;
    page->row_count = 0;
    page->row = 0;
    reload(page);
    return 1;
}

void velk_option_page_refresh(velk_option_page *page)
{
    if (page && page->open && !page->asking)
        reload(page);
}

void velk_option_page_follow(velk_option_page *page)
{
    if (!page || !page->open || page->asking)
        return;
    if (page_key(page) != page->key) {
        reload(page);
        return;
    }
    static int strict = -1;
    if (strict < 0) {
        const char *v = std::getenv("VELK_STRICT_DATA");
        strict = v && v[0] && v[0] != '0';
    }
    if (!strict)
        return;
    std::uint32_t hash = 0;
    read_all(page, &hash);
    if (hash != page->rows_hash) {
        static bool logged;
        if (!logged)
            velk_log_at(VELK_LOG_ERROR,
                        "page: menus.%s: its rows changed with nothing in its key changed (velk_option_page_follow)\n",
                        page->name);
        logged = true;
        reload(page);
    }
}

int velk_option_page_pending(const velk_option_page *page)
{
    return page && page->open && !page->asking && (velk_staging_pending(&page->staging) || keys_changed(page));
}

void velk_option_page_tick(velk_option_page *page, int ms)
{
    if (!page || !page->open)
        return;
    ms = ms < 0 ? 0 : ms > 100 ? 100 : ms;
    page->sound_ms = page->sound_ms > ms ? page->sound_ms - ms : 0;
    page->back_lock_ms = page->back_lock_ms > ms ? page->back_lock_ms - ms : 0;
    if (!page->asking || page->prompt != VELK_PROMPT_KEEP)
        return;
    if (!page->countdown_started) {
        // The countdown waits for the new renderer to be up.
        const velk_settings *live = page->staging.live;
        const int active = velk_settings_active_renderer(live);
        if (active < 0 || active == velk_settings_renderer(live))
            page->countdown_started = 1;
    }
    if (!page->countdown_started)
        return;
    page->countdown_ms -= ms;
    if (page->countdown_ms > 0)
        return;
    page->countdown_ms = 0;
    page->asking = 0;
    page->leave_after_keep = 0;
    velk_staging_revert(&page->staging);
    reload(page);
}

int velk_option_page_input(velk_option_page *page, std::uint32_t buttons, const velk_key_bits *keys)
{
    if (!page || !page->open || page->row_count <= 0)
        return 0;
    if (page->capture >= 0) {
        capture_input(page, keys);
        if (page->capture < 0 && !page->asking)
            reload(page);
        return 1;
    }
    const bool ok = (buttons & B_CROSS) || (page->settings_page && (buttons & B_SQUARE)) ||
                    ((buttons & B_START) && (page->asking || !page->settings_page));
    velk_option_row &r = page->rows[page->row];
    bool used = true;
    if (keys && velk_key_bits_test(keys, KEY_DEL) && !page->asking && key_row(r) && page->column >= 0) {
        velk_input_map_put(&page->input, velk_option_action(r.option), page->column, -1);
        page->cue = CUE_MOVE;
    } else if (page->asking) {
        const int n = answer_count(page);
        if (buttons & (B_RIGHT | B_DOWN)) {
            page->answer = (page->answer + 1) % n;
            page->cue = CUE_MOVE;
        } else if (buttons & (B_LEFT | B_UP)) {
            page->answer = (page->answer + n - 1) % n;
            page->cue = CUE_MOVE;
        } else if (buttons & (B_CIRCLE | B_TRIANGLE)) {
            answer(page, page->prompt == VELK_PROMPT_LEAVE ? 2 : 0);
            page->cue = CUE_BACK;
        } else if (ok) {
            const int kind = page->prompt, chosen = page->answer;
            answer(page, chosen);
            page->cue = kind == VELK_PROMPT_KEEP && chosen == 1 ? CUE_KEPT : page->open ? CUE_OK : CUE_BACK;
        } else {
            used = false;
        }
        return used;
    } else if ((buttons & B_START) && page->settings_page) {
        if (velk_option_page_pending(page)) {
            page->cue = CUE_OK;
            apply(page, 0);
        }
    } else if ((buttons & (B_L1 | B_R1)) && page->tab_count > 1) {
        const int n = page->tab_count;
        velk_option_page_tab(page, (page->tab + ((buttons & B_R1) ? 1 : n - 1)) % n);
        page->cue = CUE_MOVE;
    } else if (buttons & (B_UP | B_DOWN)) {
        const int dir = (buttons & B_DOWN) ? 1 : -1, n = page->row_count;
        int at = page->row;
        for (int k = 0; k < n; k++) {
            at = (at + dir + n) % n;
            if (selectable(page->rows[at]))
                break;
        }
        if (at != page->row && selectable(page->rows[at])) {
            page->row = at;
            page->cue = CUE_MOVE;
        }
        if (page->column < 0)
            page->column = 0;
    } else if (buttons & (B_CIRCLE | B_TRIANGLE)) {
        input_back(page, (buttons & B_CIRCLE) != 0);
    } else if (selectable(r) && (buttons & (B_LEFT | B_RIGHT))) {
        input_side(page, (buttons & B_RIGHT) ? 1 : -1);
    } else if (selectable(r) && ok) {
        input_ok(page);
    } else {
        used = false;
    }
    if (used && page->open && !page->asking)
        reload(page);
    return used;
}

int velk_option_page_point(velk_option_page *page, int index)
{
    if (!page || !page->open)
        return 0;
    if (page->asking) {
        velk_option_row rows[8];
        const int n = velk_option_page_prompt_rows(page, rows, 8);
        const int first = n - answer_count(page);
        if (index < first || index >= n)
            return 0;
        page->answer = index - first;
        return 1;
    }
    if (!row_ok(page, index) || !selectable(page->rows[index]))
        return 0;
    page->row = index;
    return 1;
}

int velk_option_page_point_place(velk_option_page *page, int index, int column)
{
    const int hit = velk_option_page_point(page, index);
    if (hit && !page->asking && key_row(page->rows[index]))
        page->column = column == 0 || column == 1 ? column : -1;
    return hit;
}

int velk_option_page_tap(velk_option_page *page, int index, int again)
{
    if (!page || !page->open || page->capture >= 0)
        return 0;
    if (page->asking)
        return velk_option_page_point(page, index) ? 1 : 0;
    if (!row_ok(page, index))
        return 0;
    const int was = page->row;
    if (selectable(page->rows[index]))
        page->row = index;
    velk_option_row &r = page->rows[index];
    if (index == was && r.pick && r.available) {
        if (step(page, r, 1, true))
            page->cue = CUE_MOVE;
        reload(page);
        return 0;
    }
    if (!again)
        return 1;
    if (index != was)
        return 0;
    return r.kind == 2 ? r.on_repeat : 1;
}

void velk_option_page_slide(velk_option_page *page, int index, int permille)
{
    if (!row_ok(page, index) || page->asking)
        return;
    velk_option_row &r = page->rows[index];
    if (!r.range || !r.available)
        return;
    page->row = index;
    permille = permille < 0 ? 0 : permille > 1000 ? 1000 : permille;
    const long long span = static_cast<long long>(r.hi - r.lo) * permille;
    const long long steps = (span + 500LL * r.step) / (1000LL * r.step);
    long long value = r.lo + steps * r.step;
    if (value > r.hi)
        value = r.hi;
    if (value != row_value(page, r)) {
        value_set(page, r, static_cast<int>(value));
        page->dirty = 1;
    }
    reload(page);
}

void velk_option_page_choose(velk_option_page *page, int index, int choice)
{
    if (!row_ok(page, index) || page->asking)
        return;
    velk_option_row &r = page->rows[index];
    page->row = index;
    if (key_row(r) && (choice == 0 || choice == 1)) {
        page->capture = velk_option_action(r.option);
        page->column = choice;
        page->capture_skip = 1;
        page->cue = CUE_MOVE;
        return;
    }
    if (!r.available || r.kind != 1)
        return;
    int limit = 0;
    if (r.settings_list) {
        velk_option_ctx c = ctx_of(page);
        limit = velk_option_count(&c, r.option);
    } else {
        const int count = velk_page_value_count(r.name);
        limit = r.pick || r.choice_count <= 0 || count < r.choice_count ? count : r.choice_count;
    }
    if (choice < 0 || choice >= limit)
        return;
    const int before = row_value(page, r);
    value_set(page, r, choice);
    page->dirty = 1;
    if (row_value(page, r) != before)
        page->cue = CUE_MOVE;
    reload(page);
}

int velk_option_page_key_row(const velk_option_page *page, int index)
{
    return row_ok(page, index) && !page->asking && key_row(page->rows[index]);
}

void velk_option_page_cancel_capture(velk_option_page *page)
{
    if (!page)
        return;
    page->capture = -1;
    page->capture_ended = 1;
    page->cue = CUE_BACK;
}

int velk_option_page_pointer_shut(velk_option_page *page, int keep)
{
    if (!page)
        return 0;
    if (page->capture >= 0)
        return 1;
    const int ended = page->capture_ended;
    if (!keep)
        page->capture_ended = 0;
    return ended;
}

void velk_option_page_slide_sound(velk_option_page *page, std::int64_t now_us)
{
    if (!page)
        return;
    if (!page->slide_sounded || now_us - page->slide_sound_us > 179999) {
        page->cue = CUE_MOVE;
        page->slide_sounded = 1;
        page->slide_sound_us = now_us;
    }
}

int velk_option_page_prompt_rows(const velk_option_page *page, velk_option_row *rows, int size)
{
    if (!page || !page->asking || !rows || size <= 0)
        return 0;
    char lines[3][96] = {"", "", ""};
    const char *answers[3] = {"list.no", "list.yes", nullptr};
    switch (page->prompt) {
    case VELK_PROMPT_CONFIRM:
        for (int i = 0; i < 3 && page->row < page->row_count; i++)
            copy(lines[i], sizeof lines[i], page->rows[page->row].confirm[i]);
        break;
    case VELK_PROMPT_KEEP:
        copy(lines[0], sizeof lines[0], velk_text("settings.keep_settings"));
        std::snprintf(lines[1], sizeof lines[1], "%s %d", velk_text("settings.reverting_in"),
                      (page->countdown_ms + 999) / 1000);
        answers[0] = "settings.revert";
        answers[1] = "settings.keep";
        break;
    case VELK_PROMPT_LEAVE:
        copy(lines[0], sizeof lines[0], velk_text("settings.apply_changes"));
        answers[0] = "bar.apply";
        answers[1] = "settings.discard";
        answers[2] = "settings.cancel";
        break;
    default: {
        copy(lines[0], sizeof lines[0], velk_text("settings.are_you_sure"));
        char key[48];
        copy(key, sizeof key, velk_key_name(page->conflict_key));
        const int holder = velk_input_map_holder(&page->input, page->conflict_action, page->conflict_key);
        fill(lines[1], sizeof lines[1], velk_tr_text("settings.key_bound"), key);
        fill(lines[2], sizeof lines[2], velk_tr_text("settings.key_bound_to"), velk_tr(velk_action_name(holder)));
        break;
    }
    }
    int n = 0;
    for (int i = 0; i < 3 && n < size; i++) {
        if (!lines[i][0])
            continue;
        velk_option_row &r = rows[n++];
        std::memset(&r, 0, sizeof r);
        r.kind = 3;
        r.option = -1;
        copy(r.label, sizeof r.label, lines[i]);
    }
    if (page->prompt == VELK_PROMPT_REPLACE && n < size) {
        velk_option_row &r = rows[n++];
        std::memset(&r, 0, sizeof r);
        r.kind = 3;
        r.option = -1;
        copy(r.label, sizeof r.label, velk_text("settings.key_replace"));
    }
    for (int i = 0; i < 3 && answers[i] && n < size; i++) {
        velk_option_row &r = rows[n++];
        std::memset(&r, 0, sizeof r);
        r.kind = 2;
        r.option = -1;
        r.available = 1;
        r.marked = page->answer == i;
        copy(r.label, sizeof r.label, velk_text(answers[i]));
    }
    return n;
}

void velk_option_page_value_text(const velk_option_page *page, const velk_option_row *row, char *buf, int size)
{
    if (!buf || size <= 0)
        return;
    buf[0] = 0;
    if (!page || !row || row->kind != 1)
        return;
    velk_option_page *p = const_cast<velk_option_page *>(page);
    velk_option_ctx c = ctx_of(p);
    if (row->settings_list && row->option >= 0) {
        const int k = velk_option_text(&c, row->option, -1, buf, static_cast<std::size_t>(size));
        char note[64];
        if (k >= 0 && k < size && velk_option_note_shown(&c, row->option, note, sizeof note) > 0) {
            // The painters look a value up in the player's language as one
            // entry, which a value with its note appended is not: the value
            // and the note's words are each translated here instead.
            char value[96];
            std::snprintf(value, sizeof value, "%s", buf);
            std::snprintf(buf, static_cast<std::size_t>(size), "%s%s", velk_tr(value), note);
        }
        return;
    }
    choice_text(*row, row_value(p, *row), buf, size);
}
