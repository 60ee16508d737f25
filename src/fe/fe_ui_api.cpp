// velk.ui: what a list style's row function draws with. Queries answer at
// once and are recorded with their answers; drawing and tap calls are
// recorded and carried out when the row is replayed.
#include <lua.hpp>

#include <cstring>
#include <initializer_list>

#include "fe/fe_list.h"
#include "fe/fe_lst.h"
#include "fe/fe_style.h"
#include "fe/fe_style_local.h"
#include "script/api.h"
#include "ui/ui_tree.h"

namespace {

// The names the box tables use, interned once a state in a registry table.
const char *const NAMES[40] = {
    "dir",    "width",  "height", "w",         "h",      "pad",    "gap",   "align_x", "align_y", "float",
    "ax",     "ay",     "fx",     "fy",        "dx",     "dy",     "scroll", "share",  "clip",    "row",
    "column", "unset",  "fixed",  "content",   "shared", "fill",   "start", "centre",  "centre_up", "middle",
    "end",    "flow",   "parent", "root",      "left",   "right",  "top",   "bottom",  "confirm", "stop",
};

// luaL_error does not return, so a function that has called this runs on only while a style
// function is being run. It comes before the arguments are read, and nothing has been recorded
// when it fails.
void active(lua_State *L)
{
    if (!g_style_run.active)
        luaL_error(L, "velk.ui draws in a style's functions alone");
}

std::int32_t arg(lua_State *L, int i)
{
    const lua_Number n = luaL_checknumber(L, i);
    // The cast drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    return static_cast<std::int32_t>(n);
}

std::int32_t opt(lua_State *L, int i, std::int32_t fallback)
{
    // A missing argument and an explicit nil both take the fallback. Other values, false included,
    // go through arg and raise an error if they are not numbers.
    return lua_isnoneornil(L, i) ? fallback : arg(L, i);
}

// A braced list is evaluated left to right, so of several bad arguments the lowest is reported.
// Since arg raises its error while the list is being built, a call with a bad argument records
// nothing.
void emit(int code, std::initializer_list<std::int32_t> ints, const char *text = nullptr)
{
    velk_style_emit(code, ints.begin(), static_cast<int>(ints.size()), text);
}

// Returns n numbers, not a table, and records the same n numbers that the script receives.
int u_look(lua_State *L)
{
    active(L);
    const char *key = luaL_checkstring(L, 1);
    const int n = static_cast<int>(opt(L, 2, 1));
    // v below has room for the count and 40 values, so this limit and the array size must change
    // together.
    if (n < 1 || n > 40)
        return luaL_argerror(L, 2, "too many numbers");
    int count = 0;
    const std::int16_t *nums = velk_lst_look(key, &count);
    std::int32_t v[41];
    v[0] = n;
    // An unknown key or a short entry is filled up with zeros: asking for 4 numbers of an entry
    // holding 5 and 9 gives 5, 9, 0, 0.
    for (int i = 0; i < n; i++)
        v[1 + i] = nums && i < count ? nums[i] : 0;
    // The count leads the record, so n + 1 numbers are passed; for n = 2 they are 2 and the two
    // values.
    velk_style_emit(VELK_OP_LOOK, v, n + 1, key);
    for (int i = 0; i < n; i++)
        lua_pushinteger(L, v[1 + i]);
    return n;
}

int u_has(lua_State *L)
{
    active(L);
    const std::int32_t t = arg(L, 1), p = arg(L, 2);
    const int has = velk_lst_has(t, p);
    // The answer is recorded beside its two arguments, as for the other queries.
    emit(VELK_OP_HAS, {t, p, has});
    lua_pushboolean(L, has);
    return 1;
}

int u_sprite(lua_State *L)
{
    active(L);
    // The first nine numbers are required; the tenth is 128 when left out.
    emit(VELK_OP_SPRITE, {arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4), arg(L, 5), arg(L, 6), arg(L, 7), arg(L, 8),
                          arg(L, 9), opt(L, 10, 128)});
    return 0;
}

int u_pieces(lua_State *L)
{
    active(L);
    const char *key = luaL_checkstring(L, 1);
    // The key is the first Lua argument but travels as the record's text, so the numbers start at
    // argument 2.
    emit(VELK_OP_PIECES, {arg(L, 2), arg(L, 3)}, key);
    return 0;
}

int u_picture(lua_State *L)
{
    active(L);
    emit(VELK_OP_PICTURE, {arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4)});
    return 0;
}

