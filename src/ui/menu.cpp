// Menu rows from data/menus/<name>.vdat with their row conditions, the menu
// source the front end reads them through, and the rows that run Lua scripts.
#include "ui/menu.h"

#include <cstdio>
#include <cstring>

#include <lua.hpp>

#include "codec/vdat.h"
#include "game/content.h"
#include "script/host.h"
#include "script/script.h"
#include "ui/data.h"
#include "util/log.h"
#include "util/safe_path.h"

namespace {

struct action_entry {
    const char *name;
    std::uint8_t code;
    std::uint8_t art_word;
};

const action_entry ACTIONS[] = {
    {"ladder", VELK_MENU_LADDER, 0},
    {"versus", VELK_MENU_VERSUS, 1},
    {"practice", VELK_MENU_PRACTICE, 2},
    {"option", VELK_MENU_OPEN, 3},
    {"dance_view", VELK_MENU_DANCE_VIEW, 4},
    {"menu", VELK_MENU_OPEN, VELK_MENU_NO_ART},
    {"back", VELK_MENU_BACK, VELK_MENU_NO_ART},
    {"sound", VELK_MENU_SOUND, VELK_MENU_NO_ART},
    {"game", VELK_MENU_GAME, VELK_MENU_NO_ART},
    {"saves", VELK_MENU_SAVES, VELK_MENU_NO_ART},
    {"manual", VELK_MENU_MANUAL, VELK_MENU_NO_ART},
    {"pc_settings", VELK_MENU_PC_SETTINGS, VELK_MENU_NO_ART},
    {"page", VELK_MENU_PAGE, VELK_MENU_NO_ART},
    {"controls", VELK_MENU_CONTROLS, VELK_MENU_NO_ART},
};
constexpr int ACTION_COUNT = sizeof ACTIONS / sizeof ACTIONS[0];

constexpr int MAX_NESTING = 4; // has_rows reading menus that ask has_rows

int g_tells_bluetooth;
int g_bluetooth;
int g_nesting;

void copy(char *dst, std::size_t size, const char *src)
{
    std::snprintf(dst, size, "%s", src);
}

// has_rows: the menu has a row that can be chosen and is no back row.
int has_rows(const char *name, const velk_menu_ctx *ctx)
{
    if (!ctx || g_nesting >= MAX_NESTING)
        return 0;
    velk_menu_row rows[16];
    g_nesting++;
    const int n = velk_script_menu_rows(nullptr, name, ctx, rows, 16, nullptr);
    g_nesting--;
    for (int i = 0; i < n; i++)
        if (rows[i].available && rows[i].action != VELK_MENU_BACK)
            return 1;
    return 0;
}

void malformed(const vdat_file *file, int line, const char *message)
{
    char err[300] = "";
    vdat_fail(file, line, err, sizeof err, message);
    velk_log_at(3, "menu: %s\n", err);
}

// Reads one [row] section into `row`; 0 with the error logged.
int read_row(const vdat_file *f, int s, int index, const char *menu, velk_menu_row *row)
{
    *row = velk_menu_row{};
    row->art_word = VELK_MENU_NO_ART;
    row->script_row = -1;
    const int line = vdat_item_line(f, s, 0);
    char word[24] = "";
    vdat_text(f, s, "action", word, sizeof word);
    if (std::strcmp(word, "script") == 0) {
        row->action = VELK_MENU_SCRIPT;
        copy(row->target, sizeof row->target, menu);
        row->script_row = index;
        if (!vdat_has(f, s, "script")) {
            malformed(f, line, "a script row needs script = <module>");
            return 0;
        }
    } else {
        const int a = find_action(word);
        if (a < 0) {
            malformed(f, line, "an unknown action");
            return 0;
        }
        row->action = ACTIONS[a].code;
        row->art_word = ACTIONS[a].art_word;
        if (std::strcmp(word, "option") == 0)
            copy(row->target, sizeof row->target, "options");
    }
    if (vdat_has(f, s, "menu"))
        vdat_text(f, s, "menu", row->target, sizeof row->target);
    if (vdat_has(f, s, "page"))
        vdat_text(f, s, "page", row->target, sizeof row->target);
    if (vdat_has(f, s, "label")) {
        vdat_text(f, s, "label", row->label, sizeof row->label);
        row->art_word = VELK_MENU_NO_ART;
    }
    if (row->action == VELK_MENU_OPEN && !row->target[0]) {
        malformed(f, line, "a menu row needs menu = <name>");
        return 0;
    }
    if (row->action == VELK_MENU_PAGE && !row->target[0]) {
        malformed(f, line, "a page row needs page = <name>");
        return 0;
    }
    if (row->art_word == VELK_MENU_NO_ART && !row->label[0]) {
        malformed(f, line, "a label is required");
        return 0;
    }
    return 1;
}

// The context and its has_rows function handed to a menu script.
int l_has_rows(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    velk_menu_ctx ctx{};
    ctx.two_pads = static_cast<std::uint8_t>(lua_tointeger(L, lua_upvalueindex(1)));
    ctx.any_cleared = static_cast<std::uint8_t>(lua_tointeger(L, lua_upvalueindex(2)));
    lua_pushboolean(L, has_rows(name, &ctx));
    return 1;
}

// Pushes field `name` of the table on top, read raw (no metamethod runs).
void raw_field(lua_State *L, const char *name)
{
    lua_pushstring(L, name);
    lua_rawget(L, -2);
}

// The action code of a script's answer; -1 for anything else.
int script_answer(lua_State *L, char *menu)
{
    if (lua_type(L, -1) == LUA_TSTRING) {
        const int a = find_action(lua_tostring(L, -1));
        return a < 0 ? -1 : ACTIONS[a].code;
    }
    if (lua_type(L, -1) != LUA_TTABLE)
        return -1;
    raw_field(L, "menu");
    if (lua_type(L, -1) == LUA_TSTRING) {
        copy(menu, VELK_MENU_TARGET, lua_tostring(L, -1));
        return VELK_MENU_OPEN;
    }
    lua_pop(L, 1);
    raw_field(L, "action");
    if (lua_type(L, -1) == LUA_TSTRING) {
        const int a = find_action(lua_tostring(L, -1));
        return a < 0 ? -1 : ACTIONS[a].code;
    }
    return -1;
}

// A script row's function that failed: its error, named by its module.
void menu_failed(lua_State *L, int error, const char *module, const char *blame, void *)
{
    char e[1024];
    velk_script_error_text(L, error, e, sizeof e);
    velk_log_at(3, "menu: %s()%s: %s\n", module, blame, e);
}

} // namespace

