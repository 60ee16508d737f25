// The six save slots on disk: every slot kept as its file and an autosave
// copy, reconciled at load so that a damaged or half-written file is restored.
#include "app/saves/slots.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/options/display_choices.h"
#include "app/options/settings_file.h"
#include "app/saves/save.h"
#include "codec/le_bytes.h"
#include "script/tr.h"
#include "ui/data.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/sink.h"
#include "util/strings.h"

namespace {

constexpr int PATH_SIZE = 1200;
constexpr int ROSTER_LINE = 128; // lines up to 127 characters
// The keys file: "ACT1", the action count, then a pair of key codes an action.
const char KEYS_MAGIC[4] = {'A', 'C', 'T', '1'};
constexpr int KEYS_MAX_ACTIONS = 64;
constexpr int LEGACY_MAX = VELK_KEY_COUNT;

int g_fault_steps, g_fault_crash;

// Every file operation of the slots passes here, so that tests can fail or
// cut off a save between any two of its steps.
int file_step()
{
    if (g_fault_steps > 0 && --g_fault_steps == 0) {
        if (g_fault_crash)
            _exit(9);
        errno = EIO;
        return 0;
    }
    return 1;
}

int join(char *buf, const char *dir, const char *name)
{
    std::size_t n = std::strlen(dir);
    const char *sep = n && dir[n - 1] == '/' ? "" : "/";
    int len = std::snprintf(buf, PATH_SIZE, "%s%s%s", dir, sep, name);
    return len >= 0 && len < PATH_SIZE;
}

// The folder of the slot files: the base, or content/<key> under it.
int slots_dir(const velk_slots *slots, char *buf)
{
    if (!slots->content_key)
        return join(buf, slots->base, "");
    char name[32];
    std::snprintf(name, sizeof name, "content/%016llx", static_cast<unsigned long long>(slots->content_key));
    return join(buf, slots->base, name);
}

int slot_path(const char *dir, int n, const char *suffix, char *buf)
{
    char name[64];
    std::snprintf(name, sizeof name, "slot%d.bin%s", n, suffix);
    return join(buf, dir, name);
}

void fresh(velk_slot *s)
{
    std::memset(s, 0, sizeof *s);
    s->word5 = -1;
    s->word6 = -1;
    s->difficulty = 1;
    velk_mods_default(&s->mods);
    velk_input_map_default(&s->input_map);
    velk_rebind_default(&s->rebind);
}

int name_char_ok(int ch)
{
    return ch && velk_slot_name_char(ch) == ch;
}

// ---- The save record ----

void pack(const velk_slot *s, velk_save *save)
{
    velk_save_init(save);
    velk_records_pack(&s->records, save);
    velk_save_set_difficulty(save, s->difficulty);
    velk_mods_block mods;
    velk_goofs_block goofs;
    velk_mods_pack(&s->mods, &mods);
    velk_mods_pack_goofs(&s->mods, &goofs);
    std::memcpy(save->bytes + VELK_SAVE_MODS, mods.bytes, sizeof mods.bytes);
    std::memcpy(save->bytes + VELK_SAVE_GOOFS, goofs.bytes, sizeof goofs.bytes);
    save->bytes[VELK_SAVE_STAGE_ORDER] = static_cast<std::uint8_t>(s->mods.stage_order + 1);
    velk_save_put32(save, VELK_SAVE_STORY_WINS, s->story_wins);
    velk_save_put32(save, VELK_SAVE_WORD8, s->word8);
    for (int i = 0; i < VELK_SAVE_NAME_LENGTH && s->name[i]; i++)
        save->bytes[VELK_SAVE_NAME + i] = static_cast<std::uint8_t>(s->name[i]);
    save->bytes[VELK_SAVE_VERSION_BYTE] = VELK_SAVE_VERSION;
    for (int i = 0; i < VELK_SAVE_DANCERS; i++) {
        std::int32_t played = s->dancers[i].played;
        save->bytes[VELK_SAVE_PLAYED + i] = static_cast<std::uint8_t>(played < 0 ? 0 : played > 255 ? 255 : played);
        velk_save_put32(save, VELK_SAVE_DANCER_SCORES + 8 * i, s->dancers[i].best_score);
        velk_save_put32(save, VELK_SAVE_DANCER_SCORES + 8 * i + 4, s->dancers[i].word4);
    }
    velk_save_put32(save, VELK_SAVE_SONGS_PLAYED, s->songs_played);
    velk_save_put32(save, VELK_SAVE_SONGS_CLEARED, s->songs_cleared);
    velk_save_put32(save, VELK_SAVE_BEST_SCORE, s->best_score);
    velk_save_put32(save, VELK_SAVE_BEST_SCORE + 4, s->word3);
    velk_save_put32(save, VELK_SAVE_BEST_SCORE + 8, s->word4);
    velk_save_put32(save, VELK_SAVE_BEST_SCORE + 12, s->word5);
    velk_save_put32(save, VELK_SAVE_WORD6, s->word6);
}

// ---- The keys file ----

void keys_emit(velk_sink *sink, const velk_slot *s)
{
    auto word = [sink](std::int32_t v) {
        unsigned char buf[4];
        velk_put_le32(buf, static_cast<std::uint32_t>(v));
        velk_sink_write(sink, buf, 4);
    };
    velk_sink_write(sink, KEYS_MAGIC, 4);
    word(VELK_ACTION_COUNT);
    for (int a = 0; a < VELK_ACTION_COUNT; a++) {
        word(velk_input_map_key(&s->input_map, a, 0));
        word(velk_input_map_key(&s->input_map, a, 1));
    }
    for (int i = 0; i < 3; i++) {
        word(s->rebind.key[i]);
        word(s->rebind.button[i]);
    }
}

int read_word(FILE *f, std::int32_t *v)
{
    unsigned char b[4];
    if (fread(b, 1, 4, f) != 4)
        return 0;
    *v = static_cast<std::int32_t>(velk_le32(b));
    return 1;
}

// Reads the input map and rebind; whatever is missing or damaged stays default.
int read_keys_map(FILE *f, velk_slot *s)
{
    unsigned char magic[4];
    if (fread(magic, 1, 4, f) != 4)
        return 0;
    if (std::memcmp(magic, KEYS_MAGIC, 4) == 0) {
        std::int32_t count, k1, k2;
        if (!read_word(f, &count) || count < 0 || count > KEYS_MAX_ACTIONS)
            return 0;
        for (int a = 0; a < count; a++) {
            if (!read_word(f, &k1) || !read_word(f, &k2))
                return 0;
            if (a < VELK_ACTION_COUNT)
                velk_input_map_set(&s->input_map, a, k1, k2);
        }
        // A map saved before the menus had directions of their own.
        if (count <= VELK_ACTION_ESCAPE)
            for (int a = VELK_ACTION_MENU_UP; a <= VELK_ACTION_MENU_RIGHT; a++)
                velk_input_map_set(&s->input_map, a, -1, -1);
        velk_input_map_add_escape(&s->input_map);
        return 1;
    }
    // The first form: a count, then {key code, pad bits} pairs.
    std::int32_t n = static_cast<std::int32_t>(velk_le32(magic));
    if (n < 0 || n > LEGACY_MAX)
        return 0;
    std::int32_t legacy[LEGACY_MAX] = {};
    int complete = 1;
    for (int i = 0; i < n; i++) {
        std::int32_t code, bits;
        if (!read_word(f, &code) || !read_word(f, &bits)) {
            complete = 0;
            break;
        }
        if (code >= 0 && code < LEGACY_MAX)
            legacy[code] = bits;
    }
    velk_input_map_from_legacy(&s->input_map, legacy);
    return complete;
}

void read_keys(velk_slot *s, const char *path)
{
    FILE *f = velk_fopen_file(path, nullptr);
    if (!f)
        return;
    if (read_keys_map(f, s)) {
        velk_rebind r;
        int got = 1;
        for (int i = 0; i < 3 && got; i++)
            got = read_word(f, &r.key[i]) && read_word(f, &r.button[i]);
        if (got && velk_rebind_valid(&r))
            s->rebind = r;
    }
    fclose(f);
}

// ---- Slot files ----

// Reads a slot file and its keys into s, which the caller reset; 1 when read.
int slot_read(velk_slot *s, const char *path)
{
    velk_save save;
    if (!velk_save_read(&save, path))
        return 0;
    const std::uint8_t *b = save.bytes;
    int version = b[VELK_SAVE_VERSION_BYTE];
    if (version != 0 && version != 2 && version != 3)
        return 0;
    if (version) {
        velk_records_unpack(&s->records, &save);
        s->difficulty = velk_save_difficulty(&save);
        velk_mods_block mods;
        velk_goofs_block goofs;
        std::memcpy(mods.bytes, b + VELK_SAVE_MODS, sizeof mods.bytes);
        std::memcpy(goofs.bytes, b + VELK_SAVE_GOOFS, sizeof goofs.bytes);
        velk_mods_unpack(&s->mods, &mods);
        velk_mods_unpack_goofs(&s->mods, &goofs);
        s->story_wins = velk_save_get32(&save, VELK_SAVE_STORY_WINS);
        s->word8 = velk_save_get32(&save, VELK_SAVE_WORD8);
        if (s->story_wins < 0 || s->word8 < 0)
            s->story_wins = s->word8 = 0;
        int order = b[VELK_SAVE_STAGE_ORDER] - 1;
        s->mods.stage_order = static_cast<std::uint8_t>(order == 1 ? 1 : 0);
        s->songs_played = velk_save_get32(&save, VELK_SAVE_SONGS_PLAYED);
        s->songs_cleared = velk_save_get32(&save, VELK_SAVE_SONGS_CLEARED);
        for (int i = 0; i < VELK_SAVE_DANCERS; i++)
            s->dancers[i].played = b[VELK_SAVE_PLAYED + i];
        char name[VELK_SLOT_NAME_SIZE] = {};
        int ok = 1;
        for (int i = 0; i < VELK_SAVE_NAME_LENGTH && b[VELK_SAVE_NAME + i]; i++) {
            name[i] = static_cast<char>(b[VELK_SAVE_NAME + i]);
            ok = ok && name_char_ok(static_cast<unsigned char>(name[i]));
        }
        if (ok)
            std::memcpy(s->name, name, sizeof name);
    } else {
        s->songs_played = b[VELK_SAVE_CLEAR_FLAGS];
        s->songs_cleared = b[VELK_SAVE_CLEAR_FLAGS + 1];
        for (int i = 0; i < VELK_SAVE_DANCERS; i++)
            s->dancers[i].played = b[VELK_SAVE_CLEARED + i];
    }
    s->best_score = velk_save_get32(&save, VELK_SAVE_BEST_SCORE);
    s->word3 = velk_save_get32(&save, VELK_SAVE_BEST_SCORE + 4);
    s->word4 = velk_save_get32(&save, VELK_SAVE_BEST_SCORE + 8);
    s->word5 = velk_save_get32(&save, VELK_SAVE_BEST_SCORE + 12);
    s->word6 = velk_save_get32(&save, VELK_SAVE_WORD6);
    for (int i = 0; i < VELK_SAVE_DANCERS; i++) {
        s->dancers[i].best_score = velk_save_get32(&save, VELK_SAVE_DANCER_SCORES + 8 * i);
        s->dancers[i].word4 = velk_save_get32(&save, VELK_SAVE_DANCER_SCORES + 8 * i + 4);
    }
    char keys[PATH_SIZE];
    if (std::snprintf(keys, sizeof keys, "%s.keys", path) < PATH_SIZE)
        read_keys(s, keys);
    return 1;
}

// Writes through the atomic writer whatever emit gives the sink.
template <class Emit> int write_atomic(const char *path, Emit emit)
{
    if (!file_step())
        return 0;
    char tmp[PATH_SIZE];
    FILE *f = velk_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f)
        return 0;
    velk_sink sink;
    velk_sink_init(&sink, f);
    emit(&sink);
    return velk_atomic_close(f, tmp, path, sink.ok);
}