int u_fill(lua_State *L)
{
    active(L);
    emit(VELK_OP_FILL, {arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4), arg(L, 5)});
    return 0;
}

int u_pill(lua_State *L)
{
    active(L);
    emit(VELK_OP_PILL, {arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4), opt(L, 5, 0)});
    return 0;
}

int u_section(lua_State *L)
{
    active(L);
    emit(VELK_OP_SECTION, {arg(L, 1), arg(L, 2), arg(L, 3), opt(L, 4, 128)});
    return 0;
}

int font_arg(lua_State *L, int i)
{
    const std::int32_t f = arg(L, i);
    // luaL_argerror does not return, so callers can rely on a font from 0 to 3.
    if (f < 0 || f > 3)
        luaL_argerror(L, i, "a font is 0 to 3");
    return f;
}

int u_text(lua_State *L)
{
    active(L);
    const char *s = luaL_checkstring(L, 1);
    const std::int32_t x = arg(L, 2), y = arg(L, 3), font = font_arg(L, 4);
    emit(VELK_OP_TEXT, {x, y, font, opt(L, 5, 0)}, s);
    return 0;
}

int u_width(lua_State *L)
{
    active(L);
    const char *s = luaL_checkstring(L, 1);
    const int font = font_arg(L, 2);
    // Measured at once, because the script needs the width while it is still placing things; the
    // record keeps it together with the font and the string.
    const int w = velk_lst_width(s, font);
    emit(VELK_OP_WIDTH, {font, w}, s);
    lua_pushinteger(L, w);
    return 1;
}

int u_cell(lua_State *L)
{
    active(L);
    const int font = font_arg(L, 1);
    const int c = velk_lst_cell(font);
    emit(VELK_OP_CELL, {font, c});
    lua_pushinteger(L, c);
    return 1;
}

int u_fit(lua_State *L)
{
    active(L);
    const char *s = luaL_checkstring(L, 1);
    const std::int32_t room = arg(L, 2);
    const int font = font_arg(L, 3);
    // Two numbers and then 12 more used as raw storage: 12 * 4 = 48 bytes, the size given to
    // velk_lst_fit. The array starts zeroed, so bytes that are not written are zero in the record.
    std::int32_t v[2 + 12] = {room, font};
    char *out = reinterpret_cast<char *>(v + 2);
    velk_lst_fit(s, room, font, out, 48);
    // The 14 numbers are 2 + 12, so the fitted text is recorded as the answer and the text it was
    // made from goes along as the string. Changing the buffer means changing 12, 48 and 14
    // together.
    velk_style_emit(VELK_OP_FIT, v, 14, s);
    lua_pushstring(L, out);
    return 1;
}

int u_tick(lua_State *L)
{
    active(L);
    // Without run arguments the tick is 0, and that 0 is recorded like a real one.
    const std::int32_t t = g_style_run.args ? g_style_run.args->frame : 0;
    emit(VELK_OP_TICK, {t});
    lua_pushinteger(L, t);
    return 1;
}

// "confirm" is icon slot 3, "stop" slot 4.
int button_slot(lua_State *L, int i)
{
    const char *b = luaL_checkstring(L, i);
    if (std::strcmp(b, "confirm") == 0)
        return 3;
    if (std::strcmp(b, "stop") == 0)
        return 4;
    return luaL_argerror(L, i, "a button is \"confirm\" or \"stop\"");
}

int u_icon(lua_State *L)
{
    active(L);
    const int slot = button_slot(L, 1);
    const std::int32_t x = arg(L, 2), y = arg(L, 3);
    // Leaving out the fourth argument, or passing nil, means draw; it takes an explicit false to
    // ask for the width alone.
    const bool draw = lua_isnoneornil(L, 4) || lua_toboolean(L, 4);
    const int w = velk_style_icon_width(slot);
    // The width is recorded on both paths, but the drawing record is left out when the width is 0
    // or drawing is off. The script gets the width either way and can place what follows.
    emit(VELK_OP_ICON_WIDTH, {slot, w});
    if (w && draw)
        emit(VELK_OP_ICON, {slot, x, y});
    lua_pushinteger(L, w);
    return 1;
}

int u_tap_choice(lua_State *L)
{
    active(L);
    // Scripts count choices from 1 and the record counts from 0, so choice 1 is stored as 0.
    emit(VELK_OP_TAP_CHOICE, {arg(L, 1) - 1, arg(L, 2), arg(L, 3), arg(L, 4), arg(L, 5)});
    return 0;
}

