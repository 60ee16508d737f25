// The console's system command: the rows of the option page "system" listed,
// shown, stepped and set by their value texts, held for this run until applied.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/console/console.h"
#include "app/console/console_local.h"
#include "app/options/input_map.h"
#include "app/options/option.h"
#include "app/options/settings.h"

namespace {

constexpr int MAX_ROWS = VELK_OPTION_ROWS;
constexpr int VALUE_TEXT = 96;
constexpr int DEPTH_ROW = 13;

// The page's option rows over a settings record with a default pad rebind.
struct system_rows {
    velk_rebind rebind;
    velk_option_ctx ctx;
    int ids[MAX_ROWS];
    int count;
};

void build_rows(velk_settings *s, system_rows *out)
{
    static velk_option_row rows[MAX_ROWS]; // main thread only
    velk_rebind_default(&out->rebind);
    out->ctx = velk_option_ctx{s, s, nullptr, &out->rebind, nullptr};
    char title[40];
    int n = velk_option_page_rows("system", &out->ctx, 0, rows, title, MAX_ROWS);
    out->count = 0;
    for (int i = 0; i < n; i++)
        if (rows[i].option >= 0)
            out->ids[out->count++] = rows[i].option;
}

void value_text(const system_rows *r, int id, char *buf)
{
    velk_option_text(&r->ctx, id, -1, buf, VALUE_TEXT);
    velk_option_plain(buf, VALUE_TEXT);
}

// The value as shown: its text and what it does not say of the picture in
// force (the renderer in use).
void shown_text(const system_rows *r, int id, char *buf)
{
    value_text(r, id, buf);
    const std::size_t k = std::strlen(buf);
    velk_option_note(&r->ctx, id, buf + k, VALUE_TEXT - k);
}

// The comparison form: letters lowered, only a-z, digits and ':' kept.
void console_norm(const char *text, char *out)
{
    int n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p && n < 95; p++) {
        int ch = std::tolower(*p);
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ':')
            out[n++] = static_cast<char>(ch);
    }
    out[n] = 0;
}

// The completion form: letters lowered, brackets dropped, each run of blanks
// one '_' (none at either end).
void completion_form(const char *text, char *out)
{
    int n = 0;
    bool blank = false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p && n < 47; p++) {
        if (*p == '(' || *p == ')')
            continue;
        if (std::isspace(*p)) {
            blank = n > 0;
            continue;
        }
        if (blank && n < 46)
            out[n++] = '_';
        blank = false;
        out[n++] = static_cast<char>(std::tolower(*p));
    }
    out[n] = 0;
}

// The row a word names: exact, else the one row it begins; -2 for several,
// -1 for none.
int find_row(const system_rows *r, const char *word)
{
    int found = -1, matches = 0;
    const std::size_t len = std::strlen(word);
    for (int i = 0; i < r->count; i++) {
        const char *name = velk_option_name(r->ids[i]);
        if (std::strcmp(name, word) == 0)
            return i;
        if (std::strncmp(name, word, len) == 0) {
            found = i;
            matches++;
        }
    }
    return matches == 1 ? found : matches ? -2 : -1;
}

int changes(velk_settings *s, const char *value, console_reply *o)
{
    const int held = velk_settings_held(s);
    if (!value) {
        console_say(o, "system changes: %s", held ? "for this run (apply or revert)" : "none");
        return 0;
    }
    if (std::strcmp(value, "apply") == 0) {
        if (!held) {
            console_say(o, "system changes: none to apply");
            return 0;
        }
        velk_settings_commit_held(s);
        // The answer is the writer's: a save that failed is said, never
        // passed off as done.
        char why[200] = "";
        if (!g_con.save_settings || g_con.save_settings(why, sizeof why))
            console_say(o, "system changes: applied (saved with the settings)");
        else
            console_say(o, "system changes: applied, but not saved: %s", why[0] ? why : "the write failed");
        return 0;
    }
    if (std::strcmp(value, "revert") == 0) {
        console_say(o, "system changes: %s", held ? "reverted to the saved settings" : "none to revert");
        velk_settings_revert_held(s);
        return 0;
    }
    console_say(o, "system changes: apply or revert");
    return -1;
}

