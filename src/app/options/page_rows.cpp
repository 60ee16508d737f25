// Page rows read from data/menus/<page>.vdat and its extend files; page
// values by name; the page-script hooks of a row's Lua module.
#include "app/options/page_rows.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>

#include "app/options/input_map.h"
#include "app/options/option_shaders.h"
#include "app/options/settings.h"
#include "codec/vdat.h"
#include "game/content.h"
#include "game/modifiers.h"
#include "script/host.h"
#include "script/mod_settings.h"
#include "script/script.h"
#include "ui/data.h"
#include "ui/menu.h"
#include "util/log.h"
#include "util/safe_path.h"
#include "util/strings.h"

namespace {

velk_settings *g_settings;
velk_rebind *g_rebind;
velk_input_map *g_input;
int g_test_song, g_test_sfx;
char g_failed[48];

void copy(char *dst, std::size_t size, const char *text)
{
    velk_copy_text(dst, size, text);
}

// A value of the file as words: a settings key gives its text, a label key
// (the options and extras menus' "menu.game", "menu.back") its label, both in
// English as the painters translate every label they draw; other values pass.
void copy_text(char *dst, std::size_t size, const char *text)
{
    copy(dst, size, std::strncmp(text, "settings.", 9) == 0 ? velk_text(text) : velk_label_raw(text));
}

bool disc_options()
{
    return (velk_content_get()->loaded & 1) && velk_content_get()->frontend.options_present;
}

velk_option_ctx values_ctx()
{
    return velk_option_ctx{g_settings, g_settings, nullptr, g_rebind, velk_page_values_input()};
}

void row_error(const vdat_file *f, int line, const char *message)
{
    char err[300] = "";
    vdat_fail(f, line, err, sizeof err, message);
    velk_log_at(VELK_LOG_ERROR, "page: %s\n", err);
}

struct reader {
    const char *page;
    int all_unlocked;
    velk_option_row *rows;
    int n, size;
    bool full; // the warning for this file was logged
};

// A row slot, or null when the page is full (the warning logged once a file).
velk_option_row *take(reader *r, const vdat_file *f)
{
    if (r->n >= r->size) {
        if (!r->full)
            velk_log_at(VELK_LOG_WARN, "page: %s: more than %d rows\n", r->page, r->size);
        r->full = true;
        return nullptr;
    }
    velk_option_row *row = &r->rows[r->n++];
    std::memset(row, 0, sizeof *row);
    row->option = -1;
    row->colour = 0xffff00;
    (void)f;
    return row;
}

int condition(const vdat_file *f, int s, const char *key, const reader *r, bool *ok)
{
    const velk_menu_ctx ctx{};
    int good = 1;
    const int v = velk_menu_condition(f, s, key, &ctx, r->all_unlocked, &good);
    if (!good)
        *ok = false;
    return v;
}

// A mod setting's label, choices or range for a row that names it.
void mod_setting_fill(velk_option_row *row, bool has_label)
{
    const velk_modsetting_rec *m = velk_modsetting(row->name);
    if (!m)
        return;
    if (!has_label)
        copy(row->label, sizeof row->label, m->label);
    if (row->choice_count || row->range)
        return;
    if (m->choice_count > 0) {
        for (int i = 0; i < m->choice_count && i < 8; i++)
            copy(row->choices[i], sizeof row->choices[i], m->choices[i]);
        row->choice_count = m->choice_count < 8 ? m->choice_count : 8;
    } else if (m->lo < m->hi && m->step > 0) {
        row->range = 1;
        row->lo = m->lo;
        row->hi = m->hi;
        row->step = m->step;
    }
}

// One [row]; false when it breaks the rules (logged).
bool read_row(reader *r, const vdat_file *f, int s, bool *stop)
{
    bool ok = true;
    const int visible = condition(f, s, "visible", r, &ok);
    const int available = condition(f, s, "available", r, &ok);
    if (!ok)
        return false;
    char word[64];
    const bool has_label = vdat_text(f, s, "label", word, sizeof word) && word[0];
    velk_option_row row{};
    row.option = -1;
    row.colour = 0xffff00;
    if (has_label)
        copy_text(row.label, sizeof row.label, word);
    const bool has_option = vdat_text(f, s, "option", row.name, sizeof row.name) && row.name[0];
    vdat_text(f, s, "action", row.action, sizeof row.action);
    vdat_text(f, s, "script", row.script, sizeof row.script);
    row.kind = has_option ? 1 : 2;
    row.pick = has_option && row.action[0];
    const int choices = vdat_count(f, s, "choices");
    for (int j = 0; j < choices && j < 8; j++)
        if (vdat_text_at(f, s, "choices", j, word, sizeof word))
            copy(row.choices[row.choice_count++], sizeof row.choices[0], word);
    std::int64_t v[4];
    if (vdat_count(f, s, "range") == 3 && vdat_ints(f, s, "range", v, 3) == 3 && v[0] < v[1] && v[2] > 0) {
        row.range = 1;
        row.lo = static_cast<std::int32_t>(v[0]);
        row.hi = static_cast<std::int32_t>(v[1]);
        row.step = static_cast<std::int32_t>(v[2]);
    }
    vdat_text(f, s, "unit", row.unit, sizeof row.unit);
    if (vdat_text(f, s, "reset", word, sizeof word) && std::strcmp(word, "false") == 0)
        row.reset_off = 1;
    else if (vdat_ints(f, s, "reset", v, 1) == 1) {
        row.has_reset = 1;
        row.reset_value = static_cast<std::int32_t>(v[0]);
    }
    row.gap = static_cast<std::int32_t>(vdat_int(f, s, "gap", 0));
    vdat_text(f, s, "badge", row.badge, sizeof row.badge);
    if (vdat_text(f, s, "text", word, sizeof word))
        copy_text(row.text, sizeof row.text, word);
    if (vdat_ints(f, s, "badge_art", v, 4) == 4)
        for (int i = 0; i < 4; i++)
            row.badge_art[i] = static_cast<std::int16_t>(v[i]);
    if (vdat_ints(f, s, "colour", v, 3) == 3)
        row.colour = static_cast<std::int32_t>((v[0] & 255) << 16 | (v[1] & 255) << 8 | (v[2] & 255));
    for (int j = 0; j < 3 && j < vdat_count(f, s, "confirm"); j++)
        if (vdat_text_at(f, s, "confirm", j, word, sizeof word))
            copy_text(row.confirm[j], sizeof row.confirm[j], word);
    if (has_option)
        mod_setting_fill(&row, has_label);
    const bool valid = row.label[0] && (row.kind == 1 ? row.choice_count || row.range || row.action[0]
                                                      : row.action[0] != 0);
    if (!valid) {
        row_error(f, vdat_item_line(f, s, 0),
                  "a label, and choices, a range = LO HI STEP or an action (a setting), or an action");
        return false;
    }
    if (!visible)
        return true;
    row.available = static_cast<std::uint8_t>(available);
    velk_option_row *slot = take(r, f);
    if (!slot) {
        *stop = true;
        return true;
    }
    *slot = row;
    return true;
}

// The rows of one file appended; false when the file is in error (its rows
// are dropped).
bool read_file(reader *r, const vdat_file *f)
{
    const int first = r->n;
    r->full = false;
    char kind[16], word[64];
    bool stop = false;
    for (int s = 0; s < vdat_sections(f) && !stop; s++) {
        if (!vdat_section_name(f, s, kind, sizeof kind))
            continue;
        bool ok = true;
        if (std::strcmp(kind, "rows") == 0) {
            if (!condition(f, s, "visible", r, &ok)) {
                if (!ok)
                    break;
                continue;
            }
            if (vdat_text(f, s, "heading", word, sizeof word) && word[0]) {
                velk_option_row *h = take(r, f);
                if (!h)
                    break;
                h->settings_list = 1;
                if (std::strcmp(word, "settings.mobile_os") == 0)
                    copy(h->label, sizeof h->label, word); // the option page names the system
                else
                    copy_text(h->label, sizeof h->label, word);
            }
            const int count = vdat_count(f, s, "rows");
            for (int j = 0; j < count && !stop; j++) {
                if (!vdat_text_at(f, s, "rows", j, word, sizeof word))
                    continue;
                velk_option_row *row = take(r, f);
                if (!row) {
                    stop = true;
                    break;
                }
                row->kind = 1;
                row->settings_list = 1;
                row->available = 1;
                copy(row->name, sizeof row->name, word);
            }
        } else if (std::strcmp(kind, "row") == 0) {
            ok = read_row(r, f, s, &stop);
        } else if (std::strcmp(kind, "header") == 0 || std::strcmp(kind, "legend") == 0 ||
                   std::strcmp(kind, "tab") == 0) {
            const bool tab = kind[0] == 't';
            const bool has_label = vdat_text(f, s, "label", word, sizeof word) && word[0];
            if (kind[0] == 'h' && !has_label) {
                row_error(f, vdat_item_line(f, s, 0), "a header needs a label");
                ok = false;
            }
            const int visible = tab ? 1 : condition(f, s, "visible", r, &ok);
            if (ok && visible) {
                velk_option_row *row = take(r, f);
                if (!row)
                    break;
                row->kind = tab ? 4 : kind[0] == 'h' ? 0 : 3;
                if (has_label)
                    copy_text(row->label, sizeof row->label, word);
                row->gap = static_cast<std::int32_t>(vdat_int(f, s, "gap", 0));
                if (vdat_text(f, s, "reset", word, sizeof word) && std::strcmp(word, "false") == 0)
                    row->reset_off = 1;
                vdat_text(f, s, "play", row->play, sizeof row->play);
                vdat_text(f, s, "stop", row->stop, sizeof row->stop);
            }
        }
        if (!ok) {
            r->n = first;
            return false;
        }
    }
    return true;
}

bool has_kind(const reader *r, int kind)
{
    for (int i = 0; i < r->n; i++)
        if (r->rows[i].kind == kind)
            return true;
    return false;
}

// The module's table on top of the stack, or null when it is not asked.
lua_State *module_table(const char *module, velk_script **out)
{
    velk_script *s = velk_content_runtime();
    if (!s || !module || !module[0] || std::strcmp(module, g_failed) == 0)
        return nullptr;
    if (!velk_safe_relative_name(module)) {
        velk_log_at(VELK_LOG_ERROR, "page: %s: not a module name\n", module);
        copy(g_failed, sizeof g_failed, module);
        return nullptr;
    }
    lua_State *L = velk_script_state(s);
    if (!velk_host_require(s, module)) {
        const char *e = velk_script_error(s);
        char blame[96];
        velk_log_at(VELK_LOG_ERROR, "page: %s.require%s: %s\n", module, velk_script_blame(s, module, blame, sizeof blame),
                    e && e[0] ? e : "an error");
        copy(g_failed, sizeof g_failed, module);
        return nullptr;
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        velk_log_at(VELK_LOG_ERROR, "page: %s.require: the module must return a table\n", module);
        copy(g_failed, sizeof g_failed, module);
        return nullptr;
    }
    *out = s;
    return L;
}

// A page hook (its name the user pointer) that failed: logged, and its
// module is not asked again.
void hook_failed(lua_State *L, int error, const char *module, const char *blame, void *user)
{
    char e[1024];
    velk_script_error_text(L, error, e, sizeof e);
    velk_log_at(VELK_LOG_ERROR, "page: %s.%s%s: %s\n", module, static_cast<const char *>(user), blame, e);
    copy(g_failed, sizeof g_failed, module);
}

// Calls hook(value) of the module; 1 with its one result left on top (the
// caller pops it and the module table below it), 0 with nothing left.
int call_hook(const char *module, const char *hook, int value, lua_State **state)
{
    velk_script *s = nullptr;
    lua_State *L = module_table(module, &s);
    if (!L)
        return 0;
    lua_getfield(L, -1, hook);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    lua_pushinteger(L, value);
    if (!velk_host_guard(s, velk_host_script_of(s, module), 1, 1, hook_failed, const_cast<char *>(hook))) {
        lua_pop(L, 1);
        return 0;
    }
    *state = L;
    return 1;
}

int string_hook(const char *module, const char *hook, int value, char *buf, std::size_t size)
{
    if (buf && size)
        buf[0] = 0;
    lua_State *L = nullptr;
    if (!call_hook(module, hook, value, &L))
        return 0;
    const bool text = lua_type(L, -1) == LUA_TSTRING;
    if (text && buf && size)
        copy(buf, size, lua_tostring(L, -1));
    lua_pop(L, 2);
    return text;
}

} // namespace

