// Lua list styles: loading styles/<name>.lua, choosing a row's function,
// the row table, the per-row operation record and its replay, the strict check.
#include "fe/fe_style.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/fe_bar.h"
#include "fe/fe_list.h"
#include "fe/fe_lst.h"
#include "fe/fe_style_local.h"
#include "game/content.h"
#include "script/content_load.h"
#include "script/host.h"
#include "script/script.h"
#include "script/tr.h"
#include "ui/ui_record.h"
#include "util/log.h"

// Draws list rows through Lua style functions, running a function only when its row has changed.
// velk_style_row finds the style's module and function, builds a key from the row's inputs and
// looks in the slot for that row index. On a miss, record calls the function while g_target points
// at the slot, and velk_style_emit appends each drawing operation and each answer the function was
// given. On a hit, the stored answers are asked again, and if they hold the stored operations are
// replayed, moved to the row's present top. A style that fails is remembered and left alone until
// velk_style_reset or a new Lua state.
velk_style_run g_style_run;

namespace {

// WORDS is a slot's room in 32-bit words. A string of STRING_MAX bytes fills 1024 words by itself,
// so with its head it no longer fits a slot and takes the direct path in velk_style_emit.
constexpr int SLOTS = 24, WORDS = 1024, KEY_BYTES = 512, STRING_MAX = 4096;
// Per code, the integers that are screen y positions (bit n: integer n).
const std::uint32_t Y_NUMBERS[22] = {0, 0, 0, 0, 0, 0, 0, 0x10, 0x2, 0x8, 0x2, 0x2, 0x2, 0x2, 0x4, 0x14, 0x14, 0xc,
                                     0xa, 0xa, 0, 0};
// Per answer code, how many integers are the question.
const int QUESTION[7] = {1, 2, 1, 1, 2, 1, 0};

// One row's recording: the operations packed end to end, with count in words rather than
// operations, and what is needed to tell whether they may be used again.
struct slot {
    std::uint32_t words[WORDS];
    int count;
    // cacheable is cleared by velk_style_emit when the words do not hold the whole row; valid
    // means key and words belong together and may be reused; drawn is the function's own answer.
    std::uint8_t cacheable, valid, drawn;
    unsigned char key[KEY_BYTES];
    int key_len;
    // The row's top when it was recorded; a replay moves the y numbers by the difference from the
    // present top.
    int y;
};

slot g_slots[SLOTS];
// Strict mode records here, so the slot being checked stays intact for the comparison.
slot g_scratch;
slot *g_target; // where operations go while a function runs
// Holds one name only, so a second style's failure replaces the first. The state beside it gives
// the style a new try once Lua has been restarted.
char g_failed[24];
lua_State *g_failed_state;
// -1 until the environment has been read, then 0 or 1.
int g_strict = -1;

// Reads the variable once and keeps the result. Unset, empty or starting with '0' means off; "1"
// or "yes" means on.
bool strict()
{
    if (g_strict < 0) {
        const char *v = std::getenv("VELK_STRICT_DATA");
        g_strict = v && v[0] && v[0] != '0';
    }
    return g_strict != 0;
}

// Logs the error and marks the style as failed, which makes push_module refuse it, so a broken
// style is reported once and not on each row of each frame.
void fail(const char *name, const char *message, const char *blame = "")
{
    velk_log_at(VELK_LOG_ERROR, "styles/%s.lua%s: %s\n", name, blame, message && message[0] ? message : "an error");
    std::snprintf(g_failed, sizeof g_failed, "%s", name);
    g_failed_state = velk_host_state();
}

// A failed call of the style (its name the user pointer): the error
// whatever its value, and the mod of a mod's style.
void call_failed(lua_State *L, int error, const char *, const char *blame, void *user)
{
    char message[1024];
    velk_script_error_text(L, error, message, sizeof message);
    fail(static_cast<const char *>(user), message, blame);
}

// Calls the function below the nargs arguments on top for style `name`
// through the guard; 1 with nresults results, else 0 with nothing (the
// failure told).
bool call_style(lua_State *L, const char *name, int nargs, int nresults)
{
    velk_script *rt = velk_content_runtime();
    if (!rt || rt->state != L) {
        // Takes the function and its arguments off, as a failed call would, so callers see the
        // same stack either way: a top of 5 with one argument becomes 3.
        lua_settop(L, lua_gettop(L) - nargs - 1);
        return false;
    }
    char module[48];
    std::snprintf(module, sizeof module, "styles.%s", name);
    // The guard passes the user pointer as plain void, hence the cast; call_failed only reads the
    // name back from it.
    return velk_host_guard(rt, velk_host_script_of(rt, module), nargs, nresults, call_failed,
                           const_cast<char *>(name));
}

// The style's module table on top of the stack; null (nothing pushed) when
// it cannot be had.
lua_State *push_module(const char *name)
{
    lua_State *L = velk_host_state();
    if (!L || !name || !name[0])
        return nullptr;
    // A style that failed in this state is not loaded again.
    if (g_failed_state == L && std::strcmp(g_failed, name) == 0)
        return nullptr;
    char module[48];
    std::snprintf(module, sizeof module, "styles.%s", name);
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    // A module already loaded is taken straight from Lua's loaded table, which avoids a guarded
    // call to require for each row. The loaded table is then removed from beneath it.
    if (lua_istable(L, -1) && lua_getfield(L, -1, module) == LUA_TTABLE) {
        lua_remove(L, -2);
        return L;
    }
    // Either one or two values were pushed by the test above, so the stack is set back to its
    // known height.
    lua_settop(L, top);
    lua_getglobal(L, "require");
    lua_pushstring(L, module);
    if (!call_style(L, name, 1, 1)) {
        lua_settop(L, top);
        return nullptr;
    }
    // A module that returns nothing makes require give true, so the type has to be checked here.
    if (!lua_istable(L, -1)) {
        fail(name, "the module must return a table");
        lua_settop(L, top);
        return nullptr;
    }
    return L;
}

// Chooses the name of the Lua function for a row. The descriptor's kind comes first, then the
// heading flag, then whether there is a value; a choices row with no choices is treated as a plain
// value.
const char *function_of(const velk_list_entry *row)
{
    const velk_list_desc *d = row->desc;
    const int kind = d ? d->kind : 0;
    switch (kind) {
    case VELK_LIST_SLIDER: return "slider";
    case VELK_LIST_CHOICES: return d->count > 0 ? "choices" : "value";
    case VELK_LIST_PICK: return "pick";
    case VELK_LIST_LEGEND: return "legend";
    default: break;
    }
    if (row->heading)
        return "heading";
    return row->value ? "value" : "button";
}

// Empty and null both become null, which set_str turns into nil, so a style can test the field
// directly.
const char *tr_or_null(const char *s)
{
    return s && s[0] ? velk_tr(s) : nullptr;
}

// The row's inputs as bytes; the length, or -1 when they pass the key's room.
struct key_writer {
    unsigned char *out;
    int len;
    bool over;
    // Once something did not fit, later and shorter pieces are refused as well, so a key with a
    // hole in it is never taken for a whole one.
    void put(const void *p, std::size_t n)
    {
        if (over || len + static_cast<int>(n) > KEY_BYTES) {
            over = true;
            return;
        }
        std::memcpy(out + len, p, n);
        len += static_cast<int>(n);
    }
    // The closing zero is part of the key, so "ab", "c" and "a", "bc" give different bytes. Null
    // is written as an empty string.
    void str(const char *s)
    {
        const char *t = s ? s : "";
        put(t, std::strlen(t) + 1);
    }
};

// Packs what the row function can read from its table. The top is left out because a replay moves
// the operations, and the frame because a function that asks for it leaves a tick answer, which
// answers_hold checks.
int make_key(unsigned char *out, lua_State *L, const void *module, const void *fn, const velk_style_row_args *a,
             const char *fname)
{
    key_writer k{out, 0, false};
    const velk_list_entry *r = a->row;
    const velk_list_desc *d = r->desc;
    // The addresses tie the recording to this state, module and function, so a module loaded anew
    // does not match the old one's rows.
    const void *ptrs[3] = {L, module, fn};
    k.put(ptrs, sizeof ptrs);
    // The badge numbers are copied out rather than keyed by their pointer, so a change behind the
    // same pointer is noticed.
    std::int32_t v[24] = {velk_content_generation(),
                          a->selected,
                          r->available,
                          r->marked,
                          d ? d->playing : 0,
                          a->x0,
                          a->x1,
                          a->pitch,
                          a->units,
                          a->label_w,
                          a->label_w1,
                          a->value_w,
                          a->value_w1,
                          a->slide_w,
                          a->slide_w1,
                          d ? d->permille : 0,
                          d ? d->colour : 0,
                          d ? d->count : 0,
                          d ? d->choice : 0,
                          d ? d->art_value : 0,
                          d && d->badge_art ? d->badge_art[0] : 0,
                          d && d->badge_art ? d->badge_art[1] : 0,
                          d && d->badge_art ? d->badge_art[2] : 0,
                          d && d->badge_art ? d->badge_art[3] : 0};
    k.put(v, sizeof v);
    k.str(fname);
    k.str(r->label);
    k.str(r->value);
    k.str(d ? d->badge : nullptr);
    k.str(d ? d->text : nullptr);
    k.str(d ? d->play : nullptr);
    k.str(d ? d->stop : nullptr);
    for (int i = 0; d && d->choices && i < d->count; i++)
        k.str(d->choices[i]);
    // A row whose inputs pass 512 bytes gets -1 and is run again every time.
    return k.over ? -1 : k.len;
}

void set_int(lua_State *L, const char *field, lua_Integer v)
{
    lua_pushinteger(L, v);
    lua_setfield(L, -2, field);
}

void set_bool(lua_State *L, const char *field, bool v)
{
    lua_pushboolean(L, v);
    lua_setfield(L, -2, field);
}

// Null must be written as nil and not skipped: the table is reused, and the last row's string
// would otherwise remain.
void set_str(lua_State *L, const char *field, const char *v)
{
    if (v)
        lua_pushstring(L, v);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, field);
}