// The save record and then <path>.keys; 1 when both were written.
int slot_write(const velk_slot *s, const char *path)
{
    velk_save save;
    pack(s, &save);
    if (!file_step() || !velk_save_write(&save, path))
        return 0;
    char keys[PATH_SIZE];
    if (std::snprintf(keys, sizeof keys, "%s.keys", path) >= PATH_SIZE)
        return 0;
    return write_atomic(keys, [s](velk_sink *sink) { keys_emit(sink, s); });
}

int replace(const char *from, const char *to)
{
    return file_step() && velk_replace_file(from, to);
}

// ---- The roster file: dancers beyond the disc's 14 ----

int roster_has_lines(const velk_slots *slots, int n)
{
    return slots->kept[n][0] || velk_roster_count() > VELK_ROSTER_DISC;
}

void roster_emit(velk_sink *sink, const velk_slot *s, const char *kept)
{
    for (int id = VELK_ROSTER_DISC; id < velk_roster_count(); id++)
        if (velk_roster_has(id))
            velk_sink_printf(sink, "%s %d %d %d %d\n", g_roster.codes[id], s->records.cleared[id],
                             s->dancers[id].played, s->dancers[id].best_score, s->dancers[id].word4);
    velk_sink_write(sink, kept, std::strlen(kept));
}