int velk_script_page_rows(const char *page, int all_unlocked, velk_option_row *rows, char *title, int size)
{
    if (title)
        title[0] = 0;
    if (!page || !page[0] || !rows || size <= 0)
        return -1;
    velk_menu_file_entry files[VELK_MENU_FILES];
    const int nfiles = velk_menu_files(page, files);
    if (nfiles <= 0)
        return -1;
    const vdat_file *own = files[0].table;
    const int menu = vdat_section(own, "menu");
    char word[64];
    if (title && vdat_text(own, menu, "title", word, sizeof word))
        copy_text(title, 40, word);
    reader r{page, all_unlocked, rows, 0, size > VELK_OPTION_ROWS ? VELK_OPTION_ROWS : size, false};
    if (!read_file(&r, own))
        return 0;
    for (int i = 1; i < nfiles; i++) {
        const int before = r.n;
        if (files[i].mod && has_kind(&r, 4)) {
            velk_option_row *tab = take(&r, files[i].table);
            if (!tab)
                break;
            tab->kind = 4;
            copy(tab->label, 40, files[i].mod);
        }
        if (!read_file(&r, files[i].table))
            r.n = before;
    }
    bool has_back = false;
    for (int i = 0; i < r.n; i++)
        has_back |= rows[i].kind == 2 && std::strcmp(rows[i].action, "back") == 0;
    if (!has_back && menu >= 0 && vdat_text(own, menu, "back", word, sizeof word) && word[0] &&
        std::strcmp(word, "false") != 0 && r.n < r.size) {
        velk_option_row &b = rows[r.n++];
        std::memset(&b, 0, sizeof b);
        b.kind = 2;
        b.option = -1;
        b.available = 1;
        b.colour = 0xffff00;
        copy_text(b.label, sizeof b.label, word);
        copy(b.action, sizeof b.action, "back");
    }
    return r.n;
}