int u_tap_button(lua_State *L)
{
    active(L);
    const int slot = button_slot(L, 1);
    // button_slot returns 3 or 4 or raises an error, so the second value stands for "stop". The
    // record holds this bit and not the slot number.
    emit(VELK_OP_TAP_BUTTON, {slot == 3 ? 0x100 : 0x4, arg(L, 2), arg(L, 3), arg(L, 4), arg(L, 5)});
    return 0;
}

int u_tap_slider(lua_State *L)
{
    active(L);
    emit(VELK_OP_TAP_SLIDER, {arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4), arg(L, 5)});
    return 0;
}

int u_tap_row(lua_State *L)
{
    active(L);
    emit(VELK_OP_TAP_ROW, {arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4)});
    return 0;
}

int u_clip(lua_State *L)
{
    active(L);
    // A call without arguments records 0, 0.
    emit(VELK_OP_CLIP, {opt(L, 1, 0), opt(L, 2, 0)});
    return 0;
}

int u_tap_swipe(lua_State *L)
{
    active(L);
    emit(VELK_OP_TAP_SWIPE, {arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4)});
    return 0;
}

int size_arg(lua_State *L, int i)
{
    // Leaving the argument out is the one way to get 0 here, since a name for which
    // velk_ui_size_of gives 0 is refused below.
    if (lua_isnoneornil(L, i))
        return 0;
    const char *name = luaL_checkstring(L, i);
    const int k = velk_ui_size_of(name);
    if (!k)
        return luaL_argerror(L, i, "a size is fixed, content, shared or fill");
    return k;
}

int u_role(lua_State *L)
{
    active(L);
    const char *name = luaL_checkstring(L, 1);
    const int centred = lua_toboolean(L, 2);
    int w = size_arg(L, 3), h = size_arg(L, 4);
    if (w && !h)
        h = 1; // a width without a height counts the height as fixed
    // The width's size goes in the low four bits and the height's in the next four, the packing
    // read_box uses: w = 2 and h = 1 give 0x12.
    emit(VELK_OP_ROLE, {centred, w | h << 4}, name);
    return 0;
}

// The interned names of this state, on top of the stack.
void push_names(lua_State *L)
{
    // On both paths the stack grows by exactly one table; a value of another type is popped first
    // and replaced.
    if (lua_getfield(L, LUA_REGISTRYINDEX, "velk.ui.names") == LUA_TTABLE)
        return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 40);
    for (const char *n : NAMES) {
        lua_pushstring(L, n);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    // lua_setfield pops the copy, which leaves the table itself on top for the caller.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "velk.ui.names");
}

// Returns the position of the string at the top of the stack within names. That position is the
// value stored in the box, so reordering a name table changes what scripts get.
int one_of(lua_State *L, const char *key, const char *const *names, int count)
{
    // The type is tested first because lua_tostring would also accept a number and turn it into a
    // string in place. Anything but a string becomes "?", which matches no name and ends in the
    // error below.
    const char *v = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "?";
    for (int i = 0; i < count; i++)
        if (std::strcmp(v, names[i]) == 0)
            return i;
    return luaL_error(L, "ui box: %s = %s is not one of its names", key, v);
}

// Takes the value at the top of the stack. 3 and 3.0 both give 3; 3.5 is an error, and so is the
// string "3", because the type must be a number.
std::int16_t whole(lua_State *L, const char *key)
{
    if (!lua_isinteger(L, -1)) {
        if (lua_type(L, -1) == LUA_TNUMBER) {
            const lua_Number n = lua_tonumber(L, -1);
            if (n == static_cast<lua_Number>(static_cast<long long>(n)))
                return static_cast<std::int16_t>(n);
        }
        luaL_error(L, "ui box: %s is not a whole number", key);
    }
    return static_cast<std::int16_t>(lua_tointeger(L, -1));
}

