// The sandbox's guards around what the count hook cannot see: the library
// functions whose work a count, a length or a metamethod sets, and the
// watchdog that sees a call into a mod that does not return.
#pragma once

#include <cstdint>

struct lua_State;
struct velk_script;

// ---- Library work. Every library function a script can reach whose work a
// count, a length or a metamethod sets (table.insert, remove, move, concat,
// unpack, sort; string.rep, format, char; utf8.char, len, codepoint,
// offset) is held to the running call's budget in script_lib.cpp: the size
// of its work is spent before it starts (velk_script_spend), and a loop
// whose steps can each be slow (a metamethod's work) looks at the clock as
// it goes, so that one call carries a script little past its time.

// Puts the sandbox's budgeted forms of those functions in the libraries.
void velk_script_open_library(lua_State *L);
// Fails the running timed call once it is past its time (and looks at the
// clock to know); nothing for an untimed call.
void velk_script_look(lua_State *L);
// The largest block the running call may build; 0 when no call runs.
std::uint64_t velk_script_build_limit(lua_State *L);
// Fails the running call with Lua's memory error, as an allocation past
// what a call may build does (no memory is asked for, no collection runs).
int velk_script_refuse_build(lua_State *L);
// Has the running timed call's count hook look at the clock again at the
// thread's next instruction (after a library call over large values).
void velk_script_look_soon(lua_State *L);

// A loop of a library call counted step by step: every VELK_SCRIPT_LOOK_STEPS
// steps it looks at the clock, failing the call past its time. Its steps'
// work was spent before the loop began.
constexpr std::uint32_t VELK_SCRIPT_LOOK_STEPS = 256;
struct velk_script_meter {
    lua_State *L;
    std::uint32_t steps = 0;
    void step()
    {
        if (++steps == VELK_SCRIPT_LOOK_STEPS) {
            steps = 0;
            velk_script_look(L);
        }
    }
};

// ---- The watchdog: a thread of its own watches every outermost timed call
// (a call into a mod). One that has not returned in VELK_SCRIPT_WATCH_STOP
// times its time is stopped: it fails at the next Lua instruction it runs.
// One that still has not returned in VELK_SCRIPT_WATCH_END times its time
// is caught in a library call that nothing can interrupt: the watchdog
// names the script and its mod in the log and on standard error and ends
// the process with status VELK_SCRIPT_WATCH_EXIT (saves are written whole,
// so nothing is lost), rather than hold the game.
constexpr std::uint64_t VELK_SCRIPT_WATCH_STOP = 20;
constexpr std::uint64_t VELK_SCRIPT_WATCH_END = 40;
constexpr int VELK_SCRIPT_WATCH_EXIT = 70;

// Names the next timed call for the watchdog: its module, its mod (null for
// none) and its hook (null for none). Texts are copied.
void velk_script_watch_name(const char *module, const char *mod, const char *hook);
// What the watchdog calls, on its own thread, before it ends the process
// for a call that did not return (null: nothing): the call's module, mod
// ("" for none) and hook ("" for none).
using velk_script_watch_fn = void (*)(const char *module, const char *mod, const char *hook);
void velk_script_watch_on_end(velk_script_watch_fn fn);
// The watchdog's times in nanoseconds from a call's start, in place of the
// multiples of its time (0 for those).
void velk_script_watch_times(std::uint64_t stop_ns, std::uint64_t end_ns);
// The watchdog's bracket of an outermost timed call of `s` (script.cpp).
void velk_script_watch_begin(velk_script *s, std::uint64_t ns);
void velk_script_watch_end();
// Stops the running call of `s` from another thread: safe to call while the
// state runs (it only sets a flag and the state's hook).
void velk_script_interrupt(velk_script *s);