// velk.settings.get reads the engine's settings as the option pages show
// them; with no settings record scripts read nil.
static int engine_setting(const char *name, int *value)
{
    if (!g_settings || velk_option_find(name) < 0)
        return 0;
    *value = velk_page_value_get(nullptr, name, 0);
    return 1;
}

void velk_page_values_set_settings(velk_settings *s)
{
    g_settings = s;
    velk_settings_api_set_engine(s ? engine_setting : nullptr);
}

void velk_page_values_set_rebind(velk_rebind *r)
{
    g_rebind = r;
}

void velk_page_values_set_input(velk_input_map *map)
{
    g_input = map;
}

velk_settings *velk_page_values_settings()
{
    return g_settings;
}

velk_rebind *velk_page_values_rebind()
{
    return g_rebind;
}

const velk_input_map *velk_page_values_input()
{
    if (g_input)
        return g_input;
    return g_settings ? velk_settings_input_map(g_settings) : nullptr;
}

void velk_page_values_put_input(const velk_input_map *map)
{
    if (!map)
        return;
    if (g_input)
        *g_input = *map;
    else
        velk_settings_set_input_map(g_settings, map);
}

int velk_page_value_count(const char *name)
{
    if (!name)
        return 0;
    const int id = velk_option_find(name);
    if (id >= 0) {
        if (!g_settings)
            return 0;
        const velk_option_ctx c = values_ctx();
        return velk_option_count(&c, id);
    }
    int shader_values = 0;
    if (velk_shaders_page_value_count(name, &shader_values))
        return shader_values;
    if (std::strcmp(name, "test_song") == 0)
        return disc_options() ? 12 : 0;
    if (std::strcmp(name, "test_sfx") == 0)
        return disc_options() ? 37 : 0;
    if (const velk_modsetting_rec *m = velk_modsetting(name))
        return m->hi - m->lo + 1;
    return velk_mods_count(name);
}