int find_action(const char *name)
{
    if (!name)
        return -1;
    for (int i = 0; i < ACTION_COUNT; i++)
        if (std::strcmp(ACTIONS[i].name, name) == 0)
            return i;
    return -1;
}

void velk_menu_set_bluetooth(int tells, int bluetooth)
{
    g_tells_bluetooth = tells != 0;
    g_bluetooth = bluetooth != 0;
}

int velk_menu_bluetooth_state()
{
    return g_tells_bluetooth | g_bluetooth << 1;
}

int velk_menu_condition(const vdat_file *file, int section, const char *key, const velk_menu_ctx *ctx,
                        int all_unlocked, int *ok)
{
    const int count = vdat_count(file, section, key);
    if (count <= 0)
        return 1;
    char v[3][24] = {"", "", ""};
    for (int j = 0; j < 3 && j < count; j++)
        vdat_text_at(file, section, key, j, v[j], sizeof v[j]);
    const bool invert = std::strcmp(v[0], "not") == 0;
    const char *word = invert ? v[1] : v[0];
    const int used = invert ? 2 : 1;
    const char *arg = count > used + 1 ? "?" : count == used + 1 ? v[used] : nullptr;
    int result = -1;
    if (!arg) {
        if (std::strcmp(word, "two_pads") == 0)
            result = ctx && ctx->two_pads;
        else if (std::strcmp(word, "any_cleared") == 0)
            result = ctx && ctx->any_cleared;
        else if (std::strcmp(word, "all_unlocked") == 0)
            result = all_unlocked != 0;
        else if (std::strcmp(word, "disc_options") == 0)
            result = (velk_content_get()->loaded & 1) && velk_content_get()->frontend.options_present;
        else if (std::strcmp(word, "tells_bluetooth") == 0)
            result = g_tells_bluetooth;
        else if (std::strcmp(word, "bluetooth") == 0)
            result = g_bluetooth;
    } else if (std::strcmp(word, "has_rows") == 0 && std::strcmp(arg, "?") != 0) {
        result = has_rows(arg, ctx);
    }
    if (result < 0) {
        malformed(file, vdat_key_line(file, section, key),
                  "a condition: [not] two_pads, any_cleared, all_unlocked, disc_options, tells_bluetooth, "
                  "bluetooth or has_rows <list>");
        if (ok)
            *ok = 0;
        return 0;
    }
    return invert ? !result : result;
}