// The reused row table (with its choices subtable) filled for this row, on top.
void push_row_table(lua_State *L, const velk_style_row_args *a, const char *fname)
{
    // One table in the registry serves all rows, which spares a new table per call; each field is
    // therefore set every time.
    lua_getfield(L, LUA_REGISTRYINDEX, "velk.style.row");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 32);
        lua_createtable(L, 8, 0);
        lua_setfield(L, -2, "choices");
        // The copy goes into the registry and the original stays on top to be filled.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "velk.style.row");
    }
    const velk_list_entry *r = a->row;
    const velk_list_desc *d = r->desc;
    set_str(L, "kind", fname);
    set_str(L, "label", r->label);
    set_str(L, "value", r->value);
    set_str(L, "badge", d ? tr_or_null(d->badge) : nullptr);
    set_str(L, "text", d ? tr_or_null(d->text) : nullptr);
    set_str(L, "play", d ? tr_or_null(d->play) : nullptr);
    set_str(L, "stop", d ? tr_or_null(d->stop) : nullptr);
    set_bool(L, "selected", a->selected);
    set_bool(L, "enabled", r->available);
    set_bool(L, "marked", r->marked);
    set_bool(L, "playing", d && d->playing);
    set_int(L, "y", a->top);
    set_int(L, "x0", a->x0);
    set_int(L, "x1", a->x1);
    set_int(L, "pitch", a->pitch);
    set_int(L, "units", a->units);
    set_int(L, "label_w", a->label_w);
    set_int(L, "label_w1", a->label_w1);
    set_int(L, "value_w", a->value_w);
    set_int(L, "value_w1", a->value_w1);
    set_int(L, "slide_w", a->slide_w);
    set_int(L, "slide_w1", a->slide_w1);
    set_int(L, "permille", d ? d->permille : 0);
    set_int(L, "colour", d ? d->colour : 0);
    set_int(L, "count", d ? d->count : 0);
    // Lua counts from 1, so choice 0 is passed as 1; 0 means the row has no descriptor.
    set_int(L, "choice", d ? d->choice + 1 : 0);
    set_int(L, "pictures", d ? d->art_value : 0);
    const std::int16_t *b = d ? d->badge_art : nullptr;
    set_int(L, "badge_u", b ? b[0] : 0);
    set_int(L, "badge_v", b ? b[1] : 0);
    set_int(L, "badge_w", b ? b[2] : 0);
    set_int(L, "badge_h", b ? b[3] : 0);
    lua_getfield(L, -1, "choices");
    const int count = d && d->choices ? d->count : 0;
    for (int i = 0; i < count; i++) {
        lua_pushstring(L, velk_tr(d->choices[i]));
        lua_rawseti(L, -2, i + 1);
    }
    // Clears what a longer list left behind: after four choices, a row with two wipes 3 and 4 and
    // stops at the first nil, which stays on the stack.
    for (lua_Integer i = count + 1; lua_rawgeti(L, -1, i) != LUA_TNIL; i++) {
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    lua_pop(L, 2); // the nil and the choices table
}

