// .vdat sections as Lua tables, with disc descriptors (@kind(arguments)
// words naming numbers in the game's own code) as small tables.
#include "codec/vdat_lua.h"

#include <cstdio>
#include <cstring>
#include <lua.hpp>

#include "codec/vdat.h"

namespace {

// Longest texts taken over: a value, a key, a column name, an argument's
// or flag's name and a descriptor's kind.
constexpr std::size_t VALUE_MAX = 255;
constexpr std::size_t KEY_MAX = 95;
constexpr std::size_t COLUMN_MAX = 63;
constexpr std::size_t ARG_NAME_MAX = 15;
constexpr std::size_t KIND_MAX = 15;

struct descriptor_kind {
    const char *name;
    const char *disc;
    int shr; // a node is the immediate of a lui: its upper half
    const char *positional[4];
};

const descriptor_kind DESCRIPTOR_KINDS[] = {
    {"node", "imm", 8, {"at"}},
    {"imm", "imm", 0, {"at"}},
    {"shamt", "shamt", 0, {"at"}},
    {"seq", "seq", 0, {"first", "step", "n", "to"}},
    {"s8", "s8", 0, {"at", "n", "group", "keep"}},
    {"u8", "u8", 0, {"at", "n", "group", "keep"}},
    {"s16", "s16", 0, {"at", "n", "group", "keep"}},
    {"u16", "u16", 0, {"at", "n", "group", "keep"}},
    {"s32", "s32", 0, {"at", "n", "group", "keep"}},
    {"u32", "u32", 0, {"at", "n", "group", "keep"}},
};

// Where a conversion reports to: the file and the line being converted.
struct convert {
    lua_State *L;
    const vdat_file *file;
    int line;
    char *err;
    std::size_t size;
};

bool fail(convert *c, const char *text, const char *piece)
{
    char message[200];
    snprintf(message, sizeof message, "%s: %.120s", text, piece);
    vdat_fail(c->file, c->line, c->err, c->size, message);
    return false;
}

bool room(convert *c, int slots)
{
    if (lua_checkstack(c->L, slots))
        return true;
    vdat_fail(c->file, c->line, c->err, c->size, "out of memory");
    return false;
}

bool push_descriptor(convert *c, const char *word, std::size_t len);

// One argument value: '-' is nil, '@' a nested descriptor, else a number.
// `text` runs on to the end of the word, which is what a message shows.
bool push_arg(convert *c, const char *text, std::size_t len)
{
    std::int64_t v = 0;
    if (len == 1 && text[0] == '-')
        lua_pushnil(c->L);
    else if (len > 0 && text[0] == '@')
        return push_descriptor(c, text, len);
    else if (vdat_number(text, len, 1, &v))
        lua_pushinteger(c->L, static_cast<lua_Integer>(v));
    else
        return fail(c, "a number, a descriptor or - is required", text);
    return true;
}

bool ascii_letter(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// One argument of the descriptor table on top of the stack.
bool descriptor_arg(convert *c, const descriptor_kind *kind, const char *word, const char *a,
                    std::size_t len, int *positional)
{
    lua_State *L = c->L;
    const char *eq = static_cast<const char *>(memchr(a, '=', len));
    if (eq && a[0] != '@') {
        std::size_t name = static_cast<std::size_t>(eq - a);
        if (name < 1 || name > ARG_NAME_MAX)
            return fail(c, "a bad named argument", word);
        if (!push_arg(c, eq + 1, len - name - 1))
            return false;
        lua_pushlstring(L, a, name);
        lua_insert(L, -2);
        lua_rawset(L, -3);
        return true;
    }
    if (len > 0 && ascii_letter(a[0])) {
        if (len > ARG_NAME_MAX)
            return fail(c, "a bad flag", word);
        lua_pushlstring(L, a, len);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        return true;
    }
    int limit = 0;
    while (limit < 4 && kind->positional[limit])
        limit++;
    if (*positional >= limit)
        return fail(c, "too many arguments", word);
    if (!push_arg(c, a, len))
        return false;
    lua_setfield(L, -2, kind->positional[(*positional)++]);
    return true;
}

// @kind(arguments) as a table with `disc` and the arguments; the word runs
// on to the end of the value, which is what a message shows.
bool push_descriptor(convert *c, const char *word, std::size_t len)
{
    lua_State *L = c->L;
    const char *open = len >= 2 ? static_cast<const char *>(memchr(word + 1, '(', len - 1)) : nullptr;
    if (!open || word[len - 1] != ')')
        return fail(c, "a descriptor is @kind(...)", word);
    std::size_t kind_len = static_cast<std::size_t>(open - (word + 1));
    const descriptor_kind *kind = nullptr;
    if (kind_len <= KIND_MAX)
        for (const descriptor_kind &k : DESCRIPTOR_KINDS)
            if (strlen(k.name) == kind_len && memcmp(k.name, word + 1, kind_len) == 0)
                kind = &k;
    if (!kind)
        return fail(c, "an unknown descriptor", word);
    if (!room(c, 4))
        return false;
    lua_createtable(L, 0, 4);
    lua_pushstring(L, kind->disc);
    lua_setfield(L, -2, "disc");
    if (kind->shr) {
        lua_pushinteger(L, kind->shr);
        lua_setfield(L, -2, "shr");
    }
    // Arguments are split at commas outside nested parentheses.
    const char *a = open + 1;
    const char *end = word + len - 1;
    int positional = 0;
    if (a < end) {
        for (;;) {
            const char *p = a;
            int depth = 0;
            while (p < end && !(*p == ',' && depth == 0)) {
                if (*p == '(')
                    depth++;
                else if (*p == ')')
                    depth--;
                p++;
            }
            if (!descriptor_arg(c, kind, word, a, static_cast<std::size_t>(p - a), &positional)) {
                lua_pop(L, 1);
                return false;
            }
            if (p == end)
                break;
            a = p + 1;
        }
    }
    if (positional == 0) {
        lua_pop(L, 1);
        return fail(c, "an address is required", word);
    }
    return true;
}

// One value of a key line or one cell, by its kind and text.
bool push_value(convert *c, vdat_kind kind, std::int64_t value, const char *text)
{
    lua_State *L = c->L;
    if (kind == VDAT_INT)
        lua_pushinteger(L, static_cast<lua_Integer>(value));
    else if (kind == VDAT_QUOTED)
        lua_pushstring(L, text);
    else if (text[0] == '@')
        return push_descriptor(c, text, strlen(text));
    else if (strcmp(text, "true") == 0)
        lua_pushboolean(L, 1);
    else if (strcmp(text, "false") == 0)
        lua_pushboolean(L, 0);
    else
        lua_pushstring(L, text);
    return true;
}

// A key line's value: one value alone, several as an array.
bool push_line(convert *c, int s, int i)
{
    lua_State *L = c->L;
    int count = vdat_key_count(c->file, s, i);
    if (count < 1)
        return fail(c, "a value is required", "");
    if (count > 1)
        lua_createtable(L, count, 0);
    for (int j = 0; j < count; j++) {
        char text[VALUE_MAX + 1] = "";
        std::int64_t value = 0;
        vdat_kind kind = vdat_key_value(c->file, s, i, j, &value, text, sizeof text);
        if (!push_value(c, kind, value, text)) {
            if (count > 1)
                lua_pop(L, 1);
            return false;
        }
        if (count > 1)
            lua_rawseti(L, -2, j + 1);
    }
    return true;
}

// Leaves on top the table in field `name` of the table on top, making one
// when the field holds anything else; the parent is replaced.
void child_table(lua_State *L, const char *name, std::size_t len)
{
    lua_pushlstring(L, name, len);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlstring(L, name, len);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

} // namespace

int vdat_set_section(lua_State *L, int index, const vdat_file *file, int s, char *err, std::size_t size)
{
    if (!L)
        return 0;
    int top = lua_gettop(L);
    index = lua_absindex(L, index);
    convert c = {L, file, 0, err, size};
    if (!lua_istable(L, index)) {
        vdat_fail(file, 0, err, size, "a table is required");
        return 0;
    }
    int keys = vdat_keys(file, s);
    for (int i = 0; i < keys; i++) {
        c.line = vdat_item_line(file, s, i);
        if (!room(&c, 8))
            return 0;
        char key[KEY_MAX + 1];
        vdat_key_name(file, s, i, key, sizeof key);
        std::size_t len = strlen(key);
        bool append = len >= 3 && key[len - 2] == '[' && key[len - 1] == ']';
        if (append)
            len -= 2;
        // Every part of a dotted key names something, the last one included.
        for (std::size_t p = 0, start = 0; p <= len; p++) {
            if (p < len && key[p] != '.')
                continue;
            if (p == start)
                return fail(&c, "an empty key part", key);
            start = p + 1;
        }
        if (!push_line(&c, s, i)) {
            lua_settop(L, top);
            return 0;
        }
        int value = lua_gettop(L);
        lua_pushvalue(L, index);
        std::size_t start = 0;
        for (std::size_t p = 0; p < len; p++) {
            if (key[p] != '.')
                continue;
            child_table(L, key + start, p - start);
            start = p + 1;
        }
        if (append) {
            child_table(L, key + start, len - start);
            lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
            lua_pushvalue(L, value);
            lua_rawseti(L, -2, n + 1);
        } else {
            lua_pushlstring(L, key + start, len - start);
            lua_pushvalue(L, value);
            lua_rawset(L, -3);
        }
        lua_settop(L, top);
    }
    return 1;
}

int vdat_push_section(lua_State *L, const vdat_file *file, int s, char *err, std::size_t size)
{
    if (!L)
        return 0;
    int top = lua_gettop(L);
    convert c = {L, file, 0, err, size};
    if (!room(&c, 8))
        return 0;
    int columns = vdat_columns(file, s);
    if (columns == 0) {
        lua_newtable(L);
        if (!vdat_set_section(L, -1, file, s, err, size)) {
            lua_settop(L, top);
            return 0;
        }
        return 1;
    }
    int rows = vdat_rows(file, s);
    lua_createtable(L, rows, 0);
    for (int r = 0; r < rows; r++) {
        c.line = vdat_row_line(file, s, r);
        lua_createtable(L, 0, columns);
        for (int col = 0; col < columns; col++) {
            char name[COLUMN_MAX + 1];
            char text[VALUE_MAX + 1] = "";
            std::int64_t value = 0;
            vdat_column_name(file, s, col, name, sizeof name);
            vdat_kind kind = vdat_row_value(file, s, r, col, &value, text, sizeof text);
            if (!push_value(&c, kind, value, text)) {
                lua_settop(L, top);
                return 0;
            }
            lua_setfield(L, -2, name);
        }
        lua_rawseti(L, -2, r + 1);
    }
    return 1;
}
