// The automation runner: the script's coroutine and the globals it plays
// with (buttons, keys, text, console lines, touch, waits, expectations).
#include "script/auto.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "script/auto_local.h"
#include "script/script.h"
#include "util/blob.h"
#include "util/log.h"

namespace {

// Plays one Lua script as a coroutine and turns its calls into one frame of input at a time.
// velk_auto_start builds the state, installs the globals and loads the file into the coroutine;
// velk_auto_step counts down the current wait and, once it is over, resumes the script. During
// that resume the native functions write into g_auto.frame, which the step copies out, and
// velk_auto_apply then passes such a frame to the engine's hooks. All of them share the single
// g_auto, so only one script can run at a time.
struct runner {
    velk_script *script;
    lua_State *thread;
    int thread_ref; // the coroutine's registry reference
    int active;
    std::int64_t wait;
    std::int64_t wait_asked; // the count of the wait the script stands in
    int failures;
    velk_auto_frame frame; // the frame being filled
    std::uint32_t held;
    std::uint32_t held_before; // the held set the last frame handed out
    const velk_auto_view *view; // during a step
    int touching, touched;
    std::int32_t touch_x, touch_y; // where the finger is
};

runner g_auto;
// Kept outside the runner, which velk_auto_start replaces whole, so a hook set once serves later
// scripts too.
velk_auto_console_fn g_console_run;

// The condition is tried before the first wait, so one that already holds costs no frame. The call
// after the loop looks at the frame in which the last wait ended.
const char WAIT_UNTIL[] = "function wait_until(f, n) n = n or 3000; for _ = 1, n do if f(state()) then return true "
                          "end; wait(1) end; return f(state()) end";

struct button {
    const char *name;
    std::uint32_t bit;
};

// No entry may have the value 0: buttons() uses it to mean that no name matched.
const button BUTTONS[] = {
    {"square", 0x1},   {"circle", 0x2}, {"triangle", 0x4}, {"start", 0x8},       {"up", 0x10},
    {"down", 0x20},    {"left", 0x40},  {"right", 0x80},   {"cross", 0x100},     {"select", 0x1000},
    {"l1", 0x2000},    {"r1", 0x4000},  {"l2", VELK_AUTO_L2}, {"r2", VELK_AUTO_R2},
};

// The bits of every button named by the arguments.
std::uint32_t buttons(lua_State *L)
{
    // The bits are gathered before the caller stores anything, so an unknown name leaves the whole
    // call without effect. For example, "up" and "cross" give 0x10 | 0x100 = 0x110, and no
    // arguments give 0.
    std::uint32_t bits = 0;
    for (int i = 1, n = lua_gettop(L); i <= n; i++) {
        const char *name = luaL_checkstring(L, i);
        std::uint32_t bit = 0;
        for (const button &b : BUTTONS)
            if (std::strcmp(name, b.name) == 0)
                bit = b.bit;
        if (!bit)
            luaL_error(L, "unknown button \"%s\"", name); // does not return
        bits |= bit;
    }
    return bits;
}

// A number as a 32-bit integer, clamped (NaN gives 0).
std::int32_t clamp32(lua_Number v)
{
    // Only NaN differs from itself. It would pass both range tests below and reach the cast, where
    // the conversion is undefined.
    if (v != v)
        return 0;
    // The limits are tested before the cast because converting an out-of-range double is
    // undefined. Values inside them lose their fraction towards zero: -12.9 becomes -12.
    return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<std::int32_t>(v);
}

int f_wait(lua_State *L)
{
    const lua_Integer n = luaL_optinteger(L, 1, 1);
    // A wait is at least one frame. After wait(3), steps of one tick take the count to 2, 1 and 0,
    // and the script goes on in the third.
    g_auto.wait = n < 2 ? 1 : n;
    g_auto.wait_asked = g_auto.wait;
    return lua_yield(L, 0);
}

// Several calls before the next wait add up. The bits last one frame because velk_auto_step clears
// the frame before each resume.
int f_press(lua_State *L)
{
    g_auto.frame.pressed |= buttons(L);
    return 0;
}

// The held set lives outside the frame, so it survives waits; velk_auto_step works out which of
// its buttons went down.
int f_hold(lua_State *L)
{
    g_auto.held |= buttons(L);
    return 0;
}

int f_release(lua_State *L)
{
    g_auto.held &= ~buttons(L);
    return 0;
}

int f_key(lua_State *L)
{
    const char *text = luaL_checkstring(L, 1);
    const std::size_t n = std::strlen(g_auto.frame.keys);
    // Seven keys and the terminator fill the array. An empty text or an eighth key in the same
    // frame is ignored without an error.
    if (text[0] && n < 7) {
        g_auto.frame.keys[n] = text[0];
        g_auto.frame.keys[n + 1] = 0;
    }
    return 0;
}

int f_type_text(lua_State *L)
{
    std::size_t len = 0;
    const char *text = luaL_checklstring(L, 1, &len);
    const std::size_t n = std::strlen(g_auto.frame.text);
    // All or nothing: a text with an embedded NUL, or one that would pass 127 bytes with what is
    // already there, is dropped whole. After 120 bytes, 7 more fit and 8 do not. The copy of len +
    // 1 bytes brings the terminator along.
    if (std::strlen(text) == len && n + len <= sizeof g_auto.frame.text - 1)
        std::memcpy(g_auto.frame.text + n, text, len + 1);
    return 0;
}

int f_console(lua_State *L)
{
    std::size_t len = 0;
    const char *line = luaL_checklstring(L, 1, &len);
    // velk_auto_apply splits the buffer at newlines and stops at a NUL, so either one inside a
    // line would change what reaches the console.
    if (std::memchr(line, '\n', len) || std::strlen(line) != len)
        return luaL_error(L, "console: the line holds a newline or a NUL (one line at a time)");
    if (g_console_run) {
        // Run now: the script learns whether its line was done. A line the
        // console cannot take is refused there, with its length.
        static char reply[4096];
        // A hook that writes no reply then gives the script an empty string, not the reply to an
        // earlier line.
        reply[0] = 0;
        lua_pushboolean(L, g_console_run(line, reply, sizeof reply));
        lua_pushstring(L, reply);
        return 2;
    }
    char *lines = g_auto.frame.console;
    const std::size_t n = std::strlen(lines);
    // The 1 is for the newline, and the last byte of the array stays free for the NUL. With 250
    // bytes taken, a line of 4 makes 255 and fits; a line of 5 raises the error.
    if (n + len + 1 > sizeof g_auto.frame.console - 1)
        return luaL_error(L, "console: a line of %d characters does not fit in the frame's console lines (%d "
                             "characters in all, %d taken)",
                          static_cast<int>(len), static_cast<int>(sizeof g_auto.frame.console - 1),
                          static_cast<int>(n));
    std::memcpy(lines + n, line, len);
    lines[n + len] = '\n';
    lines[n + len + 1] = 0;
    return 0;
}

int f_env(lua_State *L)
{
    const char *value = std::getenv(luaL_checkstring(L, 1));
    // An empty value becomes nil because Lua counts "" as true, so a script can test the result
    // directly.
    if (value && value[0])
        lua_pushstring(L, value);
    else
        lua_pushnil(L);
    return 1;
}

int f_touch(lua_State *L)
{
    const std::int32_t x = clamp32(luaL_checknumber(L, 1)), y = clamp32(luaL_checknumber(L, 2));
    // The first touch puts the finger down and later ones move it until lift(). The frame holds
    // one phase, so the last call before the wait is the one handed out.
    g_auto.frame.touch_phase = g_auto.touching ? VELK_AUTO_TOUCH_MOVED : VELK_AUTO_TOUCH_DOWN;
    g_auto.frame.touch_x = g_auto.touch_x = x;
    g_auto.frame.touch_y = g_auto.touch_y = y;
    g_auto.touching = 1;
    g_auto.touched = 1;
    return 0;
}

int f_lift(lua_State *)
{
    if (g_auto.touching) {
        g_auto.frame.touch_phase = VELK_AUTO_TOUCH_LIFTED;
        g_auto.frame.touch_x = g_auto.touch_x; // the finger leaves where it is
        g_auto.frame.touch_y = g_auto.touch_y;
        g_auto.touching = 0;
        g_auto.touched = 1;
    }
    return 0;
}

int f_state(lua_State *L)
{
    velk_auto_push_state(L, g_auto.view);
    return 1;
}

int f_expect(lua_State *L)
{
    if (!lua_toboolean(L, 1)) {
        g_auto.failures++;
        // Only strings and numbers are converted: lua_tostring gives null for other types, which
        // must not reach %s.
        const char *message = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2)
                                                                                             : "expectation";
        velk_log_at(VELK_LOG_ERROR, "auto: FAIL: %s\n", message);
    }
    return 0;
}