// Written atomically like the slot file, so that a crash keeps the old
// roster whole; removed when it has nothing to hold.
int roster_write(const velk_slots *slots, int n, const char *dir)
{
    char path[PATH_SIZE];
    if (!slot_path(dir, n, ".roster", path))
        return 0;
    const velk_slot *s = &slots->slot[n];
    const char *kept = slots->kept[n];
    if (!roster_has_lines(slots, n))
        return file_step() && (remove(path) == 0 || errno == ENOENT);
    return write_atomic(path, [s, kept](velk_sink *sink) { roster_emit(sink, s, kept); });
}

// Reads one line; 0 at the end. A line longer than the buffer is flagged
// and skipped whole.
int read_line(FILE *f, char *buf, int size, int *too_long)
{
    int len = 0, c = 0;
    *too_long = 0;
    while ((c = fgetc(f)) != EOF && c != '\n') {
        if (len < size - 1)
            buf[len++] = static_cast<char>(c);
        else
            *too_long = 1;
    }
    buf[len] = 0;
    return c != EOF || len > 0 || *too_long;
}

// A roster line: a code and four integers, nothing else.
int parse_roster_line(char *line, char **code, long values[4])
{
    char *p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    *code = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r')
        p++;
    if (p == *code || !*p)
        return 0;
    *p++ = 0;
    for (int i = 0; i < 4; i++) {
        while (*p == ' ' || *p == '\t')
            p++;
        char *end;
        errno = 0;
        values[i] = std::strtol(p, &end, 10);
        if (end == p || errno || values[i] < INT32_MIN || values[i] > INT32_MAX)
            return 0;
        p = end;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r')
        p++;
    return *p == 0;
}

void roster_read(velk_slots *slots, int n, const char *dir)
{
    char path[PATH_SIZE];
    if (!slot_path(dir, n, ".roster", path))
        return;
    FILE *f = velk_fopen_file(path, nullptr);
    if (!f)
        return;
    velk_slot *s = &slots->slot[n];
    char *kept = slots->kept[n];
    char line[ROSTER_LINE], copy[ROSTER_LINE];
    int too_long;
    while (read_line(f, line, sizeof line, &too_long)) {
        if (too_long)
            continue;
        std::memcpy(copy, line, sizeof line);
        char *code;
        long v[4];
        if (!parse_roster_line(line, &code, v))
            continue;
        int id = velk_roster_id(code);
        if (id >= VELK_ROSTER_DISC) {
            s->records.cleared[id] = v[0] != 0;
            s->dancers[id].played = static_cast<std::int32_t>(v[1]);
            s->dancers[id].best_score = static_cast<std::int32_t>(v[2]);
            s->dancers[id].word4 = static_cast<std::int32_t>(v[3]);
        } else if (id < 0) {
            std::size_t have = std::strlen(kept), add = std::strlen(copy) + 1;
            if (have + add < VELK_SLOT_KEPT_SIZE) {
                std::memcpy(kept + have, copy, add - 1);
                kept[have + add - 1] = '\n';
                kept[have + add] = 0;
            }
        }
    }
    fclose(f);
}

// ---- Fingerprints ----

// The record and keys as slot_write writes them.
void record_emit(velk_sink *sink, const velk_slot *s)
{
    velk_save save;
    pack(s, &save);
    velk_sink_write(sink, save.bytes, sizeof save.bytes);
    keys_emit(sink, s);
}

void files_emit(velk_sink *sink, const velk_slots *slots, int n, const velk_slot *s)
{
    record_emit(sink, s);
    if (roster_has_lines(slots, n))
        roster_emit(sink, s, slots->kept[n]);
}

std::uint64_t files_fingerprint(const velk_slots *slots, int n)
{
    velk_sink sink;
    velk_sink_init(&sink, nullptr);
    files_emit(&sink, slots, n, &slots->slot[n]);
    return sink.hash;
}

// The record and keys only: what tells a slot file from its autosave copy.
std::uint64_t record_fingerprint(const velk_slot *s)
{
    velk_sink sink;
    velk_sink_init(&sink, nullptr);
    record_emit(&sink, s);
    return sink.hash;
}

// The settings as a save writes them: the saved view while changes are held,
// with this run's projection replaced by the one it replaced.
struct settings_out {
    const velk_settings *s;
    velk_settings *owned;
    int projection, preset;
};

settings_out settings_begin(const velk_slots *slots)
{
    settings_out o = {};
    o.owned = velk_settings_saved_view(slots->settings);
    o.s = o.owned ? o.owned : slots->settings;
    o.projection = -1;
    if (slots->run_projection >= 0 && velk_settings_projection(o.s) == slots->run_projection &&
        velk_settings_preset(o.s) == slots->preset_after) {
        o.projection = slots->saved_projection;
        o.preset = slots->saved_preset;
    }
    return o;
}

// Writes the settings file of dir (the one the load named when dir is the
// base, else settings.txt in dir); 0 with errno saying why when it was not.
int save_settings(const velk_slots *slots, const char *dir)
{
    char path[PATH_SIZE];
    const bool at_base = slots->base[0] && std::strcmp(dir, slots->base) == 0;
    if (at_base)
        std::snprintf(path, sizeof path, "%s", slots->settings_file);
    if (!at_base && !join(path, dir, "settings.txt")) {
        errno = ENAMETOOLONG;
        return 0;
    }
    // A read-only settings file is left as it is: the save goes on without it.
    if (at_base && slots->settings_read_only)
        return 1;
    if (!file_step())
        return 0;
    settings_out o = settings_begin(slots);
    int ok = o.projection >= 0 ? velk_settings_save_with_projection(o.s, path, o.projection, o.preset)
                               : velk_settings_save(o.s, path);
    const int err = errno;
    velk_settings_destroy(o.owned);
    if (!ok) {
        char why[160];
        velk_log_at(VELK_LOG_ERROR, "slots: could not write %s: %s\n", path, velk_strerror(err, why, sizeof why));
    }
    errno = err;
    return ok;
}

void put64(velk_sink *sink, std::uint64_t v)
{
    unsigned char b[8];
    velk_put_le64(b, v);
    velk_sink_write(sink, b, 8);
}

// The settings, the current slot's number and its files, with s standing
// for the current slot.
std::uint64_t slots_fingerprint(const velk_slots *slots, const velk_slot *s)
{
    settings_out o = settings_begin(slots);
    std::uint64_t settings = velk_settings_fingerprint(o.s, o.projection, o.preset);
    velk_settings_destroy(o.owned);
    velk_sink sink;
    velk_sink_init(&sink, nullptr);
    put64(&sink, settings);
    put64(&sink, static_cast<std::uint64_t>(static_cast<std::int64_t>(slots->current)));
    files_emit(&sink, slots, slots->current, s);
    return sink.hash;
}

int write_last(const velk_slots *slots, const char *dir)
{
    char path[PATH_SIZE];
    if (!join(path, dir, "last"))
        return 0;
    int current = slots->current;
    return write_atomic(path, [current](velk_sink *sink) { velk_sink_printf(sink, "%d\n", current); });
}

// ---- Loading and reconciling ----

// Whether a holds progress that b lacks.
int ahead(const velk_slot *a, const velk_slot *b)
{
    if (a->songs_played > b->songs_played || a->songs_cleared > b->songs_cleared ||
        a->best_score > b->best_score || a->word3 > b->word3 || a->word4 > b->word4 ||
        a->story_wins > b->story_wins || a->word8 > b->word8)
        return 1;
    for (int i = 0; i < VELK_SAVE_DANCERS; i++) {
        const velk_dancer_progress &x = a->dancers[i], &y = b->dancers[i];
        if (x.played > y.played || x.best_score > y.best_score || x.word4 > y.word4)
            return 1;
    }
    for (int i = 0; i < 4; i++)
        if (a->records.flags[i] && !b->records.flags[i])
            return 1;
    for (int i = 0; i < VELK_ROSTER_SIZE; i++)
        if (a->records.cleared[i] && !b->records.cleared[i])
            return 1;
    return 0;
}

// The slot takes its autosave copy. The copy's file holds only the disc's
// dancers: those beyond come from the roster file and stay as they are.
void take_copy(velk_slot *s, const velk_slot *copy)
{
    velk_slot keep = *s;
    *s = *copy;
    for (int i = VELK_ROSTER_DISC; i < VELK_ROSTER_SIZE; i++) {
        s->dancers[i] = keep.dancers[i];
        s->records.cleared[i] = keep.records.cleared[i];
    }
    s->used = keep.used;
}

void reset_slot(velk_slots *slots, int n)
{
    fresh(&slots->slot[n]);
    slots->conflict[n] = 0;
    slots->kept[n][0] = 0;
    slots->written[n] = 0;
    slots->written_fingerprint[n] = 0;
}

bool exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

// Moves `from` to `to` when it is there; 1 when nothing is left at `from`.
int move_if_there(const char *from, const char *to)
{
    return !exists(from) || velk_replace_file(from, to);
}

// Keeps a damaged file (and its keys companion) aside as "<path>.damaged",
// or ".damaged2" and on when that is taken, where no save ever writes, so
// that the player can still recover it by hand. The name used goes in buf.
int keep_aside(const char *path, char *buf)
{
    for (int i = 1; i < 100; i++) {
        int len = i == 1 ? std::snprintf(buf, PATH_SIZE, "%s.damaged", path)
                         : std::snprintf(buf, PATH_SIZE, "%s.damaged%d", path, i);
        if (len < 0 || len >= PATH_SIZE - 8)
            return 0;
        if (exists(buf))
            continue;
        char keys[PATH_SIZE], keys_aside[PATH_SIZE];
        std::snprintf(keys, sizeof keys, "%s.keys", path);
        std::snprintf(keys_aside, sizeof keys_aside, "%s.keys", buf);
        return velk_replace_file(path, buf) && move_if_there(keys, keys_aside);
    }
    return 0;
}

// A slot whose file and autosave copy are there but neither can be read:
// before anything is written in their place they are moved aside, with the
// roster file of the slot's other dancers.
void keep_damaged(int n, const char *path, const char *autosave, const char *dir)
{
    bool file = exists(path), copy = exists(autosave);
    if (!file && !copy)
        return;
    char aside[PATH_SIZE] = "", copy_aside[PATH_SIZE] = "", roster[PATH_SIZE], roster_aside[PATH_SIZE];
    int ok = 1;
    if (file)
        ok = keep_aside(path, aside);
    if (copy)
        ok = keep_aside(autosave, copy_aside) && ok;
    const char *kept = file ? aside : copy_aside;
    if (ok && slot_path(dir, n, ".roster", roster) &&
        std::snprintf(roster_aside, sizeof roster_aside, "%s.roster", kept) < PATH_SIZE)
        ok = move_if_there(roster, roster_aside);
    if (ok)
        velk_log_at(VELK_LOG_WARN, "slots: slot %d is damaged and has no readable copy; kept as %s\n", n + 1, kept);
    else
        velk_log_at(VELK_LOG_ERROR, "slots: slot %d is damaged and has no readable copy, and could not be kept aside\n",
                    n + 1);
}

// Why a slot's file is kept as it is, or null: the player made it read-only,
// or a link (which a save would replace).
const char *kept_as_is(const char *path)
{
    if (velk_read_only_file(path))
        return "is read-only";
    const char *kind = velk_odd_kind(path);
    return kind && std::strcmp(kind, "a link") == 0 ? "is a link" : nullptr;
}

void load_slot(velk_slots *slots, int n, const char *dir)
{
    reset_slot(slots, n);
    velk_slot *s = &slots->slot[n];
    char path[PATH_SIZE], tmp[PATH_SIZE], autosave[PATH_SIZE];
    if (!slot_path(dir, n, "", path) || !slot_path(dir, n, ".tmp", tmp) || !slot_path(dir, n, ".autosave", autosave))
        return;
    // A slot the player keeps as it is (read-only) is read and never
    // written over, as a read-only settings file is.
    const char *kept = kept_as_is(path);
    slots->read_only[n] = kept != nullptr;
    if (kept)
        velk_log_at(VELK_LOG_WARN, "slots: %s %s: slot %d is kept as it is, and its progress will not be saved\n",
                    path, kept, n + 1);
    int file_read = slot_read(s, path);
    int read = file_read || slot_read(s, tmp);
    // What an older save that did not finish left beside a slot that reads.
    if (file_read)
        for (const char *left : {".tmp", ".tmp.keys"}) {
            char name[PATH_SIZE];
            if (slot_path(dir, n, left, name) && unlink(name) == 0)
                velk_log("slots: removed %s, left by a save that did not finish", name);
        }
    velk_slot copy;
    fresh(&copy);
    int copy_read = slot_read(&copy, autosave);
    if (slots->read_only[n]) {
        if (!read && copy_read)
            take_copy(s, &copy);
        if (read || copy_read) {
            roster_read(slots, n, dir);
            s->used = 1;
            slots->written[n] = 1;
            slots->written_fingerprint[n] = files_fingerprint(slots, n);
        }
        return;
    }
    if (!read && !copy_read) {
        keep_damaged(n, path, autosave, dir);
        return;
    }
    // Whether slot<N>.bin on disk holds what the slot now holds.
    int file_current = file_read;
    if (!read) {
        take_copy(s, &copy);
        velk_log("slots: slot %d was damaged or missing, restored from its autosave copy", n + 1);
        slot_write(s, path);
    } else if (!copy_read) {
        slot_write(s, autosave);
    } else if (record_fingerprint(s) != record_fingerprint(&copy)) {
        int mine = ahead(s, &copy), theirs = ahead(&copy, s);
        if (theirs && !mine) {
            take_copy(s, &copy);
            velk_log("slots: slot %d was behind its autosave copy, the copy taken", n + 1);
            file_current = file_current && slot_write(s, path);
        } else if (theirs) {
            slots->conflict[n] = 1;
            velk_log("slots: slot %d and its autosave copy each hold progress the other lacks: the player chooses",
                     n + 1);
        } else {
            slot_write(s, autosave);
        }
    }
    roster_read(slots, n, dir);
    s->used = 1;
    slots->written[n] = file_current;
    slots->written_fingerprint[n] = file_current ? files_fingerprint(slots, n) : 0;
}

int first_used(const velk_slots *slots)
{
    for (int n = 0; n < VELK_SLOT_COUNT; n++)
        if (slots->slot[n].used)
            return n;
    return -1;
}

void said_removed(const char *path)
{
    velk_log("slots: removed %s, left by a save that did not finish", path);
}

// The temporaries that saves which did not finish left (their process
// ended), and those of older builds that wrote one name for every save.
void clear_leftovers(const velk_slots *slots, const char *dir)
{
    static const char *const SLOT_ENDINGS[] = {".autosave.tmp", ".keys.tmp", ".roster.tmp", ".bin.tmp.tmp", "last.tmp",
                                               nullptr};
    velk_clear_stale_temps(dir, SLOT_ENDINGS, said_removed);
    // The settings file's, in its own folder.
    char folder[PATH_SIZE], ending[PATH_SIZE];
    const char *slash = std::strrchr(slots->settings_file, '/');
    if (!slash)
        return;
    std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - slots->settings_file), slots->settings_file);
    std::snprintf(ending, sizeof ending, "%s.tmp", slash + 1);
    const char *const settings_endings[] = {ending, nullptr};
    velk_clear_stale_temps(folder, settings_endings, said_removed);
}