int velk_script_menu_rows(void *, const char *name, const velk_menu_ctx *ctx, velk_menu_row *rows, int max,
                          char *title)
{
    if (!name || !ctx)
        return -1;
    const vdat_file *f = velk_menu_file(name);
    if (!f)
        return -1;
    const int menu = vdat_section(f, "menu");
    if (title) {
        title[0] = '\0';
        if (menu >= 0)
            vdat_text(f, menu, "title", title, VELK_MENU_TEXT);
    }
    int count = 0, index = 0;
    bool has_back = false;
    for (int s = vdat_section_next(f, -1, "row"); s >= 0; s = vdat_section_next(f, s, "row"), index++) {
        velk_menu_row row;
        int ok = 1;
        if (!read_row(f, s, index, name, &row))
            return 0;
        const int visible = velk_menu_condition(f, s, "visible", ctx, 0, &ok);
        if (!ok)
            return 0;
        if (!visible)
            continue;
        row.available = static_cast<std::uint8_t>(velk_menu_condition(f, s, "available", ctx, 0, &ok));
        if (!ok)
            return 0;
        if (count >= max) {
            velk_log_at(2, "menu: %s: more than %d rows\n", name, max);
            return 0;
        }
        has_back |= row.action == VELK_MENU_BACK;
        rows[count++] = row;
    }
    char back[VELK_MENU_TEXT] = "";
    if (!has_back && std::strcmp(name, "main") != 0 && menu >= 0 &&
        vdat_text(f, menu, "back", back, sizeof back) && back[0] && std::strcmp(back, "false") != 0) {
        if (count >= max) {
            velk_log_at(2, "menu: %s: more than %d rows\n", name, max);
            return 0;
        }
        velk_menu_row &row = rows[count++];
        row = velk_menu_row{};
        row.action = VELK_MENU_BACK;
        row.art_word = VELK_MENU_NO_ART;
        row.available = 1;
        copy(row.label, sizeof row.label, back);
        row.script_row = -1;
    }
    return count;
}

velk_menu_source velk_menu_source_get()
{
    return velk_menu_source{velk_script_menu_rows, nullptr};
}

int velk_script_menu_run(const velk_menu_row *row, const velk_menu_ctx *ctx, char *menu)
{
    if (!row || row->action != VELK_MENU_SCRIPT || row->script_row < 0)
        return -1;
    velk_script *s = velk_content_runtime();
    const vdat_file *f = velk_menu_file(row->target);
    if (!s || !f)
        return -1;
    int section = vdat_section_next(f, -1, "row");
    for (int i = 0; i < row->script_row && section >= 0; i++)
        section = vdat_section_next(f, section, "row");
    char module[64] = "";
    if (section < 0 || !vdat_text(f, section, "script", module, sizeof module) || !module[0])
        return -1;
    // A module named by a data file stays inside the script folders.
    if (!velk_safe_relative_name(module)) {
        velk_log_at(3, "menu: %s: not a module name\n", module);
        return -1;
    }
    lua_State *L = velk_script_state(s);
    const int top = lua_gettop(L);
    if (!velk_host_require(s, module))
        return -1;
    if (!lua_isfunction(L, -1)) {
        velk_log_at(3, "menu: %s: the module must return a function(ctx)\n", module);
        lua_settop(L, top);
        return -1;
    }
    lua_createtable(L, 0, 3);
    lua_pushboolean(L, ctx && ctx->two_pads);
    lua_setfield(L, -2, "two_pads");
    lua_pushboolean(L, ctx && ctx->any_cleared);
    lua_setfield(L, -2, "any_cleared");
    lua_pushinteger(L, ctx ? ctx->two_pads : 0);
    lua_pushinteger(L, ctx ? ctx->any_cleared : 0);
    lua_pushcclosure(L, l_has_rows, 2);
    lua_setfield(L, -2, "has_rows");
    int code = -1;
    if (velk_host_guard(s, velk_host_script_of(s, module), 1, 1, menu_failed, nullptr)) {
        char target[VELK_MENU_TARGET] = "";
        code = script_answer(L, target);
        if (code == VELK_MENU_SCRIPT)
            code = -1;
        if (menu)
            copy(menu, VELK_MENU_TARGET, code == VELK_MENU_OPEN ? target : "");
    }
    lua_settop(L, top);
    return code;
}
