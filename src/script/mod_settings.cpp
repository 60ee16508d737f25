// Mod settings: every mod's data/settings.vdat read once in priority order,
// the saved values of mod_settings.txt, its atomic save, and velk.settings.
#include "script/mod_settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <lua.hpp>

#include "codec/vdat.h"
#include "extract/mods.h"
#include "script/api.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/refusal.h"
#include "util/strings.h"

namespace {

// Bounds both ends of a range and the default. A span is then at most 1999998, so narrowing ends
// and steps to 32 bits loses nothing.
constexpr int VALUE_LIMIT = 999999;
constexpr int SAVED_LINE_MAX = 127;

// A saved value that matched no declared setting when the file was read, held so that the next
// save writes it back.
struct kept_entry {
    char name[64];
    std::int32_t value;
};

// Entries 0 to g_count - 1 are in use, in the order they were declared. That order decides which
// duplicate wins and what velk_modsettings_fold hashes.
velk_modsetting_rec g_settings[VELK_MODSETTINGS_MAX];
int g_count;
kept_entry g_kept[VELK_MODSETTINGS_MAX];
int g_kept_count;
// Set when velk_modsetting_set alters a value, cleared by a good save, a load or a reset.
bool g_changed;
bool g_loaded;
velk_engine_setting_fn g_engine;

// The engine settings a script may read, by the option pages' names.
const char *const READABLE[] = {
    "language",  "graphics_type", "render_aspect",  "lighting",       "depth_fog",      "show_hud",
    "show_score", "show_fps",     "difficulty",     "prompts",        "intro_poses",    "press_early",
    "dancer_roam", "fever_skip",  "loss_countdown", "entered_steps",  "attack_button",  "announce",
    "mono",      "alt_song",      "music_volume",   "sfx_volume",
};

const char SAVED_NAME[] = "mod_settings.txt";
const char HEADER[] = "# the mods' own settings (a mod's data/settings.vdat)\n";

// Down to lo + k x step, with the remainder of truncating division.
std::int64_t snap(std::int64_t v, const velk_modsetting_rec &r)
{
    // A step of zero would divide by zero below. With lo 10 and step 5, 23 becomes 23 - 13 % 5 =
    // 20.
    std::int64_t step = r.step > 0 ? r.step : 1;
    return v - (v - r.lo) % step;
}

// Clamping comes first: it keeps the remainder in snap from being negative, so the result never
// falls below lo. It also makes any 64-bit input fit the cast. If hi is off the grid it cannot be
// reached: lo 0, hi 10, step 4 turns 10 into 8.
std::int32_t clamp_snap(std::int64_t v, const velk_modsetting_rec &r)
{
    if (v < r.lo)
        v = r.lo;
    if (v > r.hi)
        v = r.hi;
    return static_cast<std::int32_t>(snap(v, r));
}

// The match is exact, and stored names have their capitals lowered, so a lookup with capitals
// finds nothing.
velk_modsetting_rec *find(const char *name)
{
    for (int i = 0; i < g_count; i++)
        if (std::strcmp(g_settings[i].name, name) == 0)
            return &g_settings[i];
    return nullptr;
}

bool bad_name(const char *name)
{
    // The dot is kept for joining mod and setting, and a blank ends the name in a saved line.
    return !name[0] || std::strpbrk(name, ". \t") != nullptr;
}

// A setting reader's finding, said as a refusal of the file at `user`.
void refuse_finding(void *user, int level, const char *text)
{
    velk_refuse_message(level >= 3 ? VELK_LOG_ERROR : VELK_LOG_WARN, "mod settings", static_cast<const char *>(user),
                        text);
}

// One [setting] section of a mod's file into the next record.
void read_setting(const vdat_file *f, int s, const char *mod, const char *path)
{
    velk_modsetting_rec r{};
    if (!velk_modsetting_read(f, s, mod, &r, refuse_finding, const_cast<char *>(path)))
        return;
    // The names compared are the finished ones, lowered and cut, so "Speed" and "speed" in one mod
    // count as the same setting.
    if (find(r.name)) {
        // A mod earlier in priority order, or this file before, declared it.
        velk_refuse(VELK_LOG_WARN, "mod settings", path, vdat_item_line(f, s, 0),
                    "the setting %s is declared twice: the game keeps the first", r.name);
        return;
    }
    // There is no bounds check here: load() tests g_count before each call.
    g_settings[g_count++] = r;
}

// "word integer" with blanks between and after; false for anything else.
bool parse_line(const char *line, char *name, std::int64_t *value)
{
    const char *p = line;
    std::size_t n = std::strcspn(p, " \t");
    // `name` must hold 64 bytes: 63 characters and the terminator.
    if (n == 0 || n > 63)
        return false;
    std::memcpy(name, p, n);
    name[n] = 0;
    p += n;
    p += std::strspn(p, " \t");
    std::size_t k = std::strcspn(p, " \t");
    if (k == 0 || !vdat_number(p, k, 1, value))
        return false;
    p += k;
    // Anything but blanks after the number refuses the line, as in "a.b 5 x".
    return p[std::strspn(p, " \t")] == 0;
}

// A repeated name takes the later value. Once the table is full a new name is dropped, and the
// next save will not write it.
void keep(const char *name, std::int32_t value)
{
    for (int i = 0; i < g_kept_count; i++)
        if (std::strcmp(g_kept[i].name, name) == 0) {
            g_kept[i].value = value;
            return;
        }
    if (g_kept_count >= VELK_MODSETTINGS_MAX)
        return;
    std::snprintf(g_kept[g_kept_count].name, sizeof g_kept[0].name, "%s", name);
    g_kept[g_kept_count++].value = value;
}

// The saved values. Lines that are not a name and a number (cut, too long,
// holding a zero byte, damaged) are left out with one log line: those
// settings keep their defaults, and the next save writes the file whole.
void read_saved()
{
    char path[1200];
    std::snprintf(path, sizeof path, "%s", velk_config_path(SAVED_NAME));
    blob b{};
    // Without a readable file every setting stays at its default, and nothing is logged.
    if (!blob_read_file(&b, path))
        return;
    const char *text = reinterpret_cast<const char *>(b.data);
    int line = 0, damaged = 0, first_damaged = 0;
    for (std::size_t at = 0; at < b.length;) {
        const char *nl = static_cast<const char *>(std::memchr(text + at, '\n', b.length - at));
        std::size_t len = nl ? static_cast<std::size_t>(nl - (text + at)) : b.length - at;
        const char *p = text + at;
        // Steps on by the length before the carriage return is trimmed, so the next line starts in
        // the right place. A last line without a newline puts `at` one past the end, which ends
        // the loop.
        at += len + 1;
        line++;
        if (len > 0 && p[len - 1] == '\r')
            len--;
        char buf[SAVED_LINE_MAX + 1];
        char name[64];
        std::int64_t v = 0;
        // The length is tested before the copy into buf. A zero byte would end the string early
        // and hide the rest of the line from the parser.
        bool bad = len > SAVED_LINE_MAX || std::memchr(p, 0, len) != nullptr;
        if (!bad) {
            std::memcpy(buf, p, len);
            buf[len] = 0;
            // A comment needs its # in the first column; after a blank it counts as a damaged
            // line.
            if (buf[0] == '#' || buf[std::strspn(buf, " \t")] == 0)
                continue;
            bad = !parse_line(buf, name, &v);
        }
        if (!bad) {
            // A declared setting takes any parsed number, fitted to its present range: a saved 50
            // becomes 10 under a range of 0 to 10 with step 1. Other names are kept only if the
            // number fits 32 bits. Neither case sets g_changed, so reading alone never causes a
            // save.
            if (velk_modsetting_rec *r = std::strchr(name, '.') ? find(name) : nullptr)
                r->value = clamp_snap(v, *r);
            else if (v >= INT32_MIN && v <= INT32_MAX)
                keep(name, static_cast<std::int32_t>(v));
            else
                bad = true;
        }
        if (bad) {
            damaged++;
            first_damaged = first_damaged ? first_damaged : line;
        }
    }
    blob_free(&b);
    if (damaged)
        velk_log_at(VELK_LOG_WARN,
                    "mod settings: %s: %d damaged line%s (the first at line %d) left out: those settings keep their "
                    "defaults\n",
                    path, damaged, damaged == 1 ? "" : "s", first_damaged);
}

void load()
{
    // Set whatever the files turn out to hold, so a missing or refused one is not tried again
    // until velk_modsettings_reset.
    g_loaded = true;
    g_count = 0;
    g_kept_count = 0;
    g_changed = false;
    std::memset(g_settings, 0, sizeof g_settings);
    std::memset(g_kept, 0, sizeof g_kept);
    for (int i = 0; i < velk_modfiles_count() && g_count < VELK_MODSETTINGS_MAX; i++) {
        char path[1200];
        if (!velk_modfiles_file(i, "data/settings.vdat", path, sizeof path))
            continue;
        char err[1400] = "";
        vdat_file *f = vdat_load(path, err, sizeof err);
        if (!f) {
            if (err[0])
                velk_refuse_message(VELK_LOG_ERROR, "mod settings", path, err);
            continue;
        }
        // The count is tested again for each section, since one file can fill the table.
        for (int s = vdat_section_next(f, -1, "setting"); s >= 0 && g_count < VELK_MODSETTINGS_MAX;
             s = vdat_section_next(f, s, "setting"))
            read_setting(f, s, velk_modfiles_name(i), path);
        vdat_free(f);
    }
    // Must follow the loop over the mods: a saved value read before its setting is declared would
    // land among the kept entries and leave the setting at its default.
    read_saved();
}

void ensure_loaded()
{
    if (!g_loaded)
        load();
}

int f_get(lua_State *L)
{
    // The type is tested strictly because lua_tostring would also accept a number and convert it.
    if (lua_type(L, 1) != LUA_TSTRING)
        return luaL_typeerror(L, 1, "string");
    const char *name = lua_tostring(L, 1);
    int value = 0;
    // Mod settings need a dot in their name and the names in READABLE have none, so the two kinds
    // cannot clash. An unknown name gives nil, not an error.
    if (const velk_modsetting_rec *r = velk_modsetting(name))
        lua_pushinteger(L, r->value);
    else if (g_engine && velk_settings_api_readable(name) && g_engine(name, &value))
        lua_pushinteger(L, value);
    else
        lua_pushnil(L);
    return 1;
}

const velk_api_reg ROWS[] = {
    {"settings", "get", f_get},
};

} // namespace