void load_all(velk_slots *slots)
{
    char dir[PATH_SIZE];
    int have_dir = slots_dir(slots, dir);
    for (int n = 0; n < VELK_SLOT_COUNT; n++) {
        if (have_dir)
            load_slot(slots, n, dir);
        else
            reset_slot(slots, n);
    }
    if (have_dir)
        clear_leftovers(slots, dir);
    slots->current = -1;
    char path[PATH_SIZE];
    blob b = {};
    // Something else at the name of the remembered slot (a folder, a pipe)
    // would fail every save: it is set aside, and said.
    const char *kind = have_dir && join(path, dir, "last") ? velk_odd_kind(path) : nullptr;
    if (kind && std::strcmp(kind, "a link") != 0) {
        char aside[PATH_SIZE + 8];
        std::snprintf(aside, sizeof aside, "%s.aside", path);
        if (rename(path, aside) == 0)
            velk_log_at(VELK_LOG_WARN, "slots: %s was %s, not a file: set aside as %s\n", path, kind, aside);
    }
    if (have_dir && join(path, dir, "last") && blob_read_file(&b, path)) {
        char *end;
        long n = std::strtol(reinterpret_cast<char *>(b.data), &end, 10);
        if (end != reinterpret_cast<char *>(b.data) && n >= 0 && n < VELK_SLOT_COUNT && slots->slot[n].used)
            slots->current = static_cast<int>(n);
        blob_free(&b);
    }
    if (slots->current < 0)
        slots->current = first_used(slots);
    if (slots->current >= 0) {
        velk_settings_set_difficulty(slots->settings, slots->slot[slots->current].difficulty);
        slots->autosave_ok = 1;
        slots->autosave_fingerprint = slots_fingerprint(slots, &slots->slot[slots->current]);
    } else {
        slots->autosave_ok = 0;
    }
}

