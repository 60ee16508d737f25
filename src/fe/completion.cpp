// Save completion: the built-in count over the roster's dancers, and the
// content's `completion` module given the slot's progress as a table.
#include "fe/completion.h"

#include <cmath>
#include <lua.hpp>

#include "game/content.h"
#include "script/host.h"
#include "script/script.h"
#include "util/log.h"

namespace {

bool g_logged_shape;
bool g_logged_call;

// Each of the two failures is reported once a run, on one line (Lua's
// load errors break theirs with a newline and a tab).
void report(bool *logged, const char *text, const char *blame = "")
{
    if (*logged)
        return;
    *logged = true;
    char line[VELK_LOG_LINE_SIZE];
    std::size_t n = 0;
    for (const char *c = text; *c && n + 1 < sizeof line; c++) {
        bool blank = *c == '\n' || *c == '\t' || *c == '\r';
        if (blank && (n == 0 || line[n - 1] == ' '))
            continue;
        line[n++] = blank ? ' ' : *c;
    }
    line[n] = 0;
    velk_log_at(VELK_LOG_ERROR, "completion%s: %s\n", blame, line);
}

bool lockable(int dancer)
{
    const velk_character_rec *rec = velk_content_character_id(dancer);
    return rec && (rec->needs_clear >= 0 || rec->needs_unlock >= 0);
}

struct call_args {
    const velk_completion_slot *slot;
    int builtin;
    int disc;
};

// Under protection: builds the progress table and calls the module's
// function (below the argument) with it.
int call_module(lua_State *L)
{
    const auto *a = static_cast<const call_args *>(lua_touserdata(L, 2));
    const velk_completion_slot *s = a->slot;
    lua_settop(L, 1);
    lua_createtable(L, 0, 8);
    velk_script_set_bool(L, "disc", a->disc);
    if (a->builtin != -1)
        velk_script_set_int(L, "builtin", a->builtin);
    velk_script_set_int(L, "stages", velk_content_stage_count());
    velk_script_set_int(L, "story_wins", s->story_wins);
    velk_script_set_int(L, "songs_played", s->songs_played);
    velk_script_set_int(L, "songs_cleared", s->songs_cleared);
    velk_script_set_int(L, "best_score", s->best_score);
    lua_newtable(L);
    lua_Integer n = 0;
    for (int i = 0; i < VELK_ROSTER_SIZE; i++) {
        if (!velk_roster_has(i))
            continue;
        lua_createtable(L, 0, 7);
        lua_pushstring(L, g_roster.codes[i]);
        lua_setfield(L, -2, "code");
        velk_script_set_int(L, "id", i);
        velk_script_set_bool(L, "open", velk_records_dancer_open(s->records, i) != 0);
        velk_script_set_bool(L, "cleared", s->records && s->records->cleared[i]);
        velk_script_set_bool(L, "locked", lockable(i));
        velk_script_set_int(L, "played", s->played[i]);
        velk_script_set_int(L, "best_score", s->best_scores[i]);
        lua_rawseti(L, -2, ++n);
    }
    lua_setfield(L, -2, "dancers");
    lua_call(L, 1, 1);
    return 1;
}

// The module's answer as a percentage, or the built-in value.
int answer(lua_State *L, int builtin)
{
    if (lua_type(L, -1) != LUA_TNUMBER)
        return builtin;
    lua_Number x = lua_tonumber(L, -1);
    if (std::isnan(x))
        return builtin;
    if (x <= 0)
        return 0;
    return x >= 100 ? 100 : static_cast<int>(x);
}

// A failed call of the module: reported once, whatever the error value.
void call_failed(lua_State *L, int error, const char *, const char *blame, void *)
{
    char said[1024];
    report(&g_logged_call, velk_script_error_text(L, error, said, sizeof said), blame);
}

} // namespace

int velk_completion_disc_set()
{
    for (int i = 0; i < VELK_CONTENT_DISC_DANCERS; i++)
        if (!velk_roster_has(i) || !velk_content_character_id(i))
            return 0;
    for (int i = 0; i < VELK_CONTENT_DISC_STAGES; i++)
        if (!velk_content_stage(i))
            return 0;
    return 1;
}

int velk_completion_builtin(const velk_records *records)
{
    int earned = 0, possible = 0;
    for (int i = 0; i < VELK_ROSTER_SIZE; i++) {
        if (!velk_roster_has(i))
            continue;
        bool cleared = records && records->cleared[i];
        if (!lockable(i)) {
            possible += 1;
            earned += cleared;
            continue;
        }
        possible += 2;
        earned += cleared;
        earned += cleared || velk_records_dancer_open(records, i);
    }
    return possible ? earned * 100 / possible : -1;
}

int velk_completion_percent(const velk_completion_slot *slot)
{
    if (!slot)
        return -1;
    int disc = velk_completion_disc_set();
    int builtin = disc ? velk_completion_builtin(slot->records) : -1;
    velk_script *rt = velk_content_runtime();
    if (!rt || !velk_script_has_module(rt, "completion"))
        return builtin;
    lua_State *L = velk_script_state(rt);
    int top = lua_gettop(L);
    int result = builtin;
    if (!lua_checkstack(L, 8))
        return builtin;
    // A failure names the error whatever its value, and the mod of a mod's
    // completion module. require() goes through the guard with the module's
    // own report, so that a broken module is reported here once rather than
    // at every refresh.
    velk_host_script *who = velk_host_script_of(rt, "completion");
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(L, "require");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    lua_pushstring(L, "completion");
    if (velk_host_guard(rt, who, 1, 1, call_failed, nullptr)) {
        if (!lua_isfunction(L, -1)) {
            report(&g_logged_shape, "completion.lua does not return a function");
        } else {
            call_args args{slot, builtin, disc};
            lua_pushcfunction(L, call_module);
            lua_insert(L, -2);
            lua_pushlightuserdata(L, &args);
            if (velk_host_guard(rt, who, 2, 1, call_failed, nullptr))
                result = answer(L, builtin);
        }
    }
    lua_settop(L, top);
    return result;
}