// Fills `out` and returns 1, or reports an error and returns 0 with `out` already overwritten. It
// leaves the settings table alone; adding the record is up to the caller.
int velk_modsetting_read(const vdat_file *f, int s, const char *mod, velk_modsetting_rec *out,
                         void (*report)(void *user, int level, const char *text), void *user)
{
    velk_modsetting_rec &r = *out;
    r = velk_modsetting_rec{};
    char name[64] = "", warn[1400];
    // Unquoted words are read whole and warned about: a name cut to its first
    // word would share another setting's name; a several-word one is refused.
    for (auto [key, buf, size] : {std::tuple{"name", name, sizeof name}, {"label", r.label, sizeof r.label}}) {
        // The name is read before the label, so a missing or bad name also holds back the label's
        // warning and only the refusal below is reported.
        velk_mods_one_text(f, s, key, buf, size, warn, sizeof warn);
        if (warn[0] && !bad_name(name))
            report(user, 2, warn);
    }
    // An empty name passes here and gets the general message further down. For "jump height.x" the
    // suggested word is "jump_height_x".
    if (name[0] && bad_name(name)) {
        // Quoting would not help: a name is one word, said with one to use.
        std::string word = name;
        for (char &ch : word)
            if (ch == ' ' || ch == '\t' || ch == '.')
                ch = '_';
        char message[400], err[600] = "";
        std::snprintf(message, sizeof message,
                      "name = %.100s: a setting's name is one word without blanks or dots (name = %.100s)", name,
                      word.c_str());
        vdat_fail(f, vdat_key_line(f, s, "name"), err, sizeof err, message);
        report(user, 3, err);
        return 0;
    }
    const int listed = vdat_count(f, s, "choices");
    // The index moves on only when a text was read, so the stored choices have no gaps. Choices
    // past the cap are ignored.
    for (int j = 0; j < listed && r.choice_count < VELK_MODSETTING_CHOICES; j++)
        if (vdat_text_at(f, s, "choices", j, r.choices[r.choice_count], sizeof r.choices[0]))
            r.choice_count++;
    std::int64_t range[3] = {};
    const bool ranged = vdat_count(f, s, "range") == 3 && vdat_ints(f, s, "range", range, 3) == 3 &&
                        range[2] >= 1 && range[1] <= VALUE_LIMIT && range[0] < range[1] && range[0] >= -VALUE_LIMIT;
    if (bad_name(name) || !r.label[0] || (r.choice_count < 2 && !ranged)) {
        char err[400] = "";
        vdat_fail(f, vdat_item_line(f, s, 0), err, sizeof err,
                  "a name (no dot or space), a label, and two choices or more, or range = LO HI STEP");
        report(user, 3, err);
        return 0;
    }
    // Two or more choices win over a range, and the value is then the choice's index: three
    // choices give 0 to 2.
    if (r.choice_count >= 2) {
        r.lo = 0;
        r.hi = r.choice_count - 1;
        r.step = 1;
    } else {
        // A lone choice beside a valid range is dropped, so a choice_count of 0 marks a range
        // setting.
        std::memset(r.choices, 0, sizeof r.choices);
        r.choice_count = 0;
        r.lo = static_cast<std::int32_t>(range[0]);
        r.hi = static_cast<std::int32_t>(range[1]);
        // The step is cut to the span: LO 0, HI 10, STEP 50 gives a step of 10, leaving the values
        // 0 and 10.
        r.step = static_cast<std::int32_t>(range[2] < range[1] - range[0] ? range[2] : range[1] - range[0]);
    }
    // Each half is cut to 31 characters, so the whole is at most 63, the longest name parse_line
    // accepts.
    std::snprintf(r.name, sizeof r.name, "%.31s.%.31s", mod, name);
    // Spaces can still come from the mod's name and would split the saved line. "My Mod" with
    // "Speed" becomes "my_mod.speed".
    for (char *p = r.name; *p; p++) {
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
        else if (*p == ' ')
            *p = '_';
    }
    std::int64_t d = r.lo;
    std::int64_t given = 0;
    if (vdat_count(f, s, "default") == 1 && vdat_ints(f, s, "default", &given, 1) == 1 && given >= -VALUE_LIMIT &&
        given <= VALUE_LIMIT)
        d = given;
    // A missing or out-of-limit default leaves lo. One off the grid is snapped: 7 in a range of 0
    // to 10 with step 4 becomes 4.
    r.default_value = clamp_snap(d, r);
    r.value = r.default_value;
    return 1;
}