// Operation words: head (code | ints << 8 | string words << 16), ints, string.
int op_words(const std::uint32_t *w)
{
    // The step from one operation to the next. Four integers and the text "Sound" (6 bytes with
    // its zero, so 2 words) make 1 + 4 + 2 = 7.
    return 1 + static_cast<int>((w[0] >> 8) & 0xff) + static_cast<int>(w[0] >> 16);
}

const char *op_text(const std::uint32_t *w)
{
    // The string starts right after the integers; an operation without string words gives an empty
    // one, never null.
    return (w[0] >> 16) ? reinterpret_cast<const char *>(w + 1 + ((w[0] >> 8) & 0xff)) : "";
}

// Carries out one drawing operation moved down by dy.
void carry(const std::uint32_t *w, int dy, const char *fname)
{
    const int code = static_cast<int>(w[0] & 0xff), n = static_cast<int>((w[0] >> 8) & 0xff);
    // Numbers the operation did not carry stay 0, and those past 16 are ignored.
    std::int32_t v[16] = {};
    // Only the integers marked in Y_NUMBERS move: a mask of 0x14 shifts numbers 2 and 4 and leaves
    // x, sizes and colours alone.
    for (int i = 0; i < n && i < 16; i++)
        v[i] = static_cast<std::int32_t>(w[1 + i]) + (((Y_NUMBERS[code] >> i) & 1) ? dy : 0);
    const char *s = op_text(w);
    switch (code) {
    case VELK_OP_SPRITE: velk_lst_sprite(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]); break;
    case VELK_OP_PIECES: velk_lst_pieces(s, v[0], v[1]); break;
    case VELK_OP_PICTURE: velk_lst_picture(v[0], v[1], v[2], v[3]); break;
    case VELK_OP_FILL: velk_lst_fill(v[0], v[1], v[2], v[3], static_cast<std::uint32_t>(v[4])); break;
    case VELK_OP_PILL: velk_lst_pill(v[0], v[1], v[2], v[3], static_cast<std::uint32_t>(v[4])); break;
    case VELK_OP_SECTION: velk_lst_section(v[0], v[1], v[2], v[3]); break;
    case VELK_OP_TEXT: velk_lst_text(s, v[0], v[1], v[2], v[3]); break;
    case VELK_OP_ICON: velk_lst_icon(v[0], v[1], v[2]); break;
    case VELK_OP_TAP_CHOICE: velk_lst_tap_choice(v[0], v[1], v[2], v[3], v[4]); break;
    case VELK_OP_TAP_BUTTON: velk_lst_tap_button(v[0], v[1], v[2], v[3], v[4]); break;
    case VELK_OP_TAP_SLIDER: velk_lst_tap_slider(v[0], v[1], v[2], v[3], v[4]); break;
    case VELK_OP_TAP_ROW: velk_lst_tap_row(v[0], v[1], v[2], v[3]); break;
    case VELK_OP_TAP_SWIPE: velk_lst_tap_swipe(v[0], v[1], v[2], v[3]); break;
    case VELK_OP_ROLE: velk_ui_set_role(fname ? fname : "row", s, v[0], v[1]); break;
    case VELK_OP_CLIP: velk_lst_clip_x(v[0], v[1]); break;
    default: break;
    }
}