int f_log(lua_State *L)
{
    const int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
        if (i > 1)
            luaL_addchar(&b, ' ');
        // Pushes the text form, honouring __tostring, and luaL_addvalue pops it again. The buffer
        // may keep values on the stack, which is why the arguments were counted before it was set
        // up.
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    velk_log_at(VELK_LOG_ERROR, "auto: %s\n", lua_tostring(L, -1));
    return 0;
}

int f_quit(lua_State *L)
{
    g_auto.frame.quit = 1;
    // The yield hands control back to velk_auto_step, which sends out this frame's input along
    // with the quit and does not resume the script again.
    return lua_yield(L, 0);
}

int f_shot(lua_State *L)
{
    const char *path = luaL_checkstring(L, 1);
    std::snprintf(g_auto.frame.shot, sizeof g_auto.frame.shot, "%.511s", path);
    return 0;
}

const luaL_Reg GLOBALS[] = {
    {"wait", f_wait},   {"press", f_press}, {"hold", f_hold},   {"release", f_release}, {"key", f_key},
    {"type_text", f_type_text}, {"console", f_console}, {"env", f_env}, {"touch", f_touch}, {"lift", f_lift},
    {"state", f_state}, {"expect", f_expect}, {"log", f_log},   {"quit", f_quit},       {"shot", f_shot},
};

