// Dancers: the fourteen disc dancers of dancers.vdat with their rules, glTF
// bodies from the engine's data files, and the custom dancers of the roster.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "codec/vdat.h"
#include "game/anim.h"
#include "game/dancer_rules.h"
#include "extract/engine_file.h"
#include "extract/mods.h"
#include "script/content_clash.h"
#include "script/content_local.h"
#include "script/content_models.h"
#include "util/log.h"
#include "util/refusal.h"
#include "util/safe_path.h"

namespace {

constexpr int ERR = 1400; // room for a whole path and its message

// Dancers left out since the start because an earlier mod took their code:
// each code and pair of mods once, for the notice line.
struct code_clash {
    // The texts are copied into the entry, so it does not depend on the roster row or on the mod
    // list once the load is over.
    char code[VELK_CONTENT_CODE];
    char mod[64];
    char taken_by[64];
};
// velk_content_dancer_left_out hands out pointers into these entries. Adding an entry in
// content_keep_clashes can move them, so such a pointer should not be kept across a content load.
std::vector<code_clash> g_clashes;
// This load's clashes: they stand only when its mods stand (a load that
// leaves a mod out is made again without it).
std::vector<code_clash> g_attempt_clashes;

// Null until velk_content_set_model_head_check gives one, and then no model is checked. A result
// other than zero accepts the model; zero refuses it with the reason in the buffer.
velk_model_head_fn g_model_head;
std::vector<std::string> g_heads_told; // models whose refusal was logged

// A model the game will refuse, said once a start when the content is read
// rather than when someone picks the dancer; the dancer stays listed.
void check_model_head(const char *code, const char *path)
{
    // Only logs and never changes the dancer. The refusal is remembered by path, so two dancers
    // that share one model file give one line.
    char why[300] = "";
    if (!g_model_head || g_model_head(path, why, sizeof why) ||
        std::find(g_heads_told.begin(), g_heads_told.end(), path) != g_heads_told.end())
        return;
    g_heads_told.emplace_back(path);
    char who[48];
    std::snprintf(who, sizeof who, "content: dancer %s", code);
    velk_refuse(VELK_LOG_ERROR, who, path, 0, "%s: a round with the dancer cannot be loaded", why);
}

// Goes to the attempt's list only. The entry reaches the notice line when content_keep_clashes
// merges it.
void note_clash(const char *code, const char *mod, const char *taken_by)
{
    code_clash k{};
    std::snprintf(k.code, sizeof k.code, "%s", code);
    std::snprintf(k.mod, sizeof k.mod, "%s", mod);
    std::snprintf(k.taken_by, sizeof k.taken_by, "%s", taken_by);
    g_attempt_clashes.push_back(k);
}

// Each disc dancer is built here and copied into its slot once it has been read whole. A file that
// fails halfway therefore leaves the slot as it was.
velk_character_rec g_scratch;

// A fresh dancer: every field zero but these.
void fresh(velk_character_rec *d)
{
    // Clears the whole record, fixed arrays included, so that nothing of the dancer read before
    // stays in the shared scratch record. Some fields then get -1, as 0 could be taken for a real
    // value: read_attack, for one, takes only a negative attack_texture as the common one.
    std::memset(d, 0, sizeof *d);
    d->stage_index = -1;
    d->signature_row = -1;
    d->steal_clip = -1;
    d->announce_p2 = 1;
    d->loading_name_x[0] = 384;
    d->loading_name_x[1] = 128;
    d->attack_texture = -1;
    d->stand.x = 784;
    d->result_shot.clip = -1;
    d->sets_unlock = d->needs_unlock = d->needs_clear = -1;
}

// Gives false every time, so that a reader can end with "return fail(...)". In a function that
// returns int this becomes 0, which is read_gltf_dancer's error value; dancer_rows has to return
// its -1 itself.
bool fail(const vdat_file *f, int line, char *err, const char *message)
{
    vdat_fail(f, line, err, ERR, message);
    return false;
}

// Rows of integers of a table section: the number read, 0 when absent, -1
// on an error.
int dancer_rows(const vdat_file *f, const char *section, std::int64_t (*rows)[9], int columns, int max, char *err)
{
    // The caller's array needs at least max rows, and columns can be at most 9, the width of a
    // row. Only the first `columns` values of a row are written; the rest keep what an earlier
    // table left there.
    const int s = vdat_section(f, section);
    if (s < 0)
        return 0;
    char message[96];
    if (vdat_columns(f, s) != columns) {
        std::snprintf(message, sizeof message, "[%s] has %d columns, %d are required", section, vdat_columns(f, s),
                      columns);
        fail(f, 0, err, message);
        return -1;
    }
    const int n = vdat_rows(f, s);
    for (int r = 0; r < n; r++) {
        // Tested before the row is read, so nothing is written past the array. A table that is too
        // long is refused whole, not cut: with max 4, the fifth row (r = 4) ends the read with its
        // line in the message.
        if (r >= max) {
            std::snprintf(message, sizeof message, "[%s]: at most %d rows", section, max);
            fail(f, vdat_row_line(f, s, r), err, message);
            return -1;
        }
        if (vdat_row_ints(f, s, r, rows[r], columns) != columns) {
            fail(f, vdat_row_line(f, s, r), err, "integers are required");
            return -1;
        }
    }
    return n;
}

// The line of a section's row, for messages about its values.
int row_line(const vdat_file *f, const char *section, int r)
{
    return vdat_row_line(f, vdat_section(f, section), r);
}

// Supplies this file's message size. The callers take a negative result as an error with err
// already set, and 0 as an absent key, which leaves the field at its default.
int ints(const vdat_file *f, int s, const char *key, std::int64_t *v, int count, bool exact, std::int64_t min,
         std::int64_t max, char *err)
{
    return content_ints(f, s, key, v, count, exact, min, max, err, ERR);
}

bool read_costumes(const vdat_file *f, velk_character_rec *d, char *err)
{
    const int s = vdat_section(f, "costumes");
    if (s < 0 || vdat_rows(f, s) < 1 || vdat_columns(f, s) != 4)
        return fail(f, s < 0 ? 0 : vdat_item_line(f, s, 0), err, "[costumes] needs A and B for players 1 and 2");
    unsigned seen = 0;
    for (int r = 0; r < vdat_rows(f, s); r++) {
        char costume[8] = "";
        std::int64_t player = 0;
        vdat_row_text(f, s, r, 0, costume, sizeof costume);
        const int c = std::strcmp(costume, "A") == 0 ? 0 : std::strcmp(costume, "B") == 0 ? 1 : -1;
        if (c < 0 || vdat_row_value(f, s, r, 1, &player, nullptr, 0) != VDAT_INT || player < 1 || player > 2)
            return fail(f, vdat_row_line(f, s, r), err, "costume A or B, player 1 or 2");
        const int p = static_cast<int>(player) - 1;
        vdat_row_text(f, s, r, 2, d->costume_textures[c][p], sizeof d->costume_textures[c][p]);
        vdat_row_text(f, s, r, 3, d->costume_meshes[c][p], sizeof d->costume_meshes[c][p]);
        // One bit for each costume and player: A1 is bit 0, A2 bit 1, B1 bit 2 and B2 bit 3. All
        // four make 15, which the return below requires. A repeated row sets its bit again and its
        // texts replace the earlier ones.
        seen |= 1u << (2 * c + p);
    }
    return seen == 15 || fail(f, vdat_item_line(f, s, 0), err, "[costumes] needs A and B for players 1 and 2");
}

// Only code and scale are required. A failure leaves the record partly filled, which the caller
// allows for by dropping the scratch record.
bool read_keys(const vdat_file *f, int s, velk_character_rec *d, char *err)
{
    // Shared by all the keys below, so it must hold the longest list, the 30 entries of a node
    // map.
    std::int64_t v[30];
    if (!vdat_has(f, s, "code"))
        return fail(f, vdat_item_line(f, s, 0), err, "code is required");
    vdat_text(f, s, "code", d->code, sizeof d->code);
    int n = ints(f, s, "scale", v, 1, true, 1, 65535, err);
    if (n < 0)
        return false;
    if (n == 0)
        return fail(f, vdat_item_line(f, s, 0), err, "scale is required");
    d->scale = static_cast<std::int32_t>(v[0]);
    vdat_text(f, s, "name", d->name, sizeof d->name);
    if ((n = ints(f, s, "announce", v, 2, true, 0, 65535, err)) < 0)
        return false;
    for (int i = 0; i < n; i++)
        d->announce[i] = static_cast<std::int16_t>(v[i]);
    // Not an exact count: one to four voices may be given, and voice_count records how many. The
    // node maps below must have all 30 entries or be absent.
    if ((n = ints(f, s, "voices", v, 4, false, 0, 65535, err)) < 0)
        return false;
    for (int i = 0; i < n; i++)
        d->voices[i] = static_cast<std::int32_t>(v[i]);
    d->voice_count = n;
    if ((n = ints(f, s, "node_map", v, 30, true, -1, 127, err)) < 0)
        return false;
    for (int i = 0; i < n; i++)
        d->node_map[i] = static_cast<std::int8_t>(v[i]);
    // Tells an absent map from one that was given, as zeros in the array would also be valid node
    // ids.
    d->node_map_present = n == 30;
    if ((n = ints(f, s, "companion_node_map", v, 30, true, -1, 127, err)) < 0)
        return false;
    for (int i = 0; i < n; i++)
        d->companion_node_map[i] = static_cast<std::int8_t>(v[i]);
    d->companion_node_map_present = n == 30;
    if ((n = ints(f, s, "head_nodes", v, 2, true, 0, 255, err)) < 0)
        return false;
    for (int i = 0; i < n; i++)
        d->head_nodes[i] = static_cast<std::uint8_t>(v[i]);
    if ((n = ints(f, s, "shadow_nodes", v, 20, false, 0, 255, err)) < 0)
        return false;
    for (int i = 0; i < n; i++)
        d->shadow_nodes[i] = static_cast<std::uint8_t>(v[i]);
    d->shadow_node_count = n;
    if ((n = ints(f, s, "blink_b", v, 1, true, INT64_MIN, INT64_MAX, err)) < 0)
        return false;
    // The whole 64-bit range is accepted because only zero or not zero matters.
    d->blink_b = n == 1 && v[0] != 0;
    if ((n = ints(f, s, "frame_rands", v, 1, true, INT64_MIN, INT64_MAX, err)) < 0)
        return false;
    // Out of range values are limited here, not refused: 20 gives 8, -3 gives 0, and an absent key
    // gives 0.
    d->frame_rands = n == 1 ? static_cast<std::uint8_t>(v[0] < 0 ? 0 : v[0] > 8 ? 8 : v[0]) : 0;
    return true;
}

bool read_tables(const vdat_file *f, velk_character_rec *d, char *err)
{
    // One buffer for every table, as long as the longest one (rig_writes, 192 rows). Each
    // dancer_rows call overwrites it, so a table must be copied into the record before the next is
    // read. Being static, it also means that two reads must not run at once.
    static std::int64_t rows[192][9];
    int n = dancer_rows(f, "cue_chance", rows, 2, 4, err);
    if (n < 0)
        return false;
    for (int r = 0; r < n; r++)
        d->cue_chances[r] = {static_cast<std::uint16_t>(rows[r][0]), static_cast<std::uint16_t>(rows[r][1])};
    d->cue_chance_count = n;

    if ((n = dancer_rows(f, "hand_swaps", rows, 3, 32, err)) < 0)
        return false;
    for (int r = 0; r < n; r++) {
        // Checked before the casts below, which would otherwise wrap: a node of 256 would turn
        // into 0.
        if (rows[r][0] < 0 || rows[r][0] > 65535 || rows[r][1] < 0 || rows[r][1] > 255 || rows[r][2] < 0 ||
            rows[r][2] > 255)
            return fail(f, row_line(f, "hand_swaps", r), err, "a command and two nodes are required");
        d->hand_swaps[r] = {static_cast<std::uint16_t>(rows[r][0]), static_cast<std::uint8_t>(rows[r][1]),
                            static_cast<std::uint8_t>(rows[r][2])};
    }
    d->hand_swap_count = n;

    if ((n = dancer_rows(f, "rig", rows, 5, 64, err)) < 0)
        return false;
    for (int r = 0; r < n; r++) {
        // The first column must repeat the row's number, so that rows stand in order without gaps
        // and a node id is also a row index. The other four must be -1 or name a row of this
        // table: with 3 rows, only -1..2 pass.
        bool good = rows[r][0] == r;
        for (int k = 1; k < 5; k++)
            good = good && rows[r][k] >= -1 && rows[r][k] < n;
        if (!good)
            return fail(f, row_line(f, "rig", r), err, "the node's index, then node ids or -1");
        d->rig[r] = {static_cast<std::int8_t>(rows[r][1]), static_cast<std::int8_t>(rows[r][2]),
                     static_cast<std::int8_t>(rows[r][3]), static_cast<std::int8_t>(rows[r][4])};
    }
    d->rig_count = n;
    // The writes refer to rig nodes, so they are read only when there is a rig; without one,
    // rig_write_count stays 0.
    if (n > 0) {
        // Keeps the rig's size for the range checks below, because n is about to become the number
        // of writes.
        const int nodes = n;
        if ((n = dancer_rows(f, "rig_writes", rows, 4, 192, err)) < 0)
            return false;
        for (int r = 0; r < n; r++) {
            // The first column may be written as a signed or as an unsigned 32-bit number. Both
            // end as the same 32 bits, so 0xffffffff is stored as -1.
            if (rows[r][0] < INT32_MIN || rows[r][0] > UINT32_MAX || rows[r][1] < 0 || rows[r][1] >= nodes ||
                rows[r][2] < 0 || rows[r][2] > 3 || rows[r][3] < -1 || rows[r][3] >= nodes)
                return fail(f, row_line(f, "rig_writes", r), err,
                            "a node, a field 0..3 and a node or -1 are required");
            d->rig_writes[r] = {static_cast<std::int32_t>(rows[r][0]), static_cast<std::uint8_t>(rows[r][1]),
                                static_cast<std::uint8_t>(rows[r][2]), static_cast<std::int8_t>(rows[r][3])};
        }
        d->rig_write_count = n;
    }

    if ((n = dancer_rows(f, "palette_copies", rows, 3, 4, err)) < 0)
        return false;
    for (int r = 0; r < n; r++) {
        // All three columns are stored as bytes, so each must be 0..255.
        for (int k = 0; k < 3; k++)
            if (rows[r][k] < 0 || rows[r][k] > 255)
                return fail(f, row_line(f, "palette_copies", r), err, "bytes are required");
        d->palette_copies[r] = {static_cast<std::uint8_t>(rows[r][0]), static_cast<std::uint8_t>(rows[r][1]),
                                static_cast<std::uint8_t>(rows[r][2])};
    }
    d->palette_copy_count = n;

    if ((n = dancer_rows(f, "blinks", rows, 9, 16, err)) < 0)
        return false;
    for (int r = 0; r < n; r++) {
        const std::int64_t *b = rows[r];
        if (b[0] < 0x65 || b[0] > 0x6d || b[1] < 0 || b[1] > 2 || b[6] < 0 || b[6] > 1)
            return fail(f, row_line(f, "blinks", r), err,
                        "commands 0x65..0x6d from own TIMs 0..2 to 0 or 1 are required");
        // The record's order is not the file's: column 6, the target, moves up to third place
        // behind the source in column 1, and columns 2..5, 7 and 8 follow. A change to the
        // struct's member order has to be matched here.
        d->blinks[r] = {static_cast<std::int16_t>(b[0]), static_cast<std::uint8_t>(b[1]),
                        static_cast<std::uint8_t>(b[6]),  static_cast<std::int16_t>(b[2]),
                        static_cast<std::int16_t>(b[3]),  static_cast<std::int16_t>(b[4]),
                        static_cast<std::int16_t>(b[5]),  static_cast<std::int16_t>(b[7]),
                        static_cast<std::int16_t>(b[8])};
    }
    d->blink_count = n;

    if ((n = dancer_rows(f, "shadow_writes", rows, 3, 32, err)) < 0)
        return false;
    for (int r = 0; r < n; r++) {
        // The limit of 20 is the same as the largest shadow_nodes list that read_keys accepts.
        if (rows[r][1] < 0 || rows[r][1] >= 20 || rows[r][2] < 0 || rows[r][2] > 255)
            return fail(f, row_line(f, "shadow_writes", r), err, "a piece below 20 is required");
        d->shadow_writes[r] = {static_cast<std::int32_t>(rows[r][0]), static_cast<std::uint8_t>(rows[r][1]),
                               static_cast<std::uint8_t>(rows[r][2])};
    }
    d->shadow_write_count = n;
    return true;
}

bool read_attack(const vdat_file *f, velk_character_rec *d, char *err)
{
    const int s = vdat_section(f, "attack");
    // The section is optional. Without it the record keeps what fresh() set, with attack_texture
    // at -1.
    if (s < 0)
        return true;
    std::int64_t v[64];
    velk_attack_art &a = d->attack_art;
    int n = ints(f, s, "texture", v, 1, true, INT32_MIN, INT32_MAX, err);
    if (n < 0)
        return false;
    // An absent texture and a negative one mean the same: the art is marked as common.
    d->attack_texture = n == 1 ? static_cast<std::int32_t>(v[0]) : -1;
    a.common = d->attack_texture < 0;
    struct need {
        const char *key;
        int count;
        std::int64_t min, max;
        const char *message;
    };
    // The four keys that an [attack] section must have, with their exact count and range. The
    // index k picks the destination in the loop below, so the order of these entries matters
    // there.
    static const need NEEDS[4] = {{"frames", 28, 0, 255, "attack frames: 14 u v pairs are required"},
                                  {"origin", 2, 0, 255, "attack origin: u v is required"},
                                  {"vectors", 6, -32768, 32767, "attack vectors: 6 integers are required"},
                                  {"rows", 4, 0, 255, "attack rows: 4 integers are required"}};
    for (int k = 0; k < 4; k++) {
        // Takes the general message of ints(), which is dropped in favour of the key's own message
        // from NEEDS.
        char scratch[ERR] = "";
        const int line = vdat_key_line(f, s, NEEDS[k].key);
        // An absent key, a wrong count and a value out of range all give a result other than the
        // required count, so this one test covers them. An absent key has no line, and the message
        // then points at the section.
        if (ints(f, s, NEEDS[k].key, v, NEEDS[k].count, true, NEEDS[k].min, NEEDS[k].max, scratch) != NEEDS[k].count)
            return fail(f, line ? line : vdat_item_line(f, s, 0), err, NEEDS[k].message);
        for (int i = 0; i < NEEDS[k].count; i++) {
            if (k == 0)
                a.frames[i / 2][i % 2] = static_cast<std::uint8_t>(v[i]);
            else if (k == 1)
                (i ? a.tex_v : a.tex_u) = static_cast<std::uint8_t>(v[i]);
            else if (k == 2)
                a.vectors[i / 3][i % 3] = static_cast<std::int16_t>(v[i]);
            else
                a.rows[i] = static_cast<std::uint8_t>(v[i]);
        }
    }
    // From here on the keys are optional: an absent one reads as 0 values and leaves its zeros. A
    // present one must still have its full count.
    if ((n = ints(f, s, "table", v, 14, true, -32768, 32767, err)) < 0)
        return false;
    for (int i = 0; i < n; i++)
        a.table[i] = static_cast<std::int16_t>(v[i]);
    if ((n = ints(f, s, "cells", v, 64, true, -32768, 32767, err)) < 0)
        return false;
    // Groups of four: the 64 values fill cells[0][0] to cells[15][3]. This list is also what sets
    // the size of v.
    for (int i = 0; i < n; i++)
        a.cells[i / 4][i % 4] = static_cast<std::int16_t>(v[i]);
    if ((n = ints(f, s, "points", v, 12, true, -32768, 32767, err)) < 0)
        return false;
    // Groups of three: the 12 values fill four points.
    for (int i = 0; i < n; i++)
        a.points[i / 3][i % 3] = static_cast<std::int16_t>(v[i]);
    return true;
}

// A disc dancer's file into the scratch record; false with err set.
bool read_disc_dancer(const vdat_file *f, const char *list_code, int id, char *err)
{
    // Fills g_scratch, and disc_dancer copies it on success. The readers run in order and the
    // first failure ends the read, with err holding that one message.
    velk_character_rec *d = &g_scratch;
    fresh(d);
    d->id = id;
    const int s = vdat_section(f, "dancer");
    if (s < 0)
        return fail(f, 0, err, "a [dancer] section is required");
    if (!read_keys(f, s, d, err) || !read_costumes(f, d, err) || !read_tables(f, d, err) || !read_attack(f, d, err))
        return false;
    // The file is found by a name made from the list's code, so this catches a file whose content
    // belongs to another dancer. The comparison is exact, including upper and lower case.
    if (std::strcmp(d->code, list_code) != 0)
        return fail(f, vdat_key_line(f, s, "code"), err, "its code is not the list's");
    // The rules are loaded by id and not through the scratch record, so this comes last, once
    // everything else in the file has passed.
    return velk_rules_load_dancer(f, id, err, ERR) == 1;
}

bool file_exists(const char *path)
{
    // A folder of that name does not count, as only a regular file passes. stat follows links, so
    // a link to a file does.
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A file a data file names: relative to the data file's folder, and only
// inside it. The join is never cut: a path too long for the record is
// refused with a message saying so (deep mods folders are common).
bool data_path(const char *dir, const char *name, char *out, std::size_t size, char *why, std::size_t why_size)
{
    // Refuses the name before it is joined, so that no path outside the folder is ever put into
    // the record.
    if (!velk_safe_relative_name(name)) {
        std::snprintf(why, why_size, "%.200s: a file inside the data file's folder is required", name);
        return false;
    }
    // snprintf returns the length the whole path needs. A result equal to size already means that
    // the last character was lost to the terminator, hence the strict comparison.
    const int n = std::snprintf(out, size, "%s/%s", dir, name);
    if (n > 0 && static_cast<std::size_t>(n) < size)
        return true;
    out[0] = 0;
    std::snprintf(why, why_size, "%.200s: its path is longer than %d characters", name, static_cast<int>(size) - 1);
    return false;
}

void clear_gltf(velk_character_rec *d)
{
    // Resets what read_gltf_dancer may have written before it failed. The rig counts are not
    // touched: that function clears them only when it succeeds, so the disc body is still complete
    // here.
    d->model[0] = d->model_b[0] = 0;
    d->unit = 1;
    d->smooth = 0;
    d->head_joint[0] = 0;
    std::memset(d->clips, 0, sizeof d->clips);
    std::memset(&d->sounds, 0, sizeof d->sounds);
}

// A clip slot number read whole (decimal, 0x hexadecimal, 0 octal), else a
// slot label.
int clip_slot(const char *text)
{
    std::int64_t v = 0;
    // A text that is a number is never tried as a label. With the slots 0 .. 83, "0x10" gives 16,
    // while "84" gives -1 and the caller refuses the row.
    if (vdat_number(text, std::strlen(text), 0, &v))
        return v >= 0 && v < VELK_CONTENT_CLIPS ? static_cast<int>(v) : -1;
    return velk_dancer_clip_slot(text);
}

// A [dancer] key that takes one text, read as mod.vdat's are: several
// unquoted words are read whole (a first word alone would be another name),
// with a warning of the line that asks to quote them.
bool one_text(const vdat_file *f, int s, const char *key, char *buf, std::size_t size, const char *path,
              const char *code)
{
    char warn[ERR];
    const bool has = velk_mods_one_text(f, s, key, buf, size, warn, sizeof warn) != 0;
    // The warning and the result are separate: a value made of several words is logged and still
    // used.
    if (warn[0]) {
        char who[48];
        std::snprintf(who, sizeof who, "content: dancer %s", code);
        velk_refuse_message(VELK_LOG_WARN, who, path, warn);
    }
    return has;
}

// Reads a glTF body from a dancer's engine data file: 1 when it gives none
// or a valid one, else 0 with err set.
int read_gltf_dancer(const vdat_file *f, const char *path, velk_character_rec *d, char *err)
{
    // Needs d->code to be set, as the messages name the dancer. On failure some fields are already
    // written, and the caller must clean up: disc_dancer calls clear_gltf, and roster_rows wipes
    // the record.
    const int s = vdat_section(f, "dancer");
    char model[sizeof velk_character_rec::model] = "";
    // Without a model the record is left alone and this counts as success. A custom dancer thus
    // keeps the body copied from its base, and a disc dancer its disc body.
    if (s < 0 || !one_text(f, s, "model", model, sizeof model, path, d->code) || !model[0])
        return 1;
    char dir[1024];
    const char *slash = std::strrchr(path, '/');
    // Cuts the path at its last slash: "a/b/x.vdat" gives "a/b". A path without a slash gives ".",
    // printed with the precision 1.
    std::snprintf(dir, sizeof dir, "%.*s", slash ? static_cast<int>(slash - path) : 1, slash ? path : ".");
    char model_b[sizeof velk_character_rec::model_b] = "";
    one_text(f, s, "model_b", model_b, sizeof model_b, path, d->code);
    char message[400];
    // Without a model_b both entries name the same file, so both fields of the record are filled
    // and a reader need not handle an empty one.
    const char *names[2] = {model, model_b[0] ? model_b : model};
    char *fields[2] = {d->model, d->model_b};
    for (int k = 0; k < 2; k++) {
        const int line = vdat_key_line(f, s, k && model_b[0] ? "model_b" : "model");
        char why[300];
        if (!data_path(dir, names[k], fields[k], sizeof d->model, why, sizeof why)) {
            std::snprintf(message, sizeof message, "%s: %s", k && model_b[0] ? "model_b" : "model", why);
            return fail(f, line, err, message);
        }
        if (!file_exists(fields[k])) {
            std::snprintf(message, sizeof message, "%s = %.300s: the file is missing beside the dancer file",
                          k && model_b[0] ? "model_b" : "model", names[k]);
            return fail(f, line, err, message);
        }
        // Skips the second check when both fields hold the same path.
        if (k == 0 || std::strcmp(fields[0], fields[1]) != 0)
            check_model_head(d->code, fields[k]);
    }
    char text[64] = "";
    d->unit = 1;
    if (vdat_text(f, s, "unit", text, sizeof text) && text[0]) {
        double unit = 0;
        // The count refuses a number split in two, such as "13 000". Writing !(unit > 0) also
        // refuses a value that is not a number, and the upper limit keeps the cast to float
        // finite.
        if (vdat_count(f, s, "unit") != 1 || !content_decimal(text, &unit) || !(unit > 0) || unit > 3.4e38)
            return fail(f, vdat_key_line(f, s, "unit"), err,
                        "unit: one positive number is required (game units per model unit: unit = 13000)");
        d->unit = static_cast<float>(unit);
    }
    text[0] = 0;
    if (vdat_has(f, s, "skinning")) {
        one_text(f, s, "skinning", text, sizeof text, path, d->code);
        if (std::strcmp(text, "rigid") != 0 && std::strcmp(text, "smooth") != 0)
            return fail(f, vdat_key_line(f, s, "skinning"), err, "skinning: rigid or smooth is required");
        // The text is known to be "rigid" or "smooth" here, so its first letter decides.
        d->smooth = text[0] == 's';
    }
    d->head_joint[0] = 0;
    one_text(f, s, "head_joint", d->head_joint, sizeof d->head_joint, path, d->code);
    // The record may be a copy of its base's, whose clip names belong to another model. They must
    // not remain for slots that this file does not name.
    std::memset(d->clips, 0, sizeof d->clips);
    const int c = vdat_section(f, "clips");
    if (c >= 0) {
        if (vdat_columns(f, c) != 2)
            return fail(f, vdat_item_line(f, c, 0), err,
                        "[clips: slot animation] is required: two columns, a slot and an animation's name");
        for (int r = 0; r < vdat_rows(f, c); r++) {
            char slot_text[64] = "", anim[64] = "";
            vdat_row_text(f, c, r, 0, slot_text, sizeof slot_text);
            vdat_row_text(f, c, r, 1, anim, sizeof anim);
            const int slot = clip_slot(slot_text);
            if (slot < 0) {
                std::snprintf(message, sizeof message,
                              "[clips] %.60s: not a clip slot: a slot 0 .. 83 or its label (WAIT, A, SOLO_4_A, ...) is "
                              "required",
                              slot_text);
                return fail(f, vdat_row_line(f, c, r), err, message);
            }
            // A slot that appears twice keeps the animation of its later row.
            std::snprintf(d->clips[slot], sizeof d->clips[slot], "%.31s", anim);
        }
    }
    // Cleared for the same reason as the clips: a base's sounds do not carry over to a dancer with
    // its own model.
    std::memset(&d->sounds, 0, sizeof d->sounds);
    const int so = vdat_section(f, "sounds");
    if (so >= 0) {
        if (vdat_columns(f, so) < 2)
            return fail(f, vdat_item_line(f, so, 0), err,
                        "[sounds: cue file volume] is required: a cue, a file and a volume a row");
        // Stops at 24 sounds, which keeps the index n inside the arrays; rows after that are not
        // read.
        for (int r = 0; r < vdat_rows(f, so) && d->sounds.count < 24; r++) {
            std::int64_t cue = -1, volume = 100;
            char file[sizeof velk_dancer_sounds::files[0]] = "";
            const int n = d->sounds.count;
            // The cue is stored in 16 bits, so anything outside 0 .. 0xffff is refused here,
            // before the cast can change it to another cue.
            if (vdat_row_value(f, so, r, 0, &cue, nullptr, 0) != VDAT_INT || cue < 0 || cue > 0xffff ||
                !vdat_row_text(f, so, r, 1, file, sizeof file) || !file[0])
                return fail(f, vdat_row_line(f, so, r), err,
                            "a sound is a cue id 0 .. 0xffff, a file and a volume 0 .. 127");
            char why[300];
            if (!data_path(dir, file, d->sounds.files[n], sizeof d->sounds.files[n], why, sizeof why))
                return fail(f, vdat_row_line(f, so, r), err, why);
            // The volume is the one lenient column: when it is absent, not a number or outside 0
            // .. 127, the sound plays at 100 instead of failing the dancer.
            if (vdat_row_value(f, so, r, 2, &volume, nullptr, 0) != VDAT_INT || volume < 0 || volume > 127)
                volume = 100;
            d->sounds.cues[n] = static_cast<std::uint16_t>(cue);
            d->sounds.volumes[n] = static_cast<std::uint8_t>(volume);
            // Counted only once the row is complete, so the count never covers a sound that was
            // refused halfway.
            d->sounds.count++;
        }
    }
    // The glTF body has no part of the disc body's rig.
    d->hand_swap_count = d->shadow_node_count = d->shadow_write_count = 0;
    // Must stay behind the last check that can fail. When a glTF body is refused, disc_dancer goes
    // on with the disc body, which still needs these counts and maps.
    d->blink_count = d->palette_copy_count = d->rig_count = d->rig_write_count = 0;
    d->node_map_present = d->companion_node_map_present = 0;
    d->head_nodes[0] = d->head_nodes[1] = 0;
    return 1;
}

// Tells content_id_list whether a slot is in use. A slot counts as used when its code is not
// empty, and roster_rows goes by the same rule.
bool dancer_taken(void *user, int id)
{
    return static_cast<velk_content *>(user)->dancers[id].code[0] != 0;
}

// One disc dancer of the list: read whole into the scratch record and copied
// into its slot, or left out.
void disc_dancer(void *user, int id, const char *code)
{
    velk_content *c = static_cast<velk_content *>(user);
    char lowered[16], path[1200], err[ERR] = "";
    content_file_code(code, lowered, sizeof lowered);
    std::snprintf(path, sizeof path, "%s/dancers/%s.vdat", content_tables_dir(), lowered);
    // A code that gives no file name skips the load, leaving err empty. The message below then
    // tells three cases apart: a parse error, a missing file and an unusable code.
    vdat_file *f = lowered[0] ? vdat_load(path, err, sizeof err) : nullptr;
    if (!f) {
        velk_log_at(VELK_LOG_ERROR, "content: dancer %s is left out: %s\n", code,
                    err[0] ? err : lowered[0] ? "its file is missing" : "a code that names no file");
        return;
    }
    err[0] = 0;
    const bool good = read_disc_dancer(f, code, id, err);
    vdat_free(f);
    if (!good) {
        velk_log_at(VELK_LOG_ERROR, "content: dancer %s is left out: %s\n", code, err);
        return;
    }
    // A glTF body in place of the disc body.
    vdat_file *data = content_engine_code_table("dancers", code, path, sizeof path, err, sizeof err);
    // No data file means the disc body stays. A refused one means the same after clear_gltf, so a
    // bad glTF file costs the dancer only its new body.
    if (data && !read_gltf_dancer(data, path, &g_scratch, err)) {
        char who[64];
        std::snprintf(who, sizeof who, "content: dancer %s keeps its disc body", code);
        velk_refuse_message(VELK_LOG_WARN, who, path, err);
        clear_gltf(&g_scratch);
    }
    vdat_free(data);
    // The only write to the slot, made when the record is complete. A dancer that was left out
    // never shows up half read.
    c->dancers[id] = g_scratch;
}

// One roster's rows into the next free slots. `owner` names the roster's mod
// ("the engine" for its own); owners[] keeps which roster took each slot, so
// that a code taken by an earlier roster names both.
void roster_rows(velk_content *c, vdat_file *roster, const char *path, const char *owner, int *next,
                 const char **owners)
{
    char err[ERR] = "";
    const int s = vdat_section(roster, "dancers");
    if (s < 0)
        return;
    // A wrong number of columns refuses this roster as a whole; the other rosters are still read.
    if (vdat_columns(roster, s) != 2) {
        velk_refuse(VELK_LOG_ERROR, "content", path, vdat_item_line(roster, s, 0),
                    "[dancers: code base] is required: two columns, a new code and its base (or -)");
        return;
    }
    for (int r = 0; r < vdat_rows(roster, s); r++) {
        const int line = vdat_row_line(roster, s, r);
        // Read wider than a code holds, so that a longer one is refused by
        // its length rather than cut to another code.
        char code[64] = "", base[64] = "";
        vdat_row_text(roster, s, r, 0, code, sizeof code);
        vdat_row_text(roster, s, r, 1, base, sizeof base);
        if (std::strlen(code) >= VELK_CONTENT_CODE || std::strlen(base) >= VELK_CONTENT_CODE) {
            const bool own_code = std::strlen(code) >= VELK_CONTENT_CODE;
            velk_refuse(VELK_LOG_ERROR, "content", path, line,
                        "custom dancer %s is left out: %s %s has %zu characters, a dancer's code at most %d",
                        code, own_code ? "its code" : "its base", own_code ? code : base,
                        std::strlen(own_code ? code : base), VELK_CONTENT_CODE - 1);
            continue;
        }
        int base_slot = -1, taken = -1;
        // Looks at all slots, so a base may also be a custom dancer from an earlier row or roster,
        // not just one of the disc. An empty code skips the search and is refused below.
        for (int i = 0; code[0] && i < VELK_CONTENT_DANCERS; i++) {
            if (c->dancers[i].code[0] && std::strcmp(c->dancers[i].code, base) == 0)
                base_slot = i;
            if (taken < 0 && c->dancers[i].code[0] && std::strcmp(c->dancers[i].code, code) == 0)
                taken = i;
        }
        const bool own = std::strcmp(base, "-") == 0;
        // Only for a code taken by a different roster. The disc dancers have no owner entry, and a
        // repeat within one roster has the same owner; both fall through to the plain reasons
        // below.
        if (code[0] && taken >= 0 && owners[taken] && std::strcmp(owners[taken], owner) != 0) {
            // Two mods' dancers under one code: the mod earlier in the
            // overlay's order keeps it, and the line says which.
            velk_refuse(VELK_LOG_WARN, "content", path, line,
                        "custom dancer %s of mod %s is left out: the code is taken by mod %s, which comes first in "
                        "the mods' order and keeps it",
                        code, owner, owners[taken]);
            note_clash(code, owner, owners[taken]);
            continue;
        }
        // The first reason that applies is the one reported, so the order matters: a row with a
        // taken code is told that, even when the roster is full too.
        const char *reason = !code[0]     ? "the code is empty"
                             : taken >= 0 ? (taken < VELK_CONTENT_DISC_DANCERS
                                                 ? "the code is taken: a dancer of the disc has it, choose another"
                                                 : "the code is taken: an earlier row gives it, the first row keeps it")
                             : !own && base_slot < 0 ? "its base is not a dancer of this content (a dancer's code, or -)"
                             : *next > VELK_CONTENT_DANCERS - 1 ? "the roster is full (50 new dancers)"
                                                                : nullptr;
        if (reason) {
            velk_refuse(VELK_LOG_ERROR, "content", path, line, "custom dancer %s is left out: %s", code, reason);
            continue;
        }
        // The record is filled in place, but *next moves on only at the end of the loop. Every
        // refusal from here on must zero the record, or its code would count as taken in later
        // searches.
        velk_character_rec *d = &c->dancers[*next];
        if (own) {
            fresh(d);
            // The scale for a dancer without a base, until its own file gives another.
            d->scale = 131;
        } else {
            *d = c->dancers[base_slot];
            std::snprintf(d->base_code, sizeof d->base_code, "%.7s", base); // codes are at most 7 letters
        }
        d->id = *next;
        std::snprintf(d->code, sizeof d->code, "%.7s", code); // refused above when longer
        // The base's names must not appear for the new dancer.
        d->select_name[0] = d->name[0] = 0;
        char data_path_buf[1200];
        vdat_file *data = content_engine_code_table("dancers", code, data_path_buf, sizeof data_path_buf, err, sizeof err);
        // An empty err here means that there is no file, which is fine for a dancer with a base:
        // it plays as a copy under its own code.
        if (!data && err[0]) {
            // Its file does not parse (said by the table's reader).
            std::memset(d, 0, sizeof *d);
            continue;
        }
        if (data) {
            const int ds = vdat_section(data, "dancer");
            std::int64_t v[1];
            // A missing or invalid scale is not an error here; the base's value, or the 131 set
            // above, stays.
            if (ints(data, ds, "scale", v, 1, true, 1, 65535, err) == 1)
                d->scale = static_cast<std::int32_t>(v[0]);
            const int cs = vdat_section(data, "costumes");
            // Looser than read_costumes: a table may replace just some of the four costumes. A row
            // that is not A or B for player 1 or 2 is skipped, and costumes without a row keep the
            // base's texture and mesh.
            for (int k = 0; cs >= 0 && vdat_columns(data, cs) == 4 && k < vdat_rows(data, cs); k++) {
                char costume[8] = "";
                std::int64_t player = 0;
                vdat_row_text(data, cs, k, 0, costume, sizeof costume);
                const int cc = std::strcmp(costume, "A") == 0 ? 0 : std::strcmp(costume, "B") == 0 ? 1 : -1;
                if (cc < 0 || vdat_row_value(data, cs, k, 1, &player, nullptr, 0) != VDAT_INT || player < 1 ||
                    player > 2)
                    continue;
                const int p = static_cast<int>(player) - 1;
                vdat_row_text(data, cs, k, 2, d->costume_textures[cc][p], sizeof d->costume_textures[cc][p]);
                vdat_row_text(data, cs, k, 3, d->costume_meshes[cc][p], sizeof d->costume_meshes[cc][p]);
            }
            // Drops what the optional scale may have written, so that the message below speaks
            // only of the body.
            err[0] = 0;
            const bool body = read_gltf_dancer(data, data_path_buf, d, err);
            vdat_free(data);
            if (!body) {
                char who[128];
                std::snprintf(who, sizeof who, "content: custom dancer %.7s is left out", code);
                velk_refuse_message(VELK_LOG_ERROR, who, data_path_buf, err);
                std::memset(d, 0, sizeof *d);
                continue;
            }
        }
        // A dancer with base - has nothing to fall back on, so a model is required. One with a
        // base passes, as it already has the base's body.
        if (own && !d->model[0]) {
            char file[64];
            content_file_code(code, file, sizeof file);
            velk_refuse(VELK_LOG_ERROR, "content", path, line,
                        "custom dancer %s is left out: base - needs a model in its file: give data/dancers/%s.vdat a "
                        "[dancer] model = FILE.glb",
                        code, file);
            std::memset(d, 0, sizeof *d);
            continue;
        }
        // The dancer plays by its base's rules. This waits until nothing can refuse the row any
        // more, so no rules are shared for a slot that stays free.
        if (!own)
            velk_rules_share(*next, base_slot);
        // Keeps the pointer, not a copy, so the name must last until custom_dancers has read the
        // last roster.
        owners[*next] = owner;
        (*next)++;
    }
}

// Every roster in the overlay's order: each enabled mod's (highest priority
// first), then the engine's own; so that two mods' dancers play side by side.
void custom_dancers(velk_content *c)
{
    static const char ENGINE[] = "the engine";
    const char *owners[VELK_CONTENT_DANCERS] = {};
    // Custom dancers start behind the slots of the disc dancers. The counter runs on across
    // rosters, so they all share the same free slots.
    int next = VELK_CONTENT_DISC_DANCERS;
    const int mods = velk_modfiles_count();
    for (int i = 0; i <= mods; i++) {
        char path[1200], err[ERR] = "";
        // One turn more than there are mods: the last one, i == mods, reads the engine's roster.
        // Coming last, it loses a code that a mod has already taken.
        if (i < mods) {
            if (!velk_modfiles_file(i, "data/roster.vdat", path, sizeof path))
                continue;
        } else if (std::snprintf(path, sizeof path, "%s/data/roster.vdat", velk_content_engine_scripts()) >=
                       static_cast<int>(sizeof path) ||
                   !file_exists(path)) {
            continue;
        }
        vdat_file *roster = vdat_load(path, err, sizeof err);
        // A roster that cannot be loaded is skipped and the next one still gets its turn; it is
        // logged only when the loader gave a message.
        if (!roster) {
            if (err[0]) {
                content_blame_path(path, err);
                velk_refuse_message(VELK_LOG_ERROR, "content", path, err);
            }
            continue;
        }
        roster_rows(c, roster, path, i < mods ? velk_modfiles_name(i) : ENGINE, &next, owners);
        vdat_free(roster);
    }
}

} // namespace

void content_load_dancers(velk_content *c)
{
    // Each load starts an empty list, so the clashes of an attempt that was given up do not reach
    // the notice line.
    g_attempt_clashes.clear();
    g_heads_told.clear();
    // The disc dancers have to be in place before the rosters are read: custom rows look up their
    // bases among them, and their codes count as taken.
    content_id_list("dancers", VELK_CONTENT_DISC_DANCERS, dancer_taken, disc_dancer, c);
    custom_dancers(c);
}

// Meant to be called once the load that found the clashes stands. It empties the attempt's list,
// so a second call adds nothing.
void content_keep_clashes()
{
    for (const code_clash &k : g_attempt_clashes) {
        bool known = false;
        // The code and both mods must match for an entry to count as known. The same code lost to
        // another mod is a new entry.
        for (const code_clash &o : g_clashes)
            known = known || (!std::strcmp(o.code, k.code) && !std::strcmp(o.mod, k.mod) &&
                              !std::strcmp(o.taken_by, k.taken_by));
        // Repeated loads cannot grow the list past 64 entries; further clashes are dropped.
        if (!known && g_clashes.size() < 64)
            g_clashes.push_back(k);
    }
    g_attempt_clashes.clear();
}

int velk_content_dancers_left_out()
{
    return static_cast<int>(g_clashes.size());
}

const char *velk_content_dancer_left_out(int i, const char **mod, const char **taken_by)
{
    // An index out of range leaves *mod and *taken_by as they were, so a caller should test the
    // result before using them. Either pointer may be null when its name is not wanted.
    if (i < 0 || i >= velk_content_dancers_left_out())
        return nullptr;
    const code_clash &k = g_clashes[static_cast<std::size_t>(i)];
    if (mod)
        *mod = k.mod;
    if (taken_by)
        *taken_by = k.taken_by;
    return k.code;
}

void velk_content_set_model_head_check(velk_model_head_fn fn)
{
    // Takes effect for models read after this call, so it has to be set before the content load
    // whose models should be checked. Null turns the check off.
    g_model_head = fn;
}