const char *g_fname; // the function whose row is recorded or replayed

// Walks the slot in recorded order, so later drawing covers earlier. Codes below VELK_OP_SPRITE
// are answers and are stepped over.
void replay(const slot &s, int dy)
{
    for (int at = 0; at < s.count; at += op_words(s.words + at))
        if ((s.words[at] & 0xff) >= VELK_OP_SPRITE)
            carry(s.words + at, dy, g_fname);
}

// Whether every recorded answer is still what it was.
bool answers_hold(const slot &s, const velk_style_row_args *a)
{
    for (int at = 0; at < s.count; at += op_words(s.words + at)) {
        const std::uint32_t *w = s.words + at;
        const int code = static_cast<int>(w[0] & 0xff), n = static_cast<int>((w[0] >> 8) & 0xff);
        if (code > VELK_OP_TICK)
            continue;
        // The integers hold the question first and the answer after it, so each case asks again
        // with the first ones and compares the rest.
        const std::int32_t *v = reinterpret_cast<const std::int32_t *>(w + 1);
        const char *text = op_text(w);
        switch (code) {
        // v[0] is how many numbers were kept. A number past the present count, or from a look that
        // is gone, is compared as 0.
        case VELK_OP_LOOK: {
            int count = 0;
            const std::int16_t *nums = velk_lst_look(text, &count);
            for (int i = 0; i < v[0]; i++)
                if ((i < count && nums ? nums[i] : 0) != v[1 + i])
                    return false;
            break;
        }
        case VELK_OP_HAS:
            if (velk_lst_has(v[0], v[1]) != v[2])
                return false;
            break;
        case VELK_OP_CELL:
            if (velk_lst_cell(v[0]) != v[1])
                return false;
            break;
        case VELK_OP_WIDTH:
            if (velk_lst_width(text, v[0]) != v[1])
                return false;
            break;
        // The fitted text was kept as 48 raw bytes after the two questions. The buffer is zeroed
        // first so that the bytes behind the text match as well.
        case VELK_OP_FIT: {
            char out[48] = {};
            velk_lst_fit(text, v[0], v[1], out, sizeof out);
            if (std::memcmp(out, v + 2, 48) != 0)
                return false;
            break;
        }
        case VELK_OP_ICON_WIDTH:
            if (velk_style_icon_width(v[0]) != v[1])
                return false;
            break;
        // A function that asked for the frame is tied to it, so an animated row is recorded again
        // as soon as the frame changes.
        case VELK_OP_TICK:
            if (a->frame != v[0])
                return false;
            break;
        default: break;
        }
        (void)n;
    }
    return true;
}

