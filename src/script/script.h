// Script records: one sandboxed Lua 5.4 state each, with a reduced set of
// libraries, a fixed module path, a pooled allocator and a call budget.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// Size classes of the pool: class k serves requests of k * 16 + 1 to
// (k + 1) * 16 bytes, so the 32 classes cover 1 to 512 bytes.
constexpr int VELK_SCRIPT_CLASSES = 32;
constexpr std::size_t VELK_SCRIPT_POOLED_MAX = 512;
constexpr std::size_t VELK_SCRIPT_BLOCK = 65536;
constexpr std::size_t VELK_SCRIPT_BLOCK_HEADER = 16;
constexpr int VELK_SCRIPT_MAX_DIRS = 20;

// The memory a state's scripts may hold before an allocation fails with
// Lua's memory error, and the extra room the engine's own work on the state
// keeps beyond it, so that a script that filled its share and returned does
// not make the next native table fail outside a protected call.
constexpr std::uint64_t VELK_SCRIPT_MEMORY_LIMIT = 256ull << 20;
constexpr std::uint64_t VELK_SCRIPT_NATIVE_RESERVE = 16ull << 20;

// The Lua instructions one call from the engine into a state may run (a hook,
// a module's loading, one resume of a coroutine) before it fails like any
// script error: a quarter to half a second of Lua as it runs under the count
// (several times what a hook does in a frame or a module does when it
// loads), so that only a runaway script meets it, and one that does holds
// the game no longer than that. The count is looked at every
// VELK_SCRIPT_BUDGET_STEP instructions.
constexpr std::uint64_t VELK_SCRIPT_CALL_BUDGET = 50000000;
constexpr int VELK_SCRIPT_BUDGET_STEP = 1000;

// A timed call (velk_script_pcall_timed) is also held to a time by the
// monotonic clock, looked at with the count: the count hook reads the clock,
// and runs after every instruction while instructions run slowly (a
// library call or a comparison over a long string), so that a call stops
// soon after its time whatever its instructions do. A step of instructions
// slower than this counts as slow.
constexpr std::uint64_t VELK_SCRIPT_SLOW_STEP_NS = 1000000;

// The largest block a running script may grow: a library call that would
// build a string or a table past it (string.rep, table.concat, a string
// concatenation, a table's parts, the Lua stack) fails with Lua's memory
// error before it does the work.
constexpr std::uint64_t VELK_SCRIPT_BLOCK_LIMIT = 16ull << 20;
// The same for a timed call (a mod's): a comparison of two strings, which
// no library call makes and the count alone looks at, stays short.
constexpr std::uint64_t VELK_SCRIPT_TIMED_BLOCK_LIMIT = 4ull << 20;

struct velk_script {
    lua_State *state;
    void *free_lists[VELK_SCRIPT_CLASSES];
    void *blocks;     // newest 64 KiB block; its first word links the older one
    char *bump;       // first free byte of the newest block
    std::uint64_t left; // free bytes from bump to the end of the newest block
    char error[1024]; // last error text; empty after a successful call
    std::uint64_t in_use;  // bytes the state holds, as the state counts them
    std::uint64_t limit;   // 0 = no limit
    int running;           // depth of protected calls into scripts
    std::uint64_t budget;  // instructions a call may run; 0 = no limit
    std::uint64_t steps_left; // budget steps the running call has left
    std::uint64_t native;     // native work counted toward the next step
    // The timed call running (velk_script_pcall_timed): its time (ns, 0 for
    // an untimed one), when it started, when the count hook last ran, and
    // whether it failed at its time.
    std::uint64_t time_limit;
    std::uint64_t started;
    std::uint64_t hook_at;
    bool out_of_time;
    // The timed call was refused memory past what a call may build: it
    // ends as one past its time does (the thread that last ran the count
    // hook is the one stopped at once).
    bool refused;
    lua_State *thread;
    std::uint64_t call_ns;    // the last outermost timed call's time
    std::uint64_t call_bytes; // bytes the running (or last) outermost call allocated
    void *host; // the script host's record in this state (the state owns it)
    // The mod each module folder belongs to ("" for the engine's own), by
    // its place in the list the record was made with.
    char owners[VELK_SCRIPT_MAX_DIRS][64];
};

// A new record searching `dirs` (the first 20 entries; null and empty ones
// skipped) for modules, in that order; null when memory runs out.
velk_script *velk_script_create(const char *const *dirs, int count);
// Closes the state and frees every block; null is ignored.
void velk_script_destroy(velk_script *s);

lua_State *velk_script_state(const velk_script *s);
// The last error text; "" for a null record.
const char *velk_script_error(const velk_script *s);
// Bytes ever requested by all states together: it only grows.
std::uint64_t velk_script_alloc_bytes();

// Sets the memory limit of a record's scripts (0: none).
void velk_script_set_memory_limit(velk_script *s, std::uint64_t bytes);
// Sets the instructions a call into the record's scripts may run (0: none).
void velk_script_set_call_budget(velk_script *s, std::uint64_t instructions);

