// The play key: FNV-1a 64 over the watched files that mods give in another
// form than the engine's, the mods' dancer and stage files and custom stages.
#include "script/play_key.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/vdat.h"
#include "extract/engine_file.h"
#include "extract/mods.h"
#include "game/content.h"
#include "util/blob.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// At most this much of a file is read.
constexpr std::size_t READ_MAX = 4u << 20;
constexpr int SEEN_MAX = 256;

const char *const WATCHED[] = {"data/roster.vdat", "data/ladder.vdat", "data/select_order.vdat",
                               "data/story_order.vdat", "data/rules_default.vdat"};
const char *const DANCER_KEYS[] = {"needs_unlock", "needs_clear", "sets_unlock", "stage", "rules", nullptr};
const char *const STAGE_KEYS[] = {"needs_clear", "versus", nullptr};

std::uint64_t mix_byte(std::uint64_t h, unsigned b)
{
    return (h ^ (b & 0xFFu)) * VELK_FNV64_PRIME;
}

// The value's bytes from the lowest to the highest.
std::uint64_t mix64(std::uint64_t h, std::uint64_t v)
{
    for (int i = 0; i < 8; i++)
        h = mix_byte(h, static_cast<unsigned>(v >> (8 * i)));
    return h;
}

std::uint64_t mix32(std::uint64_t h, std::uint32_t v)
{
    for (int i = 0; i < 4; i++)
        h = mix_byte(h, v >> (8 * i));
    return h;
}

// A text with its terminating NUL.
std::uint64_t mix_text(std::uint64_t h, const char *t)
{
    return velk_fnv64(h, t, std::strlen(t) + 1);
}

std::uint64_t mix_value(std::uint64_t h, vdat_kind kind, std::int64_t number, const char *text)
{
    h = mix32(h, static_cast<std::uint32_t>(kind));
    return kind == VDAT_INT ? mix64(h, static_cast<std::uint64_t>(number)) : mix_text(h, text);
}

bool listed(const char *const *keys, const char *name)
{
    for (; *keys; keys++)
        if (std::strcmp(*keys, name) == 0)
            return true;
    return false;
}

// The inner hash of one section: its keys (only `keys` when given) with
// their values, or its rows' values in column order.
std::uint64_t section_hash(const vdat_file *f, int s, const char *const *keys)
{
    static char text[4096];
    std::uint64_t h = VELK_FNV64_BASIS;
    std::int64_t number = 0;
    const int columns = vdat_columns(f, s);
    if (columns > 0) {
        for (int r = 0; r < vdat_rows(f, s); r++)
            for (int c = 0; c < columns; c++) {
                vdat_kind kind = vdat_row_value(f, s, r, c, &number, text, sizeof text);
                if (kind != VDAT_NONE)
                    h = mix_value(h, kind, number, text);
            }
        return h;
    }
    char name[128];
    for (int i = 0; i < vdat_keys(f, s); i++) {
        if (!vdat_key_name(f, s, i, name, sizeof name) || (keys && !listed(keys, name)))
            continue;
        h = mix_text(h, name);
        for (int j = 0; j < vdat_key_count(f, s, i); j++) {
            vdat_kind kind = vdat_key_value(f, s, i, j, &number, text, sizeof text);
            if (kind != VDAT_NONE)
                h = mix_value(h, kind, number, text);
        }
    }
    return h;
}

// Mixes every section of that name (with `keys`: only those that have one
// of them); true when one was mixed.
bool mix_sections(std::uint64_t *h, const vdat_file *f, const char *name, const char *const *keys)
{
    bool mixed = false;
    for (int s = vdat_section_next(f, -1, name); s >= 0; s = vdat_section_next(f, s, name)) {
        if (keys) {
            bool any = false;
            for (const char *const *k = keys; *k && !any; k++)
                any = vdat_has(f, s, *k) != 0;
            if (!any)
                continue;
        }
        *h = mix_text(*h, name);
        *h = mix64(*h, section_hash(f, s, keys));
        mixed = true;
    }
    return mixed;
}