// Runs the row function into slot s; 1 when it ran without error (drawn flag
// in the slot), with the module table and function below on the stack.
bool record(slot &s, lua_State *L, const velk_style_row_args *a, const char *name, const char *fname)
{
    s.count = 0;
    s.cacheable = 1;
    s.y = a->top;
    // Set before the call, so a function that fails halfway leaves no recording that could be
    // replayed; velk_style_row sets it again on success.
    s.valid = 0;
    // From here until the call returns, velk_style_emit writes into this slot.
    g_target = &s;
    g_style_run.active = 1;
    g_style_run.args = a;
    g_style_run.laid_out = 0;
    velk_ui_tree_begin(&g_style_run.tree, g_style_run.nodes, VELK_STYLE_BOXES);
    // The call uses up the function it is given, so a copy is called and the caller's module and
    // function stay in place.
    lua_pushvalue(L, -1); // the function
    push_row_table(L, a, fname);
    const bool ran = call_style(L, name, 1, 1);
    // Cleared before the result is looked at, so operations sent after a failed call go nowhere
    // either.
    g_style_run.active = 0;
    g_target = nullptr;
    if (!ran)
        return false;
    // Only a plain false means the row was not drawn; nil or no return value counts as drawn.
    s.drawn = !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
    lua_pop(L, 1);
    return true;
}