int make_dir(const char *dir, const char *what)
{
    if (velk_make_dirs(dir))
        return 1;
    velk_log_at(VELK_LOG_ERROR, "%s: could not make %s\n", what, dir);
    return 0;
}

// slot<N>.bin, its autosave copy and the roster file, all into dir.
int write_all_files(const velk_slots *slots, int n, const char *dir)
{
    char path[PATH_SIZE], autosave[PATH_SIZE];
    if (!slot_path(dir, n, "", path) || !slot_path(dir, n, ".autosave", autosave))
        return 0;
    if (slots->read_only[n])
        return 1; // kept as the player keeps it (said when it was read)
    const velk_slot *s = &slots->slot[n];
    int err = 0;
    auto step = [&err](int done) {
        if (!done && !err)
            err = errno;
        return done;
    };
    int ok = step(slot_write(s, path));
    ok = step(slot_write(s, autosave)) && ok;
    ok = step(roster_write(slots, n, dir)) && ok;
    if (!ok) {
        char why[160];
        velk_log_at(VELK_LOG_ERROR, "slots: could not write %s: %s\n", path, velk_strerror(err, why, sizeof why));
    }
    return ok;
}

int valid_slot(const velk_slots *slots, int n)
{
    return slots && n >= 0 && n < VELK_SLOT_COUNT;
}

} // namespace

