// The library functions a script can reach whose work is set by a count, a
// length or a metamethod, held to the running call's budget. Lua runs them
// in C, where the count hook never runs: table.move({}, 1, 1 << 36, 1, {})
// or table.insert on a table whose __len answers 1 << 40 would loop for
// hours, string.rep("", 1 << 40) copies nothing 1 << 40 times. Each spends
// the size of its work before it starts (a count past the budget fails the
// call at once, as an overrun does), and a loop whose steps run metamethods
// looks at the clock as it goes. The table functions keep the library's
// results and messages.
#include <cmath>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <lua.hpp>

#include "script/script_lib.h"

#include "script/script.h"

namespace {

// What one step costs in the budget's units (about one Lua instruction's
// work): a read and a write of a table's element; a comparison of a sort
// with the moves around it; bytes copied or scanned, sixteen to a unit.
constexpr std::uint64_t ELEMENT_COST = 2;
constexpr std::uint64_t COMPARE_COST = 2;
constexpr std::uint64_t BYTES_A_UNIT = 16;

// From this size on, a scan's values are worth a look at the clock.
constexpr std::size_t LARGE = 65536;

// The library's own function, upvalue 1 of its guarded form, called with
// the arguments on the stack; its results.
int call_base(lua_State *L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// `count` steps of `cost` each, spent before they start; a count past what
// 64 bits hold is past every budget.
void spend_steps(lua_State *L, lua_Unsigned count, std::uint64_t cost)
{
    const std::uint64_t units = count > UINT64_MAX / cost ? UINT64_MAX : static_cast<std::uint64_t>(count) * cost;
    velk_script_spend(L, units);
}

// ---- The table library, as Lua's own (the same checks and messages)

constexpr int TAB_R = 1;
constexpr int TAB_W = 2;
constexpr int TAB_L = 4;
constexpr int TAB_RW = TAB_R | TAB_W;

bool has_field(lua_State *L, const char *key, int n)
{
    lua_pushstring(L, key);
    return lua_rawget(L, -n) != LUA_TNIL;
}

// Argument `arg` is a table, or has a metatable with what `what` asks.
void check_table(lua_State *L, int arg, int what)
{
    if (lua_type(L, arg) == LUA_TTABLE)
        return;
    int n = 1;
    if (lua_getmetatable(L, arg) && (!(what & TAB_R) || has_field(L, "__index", ++n)) &&
        (!(what & TAB_W) || has_field(L, "__newindex", ++n)) && (!(what & TAB_L) || has_field(L, "__len", ++n)))
        lua_pop(L, n);
    else
        luaL_checktype(L, arg, LUA_TTABLE);
}

lua_Integer length_of(lua_State *L, int arg, int what)
{
    check_table(L, arg, what | TAB_L);
    return luaL_len(L, arg);
}

int t_insert(lua_State *L)
{
    const lua_Integer last = length_of(L, 1, TAB_RW);
    const lua_Integer e = static_cast<lua_Integer>(static_cast<lua_Unsigned>(last) + 1u); // the first empty element
    lua_Integer pos;
    switch (lua_gettop(L)) {
    case 2:
        pos = e;
        break;
    case 3: {
        pos = luaL_checkinteger(L, 2);
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(e), 2,
                      "position out of bounds");
        spend_steps(L, static_cast<lua_Unsigned>(e) - static_cast<lua_Unsigned>(pos), ELEMENT_COST);
        velk_script_meter m{L};
        for (lua_Integer i = e; i > pos; i--) {
            m.step();
            lua_geti(L, 1, i - 1);
            lua_seti(L, 1, i);
        }
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    return 0;
}

int t_remove(lua_State *L)
{
    const lua_Integer size = length_of(L, 1, TAB_RW);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    if (pos != size)
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    if (pos < size)
        spend_steps(L, static_cast<lua_Unsigned>(size) - static_cast<lua_Unsigned>(pos), ELEMENT_COST);
    lua_geti(L, 1, pos);
    velk_script_meter m{L};
    for (; pos < size; pos++) {
        m.step();
        lua_geti(L, 1, pos + 1);
        lua_seti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    return 1;
}

int t_move(lua_State *L)
{
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    const int tt = !lua_isnoneornil(L, 5) ? 5 : 1;
    check_table(L, 1, TAB_R);
    check_table(L, tt, TAB_W);
    if (e >= f) {
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        spend_steps(L, static_cast<lua_Unsigned>(n), ELEMENT_COST);
        velk_script_meter m{L};
        // In increasing order where it can (better for rehashing).
        if (t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ))) {
            for (lua_Integer i = 0; i < n; i++) {
                m.step();
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        } else {
            for (lua_Integer i = n - 1; i >= 0; i--) {
                m.step();
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        }
    }
    lua_pushvalue(L, tt);
    return 1;
}

void add_field(lua_State *L, luaL_Buffer *b, lua_Integer i)
{
    lua_geti(L, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1),
                   static_cast<LUAI_UACINT>(i));
    luaL_addvalue(b);
}

int t_concat(lua_State *L)
{
    lua_Integer last = length_of(L, 1, TAB_R);
    std::size_t lsep;
    const char *sep = luaL_optlstring(L, 2, "", &lsep);
    lua_Integer i = luaL_optinteger(L, 3, 1);
    last = luaL_optinteger(L, 4, last);
    if (i <= last)
        spend_steps(L, static_cast<lua_Unsigned>(last) - static_cast<lua_Unsigned>(i) + 1u,
                    ELEMENT_COST + lsep / BYTES_A_UNIT);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    velk_script_meter m{L};
    for (; i < last; i++) {
        m.step();
        add_field(L, &b, i);
        luaL_addlstring(&b, sep, lsep);
    }
    if (i == last)
        add_field(L, &b, i);
    luaL_pushresult(&b);
    return 1;
}

int t_unpack(lua_State *L)
{
    const lua_Integer i = luaL_optinteger(L, 2, 1);
    const lua_Integer e = luaL_opt(L, luaL_checkinteger, 3, luaL_len(L, 1));
    if (i > e)
        return 0;
    lua_Unsigned n = static_cast<lua_Unsigned>(e) - static_cast<lua_Unsigned>(i);
    if (n >= static_cast<unsigned int>(INT_MAX) || !lua_checkstack(L, static_cast<int>(++n)))
        return luaL_error(L, "too many results to unpack");
    spend_steps(L, n, ELEMENT_COST);
    velk_script_meter m{L};
    lua_Integer k = i;
    for (; k < e; k++) {
        m.step();
        lua_geti(L, 1, k);
    }
    lua_geti(L, 1, e);
    return static_cast<int>(n);
}

// The comparison a guarded sort hands the library's: the script's own
// (upvalue 1) or "<", every few hundred of them a look at the clock. The
// library's sort runs its loop in C; its comparisons are its work.
std::uint32_t g_compares;

int sort_compare(lua_State *L)
{
    if (++g_compares == VELK_SCRIPT_LOOK_STEPS) {
        g_compares = 0;
        velk_script_look(L);
    }
    if (lua_isnil(L, lua_upvalueindex(1))) {
        lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPLT));
        return 1;
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// table.sort (upvalue 1): n log n comparisons spent before it starts, and
// the comparison watched.
int t_sort(lua_State *L)
{
    const lua_Integer n = length_of(L, 1, TAB_RW);
    if (n > 1) {
        luaL_argcheck(L, n < INT_MAX, 1, "array too big");
        if (!lua_isnoneornil(L, 2))
            luaL_checktype(L, 2, LUA_TFUNCTION);
        const double steps = static_cast<double>(n) * std::log2(static_cast<double>(n));
        spend_steps(L, static_cast<lua_Unsigned>(steps), COMPARE_COST);
        lua_settop(L, 2);
        lua_pushcclosure(L, sort_compare, 1);
    }
    return call_base(L);
}

// ---- The string and utf8 libraries: their own functions (upvalue 1) once
// the work is spent

// string.rep(s, n, sep): n copies, each of s and sep; a result past what a
// call may build is refused before any memory is asked for.
int s_rep(lua_State *L)
{
    std::size_t len = 0, sep = 0;
    luaL_checklstring(L, 1, &len);
    const lua_Integer n = luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &sep);
    if (n > 0) {
        const double bytes = (static_cast<double>(len) + static_cast<double>(sep)) * static_cast<double>(n);
        const std::uint64_t limit = velk_script_build_limit(L);
        if (limit && bytes > static_cast<double>(limit))
            return velk_script_refuse_build(L);
        spend_steps(L, static_cast<lua_Unsigned>(n) + static_cast<lua_Unsigned>(bytes / BYTES_A_UNIT), 1);
    }
    return call_base(L);
}

// Bytes of the string arguments from `from` on, and their count.
std::uint64_t string_bytes(lua_State *L, int from)
{
    std::uint64_t bytes = 0;
    for (int i = from, n = lua_gettop(L); i <= n; i++)
        if (lua_type(L, i) == LUA_TSTRING)
            bytes += lua_rawlen(L, i);
    return bytes;
}

// string.format: its format and the texts it copies.
int s_format(lua_State *L)
{
    spend_steps(L, static_cast<lua_Unsigned>(lua_gettop(L)) + string_bytes(L, 1) / BYTES_A_UNIT, 1);
    return call_base(L);
}

// string.char, utf8.char: a step an argument.
int per_argument(lua_State *L)
{
    spend_steps(L, static_cast<lua_Unsigned>(lua_gettop(L)), 1);
    return call_base(L);
}

// A function that scans its strings without building anything (utf8.len,
// codepoint, offset): their bytes spent; over large ones, a timed call's
// count hook looks at the clock again at the next instruction.
int scanning(lua_State *L)
{
    const std::uint64_t bytes = string_bytes(L, 1);
    spend_steps(L, bytes / BYTES_A_UNIT, 1);
    if (bytes >= LARGE)
        velk_script_look_soon(L);
    return call_base(L);
}

void set(lua_State *L, const char *lib, const char *name, lua_CFunction fn, bool wraps)
{
    lua_getglobal(L, lib);
    if (wraps) {
        lua_getfield(L, -1, name);
        lua_pushcclosure(L, fn, 1);
    } else {
        lua_pushcfunction(L, fn);
    }
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

} // namespace

void velk_script_open_library(lua_State *L)
{
    static const struct {
        const char *lib, *name;
        lua_CFunction fn;
        bool wraps; // calls the library's own (upvalue 1) after its check
    } GUARDED[] = {
        {LUA_TABLIBNAME, "insert", t_insert, false},    {LUA_TABLIBNAME, "remove", t_remove, false},
        {LUA_TABLIBNAME, "move", t_move, false},        {LUA_TABLIBNAME, "concat", t_concat, false},
        {LUA_TABLIBNAME, "unpack", t_unpack, false},    {LUA_TABLIBNAME, "sort", t_sort, true},
        {LUA_STRLIBNAME, "rep", s_rep, true},           {LUA_STRLIBNAME, "format", s_format, true},
        {LUA_STRLIBNAME, "char", per_argument, true},   {LUA_UTF8LIBNAME, "char", per_argument, true},
        {LUA_UTF8LIBNAME, "len", scanning, true},       {LUA_UTF8LIBNAME, "codepoint", scanning, true},
        {LUA_UTF8LIBNAME, "offset", scanning, true},
    };
    for (const auto &g : GUARDED)
        set(L, g.lib, g.name, g.fn, g.wraps);
}
