// Fuzz target of the .vdat reader: parses any bytes, then reads every
// section, key, value and cell back, and pushes every section into Lua.
#include <cstdint>
#include <cstring>
#include <lua.hpp>

#include "codec/vdat.h"
#include "codec/vdat_lua.h"

namespace {

// Message buffers must come back terminated within their size.
void check_message(const char *err, std::size_t size)
{
    if (!memchr(err, 0, size))
        __builtin_trap();
}

// `plain`: the text holds no NUL, so a copied name is the whole name and
// finding it again must give the same or an earlier index.
void read_all(const vdat_file *f, bool plain)
{
    char buf[8];
    char big[300] = "";
    std::int64_t v[4];
    int sections = vdat_sections(f);
    for (int s = -1; s <= sections; s++) {
        vdat_section_name(f, s, big, sizeof big);
        bool whole = plain && strlen(big) < sizeof big - 1; // a cut name may match another
        int next = vdat_section_next(f, s, big);
        if ((s >= 0 && whole && vdat_section(f, big) > s) || (next != -1 && next <= s))
            __builtin_trap();
        int columns = vdat_columns(f, s);
        for (int c = -1; c <= columns; c++) {
            vdat_column_name(f, s, c, big, sizeof big);
            if (plain && c >= 0 && c < columns && strlen(big) < sizeof big - 1 && vdat_column(f, s, big) > c)
                __builtin_trap();
        }
        int keys = vdat_keys(f, s);
        for (int i = -1; i <= keys; i++) {
            vdat_key_name(f, s, i, big, sizeof big);
            int count = vdat_key_count(f, s, i);
            vdat_key_ints(f, s, i, v, 4);
            for (int j = -1; j <= count + 1; j++)
                vdat_key_value(f, s, i, j, v, buf, sizeof buf);
            vdat_has(f, s, big);
            vdat_count(f, s, big);
            vdat_ints(f, s, big, v, 4);
            vdat_int(f, s, big, 0);
            vdat_text(f, s, big, buf, sizeof buf);
            vdat_text_at(f, s, big, count - 1, buf, sizeof buf);
            vdat_key_line(f, s, big);
            vdat_item_line(f, s, i);
        }
        int rows = vdat_rows(f, s);
        for (int r = -1; r <= rows; r++) {
            vdat_row_ints(f, s, r, v, 4);
            vdat_row_line(f, s, r);
            for (int c = -1; c <= columns; c++) {
                vdat_row_text(f, s, r, c, buf, sizeof buf);
                vdat_row_value(f, s, r, c, v, big, sizeof big);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static lua_State *L = luaL_newstate();
    char err[160];
    vdat_file *f = vdat_parse(data, size, "fuzz.vdat", err, sizeof err);
    check_message(err, sizeof err);
    if (!f) {
        if (!err[0])
            __builtin_trap(); // a parse error always says why
        return 0;
    }
    read_all(f, size == 0 || !memchr(data, 0, size));
    for (int s = 0; s < vdat_sections(f); s++) {
        err[0] = 0;
        int ok = vdat_push_section(L, f, s, err, sizeof err);
        check_message(err, sizeof err);
        if (lua_gettop(L) != ok || (!ok && !err[0]))
            __builtin_trap();
        lua_settop(L, 0);
    }
    lua_gc(L, LUA_GCCOLLECT);
    vdat_free(f);
    return 0;
}