int velk_slots_inject_fault(int steps, int crash)
{
    int left = g_fault_steps;
    g_fault_steps = steps;
    g_fault_crash = crash;
    return left;
}

velk_slots *velk_slots_create()
{
    velk_slots *slots = static_cast<velk_slots *>(velk_calloc(1, sizeof(velk_slots)));
    if (!slots)
        return nullptr;
    slots->settings = velk_settings_create();
    if (!slots->settings) {
        velk_free(slots);
        return nullptr;
    }
    slots->current = -1;
    slots->run_projection = -1;
    for (int n = 0; n < VELK_SLOT_COUNT; n++)
        fresh(&slots->slot[n]);
    return slots;
}

void velk_slots_destroy(velk_slots *slots)
{
    if (!slots)
        return;
    velk_settings_destroy(slots->settings);
    velk_free(slots);
}

int velk_slots_load(velk_slots *slots, const char *dir, const char *settings_file)
{
    if (!slots || !dir || !dir[0] || std::strlen(dir) >= sizeof slots->base ||
        (settings_file && std::strlen(settings_file) >= sizeof slots->settings_file))
        return 0;
    if (settings_file)
        std::snprintf(slots->settings_file, sizeof slots->settings_file, "%s", settings_file);
    else if (!join(slots->settings_file, dir, "settings.txt"))
        return 0;
    std::snprintf(slots->base, sizeof slots->base, "%s", dir);
    velk_settings_load(slots->settings, slots->settings_file);
    // A read-only file is read, and never written over; nor is a folder at
    // its name (which no save could replace).
    const char *kind = velk_odd_kind(slots->settings_file);
    const bool folder = kind && std::strcmp(kind, "a folder") == 0;
    slots->settings_read_only = folder || velk_settings_read_only(slots->settings_file);
    if (folder)
        velk_log_at(VELK_LOG_WARN, "settings: %s is a folder, not a file: the settings will not be saved\n",
                    slots->settings_file);
    else if (slots->settings_read_only)
        velk_log_at(VELK_LOG_WARN, "settings: %s is read-only: the settings will not be saved\n", slots->settings_file);
    load_all(slots);
    // A damaged settings file (kept aside by its reading) is written anew by
    // the next save, whatever changed.
    if (const char *damaged = velk_settings_damaged(); damaged && std::strcmp(damaged, slots->settings_file) == 0)
        slots->autosave_ok = 0;
    return 1;
}