// The result points into the settings table, so a reset and the next load overwrite what it points
// at. A name without a dot returns before anything is loaded.
const velk_modsetting_rec *velk_modsetting(const char *name)
{
    if (!name || !std::strchr(name, '.'))
        return nullptr;
    ensure_loaded();
    return find(name);
}

// Returns 1 only when the stored value changed. With range 0 to 10, step 4 and a value of 8,
// setting 10 snaps to 8 and returns 0. Nothing reaches the disk until velk_modsettings_save.
int velk_modsetting_set(const char *name, int value)
{
    if (!name || !std::strchr(name, '.'))
        return 0;
    ensure_loaded();
    velk_modsetting_rec *r = find(name);
    if (!r)
        return 0;
    std::int32_t v = clamp_snap(value, *r);
    if (v == r->value)
        return 0;
    r->value = v;
    g_changed = true;
    return 1;
}

int velk_modsettings_save()
{
    // This also stands in for ensure_loaded: the flag is only set after a load, so empty tables
    // are never written over the saved file.
    if (!g_changed)
        return 1;
    char path[1200], tmp[1300];
    std::snprintf(path, sizeof path, "%s", velk_config_path(SAVED_NAME));
    FILE *f = velk_make_dirs(velk_settings_dir()) ? velk_atomic_open(path, tmp, sizeof tmp, "wb") : nullptr;
    bool ok = f != nullptr && std::fputs(HEADER, f) >= 0;
    for (int i = 0; ok && i < g_count; i++)
        ok = std::fprintf(f, "%s %d\n", g_settings[i].name, static_cast<int>(g_settings[i].value)) > 0;
    // Writing these back keeps the values of mods that are not loaded now.
    for (int i = 0; ok && i < g_kept_count; i++)
        ok = std::fprintf(f, "%s %d\n", g_kept[i].name, static_cast<int>(g_kept[i].value)) > 0;
    if (f)
        ok = velk_atomic_close(f, tmp, path, ok);
    if (!ok) {
        char why[160];
        velk_log_at(VELK_LOG_ERROR, "mod settings: cannot write %s: %s: the settings are saved again later\n", path,
                    velk_strerror(errno, why, sizeof why));
        // g_changed stays set, so a later call tries again.
        return 0;
    }
    g_changed = false;
    return 1;
}