// Whether b equals a moved down by dy. A row recorded at 100 and run again at 84 is compared with
// dy = -16.
bool same_ops(const slot &a, const slot &b, int dy)
{
    if (a.count != b.count || a.drawn != b.drawn)
        return false;
    for (int at = 0; at < a.count; at += op_words(a.words + at)) {
        const std::uint32_t *w = a.words + at, *x = b.words + at;
        const int n = op_words(w);
        // Equal heads mean equal lengths, which keeps both walks in step.
        if (w[0] != x[0])
            return false;
        const int code = static_cast<int>(w[0] & 0xff);
        for (int i = 1; i < n; i++) {
            // The bound of 32 keeps the shift within the mask's width, and the last test keeps
            // string words from being taken for y numbers.
            const bool is_y = i - 1 < 32 && ((Y_NUMBERS[code] >> (i - 1)) & 1) && i - 1 < static_cast<int>((w[0] >> 8) & 0xff);
            if (static_cast<std::int32_t>(w[i]) + (is_y ? dy : 0) != static_cast<std::int32_t>(x[i]))
                return false;
        }
    }
    return true;
}

// The painter's entry points.
int style_ready(const char *name)
{
    return velk_style_ready(name);
}

int style_gap(const char *name)
{
    return velk_style_gap(name);
}

const velk_list_style STYLE = {style_ready, velk_style_units, style_gap, velk_style_row};

} // namespace

// Appends one operation to the slot being recorded; with no recording under way it does nothing.
void velk_style_emit(int code, const std::int32_t *ints, int count, const char *text)
{
    slot *s = g_target;
    if (!s)
        return;
    const std::size_t len = text ? std::strlen(text) + 1 : 0;
    // The length includes the closing zero and is rounded up to whole words: 6 bytes take 2.
    const int swords = static_cast<int>((len + 3) / 4);
    const int need = 1 + count + swords;
    if (len > STRING_MAX || need > WORDS) {
        // Alone it cannot be kept: carried out now, answers only returned.
        s->cacheable = 0;
        if (code >= VELK_OP_SPRITE) {
            std::uint32_t w[1 + 16 + (STRING_MAX + 4) / 4] = {};
            w[0] = static_cast<std::uint32_t>(code) | static_cast<std::uint32_t>(count) << 8 |
                   static_cast<std::uint32_t>(swords) << 16;
            for (int i = 0; i < count && i < 16; i++)
                w[1 + i] = static_cast<std::uint32_t>(ints[i]);
            if (len <= STRING_MAX && len)
                std::memcpy(w + 1 + count, text, len);
            else
                w[0] &= 0xffff; // an over-long string is dropped
            carry(w, 0, g_fname);
        }
        return;
    }
    // The slot is full: what it holds is drawn now and the slot starts over, so a long row still
    // appears in order but cannot be kept. No shift is needed, since these operations were made
    // for the present top.
    if (s->count + need > WORDS) {
        s->cacheable = 0;
        replay(*s, 0);
        s->count = 0;
    }
    std::uint32_t *w = s->words + s->count;
    w[0] = static_cast<std::uint32_t>(code) | static_cast<std::uint32_t>(count) << 8 |
           static_cast<std::uint32_t>(swords) << 16;
    for (int i = 0; i < count; i++)
        w[1 + i] = static_cast<std::uint32_t>(ints[i]);
    if (swords) {
        // The bytes after the string are zeroed because same_ops compares whole words; leftovers
        // would make equal texts differ.
        std::memset(w + 1 + count, 0, static_cast<std::size_t>(swords) * 4);
        std::memcpy(w + 1 + count, text, len);
    }
    s->count += need;
}

int velk_style_icon_width(int slot)
{
    return velk_fe_icon_width(slot);
}

// Loads the module on its first use, so a style with an error is reported here and answers 0.
int velk_style_ready(const char *name)
{
    lua_State *L = push_module(name);
    if (!L)
        return 0;
    lua_pop(L, 1);
    return 1;
}

int velk_style_gap(const char *name)
{
    lua_State *L = push_module(name);
    if (!L)
        return 0;
    lua_getfield(L, -1, "gap");
    // Only a true integer counts; 2.5 or the string "3" gives 0.
    const int gap = lua_isinteger(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 2);
    return gap;
}