int velk_slots_set_content(velk_slots *slots, std::uint64_t key)
{
    if (!slots || key == slots->content_key)
        return 0;
    slots->content_key = key;
    if (slots->base[0]) {
        load_all(slots);
        return 1;
    }
    for (int n = 0; n < VELK_SLOT_COUNT; n++)
        reset_slot(slots, n);
    slots->current = -1;
    slots->autosave_ok = 0;
    return 1;
}

velk_slot *velk_slots_current(velk_slots *slots)
{
    return slots && slots->current >= 0 ? &slots->slot[slots->current] : nullptr;
}

int velk_slots_select(velk_slots *slots, int n)
{
    if (!valid_slot(slots, n))
        return 0;
    if (slots->current >= 0)
        slots->slot[slots->current].difficulty = velk_settings_difficulty(slots->settings);
    slots->current = n;
    char dir[PATH_SIZE];
    if (slots->base[0] && slots_dir(slots, dir) && velk_make_dirs(dir))
        write_last(slots, dir);
    if (slots->slot[n].used)
        velk_settings_set_difficulty(slots->settings, slots->slot[n].difficulty);
    return 1;
}

int velk_slots_autosave(velk_slots *slots)
{
    if (!slots || !slots->base[0] || slots->current < 0)
        return 0;
    int n = slots->current;
    velk_slot *s = &slots->slot[n];
    s->used = 1;
    s->difficulty = velk_settings_difficulty(slots->settings);
    std::uint64_t fingerprint = slots_fingerprint(slots, s);
    if (slots->autosave_ok && fingerprint == slots->autosave_fingerprint)
        return 1;
    char dir[PATH_SIZE], path[PATH_SIZE], tmp[PATH_SIZE], autosave[PATH_SIZE], from[PATH_SIZE], to[PATH_SIZE];
    if (!make_dir(slots->base, "autosave"))
        return 0;
    // settings.txt and last count as much as the slot's files: a save that
    // lost either is not reported as done, and the next one tries again.
    int result = save_settings(slots, slots->base);
    if (!slots_dir(slots, dir) || !make_dir(dir, "autosave"))
        return 0;
    // The slot and its keys are written whole under names of this process
    // and save before either takes its place: two copies of the game saving
    // at once each end with whole files (the last to finish wins).
    static std::atomic<unsigned> saves;
    char stage[64];
    std::snprintf(stage, sizeof stage, ".tmp-%ld-%u", static_cast<long>(getpid()), saves.fetch_add(1) + 1);
    if (!slot_path(dir, n, "", path) || !slot_path(dir, n, stage, tmp) || !slot_path(dir, n, ".autosave", autosave) ||
        std::snprintf(from, sizeof from, "%s.keys", tmp) >= PATH_SIZE || !slot_path(dir, n, ".keys", to))
        return 0;
    char why[160];
    if (slots->read_only[n]) {
        // Kept as the player keeps it (said when it was read).
    } else if (!slot_write(s, tmp)) {
        velk_log_at(VELK_LOG_ERROR, "autosave: could not write %s: %s\n", tmp, velk_strerror(errno, why, sizeof why));
        unlink(tmp);
        unlink(from);
        return 0;
    } else if (!replace(tmp, path) || !replace(from, to) || !roster_write(slots, n, dir)) {
        velk_log_at(VELK_LOG_ERROR, "autosave: could not replace %s: %s\n", path, velk_strerror(errno, why, sizeof why));
        result = 0;
    } else if (!slot_write(s, autosave)) {
        velk_log_at(VELK_LOG_ERROR, "autosave: could not write %s: %s\n", autosave,
                    velk_strerror(errno, why, sizeof why));
        result = 0;
    }
    // Nothing of this save is left under its own names, whatever failed.
    unlink(tmp);
    unlink(from);
    slots->conflict[n] = 0;
    if (!write_last(slots, dir)) {
        velk_log_at(VELK_LOG_ERROR, "autosave: could not write %slast: %s\n", dir, velk_strerror(errno, why, sizeof why));
        result = 0;
    }
    slots->autosave_ok = result;
    slots->autosave_fingerprint = fingerprint;
    slots->written[n] = result;
    slots->written_fingerprint[n] = files_fingerprint(slots, n);
    return result;
}

int velk_slots_changed(velk_slots *slots)
{
    if (!slots || !slots->base[0] || slots->current < 0)
        return 0;
    if (!slots->autosave_ok)
        return 1;
    velk_slot s = slots->slot[slots->current];
    s.difficulty = velk_settings_difficulty(slots->settings);
    return slots_fingerprint(slots, &s) != slots->autosave_fingerprint;
}