// Reads the box table at index i.
void read_box(lua_State *L, int i, velk_ui_box *box)
{
    // Fields the script leaves out stay 0, which is the first entry of each name table: row,
    // unset, start, flow, left and top.
    std::memset(box, 0, sizeof *box);
    luaL_checktype(L, i, LUA_TTABLE);
    push_names(L);
    // The position of the name table is kept because the loop moves the top of the stack; settop
    // at the end uses it to restore the stack.
    const int names = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, i)) {
        // key at -2, value at -1
        if (lua_type(L, -2) != LUA_TSTRING) {
            // A key must be a string before lua_tostring touches it: converting a number key in
            // place would upset lua_next.
            luaL_error(L, "ui box: no field that is not a name");
        }
        const char *key = lua_tostring(L, -2);
        // lua_rawget replaces the key it looks up, so it gets a copy and the original stays for
        // lua_next.
        lua_pushvalue(L, -2);
        const bool known = lua_rawget(L, names) != LUA_TNIL;
        lua_pop(L, 1);
        static const char *const SIZES[] = {"unset", "fixed", "content", "shared", "fill"};
        static const char *const ALIGNS[] = {"start", "centre", "centre_up", "middle", "end"};
        static const char *const FLOATS[] = {"flow", "parent", "root"};
        static const char *const AX[] = {"left", "centre", "right"};
        static const char *const AY[] = {"top", "centre", "bottom"};
        static const char *const DIRS[] = {"row", "column"};
        if (!known) {
            luaL_error(L, "ui box: no field %s", key);
        } else if (std::strcmp(key, "dir") == 0) {
            box->direction = static_cast<std::uint8_t>(one_of(L, key, DIRS, 2));
        } else if (std::strcmp(key, "width") == 0) {
            // Width and height share one byte and lua_next gives no fixed order, so each keeps the
            // other's four bits. Width fill (4) with height fixed (1) gives 0x14 whichever comes
            // first.
            box->size = static_cast<std::uint8_t>((box->size & 0xf0) | one_of(L, key, SIZES, 5));
        } else if (std::strcmp(key, "height") == 0) {
            box->size = static_cast<std::uint8_t>((box->size & 0x0f) | one_of(L, key, SIZES, 5) << 4);
        } else if (std::strcmp(key, "w") == 0) {
            box->min_w = whole(L, key);
        } else if (std::strcmp(key, "h") == 0) {
            box->min_h = whole(L, key);
        } else if (std::strcmp(key, "pad") == 0) {
            // A table is read as left, right, top, bottom, with 0 for a missing entry: {8, 8, 4}
            // leaves the bottom at 0. A single number sets all four sides.
            if (lua_istable(L, -1)) {
                std::int16_t p[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; k++) {
                    lua_rawgeti(L, -1, k + 1);
                    if (!lua_isnil(L, -1))
                        p[k] = whole(L, key);
                    lua_pop(L, 1);
                }
                box->pad_left = p[0];
                box->pad_right = p[1];
                box->pad_top = p[2];
                box->pad_bottom = p[3];
            } else {
                const std::int16_t p = whole(L, key);
                box->pad_left = box->pad_right = box->pad_top = box->pad_bottom = p;
            }
        } else if (std::strcmp(key, "gap") == 0) {
            box->gap = whole(L, key);
        } else if (std::strcmp(key, "align_x") == 0) {
            box->align_x = static_cast<std::uint8_t>(one_of(L, key, ALIGNS, 5));
        } else if (std::strcmp(key, "align_y") == 0) {
            box->align_y = static_cast<std::uint8_t>(one_of(L, key, ALIGNS, 5));
        } else if (std::strcmp(key, "float") == 0) {
            box->floating = static_cast<std::uint8_t>(one_of(L, key, FLOATS, 3));
        } else if (std::strcmp(key, "ax") == 0) {
            // The anchor is 3 * ay + ax, and each key replaces its own part. Right (2) and bottom
            // (2) give 8 in either order: 0, 2, 8 or 0, 6, 8.
            box->anchor = static_cast<std::uint8_t>(box->anchor / 3 * 3 + one_of(L, key, AX, 3));
        } else if (std::strcmp(key, "ay") == 0) {
            box->anchor = static_cast<std::uint8_t>(box->anchor % 3 + 3 * one_of(L, key, AY, 3));
        } else if (std::strcmp(key, "fx") == 0) {
            box->float_x = whole(L, key);
        } else if (std::strcmp(key, "fy") == 0) {
            box->float_y = whole(L, key);
        } else if (std::strcmp(key, "dx") == 0) {
            box->offset_x = whole(L, key);
        } else if (std::strcmp(key, "dy") == 0) {
            box->offset_y = whole(L, key);
        } else if (std::strcmp(key, "scroll") == 0) {
            box->scroll = whole(L, key);
        } else if (std::strcmp(key, "share") == 0) {
            box->share = static_cast<std::uint8_t>(whole(L, key));
        } else if (std::strcmp(key, "clip") != 0) {
            // Names that are values, such as left or fill, are in the interned table too, so they
            // pass the first test and are refused here.
            luaL_error(L, "ui box: no field %s", key);
        }
        // Drops the value and keeps the key, from which lua_next goes on.
        lua_pop(L, 1);
    }
    lua_settop(L, names - 1);
}