// Folder `dir` (its place in the list the record was made with) holds the
// mod `name`: the modules loaded from it run with globals of that mod's
// own, over read-only views of the standard libraries, velk and other
// scripts' modules, so that no mod replaces, wraps or removes what the
// engine's scripts or another mod call. Modules of the other folders share
// the state's globals.
void velk_script_set_owner(velk_script *s, int dir, const char *name);
// Gives the function at `chunk`, loaded from the file at `path` (not through
// require), the globals of the mod whose module folder holds the file; the
// function keeps the state's own otherwise.
void velk_script_file_env(velk_script *s, int chunk, const char *path);
// The mod whose folder module `module` was loaded from; null for the
// engine's own scripts and a module not loaded (or not from a folder).
const char *velk_script_owner(velk_script *s, const char *module);

// The name under which require finds `module` in folder `dir` (its place in
// the list the record was made with) before the others: a mod's behaviour
// runs the mod's own file where another mod ships one at the same path, and
// each is a module of its own. `module` unchanged for a dir outside the list.
void velk_script_pin(const char *module, int dir, char *buf, std::size_t size);

// The error value at `index` as text in buf: a string as it is, a number or
// boolean written out, any other value by its type (no metamethod runs).
const char *velk_script_error_text(lua_State *L, int index, char *buf, std::size_t size);
// " (mod NAME)" for a module of a mod's, "" for the engine's own: what the
// log adds after a failed script's name, so that every failure names both.
const char *velk_script_blame(velk_script *s, const char *module, char *buf, std::size_t size);
// A module's name as the log shows it: without the folder a pin adds
// (velk_script_pin), which is no name the modder wrote.
const char *velk_script_shown(const char *module, char *buf, std::size_t size);
// The same for a script run from the file at `path` (not through require).
const char *velk_script_path_blame(velk_script *s, const char *path, char *buf, std::size_t size);

// 1 when package.loaded[name] is set or a file for it is on the module path
// the record was made with (what a script does to package.path changes
// nothing: require looks only in those directories).
int velk_script_has_module(velk_script *s, const char *name);
// The file that require(name) would load from the module path into buf: 1,
// or 0 (buf empty) when the path has none.
int velk_script_module_file(velk_script *s, const char *name, char *buf, std::size_t size);
// require(name) under a traceback; 1 with the value left on top, else 0
// with nothing left, the error in the record and logged.
int velk_script_require(velk_script *s, const char *name);
// Compiles `text` (text chunks only) named `chunk` ("=string" when null) and
// runs it; 1 on success, else 0 with the error in the record and logged.
int velk_script_run_string(velk_script *s, const char *text, const char *chunk);

// A metatable holding a value at this byte's address (raw) is the engine's
// own: getmetatable answers nil for the tables that carry it, so that
// scripts cannot take apart what it hides; rawset on such a table goes
// through its __newindex, rawget and rawlen through its __index and __len;
// setmetatable on one first calls the function held at the key (when it is
// one) with the table.
extern const char velk_script_private_meta;
// In such a metatable, the function held at this byte's address (raw) is
// what next(t, k) answers for the table: its own fields, as pairs lists them.
extern const char velk_script_private_next;

// Whether the table at `index` has a __gc field (raw): a metatable that
// would give an object a finalizer. Lua runs finalizers with its hooks off,
// where no budget can stop them, so scripts cannot set such metatables and
// the engine sets none.
int velk_script_finalizer(lua_State *L, int index);
// t[key] = v for the table on top of L's stack (a null text sets "").
void velk_script_set_int(lua_State *L, const char *key, long long v);
void velk_script_set_number(lua_State *L, const char *key, double v);
void velk_script_set_bool(lua_State *L, const char *key, bool v);
void velk_script_set_text(lua_State *L, const char *key, const char *v);

// lua_pcall on the record's state counted as a script running, so that the
// script's allocations are held to the record's limit and the call to the
// record's budget (a call made from inside a running one shares its budget).
// Every call of the engine into a script goes through here or the resume
// below. For callers that report the error themselves.
int velk_script_pcall(velk_script *s, int nargs, int nresults, int handler);
// velk_script_pcall held also to `ns` nanoseconds by the monotonic clock
// when it is the outermost call (a call inside another keeps the outer
// one's time); its time is left in call_ns.
int velk_script_pcall_timed(velk_script *s, int nargs, int nresults, std::uint64_t ns);
// The monotonic clock in nanoseconds.
std::uint64_t velk_script_clock_ns();
// lua_resume of coroutine `co` of the record's state, its `nargs` arguments
// on its stack, held to the limits like a call: each resume has a budget of
// its own, so a script resumed once a frame may run for ever in small steps.
// Returns lua_resume's status; *nresults receives the values left on co.
int velk_script_resume(velk_script *s, lua_State *co, int nargs, int *nresults);

// Whether the last call into the record failed at its instruction budget or
// its time (until the next call starts), or, timed, took longer than its
// time in a library call that the count could not interrupt.
int velk_script_over_budget(const velk_script *s);

// Counts `units` of work done in C for a script (a unit is about what one
// Lua instruction costs) against the running call's budget; past the budget
// the call fails (a Lua error) as the count hook fails it.
void velk_script_spend(lua_State *L, std::uint64_t units);
// Counts `ns` of the engine's work done later for the running timed call
// (what its draws cost the renderer) as time the call took: past its time
// the call fails (a Lua error) as a call that ran long does. Nothing for an
// untimed call (the engine's own scripts).
void velk_script_charge_ns(lua_State *L, std::uint64_t ns);
// Puts the sandbox's budgeted pattern functions in the string library:
// find, match, gmatch and gsub as the library has them.
void velk_script_open_patterns(lua_State *L);