int velk_slots_save(velk_slots *slots, const char *dir)
{
    if (!slots || !dir || !dir[0])
        return 0;
    char sdir[PATH_SIZE];
    int at_base = slots->base[0] && std::strcmp(dir, slots->base) == 0;
    if (slots->current >= 0 && at_base) {
        int ok = velk_slots_autosave(slots);
        int made = -1;
        for (int n = 0; n < VELK_SLOT_COUNT; n++) {
            if (n == slots->current || !slots->slot[n].used)
                continue;
            std::uint64_t fingerprint = files_fingerprint(slots, n);
            if (slots->written[n] && fingerprint == slots->written_fingerprint[n])
                continue;
            if (made < 0)
                made = slots_dir(slots, sdir) && make_dir(sdir, "slots");
            int r = made && write_all_files(slots, n, sdir);
            slots->written[n] = r;
            slots->written_fingerprint[n] = fingerprint;
            ok = ok && r;
        }
        return ok;
    }
    if (slots->current >= 0)
        slots->slot[slots->current].difficulty = velk_settings_difficulty(slots->settings);
    if (!make_dir(dir, "slots"))
        return 0;
    int ok = save_settings(slots, dir);
    if (at_base ? !slots_dir(slots, sdir) : !join(sdir, dir, ""))
        return 0;
    if (!make_dir(sdir, "slots"))
        return 0;
    for (int n = 0; n < VELK_SLOT_COUNT; n++) {
        if (!slots->slot[n].used)
            continue;
        int r = write_all_files(slots, n, sdir);
        if (at_base) {
            slots->written[n] = r;
            slots->written_fingerprint[n] = files_fingerprint(slots, n);
        }
        ok = ok && r;
    }
    return write_last(slots, sdir) && ok;
}

int velk_slots_save_settings(velk_slots *slots, char *why, std::size_t size)
{
    if (why && size)
        why[0] = 0;
    if (!slots || !slots->base[0]) {
        velk_copy_text(why, size, "no settings file in this run");
        return 0;
    }
    if (slots->settings_read_only) {
        velk_copy_text(why, size, "the settings file is read-only: the settings will not be saved");
        return 0;
    }
    if (save_settings(slots, slots->base))
        return 1;
    velk_strerror(errno, why, size);
    return 0;
}

int velk_slots_delete(velk_slots *slots, int n)
{
    if (!valid_slot(slots, n))
        return 0;
    char dir[PATH_SIZE], path[PATH_SIZE];
    static const char *const SUFFIXES[] = {"", ".keys", ".tmp", ".tmp.keys", ".roster", ".autosave", ".autosave.keys"};
    if (slots->base[0] && slots_dir(slots, dir))
        for (const char *suffix : SUFFIXES)
            if (slot_path(dir, n, suffix, path))
                remove(path);
    reset_slot(slots, n);
    if (slots->current == n) {
        slots->autosave_ok = 0;
        slots->current = first_used(slots);
    }
    return 1;
}

int velk_slots_conflict(const velk_slots *slots)
{
    if (!slots)
        return -1;
    for (int n = 0; n < VELK_SLOT_COUNT; n++)
        if (slots->conflict[n])
            return n;
    return -1;
}

int velk_slots_resolve(velk_slots *slots, int n, int take_copy_flag)
{
    if (!valid_slot(slots, n) || !slots->conflict[n] || !slots->base[0])
        return 0;
    slots->conflict[n] = 0;
    char dir[PATH_SIZE], path[PATH_SIZE], autosave[PATH_SIZE];
    if (!slots_dir(slots, dir) || !slot_path(dir, n, "", path) || !slot_path(dir, n, ".autosave", autosave))
        return 0;
    velk_slot *s = &slots->slot[n];
    int result;
    if (take_copy_flag) {
        velk_slot copy;
        fresh(&copy);
        if (!slot_read(&copy, autosave))
            return 0;
        take_copy(s, &copy);
        result = slot_write(s, path);
        slots->written[n] = result;
        slots->written_fingerprint[n] = files_fingerprint(slots, n);
        velk_log("slots: slot %d %s", n + 1, "takes its autosave copy");
    } else {
        result = slot_write(s, autosave);
        velk_log("slots: slot %d %s", n + 1, "kept, its autosave copy written again");
    }
    if (n == slots->current) {
        velk_settings_set_difficulty(slots->settings, s->difficulty);
        slots->autosave_ok = result;
        slots->autosave_fingerprint = slots_fingerprint(slots, s);
    }
    return result;
}

int velk_slots_slot_name(const velk_slots *slots, int n, char *buf, std::size_t size)
{
    if (!valid_slot(slots, n) || !buf || size == 0)
        return 0;
    const char *name = slots->slot[n].name;
    if (name[0])
        std::snprintf(buf, size, "%s", name);
    else
        std::snprintf(buf, size, "%s %d", velk_tr_text("slots.slot"), n + 1);
    return 1;
}

int velk_slot_name_char(int ch)
{
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 'A';
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ' || ch == '!' || ch == '-' || ch == '.' ||
        ch == '?')
        return ch;
    return 0;
}

int velk_slots_set_name(velk_slots *slots, int n, const char *text)
{
    if (!valid_slot(slots, n) || !text)
        return 0;
    char name[VELK_SLOT_NAME_SIZE] = {};
    int len = 0;
    for (const char *p = text; *p && len < VELK_SAVE_NAME_LENGTH; p++) {
        int ch = velk_slot_name_char(static_cast<unsigned char>(*p));
        if (!ch || (ch == ' ' && len == 0))
            continue;
        name[len++] = static_cast<char>(ch);
    }
    while (len > 0 && name[len - 1] == ' ')
        name[--len] = 0;
    std::memcpy(slots->slot[n].name, name, sizeof name);
    return 1;
}

void velk_slots_run_projection(velk_slots *slots, int projection)
{
    if (!slots)
        return;
    if (slots->run_projection < 0) {
        slots->saved_projection = velk_settings_projection(slots->settings);
        slots->saved_preset = velk_settings_preset(slots->settings);
    }
    slots->run_projection = projection;
    velk_settings_set_projection(slots->settings, projection);
    slots->preset_after = velk_settings_preset(slots->settings);
}