bool starts(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

struct keying {
    std::uint64_t key;
    unsigned char *buf;
};

// Reads at most READ_MAX bytes of a file; the length, or -1.
long read_some(const char *path, unsigned char *buf)
{
    FILE *f = velk_fopen_file(path, nullptr);
    if (!f)
        return -1;
    std::size_t n = std::fread(buf, 1, READ_MAX, f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? -1 : static_cast<long>(n);
}

void start(keying *k)
{
    if (k->key == 0)
        k->key = VELK_FNV64_BASIS;
}

// A watched file counts when a mod gives it with another fingerprint than
// the engine's own (or gives one the engine lacks).
void file_rule(keying *k, const char *relative)
{
    char mod[1200], engine[1400];
    velk_engine_file(relative, mod, sizeof mod);
    std::snprintf(engine, sizeof engine, "%.1000s/%.300s", velk_content_engine_scripts(), relative);
    if (std::strcmp(mod, engine) == 0)
        return;
    long n = read_some(engine, k->buf);
    const std::uint64_t engine_print = n >= 0 ? velk_play_key_vdat(relative, k->buf, static_cast<std::size_t>(n)) : 0;
    const bool engine_read = n >= 0;
    n = read_some(mod, k->buf);
    const std::uint64_t mod_print = n >= 0 ? velk_play_key_vdat(relative, k->buf, static_cast<std::size_t>(n)) : 0;
    if ((engine_read && engine_print == mod_print) || (!engine_read && mod_print == 0))
        return;
    start(k);
    k->key = mix_text(k->key, relative);
    k->key = mix64(k->key, mod_print);
}

// Every .vdat that some mod has in `folder`, once each, from the mod with
// the highest priority.
void folder_rule(keying *k, const char *folder)
{
    std::vector<std::string> seen, names;
    for (int i = 0; i < velk_modfiles_count(); i++) {
        velk_modfiles_names(i, folder, &names);
        for (const std::string &n : names) {
            if (n.size() < 6 || n.size() > 63 || n.compare(n.size() - 5, 5, ".vdat") != 0)
                continue;
            bool known = false;
            for (const std::string &s : seen)
                known = known || s == n;
            if (known || seen.size() >= SEEN_MAX)
                continue;
            seen.push_back(n);
            file_rule(k, (std::string(folder) + "/" + n).c_str());
        }
    }
}

} // namespace

std::uint64_t velk_play_key_vdat(const char *relative, const unsigned char *bytes, std::size_t length)
{
    if (!relative)
        return 0;
    const bool dancer = starts(relative, "data/dancers/"), stage = starts(relative, "data/stages/");
    if (!dancer && !stage)
        return bytes && length ? velk_fnv64(VELK_FNV64_BASIS, bytes, length) : 0;
    char err[300];
    vdat_file *f = vdat_parse(bytes, length, relative, err, sizeof err);
    if (!f)
        return 0;
    std::uint64_t h = VELK_FNV64_BASIS;
    bool mixed;
    if (dancer) {
        mixed = mix_sections(&h, f, "dancer", DANCER_KEYS);
        mixed = mix_sections(&h, f, "moveset", nullptr) || mixed;
        mixed = mix_sections(&h, f, "rules", nullptr) || mixed;
    } else {
        mixed = mix_sections(&h, f, "stage", STAGE_KEYS);
        mixed = mix_sections(&h, f, "chart", nullptr) || mixed;
    }
    vdat_free(f);
    return mixed ? h : 0;
}

std::uint64_t velk_play_key()
{
    keying k{0, static_cast<unsigned char *>(velk_alloc(READ_MAX))};
    if (!k.buf) {
        velk_log_at(VELK_LOG_ERROR, "mods: out of memory for the play key\n");
        return 0;
    }
    for (const char *w : WATCHED)
        file_rule(&k, w);
    folder_rule(&k, "data/dancers");
    folder_rule(&k, "data/stages");
    for (int i = 0; i < velk_modfiles_count(); i++) {
        char path[1200];
        if (!velk_modfiles_file(i, "custom_stages.lua", path, sizeof path))
            continue;
        long n = read_some(path, k.buf);
        const std::uint64_t print = n > 0 ? velk_fnv64(VELK_FNV64_BASIS, k.buf, static_cast<std::size_t>(n)) : 0;
        if (print == 0)
            continue;
        start(&k);
        k.key = mix64(k.key, print);
    }
    velk_free(k.buf);
    return k.key;
}