int velk_page_value_get(const velk_mods *mods, const char *name, int fallback)
{
    if (!name)
        return fallback;
    const int id = velk_option_find(name);
    if (id >= 0) {
        if (!g_settings)
            return fallback;
        const velk_option_ctx c = values_ctx();
        return velk_option_get(&c, id);
    }
    int shader_value = 0;
    if (velk_shaders_page_value_get(name, &shader_value))
        return shader_value;
    if (std::strcmp(name, "test_song") == 0)
        return g_test_song;
    if (std::strcmp(name, "test_sfx") == 0)
        return g_test_sfx;
    if (const velk_modsetting_rec *m = velk_modsetting(name))
        return m->value;
    if (!mods) {
        velk_mods d;
        velk_mods_default(&d);
        const int v = velk_mods_get(&d, name);
        return v < 0 ? fallback : v;
    }
    const int v = velk_mods_get(mods, name);
    return v < 0 ? fallback : v;
}

void velk_page_value_set(velk_mods *mods, const char *name, int value)
{
    if (!name)
        return;
    const int id = velk_option_find(name);
    if (id >= 0) {
        if (g_settings) {
            const velk_option_ctx c = values_ctx();
            velk_option_set(&c, id, value);
        }
    } else if (velk_shaders_page_value_set(name, value)) {
    } else if (std::strcmp(name, "test_song") == 0) {
        g_test_song = value;
    } else if (std::strcmp(name, "test_sfx") == 0) {
        g_test_sfx = value;
    } else if (velk_modsetting(name)) {
        velk_modsetting_set(name, value);
    } else if (mods) {
        velk_mods_set(mods, name, value);
    }
}