// Asks the style's optional units function for 1 or 2. A missing style or function, an error or
// any other answer gives 1.
int velk_style_units(const char *name, int span, int dx, int label_w, int label_w1, int value_w, int slide_w)
{
    lua_State *L = push_module(name);
    if (!L)
        return 1;
    // Noted so that one settop clears the module and whatever the branches below leave, whether
    // the call succeeded or not.
    const int top = lua_gettop(L) - 1; // below the module
    int mode = 1;
    lua_getfield(L, -1, "units");
    if (lua_isfunction(L, -1)) {
        lua_getfield(L, LUA_REGISTRYINDEX, "velk.style.units");
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_createtable(L, 0, 6);
            lua_pushvalue(L, -1);
            lua_setfield(L, LUA_REGISTRYINDEX, "velk.style.units");
        }
        set_int(L, "span", span);
        set_int(L, "dx", dx);
        set_int(L, "label_w", label_w);
        set_int(L, "label_w1", label_w1);
        set_int(L, "value_w", value_w);
        set_int(L, "slide_w", slide_w);
        if (call_style(L, name, 1, 1) && lua_isinteger(L, -1) && lua_tointeger(L, -1) == 2)
            mode = 2;
    }
    lua_settop(L, top);
    return mode;
}

int velk_style_row(const char *name, const velk_style_row_args *args)
{
    if (!args || !args->row)
        return 0;
    lua_State *L = push_module(name);
    if (!L)
        return 0;
    // A style need not have every function; when this one is missing the answer is 0 and nothing
    // has been drawn.
    const char *fname = function_of(args->row);
    lua_getfield(L, -1, fname);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    unsigned char key[KEY_BYTES];
    const int key_len = make_key(key, L, lua_topointer(L, -2), lua_topointer(L, -1), args, fname);
    // Set before the function runs, because velk_style_emit may carry operations out during the
    // call and they need the name for their role.
    g_fname = fname;
    velk_ui_set_role(fname, nullptr, 0, 0);
    // The double remainder keeps a negative index inside the table: -1 goes to slot 23, and 25
    // shares slot 1 with row 1.
    slot &s = g_slots[((args->index % SLOTS) + SLOTS) % SLOTS];
    const bool same_key = s.valid && key_len >= 0 && key_len == s.key_len && std::memcmp(key, s.key, key_len) == 0;
    int answer = 0;
    bool ok = true;
    // The answers are asked only when the key matches; otherwise the stored words belong to
    // another row or other inputs.
    if (!same_key || !answers_hold(s, args)) {
        ok = record(s, L, args, name, fname);
        s.key_len = key_len;
        if (key_len >= 0)
            std::memcpy(s.key, key, static_cast<std::size_t>(key_len));
        // A run that failed, did not fit the slot or has no whole key is not reused, though a
        // successful one is still drawn from the slot below.
        s.valid = ok && s.cacheable && key_len >= 0;
    } else if (strict()) {
        // Strict mode runs the function even on a hit and compares. A difference means it depends
        // on something neither key nor answers show, and the style is failed.
        ok = record(g_scratch, L, args, name, fname);
        if (ok && !same_ops(s, g_scratch, args->top - s.y)) {
            char message[96];
            std::snprintf(message, sizeof message, "%s drew a row differently for the same row and the same answers",
                          fname);
            fail(name, message);
            s.valid = 0;
            ok = false;
        }
    }
    // Takes off the function and the module; record leaves the stack as it found it.
    lua_pop(L, 2);
    if (ok && s.drawn) {
        // After a fresh recording the shift is 0; a row kept at 100 and now at 84 is drawn 16
        // higher.
        replay(s, args->top - s.y);
        // A clip set by the row would otherwise carry over to whatever is drawn next.
        velk_lst_clip_x(0, 0);
        answer = 1;
    }
    velk_ui_set_role(nullptr, nullptr, 0, 0);
    g_fname = nullptr;
    return answer;
}

// Forgets the failed style, so it is tried again, and empties the slots, so each row is recorded
// anew.
void velk_style_reset()
{
    g_failed[0] = 0;
    g_failed_state = nullptr;
    for (slot &s : g_slots) {
        s.valid = 0;
        s.count = 0;
        s.key_len = 0;
    }
}

// Hands the style table to the list painter and the Lua drawing interface to the content loader,
// so styles have it when their state is set up.
void velk_fe_style_layer_install()
{
    velk_fe_set_list_style(&STYLE);
    velk_content_set_api_installers(nullptr, nullptr, velk_ui_api_install);
}