// Takes in the count and then the raw records in use, current values included. The kept entries
// are left out.
std::uint32_t velk_modsettings_fold(std::uint32_t hash)
{
    ensure_loaded();
    std::int32_t count = g_count;
    hash = velk_fnv(hash, &count, sizeof count);
    return velk_fnv(hash, g_settings, sizeof g_settings[0] * static_cast<std::size_t>(g_count));
}

void velk_modsettings_ensure()
{
    ensure_loaded();
}

// Drops changes not yet saved, and the next access reads the files again. The engine callback
// stays.
void velk_modsettings_reset()
{
    g_loaded = false;
    g_count = 0;
    g_kept_count = 0;
    g_changed = false;
}

void velk_settings_api_install(lua_State *L)
{
    if (!L || velk_api_installed(L, ROWS[0].module, ROWS[0].name))
        return;
    // The last argument is the number of entries in ROWS and must grow with it.
    velk_api_register(L, ROWS, 1);
}

void velk_settings_api_set_engine(velk_engine_setting_fn fn)
{
    g_engine = fn;
}

// f_get asks this before it calls the engine, so a setting left out of READABLE reads as nil in
// scripts.
int velk_settings_api_readable(const char *name)
{
    if (!name)
        return 0;
    for (const char *r : READABLE)
        if (std::strcmp(r, name) == 0)
            return 1;
    return 0;
}