// Run through velk_script_pcall by velk_auto_start, since setting a global can raise a Lua error,
// which needs a protected call around it.
int install(lua_State *L)
{
    for (const luaL_Reg &r : GLOBALS) {
        lua_pushcfunction(L, r.func);
        lua_setglobal(L, r.name);
    }
    return 0;
}

// One resume of the script, held to its state's limits like any call: a
// resume that runs past the call budget without waiting for a frame fails
// like a script error, naming the script's line.
int resume(int *results)
{
    return velk_script_resume(g_auto.script, g_auto.thread, 0, results);
}

void stop()
{
    // Clearing active keeps later steps from resuming the failed coroutine. The quit flag still
    // reaches the engine because velk_auto_step copies the frame after this call.
    g_auto.active = 0;
    g_auto.frame.quit = 1;
}

// Where the suspended script stands: the innermost line of its own file, and
// the wait it is in ("" when it has not begun).
void where(char *out, std::size_t size)
{
    out[0] = 0;
    lua_State *co = g_auto.thread;
    if (!co)
        return;
    bool in_wait_until = false;
    lua_Debug ar;
    // Levels run from the innermost call outwards, so wait_until's own chunk is met before the
    // script line that called it. Native functions have no current line and are passed over. A
    // typical result is "a.lua:12, in wait(60) with 25 frames to go".
    for (int level = 0; lua_getstack(co, level, &ar); level++) {
        if (!lua_getinfo(co, "Sl", &ar))
            continue;
        if (ar.source && std::strcmp(ar.source, "=wait_until") == 0)
            in_wait_until = true;
        // velk_auto_start names the script's chunk "@" plus its path; the mark picks out the
        // script's file here and is skipped in the output.
        if (ar.currentline > 0 && ar.source && ar.source[0] == '@') {
            if (in_wait_until)
                std::snprintf(out, size, "%s:%d, in wait_until", ar.source + 1, ar.currentline);
            else
                std::snprintf(out, size, "%s:%d, in wait(%lld) with %lld frames to go", ar.source + 1, ar.currentline,
                              static_cast<long long>(g_auto.wait_asked), static_cast<long long>(g_auto.wait));
            return;
        }
    }
}

} // namespace

