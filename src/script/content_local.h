// The content load's own pieces, shared by its files: the places of the
// ensure in progress, stage layer sets and their number rules, and the steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/content.h"
#include "script/script.h"

struct lua_State;
struct vdat_file;
struct velk_assets;

// The ensure in progress: its content folder, the language folder in it and
// the asset store of the load under way (null outside a load).
const char *content_tables_dir();
const char *content_lang_dir();
velk_assets *content_loading_assets();

// A file that failed to load: when it is a mod's (a path, or an error
// message that starts with one), the mod is blamed and the ensure loads the
// content again without it. The first blame of a load counts.
void content_blame_path(const char *path, const char *why);
// The same for a file named inside the data tree ("data/dancers/x.vdat"),
// blamed on the mod that gives it.
void content_blame_relative(const char *relative, const char *why);

// A stage's stack of parsed tables, earliest first: the content's file, the
// engine's data file (through the mods) and a custom stage's own data file.
// A later layer's key replaces the same key of an earlier one.
struct content_layers {
    vdat_file *files[3];
    int count;
    char error[1400]; // the stage's first error (a whole path and its message); empty while none
};

// Where a lookup found what it asked for: a layer's table and section.
struct content_found {
    const vdat_file *file;
    int section;
};

void content_layers_free(content_layers *l);
// Records the stage's first error: "file:line: message" (line 0: no line).
void content_layers_fail(content_layers *l, const vdat_file *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
// The last layer whose first section of that name has the key.
bool content_lay_key(const content_layers *l, const char *section, const char *key, content_found *out);
// The last layer that has the section: its first section of that name.
bool content_lay_section(const content_layers *l, const char *section, content_found *out);
// A key's integers read by the one rule (0 absent, -1 on an error written to
// err, else the number read): at most `count`, exactly `count` when exact,
// each within min..max.
int content_ints(const vdat_file *file, int section, const char *key, std::int64_t *values, int count, bool exact,
                 std::int64_t min, std::int64_t max, char *err, std::size_t size);
// The same on the layer the lookup picks; lay_need also fails when fewer
// than count values come back (absent included).
int content_lay_ints(content_layers *l, const char *section, const char *key, std::int64_t *values, int count,
                     bool exact, std::int64_t min, std::int64_t max);
int content_lay_need(content_layers *l, const char *section, const char *key, std::int64_t *values, int count,
                     std::int64_t min, std::int64_t max);
// The key's first value as text (true when found).
bool content_lay_text(const content_layers *l, const char *section, const char *key, char *buf, std::size_t size);
// Fills a chart from the chart section and its rows section; failures go
// into the layers' error.
void content_lay_chart(content_layers *l, const char *chart_section, const char *rows_section, velk_chart *chart);
// A text read whole as a decimal number (the C locale's form).
bool content_decimal(const char *text, double *out);
// A code as its file names it ("" when the code would name a file outside
// its folder).
void content_file_code(const char *code, char *out, std::size_t size);

// The `data` file a custom stage's definition names, as a path: 1 when it
// names one (the path empty when the name would leave its mod).
int content_custom_data(velk_script *s, const char *code, char *path, std::size_t size);

// An engine data file (data/...) through the mods: parsed, with its path;
// null when missing or when it does not parse (err then says why).
vdat_file *content_engine_table(const char *relative, char *path, std::size_t size, char *err, std::size_t err_size);
// A file that does not parse is refused once a load (forgotten with
// content_tables_forget at the load's start) and its mod blamed.
void content_tables_forget();
// The same for the data file of a stage or dancer code in data/<folder>/.
vdat_file *content_engine_code_table(const char *folder, const char *code, char *path, std::size_t size, char *err,
                                     std::size_t err_size);
// The content's list of disc stages or dancers (name "stages" or "dancers":
// <content>/<name>/<name>.vdat, section [<name>: id code]): each row with a
// new id below `ids` handed to row(user, id, code, list path); problems are
// logged and the rows left out.
void content_id_list(const char *name, int ids, bool (*taken)(void *user, int id),
                     void (*row)(void *user, int id, const char *code), void *user);

// Keeps the dancers that the last load left out because another mod took
// their code (called once the load stands: a load made again without a
// mod decides its clashes anew).
void content_keep_clashes();

// The steps of the load, in its order.
void content_load_stages(velk_content *c, velk_script *s);
void content_load_songs();
void content_load_dancers(velk_content *c);
int content_load_moves(velk_content *c);
int content_load_frontend(velk_content *c);
int content_load_modules(velk_content *c, velk_script *s);
void content_view_defaults(velk_frontend *fe);

// Runs fn(args) in protected mode on the record's state, the stack left as
// found; false on a Lua error, which is logged with the content's prefix.
bool content_protected(velk_script *s, int (*fn)(lua_State *), void *args);