// Walks the row's values forward from the current one to the first whose
// comparison form equals the value's; 1 when found.
int seek_value(const system_rows *r, int id, const char *value)
{
    char want[96], start[VALUE_TEXT], now[VALUE_TEXT], form[96];
    console_norm(value, want);
    value_text(r, id, start);
    std::snprintf(now, sizeof now, "%s", start);
    for (int steps = 0;; steps++) {
        console_norm(now, form);
        if (std::strcmp(form, want) == 0)
            return 1;
        if (steps == 64)
            return 0;
        velk_option_step(&r->ctx, id, 1);
        value_text(r, id, now);
        if (std::strcmp(now, start) == 0)
            return 0;
    }
}

} // namespace

int velk_settings_console(velk_settings *s, const char *row, const char *value, char *out, std::size_t size)
{
    console_reply o{out, size, 0, 0};
    if (out && size)
        out[0] = 0;
    if (!s) {
        console_say(&o, "system: no settings");
        return -1;
    }
    system_rows r;
    build_rows(s, &r);
    char text[VALUE_TEXT];
    if (!row) {
        for (int i = 0; i < r.count; i++) {
            shown_text(&r, r.ids[i], text);
            console_say(&o, "%s %s%s", velk_option_name(r.ids[i]), text,
                velk_option_lock(&r.ctx, r.ids[i]) ? " (locked)" : "");
        }
        return 0;
    }
    if (std::strcmp(row, "changes") == 0)
        return changes(s, value, &o);
    const int at = find_row(&r, row);
    if (at < 0) {
        console_say(&o, "system: %s row '%s' (system lists them)", at == -2 ? "more than one" : "no", row);
        return -1;
    }
    const int id = r.ids[at];
    const char *name = velk_option_name(id);
    const char *lock = velk_option_lock(&r.ctx, id);
    if (!value) {
        shown_text(&r, id, text);
        console_say(&o, "%s %s%s", name, text, lock ? " (locked)" : "");
        return 0;
    }
    if (lock) {
        console_say(&o, "system: %s is locked here", name);
        return -1;
    }
    velk_settings_hold(s);
    if (id == DEPTH_ROW && std::strcmp(value, "buffer") == 0) {
        velk_settings_set_depth(s, 1);
    } else if (std::strcmp(value, "next") == 0 || std::strcmp(value, "+") == 0) {
        velk_option_step(&r.ctx, id, 1);
    } else if (std::strcmp(value, "prev") == 0 || std::strcmp(value, "-") == 0) {
        velk_option_step(&r.ctx, id, -1);
    } else if (!seek_value(&r, id, value)) {
        value_text(&r, id, text);
        console_say(&o, "system: %s has no value '%s' (now %s)", name, value, text);
        return -1;
    }
    value_text(&r, id, text);
    console_say(&o, "%s %s", name, text);
    return 1;
}

int velk_settings_console_names(velk_settings *s, const char *row, char (*out)[48], int max)
{
    if (!s || !out || max <= 0)
        return 0;
    velk_settings *copy = velk_settings_clone(s);
    if (!copy)
        return 0;
    system_rows r;
    build_rows(copy, &r);
    int n = 0;
    auto add = [&](const char *text) {
        if (n >= max)
            return;
        for (int i = 0; i < n; i++)
            if (std::strcmp(out[i], text) == 0)
                return;
        std::snprintf(out[n++], 48, "%s", text);
    };
    if (!row) {
        for (int i = 0; i < r.count && n < max; i++)
            add(velk_option_name(r.ids[i]));
    } else {
        int at = -1;
        for (int i = 0; i < r.count; i++)
            if (std::strcmp(velk_option_name(r.ids[i]), row) == 0)
                at = i;
        if (at >= 0) {
            const int id = r.ids[at];
            char text[VALUE_TEXT], form[48];
            value_text(&r, id, text);
            completion_form(text, form);
            add(form);
            if (!velk_option_lock(&r.ctx, id)) {
                const int count = velk_option_count(&r.ctx, id);
                int current = velk_option_get(&r.ctx, id);
                if (current < 0)
                    current = 0;
                for (int k = 1; k <= count && n < max; k++) {
                    const int v = (current + k) % count;
                    if (!velk_option_allows(&r.ctx, id, v))
                        continue;
                    velk_option_text(&r.ctx, id, v, text, sizeof text);
                    velk_option_plain(text, sizeof text);
                    completion_form(text, form);
                    add(form);
                }
            }
            add("next");
            add("prev");
        }
    }
    velk_settings_destroy(copy);
    return n;
}