namespace {

std::uint64_t g_budget, g_memory; // 0: the state's own

} // namespace

// The limits are read when velk_auto_start creates a state, so a script already running keeps
// those it has.
void velk_auto_set_limits(std::uint64_t instructions, std::uint64_t memory)
{
    g_budget = instructions;
    g_memory = memory;
}

int velk_auto_start(const char *path)
{
    // The previous state has to go before the next line overwrites the only pointer to it. That
    // line also clears the failures, held buttons and touch of the last run.
    velk_auto_end();
    g_auto = runner{};
    g_auto.thread_ref = LUA_NOREF;
    blob text{};
    if (!path || !blob_read_file(&text, path)) {
        velk_log_at(VELK_LOG_ERROR, "auto: cannot open %s\n", path ? path : "(null)");
        return 0;
    }
    g_auto.script = velk_script_create(nullptr, 0);
    if (g_auto.script && g_budget)
        velk_script_set_call_budget(g_auto.script, g_budget);
    if (g_auto.script && g_memory)
        velk_script_set_memory_limit(g_auto.script, g_memory);
    lua_State *L = velk_script_state(g_auto.script);
    bool ok = L;
    if (ok) {
        lua_pushcfunction(L, install);
        ok = velk_script_pcall(g_auto.script, 0, 0, 0) == LUA_OK;
        if (!ok)
            lua_pop(L, 1);
    }
    ok = ok && velk_script_run_string(g_auto.script, WAIT_UNTIL, "=wait_until");
    if (ok) {
        // The global is the script's to see; the registry's reference keeps
        // the coroutine alive whatever the script does with the global.
        g_auto.thread = lua_newthread(L);
        // Two references are needed: lua_setglobal pops this copy and luaL_ref pops the original.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "__auto_thread");
        g_auto.thread_ref = luaL_ref(L, LUA_REGISTRYINDEX);
        std::string chunk = std::string("@") + path;
        // Mode "t" accepts source text only and refuses precompiled chunks. The compiled function
        // stays on the coroutine's stack, where the first resume finds it.
        if (luaL_loadbufferx(g_auto.thread, reinterpret_cast<const char *>(text.data), text.length, chunk.c_str(),
                             "t") != LUA_OK) {
            velk_log_at(VELK_LOG_ERROR, "auto: %s\n", lua_tostring(g_auto.thread, -1));
            ok = false;
        }
    }
    blob_free(&text);
    if (!ok) {
        velk_auto_end();
        g_auto = runner{};
        return 0;
    }
    g_auto.active = 1;
    // With no wait pending, the first velk_auto_step begins the script at once.
    g_auto.wait = 0;
    return 1;
}

