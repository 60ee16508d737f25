// The shared content tables: the stage and dancer loops over the disc, the
// move, music, edition and version tables, and the stage and dancer files
// with what the stage and dancer extractors capture from the game's code.
#include "script/extract_tables.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "codec/vdat.h"
#include "extract/assets.h"
#include "extract/dfs.h"
#include "extract/exe.h"
#include "extract/extract_dancer.h"
#include "extract/extract_needs.h"
#include "extract/region.h"
#include "extract/sound_bank.h"
#include "extract/tables.h"
#include "game/anim.h"
#include "game/content.h"
#include "game/dancer_rules.h"
#include "game/rules.h"
#include "script/extract_lang.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/safe_path.h"
#include "util/strings.h"

namespace {

constexpr std::uint32_t STAGE_NAMES = 0x80059a50u;
constexpr std::uint32_t CHART_TABLE = 0x80051530u;
constexpr std::uint32_t STAGE_VOLUME = 0x80054fc0u;
constexpr std::uint32_t ALT_VOLUME = 0x80025404u;
constexpr std::uint32_t SCALES = 0x80055950u;
constexpr std::uint32_t ANNOUNCE = 0x80059bd0u;
constexpr std::uint32_t SONG_LENGTHS = 0x80059c40u;
constexpr std::uint32_t TEXTURE_TABLES[4] = {0x80059510u, 0x80059548u, 0x80059580u, 0x800595b8u};
constexpr std::uint32_t MESH_TABLES[4] = {0x80059970u, 0x800599a8u, 0x800599e0u, 0x80059a18u};
constexpr int STAGES = 12;
constexpr int DANCERS = 14;
constexpr int MAX_COMMANDS = 256;

const char *const GENERATED = "# Generated from the disc's EXE by velk_content_extract: game data, never commit.\n";

// One extraction's working state: large, so process-wide (one at a time).
struct work {
    char stage_files[STAGES][32];
    char stage_codes[STAGES][8];
    char dancer_codes[DANCERS][8];
    char costumes[DANCERS][8][32]; // A1 tex, A1 mesh, A2 tex, A2 mesh, B1 ..., B2 ...
    velk_game_tables tables;
    velk_xchart chart, alt_chart;
    velk_xfloor floor;
    velk_xlight_set lights, lights_alt;
    velk_xretarget retargets[8];
    velk_xtable named[24];
    velk_sound_bank bank;
    std::int8_t node_map[VELK_NODE_MAP], companion[VELK_NODE_MAP];
    std::uint8_t shadows[20], heads[2];
    velk_xhand hands[32];
    velk_xblink blinks[16], blinks_b[16];
    velk_xrig_node rig[64];
    velk_xrig_write rig_writes[192];
    velk_xattack attack;
    velk_xpalette_copy copies[4];
    velk_xshadow_write shadow_writes[32];
    std::uint32_t commands[MAX_COMMANDS];
    int command_count;
    velk_anim anim;
    velk_extract_reads reads;
};

work g_work;

void stop(int n)
{
    velk_log_at(VELK_LOG_WARN, "content: the extraction stopped at extract:%d\n", n);
}

// Codes name files and are written into tables: letters and digits only.
bool plain_code(const char *code)
{
    if (!code[0])
        return false;
    for (const char *c = code; *c; c++)
        if (!isalnum(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

void backslashes(char *s)
{
    for (; *s; s++)
        if (*s == '\\')
            *s = '/';
}

// Closes a table file: 1 when every write and the close succeeded.
int finish(FILE *f)
{
    const bool bad = ferror(f) != 0;
    return fclose(f) == 0 && !bad;
}

void put_values(FILE *f, const char *key, const std::int32_t *v, int n, const char *tail)
{
    fprintf(f, "%s =", key);
    for (int i = 0; i < n; i++)
        fprintf(f, " %d", v[i]);
    fputs(tail, f);
}

template <typename T> void put_key(FILE *f, const char *key, const T *v, int n, const char *tail = "\n")
{
    std::int32_t wide[64];
    for (int i = 0; i < n; i++)
        wide[i] = static_cast<std::int32_t>(v[i]);
    put_values(f, key, wide, n, tail);
}

// The alternate song's CD volume: the stage volume routine's immediates
// when its instructions are the ones expected, else the usual 0xe1.
int alt_volume(const velk_exe *exe, int id)
{
    if (!velk_exe_has(exe, ALT_VOLUME, 32) || velk_exe_u32(exe, ALT_VOLUME) >> 16 != 0x2402 ||
        velk_exe_u32(exe, ALT_VOLUME + 8) >> 16 != 0x2403 || velk_exe_u32(exe, ALT_VOLUME + 16) >> 16 != 0x2402 ||
        velk_exe_u32(exe, ALT_VOLUME + 28) >> 16 != 0x2403)
        return 0xe1;
    int v = velk_exe_u16(exe, ALT_VOLUME + 8);
    if (id == velk_exe_u16(exe, ALT_VOLUME))
        v = velk_exe_u16(exe, ALT_VOLUME + 12);
    if (id == velk_exe_u16(exe, ALT_VOLUME + 16))
        v = velk_exe_u16(exe, ALT_VOLUME + 28);
    return v;
}

void write_chart(FILE *f, const char *name, const velk_xchart *c)
{
    // A chart with no beats (a missing chart pointer) is written with one,
    // so that the loader keeps the stage.
    fprintf(f, "\n[%s]\nstart_tick = %d\ntotal_ticks = %d\nbeats = %d\npacked = %d\ncodes =", name, c->start_tick,
            c->total_ticks, c->beats < 1 ? 1 : c->beats, c->packed);
    for (int i = 0; i < c->count; i++)
        fprintf(f, " 0x%04x", c->codes[i]);
    fputc('\n', f);
}

void write_sounds(FILE *f, velk_assets *store, const char *file, int id)
{
    velk_archive *a = velk_assets_archive(store, file);
    velk_sound_bank &bank = g_work.bank;
    if (!a || !velk_archive_sounds(a, 1, &bank))
        return;
    int end = 0;
    for (int i = 0; i < bank.cue_count; i++)
        if (bank.cues[i].bank + 1 > end)
            end = bank.cues[i].bank + 1;
    const bool always = (0xc07 >> id) & 1;
    fprintf(f, "\n[sounds]   # stage_load's sound banks\nentry = 1\nalways =%s\npick =", always ? " 0" : "");
    for (int p = always ? 1 : 0; p < end; p++)
        fprintf(f, " %d", p);
    fputc('\n', f);
    velk_sound_bank_free(&bank);
}

void write_floor(FILE *f, const velk_xfloor *fl)
{
    fprintf(f, "\n[floor]\nx0 = %d\nz0 = %d\nstep = %d\ncols = %d\nrows = %d\ntim = %d\ncolour = %s\n", fl->x0, fl->z0,
            fl->step, fl->cols, fl->rows, fl->tim, fl->ncds ? "ncds" : "rgb");
    put_key(f, "rgb", fl->rgb, 3);
    put_key(f, "normal", fl->normal, 3);
    if (fl->eye_above)
        fputs("eye_above = 1\n", f);
    fputs("\n[floor_tiles: u0 v0 u1 v1 u2 v2 u3 v3 clut_row bin]   # row by row, cols a row; bin: the tile's word "
          "+0x1e (linked at 4095 - bin)\n",
          f);
    for (int c = 0; c < fl->cols * fl->rows; c++) {
        for (int i = 0; i < 8; i++)
            fprintf(f, "%d ", fl->tiles[c][i]);
        fprintf(f, "%d %d\n", fl->clut_row[c], fl->bin[c]);
    }
}

void write_retarget(FILE *f, const velk_xretarget *t)
{
    const char *trigger = velk_light_trigger_name(t->trigger);
    fprintf(f, "\n[retarget]   # the overlay's targets for lights 1, 2 and 0 on a trigger\ntrigger = %s\ninterval = %d\n"
               "blends =%s%s%s\n",
            trigger ? trigger : "tier1", t->interval, t->blends & 1 ? " colour" : "", t->blends & 2 ? " matrix" : "",
            t->blends & 4 ? " euler" : "");
    if (t->trigger == 2 || t->trigger == 3)
        fprintf(f, "beat = %d\n", t->beat);
    for (int i = 0; i < 3; i++) {
        char key[32];
        const char *light = velk_light_key_name(i);
        snprintf(key, sizeof key, "%s_bk", light);
        put_key(f, key, t->light[i].bk, 3);
        snprintf(key, sizeof key, "%s_lcm", light);
        put_key(f, key, t->light[i].lcm, 9);
        snprintf(key, sizeof key, "%s_e0", light);
        put_key(f, key, t->light[i].e0, 3);
        snprintf(key, sizeof key, "%s_e2", light);
        put_key(f, key, t->light[i].e2, 3);
    }
}

// Hands a value of the engine's stage data to the descriptor marking when it
// is a bare word beginning "@".
void mark_value(velk_byte_map *map, vdat_kind kind, const char *text)
{
    if (kind == VDAT_WORD && text[0] == '@')
        mark_descriptor(map, text, strlen(text));
}

// The overlay bytes the engine's stage data reads through its descriptors;
// false when the byte map cannot be had (memory ran out).
bool write_disc_bytes(FILE *f, const std::uint8_t *stage, std::size_t stage_length, const char *code)
{
    velk_dfs dfs;
    if (!stage || !dfs_open(&dfs, stage, stage_length))
        return true;
    std::uint32_t size = 0;
    const std::uint8_t *entry = dfs_entry_data(&dfs, 0, &size);
    if (!entry || size < 16 || memcmp(entry, "DBI_", 4) != 0) {
        dfs_close(&dfs);
        return true;
    }
    const std::uint8_t *body = entry + 16;
    velk_byte_map map{static_cast<std::uint8_t *>(velk_calloc(size - 16 + 1, 1)), size - 16};
    if (!map.bytes) {
        dfs_close(&dfs);
        return false;
    }
    char lowered[8], path[1024], err[256];
    velk_lower_code(code, lowered, sizeof lowered);
    snprintf(path, sizeof path, "%s/data/stages/%s.vdat", velk_content_engine_scripts(), lowered);
    vdat_file *data = map.bytes ? vdat_load(path, err, sizeof err) : nullptr;
    for (int s = 0; data && s < vdat_sections(data); s++) {
        char text[256];
        std::int64_t v;
        for (int k = 0; k < vdat_keys(data, s); k++)
            for (int j = 0; j < vdat_key_count(data, s, k); j++)
                mark_value(&map, vdat_key_value(data, s, k, j, &v, text, sizeof text), text);
        for (int r = 0; r < vdat_rows(data, s); r++)
            for (int c = 0; c < vdat_columns(data, s); c++)
                mark_value(&map, vdat_row_value(data, s, r, c, &v, text, sizeof text), text);
    }
    vdat_free(data);
    bool header = false;
    for (std::size_t at = 0; at < map.length;) {
        if (!map.bytes[at]) {
            at++;
            continue;
        }
        if (!header) {
            fprintf(f, "\n[disc_bytes: offset bytes]   # the overlay bytes data/stages/%s's disc descriptors read\n",
                    lowered);
            header = true;
        }
        fprintf(f, "0x%zx \"", at);
        std::size_t n = 0;
        for (; n < 64 && at + n < map.length && map.bytes[at + n]; n++)
            fprintf(f, "%02x", body[at + n]);
        fputs("\"\n", f);
        at += n;
    }
    velk_free(map.bytes);
    dfs_close(&dfs);
    return true;
}

// Reads the 12 stage names and codes; 0 after the stop when one is bad.
bool stage_names(const velk_exe *exe)
{
    work &w = g_work;
    for (int s = 0; s < STAGES; s++) {
        velk_exe_string(exe, velk_exe_ptr(exe, STAGE_NAMES + 4u * static_cast<std::uint32_t>(s)), w.stage_files[s],
                        sizeof w.stage_files[s]);
        backslashes(w.stage_files[s]);
        const char *st = strstr(w.stage_files[s], "ST_");
        const char *dot = st ? strchr(st + 3, '.') : nullptr;
        const std::size_t n = dot ? static_cast<std::size_t>(dot - st - 3) : 0;
        // The name is a disc path: it must stay inside the disc's folder.
        if (n < 1 || n > 7 || !velk_safe_relative_name(w.stage_files[s])) {
            stop(882);
            return false;
        }
        memcpy(w.stage_codes[s], st + 3, n);
        w.stage_codes[s][n] = 0;
        if (!plain_code(w.stage_codes[s])) {
            stop(882);
            return false;
        }
    }
    return true;
}

bool write_stage(velk_assets *store, const velk_exe *exe, const char *out, int id)
{
    work &w = g_work;
    velk_region_set_stage(id);
    const char *code = w.stage_codes[id];
    char lowered[8], path[1024];
    velk_lower_code(code, lowered, sizeof lowered);
    snprintf(path, sizeof path, "%s/stages/%s.vdat", out, lowered);
    FILE *f = velk_fcreate_file(path, "w");
    if (!f) {
        stop(900);
        return false;
    }
    read_chart(exe, id, &w.chart);
    read_chart(exe, id + STAGES, &w.alt_chart);
    memset(&w.floor, 0, sizeof w.floor);
    memset(w.named, 0, sizeof w.named);
    std::size_t exe_length = 0, stage_length = 0;
    const std::uint8_t *exe_bytes = velk_exe_file(store, &exe_length);
    char name[48];
    snprintf(name, sizeof name, "%s", w.stage_files[id]);
    const std::uint8_t *stage = velk_assets_file(store, name, &stage_length);
    velk_dfs dfs;
    const bool archive = stage && dfs_open(&dfs, stage, stage_length);
    std::uint32_t entry_length = 0;
    const std::uint8_t *entry = archive ? dfs_entry_data(&dfs, 0, &entry_length) : nullptr;
    // A stage file that is there but did not read is not a missing overlay:
    // tables written from it would lack what the disc holds.
    if (!velk_extract_reads_whole(&w.reads, w.stage_files[id])) {
        if (archive)
            dfs_close(&dfs);
        fclose(f);
        stop(900);
        return false;
    }
    if (exe_bytes && entry) {
        char why[128];
        if (!velk_extract_floor(exe_bytes, exe_length, entry, entry_length, id, &w.floor, why, sizeof why))
            velk_log_at(VELK_LOG_WARN, "content: %s: no floor (%s)\n", code, why[0] ? why : "the overlay is missing");
        if (!velk_extract_stage_lights(exe_bytes, exe_length, entry, entry_length, id, &w.lights, &w.lights_alt)) {
            memset(&w.lights, 0, sizeof w.lights);
            memset(&w.lights_alt, 0, sizeof w.lights_alt);
        }
    } else {
        velk_log_at(VELK_LOG_WARN, "content: %s: no floor (%s)\n", code, "the overlay is missing");
        memset(&w.lights, 0, sizeof w.lights);
        memset(&w.lights_alt, 0, sizeof w.lights_alt);
    }
    const int retargets = velk_extract_light_retargets(entry, entry_length, code, w.retargets, 8);
    const int tables = velk_extract_stage_tables(entry, entry_length, code, w.named, 24);
    if (archive)
        dfs_close(&dfs);

    fprintf(f, "%s\n[stage]\n", GENERATED);
    fprintf(f, "id = %d\ncode = %s\nfile = \"%s\"\nmusic = %d %d   # the song's channel, the alternate's\n", id, code,
            w.stage_files[id], id, id | 0x10);
    fprintf(f, "master = 0x%x   # the stage's master volume (stage_volume_table 0x80054fc0)\n",
            velk_exe_u8(exe, STAGE_VOLUME + static_cast<std::uint32_t>(id)));
    fprintf(f, "alt_volume = 0x%x   # the alternate song's CD volume, against the song's 0xe1 (0x80025404)\n",
            alt_volume(exe, id));
    fputs("shadows = all   # who casts a planar shadow: all, none, special (data/stages sets the others)\n", f);
    write_sounds(f, store, w.stage_files[id], id);
    write_chart(f, "chart", &w.chart);
    write_chart(f, "alt_chart", &w.alt_chart);
    if (id == 1) {
        static const unsigned REMAP[14][2] = {{0x1105, 0x4100}, {0x120b, 0x4100}, {0x1404, 0x4100}, {0x1505, 0x4100},
                                              {0x1809, 0x4100}, {0x1906, 0x4100}, {0x1a02, 0x4100}, {0x1c04, 0x4100},
                                              {0x1d06, 0x4100}, {0x1006, 0x4101}, {0x1605, 0x4101}, {0x1706, 0x4101},
                                              {0x120a, 0x4102}, {0x130b, 0x4102}};
        fputs("\n[cue_remap: cue replacement]   # the dancers' clip sound cues played as the stage's own\n", f);
        for (const auto &r : REMAP)
            fprintf(f, "0x%x 0x%x\n", r[0], r[1]);
    }
    if (w.floor.valid)
        write_floor(f, &w.floor);
    if (w.lights.valid)
        bd_lights(f, "lights",
                  "the dancers' lights 1 and 2, then light 0 (the stage's): colour matrix, back colour, direction or "
                  "e0 / e2",
                  &w.lights);
    if (w.lights_alt.valid)
        bd_lights(f, "lights_alt",
                  "the set the setup takes when dancer slot 0 is the CPU, or in practice and Dance View when the "
                  "active player is port 1",
                  &w.lights_alt);
    for (int i = 0; i < retargets; i++)
        write_retarget(f, &w.retargets[i]);
    const bool mapped = write_disc_bytes(f, stage, stage_length, code);
    if (!velk_extract_reads_whole(&w.reads, w.stage_files[id]) || !mapped) {
        fclose(f);
        stop(900);
        return false;
    }
    if (tables > 0) {
        fputs("\n[tables]   # overlay data the stage's code reads, by name\n", f);
        for (int i = 0; i < tables; i++) {
            std::int32_t v[64];
            for (int k = 0; k < w.named[i].count; k++)
                v[k] = static_cast<std::uint16_t>(w.named[i].values[k]);
            put_values(f, w.named[i].name, v, w.named[i].count, "\n");
        }
    }
    if (!finish(f)) {
        stop(1023);
        return false;
    }
    return true;
}

// A costume file name is valid when it holds "P_" and 8 characters from it.
bool costume_name(const char *name)
{
    const char *p = strstr(name, "P_");
    return p && strlen(p) >= 8;
}

// Reads the dancer's eight file names and its code; the stop number or 0.
int dancer_names(const velk_exe *exe, int d)
{
    work &w = g_work;
    for (int k = 0; k < 8; k++) {
        const std::uint32_t table = k % 2 ? MESH_TABLES[k / 2] : TEXTURE_TABLES[k / 2];
        char *name = w.costumes[d][k];
        velk_exe_string(exe, velk_exe_ptr(exe, table + 4u * static_cast<std::uint32_t>(d)), name, 32);
        backslashes(name);
        if (!costume_name(name) || !velk_safe_relative_name(name))
            return k % 2 ? 126 : 123;
        if (k == 0) {
            const char *p = strstr(name, "P_") + 2;
            std::size_t n = 0;
            while (n < 4 && p[n] && p[n] != '_')
                n++;
            memcpy(w.dancer_codes[d], p, n);
            w.dancer_codes[d][n] = 0;
            if (!plain_code(w.dancer_codes[d]))
                return 123;
        }
    }
    return 0;
}

// The commands the rig extraction sweeps: 1, 4 and 65537, then every
// command event of the dancer's clips.
void command_list(const std::uint8_t *clips, std::size_t length)
{
    work &w = g_work;
    w.command_count = 0;
    for (std::uint32_t seed : {1u, 4u, 65537u})
        w.commands[w.command_count++] = seed;
    if (!clips || !velk_anim_load(&w.anim, clips, length))
        return;
    for (int c = 0; c < w.anim.clip_count; c++)
        for (int e = 0; e < w.anim.clips[c].event_count; e++) {
            const velk_anim_event &ev = w.anim.clips[c].events[e];
            if (ev.kind != 1)
                continue;
            const std::uint32_t v = static_cast<std::uint16_t>(ev.arg);
            bool known = false;
            for (int i = 0; i < w.command_count && !known; i++)
                known = w.commands[i] == v;
            if (!known && w.command_count < MAX_COMMANDS)
                w.commands[w.command_count++] = v;
        }
    velk_anim_free(&w.anim);
}

// Logs why a dancer extractor's run of the game's code failed.
void run_failure(const char *code, const char *what)
{
    const char *why = velk_extract_dancer_failure();
    if (why[0])
        velk_log_at(VELK_LOG_WARN, "content: %s: the %s's routine failed: %s\n", code, what, why);
}

void write_attack(FILE *f, const velk_xattack *a)
{
    fprintf(f, "\n[attack]   # the attack effect's art\ntexture = %d   # its texture entry, -1 the shared effects "
               "sheet\nframes =",
            a->texture);
    for (int i = 0; i < 14; i++)
        fprintf(f, " %d %d", a->frames[2 * i], a->frames[2 * i + 1]);
    fprintf(f, "   # 14 frames' u v\norigin = %d %d   # the page origin\n", a->origin[0], a->origin[1]);
    fprintf(f, "vectors = %d %d %d %d %d %d   # two node offsets x y z\n", a->vectors[0], a->vectors[1], a->vectors[2],
            a->vectors[3], a->vectors[4], a->vectors[5]);
    fprintf(f, "rows = %d %d %d %d\ntable =", a->rows[0], a->rows[1], a->rows[2], a->rows[3]);
    for (int i = 0; i < 14; i++)
        fprintf(f, " %d", a->table[i]);
    fputs("\ncells =", f);
    for (int i = 0; i < 64; i++)
        fprintf(f, " %d", a->cells[i]);
    fputs("   # 16 cells' u v w h\npoints =", f);
    for (int i = 0; i < 12; i++)
        fprintf(f, " %d", a->points[i]);
    fputs("   # 4 offsets x y z\n", f);
}

// A rig value the loader reads: a node, or -1 for none (a value that is no
// node is written as none).
int rig_value(std::int8_t v)
{
    return v < 0 ? -1 : v;
}

// One dancer's table; the stop number or 0.
int write_dancer(velk_assets *store, const velk_exe *exe, const std::uint8_t *exe_bytes, std::size_t exe_length,
                 const char *out, int d, bool have_tables)
{
    work &w = g_work;
    velk_region_set_slot(d);
    if (int bad = dancer_names(exe, d))
        return bad;
    const char *code = w.dancer_codes[d];
    char lowered[8], path[1024];
    velk_lower_code(code, lowered, sizeof lowered);
    snprintf(path, sizeof path, "%s/dancers/%s.vdat", out, lowered);
    FILE *f = velk_fcreate_file(path, "w");
    if (!f)
        return 135;
    fprintf(f, "%s\n[dancer]\n", GENERATED);
    fprintf(f, "id = %d\ncode = %s\nscale = %d\n", d, code, velk_exe_u8(exe, SCALES + static_cast<std::uint32_t>(d)));
    const char *hud = w.tables.hud_name[d];
    bool printable = hud[0] != 0;
    for (const char *c = hud; *c; c++)
        if (*c == '"' || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            printable = false;
    if (have_tables && printable)
        fprintf(f, "name = \"%s\"   # the EXE's name table (0x80054d98)\n", hud);
    fprintf(f, "announce = 0x%x 0x%x   # the loading page's name cues (as player 1, as player 2)\n",
            velk_exe_u16(exe, ANNOUNCE + 4u * static_cast<std::uint32_t>(d)),
            velk_exe_u16(exe, ANNOUNCE + 4u * static_cast<std::uint32_t>(d) + 2));

    std::size_t tex_length = 0;
    const std::uint8_t *tex = velk_assets_file(store, w.costumes[d][0], &tex_length);
    const bool run = tex && exe_bytes;
    const int hands = run ? velk_extract_hands(exe_bytes, exe_length, tex, tex_length, d, w.hands, 32) : -1;
    if (run)
        run_failure(code, "hand swaps");
    fputs("voices =", f);
    if (velk_archive *a = velk_assets_archive(store, w.costumes[d][0]))
        for (int i = 0, n = 0; i < velk_archive_count(a) && n < 4; i++)
            if (velk_archive_kind(a, i) == VELK_ARCHIVE_SOUNDS) {
                fprintf(f, " %u", static_cast<unsigned>(i));
                n++;
            }
    fputs("   # the voice banks (SEDT entries of the texture file)\n", f);
    if (run && velk_extract_node_map(exe_bytes, exe_length, tex, tex_length, d, w.node_map))
        put_key(f, "node_map", w.node_map, VELK_NODE_MAP, "   # WorkCel node -> clip node group, -1 not clip-driven\n");
    else if (run)
        run_failure(code, "node map");
    if (run && d == 5 && velk_extract_companion_node_map(exe_bytes, exe_length, tex, tex_length, d, w.companion))
        put_key(f, "companion_node_map", w.companion, VELK_NODE_MAP, "   # the companion's, by its own init\n");
    int shadow_count = 0;
    if (run && velk_extract_shadow_nodes(exe_bytes, exe_length, tex, tex_length, d, w.shadows, &shadow_count, w.heads)) {
        fprintf(f, "head_nodes = %d %d   # CharStruct + 0x36f2 / 0x36f3 after the init\n", w.heads[0], w.heads[1]);
        put_key(f, "shadow_nodes", w.shadows, shadow_count, "   # each shadow piece's body node\n");
    }
    const int blinks = run ? velk_extract_blinks(exe_bytes, exe_length, tex, tex_length, d, 0, w.blinks, 16) : -1;
    if (blinks > 0)
        fprintf(f, "blink_b = %d   # the blink runs in costume B too (CharStruct + 4)\n",
                velk_extract_blinks(exe_bytes, exe_length, tex, tex_length, d, 1, w.blinks_b, 16) > 0 ? 1 : 0);

    fputs("\n[costumes: costume player texture mesh]\n", f);
    for (int k = 0; k < 4; k++)
        fprintf(f, "%s %d \"%s\" \"%s\"\n", k < 2 ? "A" : "B", k % 2 + 1, w.costumes[d][2 * k], w.costumes[d][2 * k + 1]);
    if (d == 3)
        fputs("\n[cue_chance: cue one_in]   # clip sound cues played one time in n\n0x1302 4\n", f);
    if (hands > 0) {
        fputs("\n[hand_swaps: command body_node replacement]   # the node that replaces the body node's first child\n", f);
        for (int i = 0; i < hands; i++)
            fprintf(f, "0x%x %d %d\n", w.hands[i].command, w.hands[i].body_node, w.hands[i].replacement);
    }

    std::size_t nodes_length = 0, clips_length = 0;
    const std::uint8_t *nodes = nullptr, *clips = nullptr;
    if (velk_archive *mesh = velk_assets_archive(store, w.costumes[d][1])) {
        nodes = velk_archive_raw(mesh, 0, &nodes_length);
        clips = velk_archive_raw(mesh, 1, &clips_length);
    }
    command_list(clips, clips_length);
    int write_count = 0;
    const int rig_nodes = run && nodes ? velk_extract_rig(exe_bytes, exe_length, tex, tex_length, d, nodes, nodes_length,
                                                         w.commands, w.command_count, w.rig, w.rig_writes, 192,
                                                         &write_count)
                                       : 0;
    if (rig_nodes > 0) {
        fputs("\n[rig: node first_child next_sibling matrix_from rest_from]   # after the loader and the post-build\n", f);
        for (int n = 0; n < rig_nodes; n++)
            fprintf(f, "%d %d %d %d %d\n", n, rig_value(w.rig[n].first_child), rig_value(w.rig[n].next_sibling),
                    rig_value(w.rig[n].matrix_from), rig_value(w.rig[n].rest_from));
        fputs("\n[rig_writes: command node field value]   # field 0 child, 1 sibling, 2 matrix, 3 rest; value a node or "
              "-1\n",
              f);
        for (int i = 0; i < write_count; i++)
            fprintf(f, "0x%x %d %d %d\n", w.rig_writes[i].command, w.rig_writes[i].node, w.rig_writes[i].field,
                    w.rig_writes[i].value);
    } else if (run && nodes) {
        run_failure(code, "rig");
    }
    if (run && velk_extract_attack(exe_bytes, exe_length, tex, tex_length, d, &w.attack))
        write_attack(f, &w.attack);
    const int copies = run && d == 8 ? velk_extract_palette_copies(exe_bytes, exe_length, tex, tex_length, d, w.copies, 4) : 0;
    if (copies > 0) {
        fputs("\n[palette_copies: own_tim source_row target_row]   # at the round's start\n", f);
        for (int i = 0; i < copies; i++)
            fprintf(f, "%d %d %d\n", w.copies[i].own_tim, w.copies[i].source_row, w.copies[i].target_row);
    }
    if (blinks > 0) {
        fputs("\n[blinks: command source_tim x y w h target_tim tx ty]   # texels of the own TIMs\n", f);
        for (int i = 0; i < blinks; i++) {
            const velk_xblink &b = w.blinks[i];
            fprintf(f, "0x%x %d %d %d %d %d %d %d %d\n", b.command, b.source_tim, b.x, b.y, b.w, b.h, b.target_tim, b.tx,
                    b.ty);
        }
    }
    const int shadow_writes =
        run ? velk_extract_shadow_writes(exe_bytes, exe_length, tex, tex_length, d, w.shadow_writes, 32) : 0;
    if (shadow_writes > 0) {
        fputs("\n[shadow_writes: command piece node]   # a shadow piece's new body node\n", f);
        for (int i = 0; i < shadow_writes; i++)
            fprintf(f, "0x%x %d %d\n", w.shadow_writes[i].command, w.shadow_writes[i].piece, w.shadow_writes[i].node);
    }
    if (have_tables)
        velk_rules_extract_dancer(f, &w.tables, d);
    // A texture or mesh file that did not read, or a routine run short of
    // memory, leaves out what the disc holds: the extraction stops.
    if (!velk_extract_reads_whole(&w.reads, w.costumes[d][0])) {
        fclose(f);
        return 135;
    }
    return finish(f) ? 0 : 315;
}

// A list of codes in id order: -1 when the file cannot be created, 0 when
// it cannot be closed, 1 when written.
int write_list(const char *path, const char *head, const char (*codes)[8], int count)
{
    FILE *f = velk_fcreate_file(path, "w");
    if (!f)
        return -1;
    fputs(head, f);
    for (int i = 0; i < count; i++)
        fprintf(f, "%d %s\n", i, codes[i]);
    return finish(f);
}

} // namespace

velk_extract_reads velk_extract_reads_begin(const velk_assets *store)
{
    return velk_extract_reads{store, velk_assets_read_errors(store), velk_mem_refusals()};
}

int velk_extract_reads_whole(const velk_extract_reads *r, const char *what)
{
    if (velk_assets_read_errors(r->store) != r->errors) {
        velk_log_at(VELK_LOG_ERROR,
                    "content: a file of the disc could not be read (at %s): the extraction stops, and what it wrote "
                    "is not used; check the disc dump and the drive, then start again\n",
                    what);
        return 0;
    }
    if (velk_mem_refusals() != r->refused) {
        velk_log_at(VELK_LOG_ERROR,
                    "content: memory ran out while extracting (at %s): the extraction stops, and what it wrote is not "
                    "used\n",
                    what);
        return 0;
    }
    return 1;
}

void read_chart(const velk_exe *exe, int index, velk_xchart *chart)
{
    memset(chart, 0, sizeof *chart);
    const std::uint32_t p = velk_exe_ptr(exe, CHART_TABLE + 4u * static_cast<std::uint32_t>(index));
    if (!velk_exe_has(exe, p, 8))
        return;
    chart->start_tick = velk_exe_s16(exe, p);
    chart->total_ticks = velk_exe_s16(exe, p + 2);
    chart->beats = velk_exe_s16(exe, p + 4);
    chart->packed = velk_exe_s16(exe, p + 6);
    for (std::uint32_t at = p + 8; chart->count < 64 && velk_exe_has(exe, at, 2); at += 2) {
        const std::uint16_t code = velk_exe_u16(exe, at);
        if (code == 0xffff)
            break;
        chart->codes[chart->count++] = code;
    }
}

int write_version(const char *dir)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/version.vdat", dir);
    FILE *f = velk_fcreate_file(path, "w");
    if (!f)
        return 0;
    fprintf(f, "# Generated by velk_content_extract.\n\n[content]\nversion = %d\n", VELK_CONTENT_VERSION);
    return finish(f);
}

int write_edition(const char *dir)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/edition.vdat", dir);
    FILE *f = velk_fcreate_file(path, "w");
    if (!f)
        return 0;
    const int e = velk_region_get();
    fprintf(f,
            "# Generated by velk_content_extract: the edition this content was extracted from.\n\n[edition]\nregion = "
            "%s\nexe = %s\nhz = %d\ncontent_version = %d\n",
            velk_region_name(e), velk_region_exe_name(e), velk_region_hz(), VELK_CONTENT_VERSION);
    return finish(f);
}

int extract_music(const velk_exe *exe, const char *dir)
{
    int songs = velk_edition_get()->song_count;
    if (songs > 40)
        songs = 40;
    const std::uint8_t *lengths = velk_exe_bytes(exe, SONG_LENGTHS, 4u * static_cast<std::uint32_t>(songs));
    if (!lengths) {
        stop(534);
        return 0;
    }
    char path[1024];
    snprintf(path, sizeof path, "%s/music.vdat", dir);
    FILE *f = velk_fcreate_file(path, "w");
    if (!f) {
        stop(540);
        return 0;
    }
    fputs("# Generated from the disc's EXE by velk_content_extract: game data, never commit.\n"
          "# The XA song table (0x80059c40): the VEVUDER file, its interleave channel and the song's length in "
          "seconds.\n\n[songs: song file channel seconds]\n",
          f);
    for (int i = 0; i < songs; i++) {
        std::uint32_t seconds = velk_exe_u32(exe, SONG_LENGTHS + 4u * static_cast<std::uint32_t>(i));
        fprintf(f, "%d %d %d %u\n", i, i >> 3, i & 7, seconds > 65535 ? 65535u : seconds);
    }
    return finish(f);
}

void bd_lights(FILE *file, const char *name, const char *comment, const velk_xlight_set *set)
{
    fprintf(file, "\n[%s]   # %s\n", name, comment);
    for (int i = 0; i < 3; i++) {
        const velk_xlight &l = set->light[i];
        const char *light = velk_light_key_name(i);
        char key[32];
        snprintf(key, sizeof key, "%s_lcm", light);
        put_key(file, key, l.lcm, 9);
        snprintf(key, sizeof key, "%s_bk", light);
        put_key(file, key, l.bk, 3);
        if (l.has_dir) {
            snprintf(key, sizeof key, "%s_dir", light);
            put_key(file, key, l.dir, 9);
        } else {
            snprintf(key, sizeof key, "%s_e0", light);
            put_key(file, key, l.e0, 3);
            snprintf(key, sizeof key, "%s_e2", light);
            put_key(file, key, l.e2, 3);
        }
    }
}

void bd_opt_states(FILE *file, const char *name, const std::uint16_t (*rows)[4], int count)
{
    fprintf(file, "\n[%s: first_prim prims first_text texts]   # by state\n", name);
    for (int i = 0; i < (count < 1 ? 1 : count); i++)
        fprintf(file, "%u %u %u %u\n", rows[i][0], rows[i][1], rows[i][2], rows[i][3]);
}

namespace {

// Closes, when the extraction ends, the archives it opened.
struct archive_mark {
    velk_assets *store;
    int mark;
    explicit archive_mark(velk_assets *s) : store(s), mark(velk_assets_mark(s)) {}
    ~archive_mark() { velk_assets_release_since(store, mark); }
    archive_mark(const archive_mark &) = delete;
    archive_mark &operator=(const archive_mark &) = delete;
};

} // namespace

int velk_content_extract_shared(velk_assets *store, const char *out)
{
    work &w = g_work;
    const archive_mark opened(store);
    w.reads = velk_extract_reads_begin(store);
    velk_exe exe{};
    if (!store || !out || !velk_exe_open(&exe, store)) {
        velk_extract_reads_whole(&w.reads, velk_region_exe_name(velk_region_get()));
        stop(866);
        return 0;
    }
    char why[128], path[1024];
    if (!velk_content_maps_shared(&exe, why, sizeof why)) {
        velk_log_at(VELK_LOG_ERROR,
                    "content: the %s edition's address map lacks the PAL address %s, which the extraction reads: no "
                    "content is extracted from this disc\n",
                    velk_region_name(velk_region_get()), why);
        return 0;
    }
    // The tables being rewritten are not current until the version is written.
    snprintf(path, sizeof path, "%s/version.vdat", out);
    remove(path);
    snprintf(path, sizeof path, "%s/stages", out);
    if (!velk_make_dirs(path)) {
        stop(871);
        return 0;
    }
    if (!stage_names(&exe))
        return 0;
    for (int s = 0; s < STAGES; s++)
        if (!write_stage(store, &exe, out, s))
            return 0;

    std::size_t exe_length = 0;
    const std::uint8_t *exe_bytes = velk_exe_file(store, &exe_length);
    snprintf(path, sizeof path, "%s/dancers", out);
    if (!velk_make_dirs(path)) {
        stop(109);
        stop(1027);
        return 0;
    }
    const bool have_tables = velk_data_load(&w.tables, &exe) != 0;
    if (!have_tables)
        velk_log_at(VELK_LOG_ERROR, "content: the EXE's rule tables cannot be read (the content has no rules)\n");
    int bad = 0;
    for (int d = 0; d < DANCERS && !bad; d++)
        bad = write_dancer(store, &exe, exe_bytes, exe_length, out, d, have_tables);
    if (!bad && have_tables && !velk_rules_extract(&exe, &w.tables, out, w.dancer_codes, DANCERS))
        bad = 319;
    velk_data_free(&w.tables);
    if (bad) {
        stop(bad);
        stop(1027);
        return 0;
    }
    snprintf(path, sizeof path, "%s/dancers/dancers.vdat", out);
    const int dancers = write_list(path,
                                   "# Generated by velk_content_extract: the dancers in id order (each is "
                                   "dancers/<code>.vdat).\n\n[dancers: id code]\n",
                                   w.dancer_codes, DANCERS);
    if (dancers < 1) {
        if (dancers < 0)
            stop(325);
        stop(1027);
        return 0;
    }

    snprintf(path, sizeof path, "%s/moves.vdat", out);
    FILE *f = velk_fcreate_file(path, "w");
    if (!f) {
        stop(349);
        stop(1030);
        return 0;
    }
    fputs("# Generated from the disc's EXE by velk_content_extract: game data, never commit.\n"
          "# The move id -> clip tables (dancer_cmd 0x80030160), the same for every dancer.\n\n[moves]\n",
          f);
    static const struct {
        const char *key;
        int count;
        std::uint32_t at;
    } MOVES[5] = {{"commands", 36, 0x80055884u}, {"solos", 9, 0x800558e4u}, {"states", 80, 0x800558f0u},
                  {"pairs_first", 8, 0x80055940u}, {"pairs_second", 8, 0x80055948u}};
    for (const auto &m : MOVES) {
        fprintf(f, "%s =", m.key);
        for (int i = 0; i < m.count; i++)
            fprintf(f, " %d", velk_exe_u8(&exe, m.at + static_cast<std::uint32_t>(i)));
        fputc('\n', f);
    }
    fputs("\n[alternates: base alt cond0 cond1]   # alt plays when the current clip is cond0 or cond1\n", f);
    for (std::uint32_t r = 0; r < 15; r++) {
        const std::uint32_t at = 0x800558a8u + 4 * r;
        fprintf(f, "%d %d %d %d\n", velk_exe_u8(&exe, at), velk_exe_u8(&exe, at + 1), velk_exe_u8(&exe, at + 2),
                velk_exe_u8(&exe, at + 3));
    }
    if (!finish(f) || !extract_music(&exe, out)) {
        stop(1030);
        return 0;
    }
    if (!write_edition(out)) {
        stop(1033);
        return 0;
    }
    snprintf(path, sizeof path, "%s/stages/stages.vdat", out);
    const int stages = write_list(path,
                                  "# Generated by velk_content_extract: the stages in id order (each is "
                                  "stages/<code>.vdat).\n\n[stages: id code]\n",
                                  w.stage_codes, STAGES);
    if (stages < 0)
        stop(1038);
    if (stages < 1)
        return 0;
    if (!velk_extract_reads_whole(&w.reads, "the boot executable's tables")) {
        stop(1033);
        return 0;
    }
    if (!write_version(out)) {
        stop(1033);
        return 0;
    }
    return 1;
}

int velk_content_extract(velk_assets *store, const char *out)
{
    if (!out)
        return 0;
    char lang[1100];
    velk_content_language_dir(out, lang, sizeof lang);
    if (!velk_content_extract_shared(store, out))
        return 0;
    return velk_content_extract_language(store, lang);
}