const char *velk_page_value_text(const char *name, int value)
{
    if (!name)
        return "";
    if (std::strcmp(name, "test_song") == 0) {
        if (value < 0 || value >= velk_page_value_count(name))
            return "?";
        const char *t = velk_content_song_title(value);
        return t ? t : "?";
    }
    if (std::strcmp(name, "test_sfx") == 0) {
        if (value < 0 || value >= velk_page_value_count(name))
            return "?";
        return velk_content_get()->frontend.sfx[value].text;
    }
    return "";
}

int velk_page_value_art(const char *name, int value, short art[4])
{
    if (!name || std::strcmp(name, "test_song") != 0 || value < 0 || value >= velk_page_value_count(name))
        return 0;
    const velk_fe_sprite &sp = velk_content_get()->frontend.tests[value][0];
    if (sp.w <= 0 || sp.h <= 0)
        return 0;
    art[0] = sp.u0;
    art[1] = sp.v0;
    art[2] = sp.w;
    art[3] = sp.h;
    return 1;
}

int velk_page_script_listed(const char *module, int value)
{
    lua_State *L = nullptr;
    if (!call_hook(module, "listed", value, &L))
        return 1;
    const int listed = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return listed;
}

int velk_page_script_locked(const char *module, int value, char *buf, std::size_t size)
{
    return string_hook(module, "locked", value, buf, size);
}

int velk_page_script_text(const char *module, int value, char *buf, std::size_t size)
{
    return string_hook(module, "text", value, buf, size);
}

void velk_page_script_changed(const char *module, int value)
{
    lua_State *L = nullptr;
    if (call_hook(module, "changed", value, &L))
        lua_pop(L, 2);
}

void velk_page_script_reset()
{
    g_failed[0] = 0;
}