// Shared by open and leaf: reads the table, lets arguments 2 and 3 override its w and h, and
// returns the box's index for u_box.
int open_box(lua_State *L, bool leaf)
{
    active(L);
    velk_ui_box box;
    read_box(L, 1, &box);
    if (!lua_isnoneornil(L, 2))
        box.min_w = static_cast<std::int16_t>(arg(L, 2));
    if (!lua_isnoneornil(L, 3))
        box.min_h = static_cast<std::int16_t>(arg(L, 3));
    velk_style_run &r = g_style_run;
    // The first box after a layout starts a new tree in the same nodes, so positions of the last
    // layout must be read before this.
    if (r.laid_out) {
        velk_ui_tree_begin(&r.tree, r.nodes, VELK_STYLE_BOXES);
        r.laid_out = 0;
    }
    // Tested before the box is added, because the nodes are a fixed array in the run.
    if (r.tree.count >= VELK_STYLE_BOXES)
        return luaL_error(L, "ui.open: more than %d boxes", VELK_STYLE_BOXES);
    const int index = leaf ? velk_ui_leaf(&r.tree, &box) : velk_ui_open(&r.tree, &box);
    lua_pushinteger(L, index);
    return 1;
}

int u_open(lua_State *L)
{
    return open_box(L, false);
}

int u_leaf(lua_State *L)
{
    return open_box(L, true);
}

int u_close(lua_State *L)
{
    active(L);
    velk_style_run &r = g_style_run;
    // A negative parent means no box is open. Once the tree is laid out there is nothing to close
    // either.
    if (r.laid_out || r.tree.parent < 0)
        return luaL_error(L, "no box open");
    velk_ui_close(&r.tree);
    return 0;
}

int u_layout(lua_State *L)
{
    active(L);
    velk_style_run &r = g_style_run;
    const std::int32_t x = arg(L, 1), y = arg(L, 2), w = arg(L, 3), h = arg(L, 4);
    // Each u_open needs its u_close before the layout; a leaf needs none.
    if (!r.laid_out && r.tree.parent >= 0)
        return luaL_error(L, "a box is still open");
    // A tree that is already laid out is not run again: the positions stay as they are and the
    // answer is true.
    const int fits = r.laid_out ? 1 : velk_ui_tree_run(&r.tree, x, y, w, h);
    // Set even when the boxes do not fit, so u_box can still read them and the next open starts
    // afresh.
    r.laid_out = 1;
    lua_pushboolean(L, fits);
    return 1;
}

int u_box(lua_State *L)
{
    active(L);
    velk_style_run &r = g_style_run;
    const std::int32_t i = arg(L, 1);
    // Indexes count from 0 in the order of opening, and they can be read only between a layout and
    // the next open.
    if (!r.laid_out || i < 0 || i >= r.tree.count)
        return luaL_error(L, "no such box laid out");
    const velk_ui_node &n = r.nodes[i];
    lua_pushinteger(L, n.x);
    lua_pushinteger(L, n.y);
    lua_pushinteger(L, n.w);
    lua_pushinteger(L, n.h);
    return 4;
}

// The size here is repeated in velk_ui_api_install; adding a function means raising both.
const velk_api_reg REGS[26] = {
    {"ui", "look", u_look},         {"ui", "has", u_has},           {"ui", "sprite", u_sprite},
    {"ui", "pieces", u_pieces},     {"ui", "picture", u_picture},   {"ui", "fill", u_fill},
    {"ui", "pill", u_pill},         {"ui", "section", u_section},   {"ui", "text", u_text},
    {"ui", "width", u_width},       {"ui", "cell", u_cell},         {"ui", "fit", u_fit},
    {"ui", "tick", u_tick},         {"ui", "icon", u_icon},         {"ui", "tap_choice", u_tap_choice},
    {"ui", "tap_button", u_tap_button}, {"ui", "tap_slider", u_tap_slider}, {"ui", "tap_row", u_tap_row},
    {"ui", "clip", u_clip},         {"ui", "tap_swipe", u_tap_swipe}, {"ui", "role", u_role},
    {"ui", "open", u_open},         {"ui", "close", u_close},       {"ui", "leaf", u_leaf},
    {"ui", "layout", u_layout},     {"ui", "box", u_box},
};

} // namespace

void velk_ui_api_install(lua_State *L)
{
    velk_api_register(L, REGS, 26);
    // Builds the name table at install time, so read_box finds it ready; the pop leaves the stack
    // as it was.
    push_names(L);
    lua_pop(L, 1);
}