void velk_auto_step(const velk_auto_view *view, velk_auto_frame *out)
{
    if (out)
        *out = velk_auto_frame{};
    if (!g_auto.active || !out)
        return;
    // A wait counts the game's ticks: a frame that ran several counts them
    // all, whatever the pacing.
    if (g_auto.wait > 0) {
        // With 5 to wait, a frame of 3 ticks leaves 2 and another passes zero, so the script
        // resumes then; the surplus tick is not carried over.
        g_auto.wait -= view && view->ticks > 1 ? view->ticks : 1;
        if (g_auto.wait > 0) {
            // While the script waits, the frame carries only its held buttons, so presses, keys
            // and text are not repeated.
            out->held = g_auto.held;
            return;
        }
        g_auto.wait = 0;
    }
    g_auto.frame = velk_auto_frame{};
    g_auto.view = view;
    int results = 0;
    const int rc = resume(&results);
    // The caller's view need only last for the call, so no pointer to it is kept between steps.
    g_auto.view = nullptr;
    if (rc == LUA_OK) {
        g_auto.frame.quit = 1;
    } else if (rc != LUA_YIELD) {
        const char *message = lua_type(g_auto.thread, -1) == LUA_TSTRING ? lua_tostring(g_auto.thread, -1)
                                                                          : "an error that is not a text";
        velk_log_at(VELK_LOG_ERROR, "auto: %s\n", message);
        g_auto.failures++;
        stop();
    } else {
        // Yielded values must leave the coroutine's stack before it is resumed again.
        lua_pop(g_auto.thread, results);
    }
    *out = g_auto.frame;
    // A button that goes down is pressed in that frame, as on a pad.
    out->pressed |= g_auto.held & ~g_auto.held_before;
    // A press counts as down in its own frame. If held goes from 0x10 to 0x110, the line above
    // reports 0x100 as newly pressed.
    out->held = g_auto.held | g_auto.frame.pressed;
    g_auto.held_before = g_auto.held;
    // Cleared only after the copy, so the input of the script's last frame is still delivered.
    if (g_auto.frame.quit)
        g_auto.active = 0;
}

int velk_auto_unfinished(const char *why)
{
    if (!g_auto.active)
        return 0;
    char at[600];
    where(at, sizeof at);
    velk_log_at(VELK_LOG_ERROR, "auto: FAIL: the script did not finish (%s): %s\n", why ? why : "the run ended",
                at[0] ? at : "it had not begun");
    g_auto.failures++;
    // A second call then returns 0 and the same unfinished run is not counted twice.
    g_auto.active = 0;
    return 1;
}

int velk_auto_active()
{
    return g_auto.active;
}

int velk_auto_touches()
{
    // Once the script has ended, this is 0 again even though the touched flag stays set until the
    // next start.
    return g_auto.active && g_auto.touched;
}

int velk_auto_failures()
{
    return g_auto.failures;
}

void velk_auto_set_console(velk_auto_console_fn run)
{
    g_console_run = run;
}

void velk_auto_end()
{
    g_auto.active = 0;
    // The coroutine belongs to the state destroyed next, so its pointer must not outlive it. The
    // failure count is left for velk_auto_failures to report.
    g_auto.thread = nullptr;
    velk_script_destroy(g_auto.script);
    g_auto.script = nullptr;
}

void velk_auto_apply(const velk_auto_frame *frame, const velk_auto_input *in)
{
    if (!frame || !in)
        return;
    // Called even when both sets are empty, which is how the engine learns that a button was let
    // go; the other hooks run only when the frame has something for them.
    if (in->pad)
        in->pad(in->user, frame->pressed, frame->held);
    for (int i = 0; in->key && i < 7 && frame->keys[i]; i++)
        in->key(in->user, frame->keys[i]);
    if (in->text && frame->text[0])
        in->text(in->user, frame->text);
    if (in->console) {
        const char *at = frame->console;
        const char *end = frame->console + strnlen(frame->console, sizeof frame->console);
        while (at < end) {
            const char *nl = static_cast<const char *>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            // Text after the last newline counts as a line too. "a\nb\n" gives "a" and "b", and
            // two newlines in a row give an empty line.
            const char *stop = nl ? nl : end;
            char line[sizeof frame->console];
            std::memcpy(line, at, static_cast<std::size_t>(stop - at));
            line[stop - at] = 0;
            in->console(in->user, line);
            at = nl ? nl + 1 : end;
        }
    }
    if (in->touch && frame->touch_phase != VELK_AUTO_TOUCH_NONE)
        in->touch(in->user, frame->touch_phase, frame->touch_x, frame->touch_y);
    if (in->shot && frame->shot[0])
        in->shot(in->user, frame->shot);
    if (in->quit && frame->quit)
        in->quit(in->user);
}
