// Stages from their layers: the twelve disc stages of stages.vdat and the
// custom stages of the Lua definitions, each parsed whole or left out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "codec/vdat.h"
#include "script/content_local.h"
#include "script/custom_stage.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"

namespace {

// The cap is applied while custom_keys walks the definitions table, before the keys are sorted, so
// it bounds the work of one load whatever the number of definitions.
constexpr int MAX_CUSTOM_KEYS = 64;

// The error text doubles as the failure flag of a whole parse. The section parsers return nothing,
// so whoever calls one asks here afterwards, and an absent optional section leaves the text empty
// and counts as success.
bool ok(const content_layers *l)
{
    return l->error[0] == 0;
}

// A key of one found section, optional: 0 absent, -1 error, else the count.
int found_ints(content_layers *l, const content_found &f, const char *key, std::int64_t *v, int count, bool exact,
               std::int64_t min, std::int64_t max)
{
    // The layers' own error buffer goes down with the call, so a -1 from here needs no message
    // from the caller; adding one would replace the more exact text.
    return content_ints(f.file, f.section, key, v, count, exact, min, max, l->error, sizeof l->error);
}

// A key of one found section that must give `count` values.
bool found_need(content_layers *l, const content_found &f, const char *section, const char *key, std::int64_t *v,
                int count, std::int64_t min, std::int64_t max)
{
    const int n = found_ints(l, f, key, v, count, false, min, max);
    if (n < 0)
        return false;
    // An absent key arrives here as 0 and a short one as its smaller count, so both get the same
    // message. Where the key has no line of its own, the section's first item is pointed at.
    if (n < count) {
        const int line = vdat_key_line(f.file, f.section, key);
        content_layers_fail(l, f.file, line ? line : vdat_item_line(f.file, f.section, 0),
                            "[%s] %s: %d values are required", section, key, count);
        return false;
    }
    return true;
}

// The cast narrows without a check (40000 would become -25536), so the callers read their values
// with the limits -32768 .. 32767 first.
void copy16(std::int16_t *dst, const std::int64_t *v, int n)
{
    for (int i = 0; i < n; i++)
        dst[i] = static_cast<std::int16_t>(v[i]);
}

// Keeps the low eight bits of each value: 300 would become 44. A caller that must not lose
// anything has to limit the values to 0 .. 255 before it gets here.
void copy8(std::uint8_t *dst, const std::int64_t *v, int n)
{
    for (int i = 0; i < n; i++)
        dst[i] = static_cast<std::uint8_t>(v[i]);
}

// A key of a light set given twice (a block copied for the next light and
// not renamed whole): only the first would be read, and the light whose
// key it was meant to be would be said to lack it. False (failed) then.
bool lights_once(content_layers *l, const content_found &f, const char *section)
{
    const int keys = vdat_keys(f.file, f.section);
    for (int i = 0; i < keys; i++) {
        char a[64] = "", b[64] = "";
        vdat_key_name(f.file, f.section, i, a, sizeof a);
        // Each key is compared with the ones before it, so the message falls on the second
        // appearance and can name the line of the first. The quadratic walk is fine for the few
        // rows of a light section.
        for (int j = 0; j < i; j++) {
            vdat_key_name(f.file, f.section, j, b, sizeof b);
            if (std::strcmp(a, b) != 0)
                continue;
            content_layers_fail(l, f.file, vdat_item_line(f.file, f.section, i),
                                "[%s] %s is given again (first at line %d): each of light0, light1 and light2 has "
                                "rows of its own (light2_lcm, light2_bk, ...)",
                                section, a, vdat_item_line(f.file, f.section, j));
            return false;
        }
    }
    return true;
}

// The line a light's missing key is said at: the light's first row there
// is, else the section's first.
int light_line(const content_found &f, const char *name)
{
    const int keys = vdat_keys(f.file, f.section);
    const std::size_t n = std::strlen(name);
    for (int i = 0; i < keys; i++) {
        char k[64] = "";
        vdat_key_name(f.file, f.section, i, k, sizeof k);
        // The underscore test makes the prefix a whole word: with the name light1, the key
        // light1_bk matches and light10_bk does not. Reading k[n] is within the string because its
        // first n characters have just been matched.
        if (std::strncmp(k, name, n) == 0 && k[n] == '_')
            return vdat_item_line(f.file, f.section, i);
    }
    return vdat_item_line(f.file, f.section, 0);
}

// A light's key that must give `count` values: a missing one is said of its
// light, at that light's rows.
bool light_need(content_layers *l, const content_found &f, const char *section, const char *name, const char *key,
                std::int64_t *v, int count, std::int64_t min, std::int64_t max)
{
    // Only a wholly absent key is handled here, because its message names the light. A key that is
    // there but short goes on to found_need, which points at the key's own line.
    if (!vdat_has(f.file, f.section, key)) {
        content_layers_fail(l, f.file, light_line(f, name), "[%s] %s: %d values are required (%s has no %s row)",
                            section, key, count, name, key);
        return false;
    }
    return found_need(l, f, section, key, v, count, min, max);
}

// A light set from the last layer that has the section.
void lay_lights(content_layers *l, const char *section, velk_light_block *block)
{
    // Clearing comes before the lookup, so a stage without the section ends with present at 0 and
    // no error. A caller can then tell "no lights given" from "lights given badly".
    std::memset(block, 0, sizeof *block);
    content_found f;
    if (!content_lay_section(l, section, &f) || !lights_once(l, f, section))
        return;
    // Nine values is the longest row of a light (lcm and dir); v is reused for the shorter rows,
    // so each row has to be copied out before the next one is read.
    std::int64_t v[9];
    char key[32];
    for (int i = 0; i < 3 && ok(l); i++) {
        velk_stage_light &light = block->lights[i];
        const char *name = velk_light_key_name(i);
        std::snprintf(key, sizeof key, "%s_lcm", name);
        if (!light_need(l, f, section, name, key, v, 9, -32768, 32767))
            return;
        copy16(light.lcm, v, 9);
        std::snprintf(key, sizeof key, "%s_bk", name);
        if (!light_need(l, f, section, name, key, v, 3, 0, 255))
            return;
        copy8(light.bk, v, 3);
        std::snprintf(key, sizeof key, "%s_dir", name);
        // The matrix is optional: 0 means the light has none, and has_dir then stays 0 from the
        // clearing above. The result is kept because it decides below whether the angles are
        // required.
        const int dir = found_ints(l, f, key, v, 9, true, -32768, 32767);
        if (dir < 0)
            return;
        if (dir == 9) {
            light.has_dir = 1;
            copy16(light.dir, v, 9);
        }
        // A light is given by its direction matrix or by its two angle
        // triples: the angles are required only without the matrix.
        std::snprintf(key, sizeof key, "%s_e0", name);
        // Both branches end in the same three results. With a matrix the angles may be missing (0,
        // fields stay zero); without one light_need either delivers them (3) or has already failed
        // the layers (-1).
        const int e0 = dir == 9 ? found_ints(l, f, key, v, 3, true, -32768, 32767)
                                : light_need(l, f, section, name, key, v, 3, -32768, 32767) ? 3 : -1;
        if (e0 < 0)
            return;
        if (e0 == 3)
            copy16(light.e0, v, 3);
        std::snprintf(key, sizeof key, "%s_e2", name);
        const int e2 = dir == 9 ? found_ints(l, f, key, v, 3, true, -32768, 32767)
                                : light_need(l, f, section, name, key, v, 3, -32768, 32767) ? 3 : -1;
        if (e2 < 0)
            return;
        if (e2 == 3)
            copy16(light.e2, v, 3);
    }
    // Set last, after all three lights have been read. A return from the loop leaves present at 0,
    // so a half-filled block is not marked as usable.
    block->present = ok(l) ? 1 : 0;
}

// Reads the scalar keys first, since the tile table can only be checked once cols and rows are
// known. Every early return leaves present at 0; a missing [floor] is no error, but once it exists
// most of its keys are required.
void parse_floor(content_layers *l, velk_stage_floor *fl)
{
    std::memset(fl, 0, sizeof *fl);
    content_found f;
    if (!content_lay_section(l, "floor", &f))
        return;
    std::int64_t v[16];
    // The order of these names fixes the meaning of k below: k[3] is cols and k[4] is rows. A name
    // added or moved here needs the same change in the assignments.
    static const char *const KEYS[6] = {"x0", "z0", "step", "cols", "rows", "tim"};
    std::int64_t k[6];
    for (int i = 0; i < 6; i++) {
        if (content_lay_need(l, "floor", KEYS[i], v, 1, -32768, 32767) < 0)
            return;
        k[i] = v[0];
    }
    // Each key may come from a different layer, so f is moved to the layer that gives cols before
    // a message about the size is written.
    content_lay_key(l, "floor", "cols", &f);
    // The product is taken in 64 bits from values of at most 32767, so it cannot overflow. It
    // bounds the per-tile arrays filled below, which are indexed by row number up to cols x rows.
    if (k[3] < 1 || k[4] < 1 || k[3] * k[4] > VELK_FLOOR_TILES) {
        content_layers_fail(l, f.file, vdat_key_line(f.file, f.section, "cols"), "[floor] cols x rows out of range");
        return;
    }
    fl->x0 = static_cast<std::int16_t>(k[0]);
    fl->z0 = static_cast<std::int16_t>(k[1]);
    fl->step = static_cast<std::int16_t>(k[2]);
    fl->cols = static_cast<std::uint8_t>(k[3]);
    fl->rows = static_cast<std::uint8_t>(k[4]);
    fl->tim = static_cast<std::int8_t>(k[5]);
    char colour[16] = "";
    content_lay_text(l, "floor", "colour", colour, sizeof colour);
    if (std::strcmp(colour, "rgb") != 0 && std::strcmp(colour, "ncds") != 0) {
        content_found at;
        const bool has = content_lay_key(l, "floor", "colour", &at);
        content_layers_fail(l, has ? at.file : f.file, has ? vdat_key_line(at.file, at.section, "colour") : 0,
                            "[floor] colour: rgb or ncds");
        return;
    }
    // One letter is enough here because only rgb and ncds got past the test above.
    fl->ncds = colour[0] == 'n';
    if (content_lay_need(l, "floor", "rgb", v, 3, 0, 255) < 0)
        return;
    copy8(fl->rgb, v, 3);
    if (content_lay_ints(l, "floor", "normal", v, 3, true, -32768, 32767) < 0)
        return;
    // The read above reports errors but not absence in a form used here, so the key is looked up
    // before v is copied. Without this test a floor with no normal would receive the rgb values
    // still lying in v.
    if (content_lay_key(l, "floor", "normal", &f))
        copy16(fl->normal, v, 3);
    const int eye = content_lay_ints(l, "floor", "eye_above", v, 1, true, 0, 1);
    if (eye < 0)
        return;
    // Absent means 0; when the key is given, the limits of the read have already reduced it to 0
    // or 1.
    fl->eye_above = eye == 1 ? static_cast<std::uint8_t>(v[0]) : 0;

    const int tiles = fl->cols * fl->rows;
    content_found t;
    const bool has_tiles = content_lay_section(l, "floor_tiles", &t);
    // One row per tile: a floor of 4 columns and 3 rows needs exactly 12 rows. The tile section
    // comes whole from one layer, so a layer that changes the floor's size also has to bring a
    // matching table.
    if (!has_tiles || vdat_rows(t.file, t.section) != tiles ||
        (vdat_columns(t.file, t.section) != 9 && vdat_columns(t.file, t.section) != 10)) {
        content_layers_fail(l, has_tiles ? t.file : f.file, has_tiles ? vdat_item_line(t.file, t.section, 0) : 0,
                            "[floor_tiles]: one row of 9 or 10 per tile");
        return;
    }
    const int cols = vdat_columns(t.file, t.section);
    for (int r = 0; r < tiles; r++) {
        const int n = vdat_row_ints(t.file, t.section, r, v, cols);
        // A row with fewer integers than the table has columns is bad from the start. The loop
        // runs only over the n values that were read, so leftovers of the previous row are not
        // judged.
        bool bytes = n == cols;
        for (int c = 0; c < n; c++)
            bytes = bytes && v[c] >= 0 && v[c] <= 255;
        if (!bytes) {
            content_layers_fail(l, t.file, vdat_row_line(t.file, t.section, r), "bytes are required");
            return;
        }
        // Eight bytes fill the tile's uv entry, the ninth its clut_row, and the tenth its bin. A
        // table of nine columns gives every tile bin 0.
        copy8(fl->uv[r], v, 8);
        fl->clut_row[r] = static_cast<std::uint8_t>(v[8]);
        fl->bin[r] = cols == 10 ? static_cast<std::uint8_t>(v[9]) : 0;
    }
    fl->present = 1;
}

// Once [sounds] exists, entry is required while always and pick are optional lists of up to eight
// values. A stage without the section keeps the zeroed record, with ok at 0.
void parse_sounds(content_layers *l, velk_stage_sounds *so)
{
    std::memset(so, 0, sizeof *so);
    content_found f;
    if (!content_lay_section(l, "sounds", &f))
        return;
    std::int64_t v[8];
    if (content_lay_need(l, "sounds", "entry", v, 1, 0, 255) < 0)
        return;
    so->entry = static_cast<std::int32_t>(v[0]);
    int n = content_lay_ints(l, "sounds", "always", v, 8, false, 0, 255);
    // A negative n skips this loop and sets the count to 0, so failure and absence need no
    // branches of their own.
    for (int i = 0; i < n; i++)
        so->always[i] = static_cast<std::int32_t>(v[i]);
    so->always_count = n > 0 ? n : 0;
    // A failed always list carries its -1 past this read, which keeps the first error in the
    // buffer instead of letting a second read write over it.
    n = n < 0 ? -1 : content_lay_ints(l, "sounds", "pick", v, 8, false, 0, 255);
    for (int i = 0; i < n; i++)
        so->pick[i] = static_cast<std::int32_t>(v[i]);
    so->pick_count = n > 0 ? n : 0;
    so->ok = ok(l) ? 1 : 0;
}

// A table section of integer rows, whole from the last layer that has it:
// each row handed to `row`, which returns false after failing the layers.
template <typename F> void table_rows(content_layers *l, const char *section, int columns, int max, F row)
{
    content_found f;
    if (!content_lay_section(l, section, &f))
        return;
    std::int64_t v[16];
    const int n = vdat_rows(f.file, f.section);
    // Reading ends at the first failure or at max rows, whichever comes first; parse_cue_remaps
    // passes 16, so a seventeenth row is not handed on.
    for (int r = 0; r < n && r < max && ok(l); r++) {
        const int got = vdat_row_ints(f.file, f.section, r, v, 16);
        if (!row(f, r, v, got))
            return;
        (void)columns;
    }
}

void parse_cue_remaps(content_layers *l, velk_stage_rec *st)
{
    st->cue_remap_count = 0;
    table_rows(l, "cue_remap", 2, 16, [&](const content_found &f, int r, const std::int64_t *v, int got) {
        // Both values go into 16-bit fields, so the range is tested before the casts. The count
        // rises only for an accepted pair and therefore always tells how many entries are filled.
        if (vdat_columns(f.file, f.section) != 2 || got != 2 || v[0] < 0 || v[0] > 65535 || v[1] < 0 || v[1] > 65535) {
            content_layers_fail(l, f.file, vdat_row_line(f.file, f.section, r), "a cue and its replacement");
            return false;
        }
        st->cue_remaps[st->cue_remap_count++] = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1])};
        return true;
    });
}

// The words of a key on the stage's lookup; "" when absent.
std::string lay_word(const content_layers *l, const char *section, const char *key)
{
    char buf[64] = "";
    content_lay_text(l, section, key, buf, sizeof buf);
    return buf;
}

// Fills the simple [stage] keys. The record was zeroed by parse_stage_layers, so an absent key
// means either that zero or the default written here. n is carried from read to read: once
// negative it stays negative and the remaining reads of its run are skipped.
void stage_keys(content_layers *l, velk_stage_rec *st, bool own)
{
    std::int64_t v[2];
    content_found f;
    // Shadows.
    const std::string shadows = lay_word(l, "stage", "shadows");
    // Only a stage without a base may leave shadows out. A disc stage, or a custom stage laid over
    // one, must get the word from some layer, otherwise the empty word falls through to the error.
    if (shadows.empty() && own)
        st->shadows = VELK_SHADOWS_ALL;
    else if (shadows == "all" || shadows == "none" || shadows == "special")
        st->shadows = shadows == "all" ? VELK_SHADOWS_ALL : shadows == "none" ? VELK_SHADOWS_NONE : VELK_SHADOWS_SPECIAL;
    else {
        const bool has = content_lay_key(l, "stage", "shadows", &f);
        content_layers_fail(l, has ? f.file : l->files[0], has ? vdat_key_line(f.file, f.section, "shadows") : 0,
                            "[stage] shadows: all, none or special");
        return;
    }
    // Volumes and the song.
    content_lay_text(l, "stage", "song", st->song, sizeof st->song);
    int n = content_lay_ints(l, "stage", "master", v, 1, true, 0, 127);
    // Defaults are chosen by n == 1, so they are also written after a failed read. That does no
    // harm because a failed parse has its whole record cleared by the caller.
    st->master = n == 1 ? static_cast<std::int32_t>(v[0]) : 80;
    n = n < 0 ? n : content_lay_ints(l, "stage", "alt_volume", v, 1, true, 1, 255);
    st->alt_volume = n == 1 ? static_cast<std::int32_t>(v[0]) : 225;
    n = n < 0 ? n : content_lay_ints(l, "stage", "world_div", v, 1, true, 1, 64);
    // No default is needed here: parse_stage_layers has already set world_div to 1.
    if (n == 1)
        st->world_div = static_cast<std::int32_t>(v[0]);
    // The run of reads above may have failed, and the camera check below would write its own
    // message over that error.
    if (!ok(l))
        return;
    // The camera.
    const std::string camera = lay_word(l, "stage", "camera");
    if (camera == "special")
        st->camera = 1;
    else if (!camera.empty() && camera != "normal") {
        content_lay_key(l, "stage", "camera", &f);
        content_layers_fail(l, f.file, vdat_key_line(f.file, f.section, "camera"), "[stage] camera: normal or special");
        return;
    }
    n = content_lay_ints(l, "stage", "needs_clear", v, 1, true, 0, 1);
    // -1 stands for "not given", which has to differ from an explicit 0; floor_sort below uses -1
    // the same way.
    st->needs_clear = n == 1 ? static_cast<std::int32_t>(v[0]) : -1;
    n = n < 0 ? n : content_lay_ints(l, "stage", "versus", v, 1, true, INT64_MIN, INT64_MAX);
    // Only an explicit 0 turns versus off. An absent key gives 1, and so does any other number
    // such as 5, which is why the read accepts the full 64-bit range.
    st->versus = n == 1 && v[0] == 0 ? 0 : 1;
    n = n < 0 ? n : content_lay_ints(l, "stage", "stage_depth", v, 1, true, 0, 1023);
    st->stage_depth = n == 1 ? static_cast<std::int32_t>(v[0]) : 0;
    n = n < 0 ? n : content_lay_ints(l, "stage", "dview_cameras", v, 2, true, 0, 255);
    if (n == 2) {
        st->dview_cameras[0] = static_cast<std::int32_t>(v[0]);
        st->dview_cameras[1] = static_cast<std::int32_t>(v[1]);
    }
    n = n < 0 ? n : content_lay_ints(l, "stage", "floor_sort", v, 1, true, 0, 2047);
    st->floor_sort = n == 1 ? static_cast<std::int32_t>(v[0]) : -1;
    n = n < 0 ? n : content_lay_ints(l, "stage", "markers", v, 2, true, INT32_MIN, INT32_MAX);
    if (n == 2) {
        // Any 32-bit pair is a legal value, zeros included, so presence needs a flag of its own
        // instead of a reserved number.
        st->markers_present = 1;
        st->markers[0] = static_cast<std::int32_t>(v[0]);
        st->markers[1] = static_cast<std::int32_t>(v[1]);
    }
}

// Walks all [retarget] sections of one file, the one found by the lookup; sections of the same
// name in other layers are not merged in. Each entry is built in place behind the current count
// and joins the list only when it is complete.
void parse_retargets(content_layers *l, velk_stage_rec *st)
{
    content_found f;
    if (!content_lay_section(l, "retarget", &f))
        return;
    std::int64_t v[9];
    char key[32], word[32];
    for (int s = f.section; s >= 0 && ok(l); s = vdat_section_next(f.file, s, "retarget")) {
        const content_found here{f.file, s};
        const int line = vdat_item_line(f.file, s, 0);
        if (st->retarget_count >= 8) {
            content_layers_fail(l, f.file, line, "too many [retarget] sections");
            return;
        }
        velk_light_retarget &r = st->retargets[st->retarget_count];
        std::memset(&r, 0, sizeof r);
        // This keeps a pointer to the record's own code buffer, not a copy of the text. A code
        // written there later, as custom_stages does with the definition's key, is therefore seen
        // here too, and a stage record copied elsewhere would still point at the old one.
        r.code = st->code;
        word[0] = 0;
        vdat_text(f.file, s, "trigger", word, sizeof word);
        r.trigger = -1;
        // The word is turned into the index of its name, 0 .. 6, and later checks compare that
        // index. Reordering velk_light_trigger_name would therefore also change which triggers
        // require a beat below.
        for (int t = 0; t < 7; t++)
            if (std::strcmp(word, velk_light_trigger_name(t)) == 0)
                r.trigger = t;
        if (r.trigger < 0) {
            content_layers_fail(l, f.file, vdat_key_line(f.file, s, "trigger"), "an unknown trigger");
            return;
        }
        // Anything but 1 is a failure, but 0 (absent) has no message yet while -1 has one. The ok
        // test adds the text only in the first case.
        if (found_ints(l, here, "interval", v, 1, true, INT32_MIN, INT32_MAX) != 1) {
            if (ok(l))
                content_layers_fail(l, f.file, line, "%s is required", "interval");
            return;
        }
        r.interval = static_cast<std::int32_t>(v[0]);
        // Only the triggers with index 2 and 3 read a beat. For the others the key is not looked
        // at and beat stays 0.
        if (r.trigger == 2 || r.trigger == 3) {
            if (found_ints(l, here, "beat", v, 1, true, -32768, 32767) != 1) {
                if (ok(l))
                    content_layers_fail(l, f.file, line, "%s is required", "beat");
                return;
            }
            r.beat = static_cast<std::int32_t>(v[0]);
        }
        // The words are gathered as bits, so their order and repeats do not matter: "colour" and
        // "matrix" give 1 | 2 = 3. Without the key the loop does not run and blends stays 0.
        for (int j = 0; j < vdat_count(f.file, s, "blends"); j++) {
            vdat_text_at(f.file, s, "blends", j, word, sizeof word);
            const std::uint32_t bit = std::strcmp(word, "colour") == 0   ? 1
                                      : std::strcmp(word, "matrix") == 0 ? 2
                                      : std::strcmp(word, "euler") == 0  ? 4
                                                                         : 0;
            if (!bit) {
                content_layers_fail(l, f.file, vdat_key_line(f.file, s, "blends"), "colour, matrix or euler");
                return;
            }
            r.blends |= bit;
        }
        // The presence of light0_bk alone decides between three lights and two. Every light
        // counted here must then have all four of its rows, so a light0 with other rows but no bk
        // is not read.
        r.light_count = vdat_has(f.file, s, "light0_bk") ? 3 : 2;
        for (int i = 0; i < r.light_count; i++) {
            velk_retarget_light &t = r.lights[i];
            const char *name = velk_light_key_name(i);
            std::snprintf(key, sizeof key, "%s_bk", name);
            if (!found_need(l, here, "retarget", key, v, 3, 0, 255))
                return;
            copy8(t.bk, v, 3);
            std::snprintf(key, sizeof key, "%s_lcm", name);
            if (!found_need(l, here, "retarget", key, v, 9, -32768, 32767))
                return;
            copy16(t.lcm, v, 9);
            std::snprintf(key, sizeof key, "%s_e0", name);
            if (!found_need(l, here, "retarget", key, v, 3, -32768, 32767))
                return;
            copy16(t.e0, v, 3);
            std::snprintf(key, sizeof key, "%s_e2", name);
            if (!found_need(l, here, "retarget", key, v, 3, -32768, 32767))
                return;
            copy16(t.e2, v, 3);
        }
        st->retarget_count++;
    }
}

// Each key of [tables] is one table, named by the key itself. The whole section comes from the
// last layer that has it, so a layer that changes one table has to repeat the others it wants
// kept.
void parse_tables(content_layers *l, velk_stage_rec *st)
{
    content_found f;
    if (!content_lay_section(l, "tables", &f))
        return;
    std::int64_t v[64];
    for (int i = 0; i < vdat_keys(f.file, f.section) && ok(l); i++) {
        const int line = vdat_item_line(f.file, f.section, i);
        if (st->table_count >= 24) {
            content_layers_fail(l, f.file, line, "too many tables");
            return;
        }
        const int count = vdat_key_count(f.file, f.section, i);
        // Tested before the values are read, because v has room for 64 and the read below is asked
        // for the full count.
        if (count > 64) {
            content_layers_fail(l, f.file, line, "a table of values 0 .. 65535, not too long");
            return;
        }
        velk_stage_table &t = st->tables[st->table_count];
        std::memset(&t, 0, sizeof t);
        char name[64] = "";
        vdat_key_name(f.file, f.section, i, name, sizeof name);
        // The precision keeps at most 23 characters of the name. Longer names that agree in those
        // 23 would end up the same.
        std::snprintf(t.name, sizeof t.name, "%.23s", name);
        const int n = count > 0 ? vdat_key_ints(f.file, f.section, i, v, count) : 0;
        // A read that did not deliver every value fails at the first j, before v[j] is looked at.
        // A key with no values skips this loop and is kept as an empty table.
        for (int j = 0; j < count; j++)
            if (n != count || v[j] < 0 || v[j] > 65535) {
                content_layers_fail(l, f.file, line, "a value 0 .. 65535 is required");
                return;
            }
        // Each table is kept in two widths: the full 16-bit value and its low byte. 300 is stored
        // as 300 in values and as 44 in bytes.
        for (int j = 0; j < count; j++) {
            t.values[j] = static_cast<std::uint16_t>(v[j]);
            t.bytes[j] = static_cast<std::uint8_t>(v[j]);
        }
        t.count = count;
        st->table_count++;
    }
}

// Gives 0 .. 15 for a hex digit of either case and -1 for any other character, so the caller can
// test both halves of a byte before joining them.
int hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Packs the runs end to end into one pool and notes for each where it starts. Runs of 4 and then 2
// bytes start at 0 and 4 and leave used at 6.
void parse_disc_bytes(content_layers *l, velk_stage_rec *st)
{
    velk_disc_bytes &d = st->disc_bytes;
    std::memset(&d, 0, sizeof d);
    content_found f;
    if (!content_lay_section(l, "disc_bytes", &f))
        return;
    int used = 0;
    for (int r = 0; r < vdat_rows(f.file, f.section); r++) {
        const int line = vdat_row_line(f.file, f.section, r);
        std::int64_t offset = 0;
        char text[160] = "";
        if (vdat_row_value(f.file, f.section, r, 0, &offset, nullptr, 0) != VDAT_INT ||
            vdat_row_value(f.file, f.section, r, 1, nullptr, text, sizeof text) == VDAT_NONE) {
            content_layers_fail(l, f.file, line, "[disc_bytes]: an offset and a string of hex bytes are required");
            return;
        }
        // The buffer is larger than the 130 digits allowed, so a string just over the limit can
        // still be measured as too long.
        const int len = static_cast<int>(std::strlen(text));
        const int bytes = len / 2;
        // Two digits make a byte, so an accepted run has 1 .. 65 bytes and an even length. The run
        // count and the pool space are tested here as well, before anything is written for this
        // row.
        if (offset < 0 || offset > INT32_MAX || len < 2 || len > 130 || len % 2 || d.run_count >= 32 ||
            used + bytes > static_cast<int>(sizeof d.pool)) {
            content_layers_fail(l, f.file, line, "[disc_bytes]: a bad or too long run");
            return;
        }
        for (int i = 0; i < bytes; i++) {
            const int hi = hex(text[2 * i]), lo = hex(text[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                content_layers_fail(l, f.file, line, "[disc_bytes]: not hex");
                return;
            }
            // The first digit is the high half: "3f" gives 3 << 4 | 15 = 63.
            d.pool[used + i] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
        d.runs[d.run_count].offset = static_cast<std::int32_t>(offset);
        d.runs[d.run_count].length = static_cast<std::int16_t>(bytes);
        d.runs[d.run_count].start = static_cast<std::int16_t>(used);
        d.run_count++;
        used += bytes;
    }
}

// Like the retargets, all [cycler] sections come from one file, and a cycler is counted only after
// its last key has been accepted. The five fixed keys are read through a small table; the source
// and delay lists follow because their lengths depend on each other.
void parse_cyclers(content_layers *l, velk_stage_rec *st)
{
    content_found f;
    if (!content_lay_section(l, "cycler", &f))
        return;
    std::int64_t v[128];
    for (int s = f.section; s >= 0 && ok(l); s = vdat_section_next(f.file, s, "cycler")) {
        const content_found here{f.file, s};
        const int line = vdat_item_line(f.file, s, 0);
        if (st->cycler_count >= 32) {
            content_layers_fail(l, f.file, line, "too many [cycler] sections");
            return;
        }
        velk_cycler &c = st->cyclers[st->cycler_count];
        std::memset(&c, 0, sizeof c);
        struct need {
            const char *key;
            int count;
            std::int64_t max;
        };
        // The position in this table is the index into got, and the assignments below rely on it:
        // got[3] is first and got[4] is step. The maximum matches the width of the field each
        // value is cast to.
        static const need NEEDS[5] = {{"dst", 2, 255}, {"rows", 1, 255}, {"tier", 1, 255}, {"first", 1, 65535},
                                      {"step", 1, 65535}};
        std::int64_t got[5][2];
        for (int k = 0; k < 5; k++) {
            const int n = found_ints(l, here, NEEDS[k].key, v, NEEDS[k].count, true, 0, NEEDS[k].max);
            if (n != NEEDS[k].count) {
                if (ok(l))
                    content_layers_fail(l, f.file, line, "%s is required", NEEDS[k].key);
                return;
            }
            got[k][0] = v[0];
            // Only dst has two values. For the others v[1] may hold something from an earlier
            // read, so 0 is stored instead.
            got[k][1] = NEEDS[k].count > 1 ? v[1] : 0;
        }
        c.dst[0] = static_cast<std::uint8_t>(got[0][0]);
        c.dst[1] = static_cast<std::uint8_t>(got[0][1]);
        c.rows = static_cast<std::uint8_t>(got[1][0]);
        c.tier = static_cast<std::uint8_t>(got[2][0]);
        c.first = static_cast<std::uint16_t>(got[3][0]);
        c.step = static_cast<std::uint16_t>(got[4][0]);
        const int sources = found_ints(l, here, "sources", v, 128, false, 0, 255);
        if (sources < 0)
            return;
        // The list holds pairs, so six values make three sources. The count in the file is tested
        // as well as the number read, so that a list longer than v is refused and not quietly cut
        // to its first 64 pairs.
        if (sources < 2 || sources % 2 || vdat_count(f.file, s, "sources") > 128) {
            content_layers_fail(l, f.file, sources ? vdat_key_line(f.file, s, "sources") : line, "1 .. 64 entry row pairs");
            return;
        }
        c.source_count = static_cast<std::uint8_t>(sources / 2);
        for (int i = 0; i < sources / 2; i++) {
            c.sources[i][0] = static_cast<std::uint8_t>(v[2 * i]);
            c.sources[i][1] = static_cast<std::uint8_t>(v[2 * i + 1]);
        }
        // Delays are read only when step is 0; with any other step the key is ignored. If both are
        // missing the delays stay zero.
        if (c.step == 0 && vdat_has(f.file, s, "delays")) {
            const int delays = found_ints(l, here, "delays", v, 128, false, 0, 65535);
            if (delays < 0)
                return;
            // There has to be exactly one delay for each pair, not for each source value: three
            // pairs need three delays. Comparing the count in the file also catches surplus
            // values.
            if (delays != c.source_count || vdat_count(f.file, s, "delays") != c.source_count) {
                content_layers_fail(l, f.file, vdat_key_line(f.file, s, "delays"), "one delay per source");
                return;
            }
            for (int i = 0; i < delays; i++)
                c.delays[i] = static_cast<std::uint16_t>(v[i]);
        }
        st->cycler_count++;
    }
}

// Each [layer] names one node under and 1 .. 8 nodes over it. At most four are kept, all from the
// same file.
void parse_layers(content_layers *l, velk_stage_rec *st)
{
    content_found f;
    if (!content_lay_section(l, "layer", &f))
        return;
    std::int64_t v[9];
    for (int s = f.section; s >= 0 && ok(l); s = vdat_section_next(f.file, s, "layer")) {
        const content_found here{f.file, s};
        const int line = vdat_item_line(f.file, s, 0);
        if (st->layer_count >= 4) {
            content_layers_fail(l, f.file, line, "too many [layer] sections");
            return;
        }
        velk_stage_layer &y = st->layers[st->layer_count];
        std::memset(&y, 0, sizeof y);
        if (found_ints(l, here, "under", v, 1, true, 0, 127) != 1) {
            if (ok(l))
                content_layers_fail(l, f.file, line, "%s is required", "under");
            return;
        }
        y.under = static_cast<std::int32_t>(v[0]);
        // The length is settled before the read because y.over takes at most eight entries. A
        // negative count means the key is absent, and the message then goes to the section's line.
        const int over = vdat_count(f.file, s, "over");
        if (over < 1 || over > 8) {
            content_layers_fail(l, f.file, over < 0 ? line : vdat_key_line(f.file, s, "over"), "[layer] over: 1 .. 8 nodes");
            return;
        }
        if (found_ints(l, here, "over", v, 8, false, 0, 127) < 0)
            return;
        for (int i = 0; i < over; i++)
            y.over[i] = static_cast<std::int32_t>(v[i]);
        y.over_count = over;
        st->layer_count++;
    }
}

void parse_texel_moves(content_layers *l, velk_stage_rec *st)
{
    content_found f;
    if (!content_lay_section(l, "texel_moves", &f))
        return;
    const int rows = vdat_rows(f.file, f.section);
    // The column count is only tested when there are rows, so an empty section is accepted and
    // simply gives a count of 0.
    if (rows > 64 || (rows > 0 && vdat_columns(f.file, f.section) != 10)) {
        content_layers_fail(l, f.file, vdat_item_line(f.file, f.section, 0), "[texel_moves]: rows of 10, not too many");
        return;
    }
    std::int64_t v[10];
    for (int r = 0; r < rows; r++) {
        if (vdat_row_ints(f.file, f.section, r, v, 10) != 10) {
            content_layers_fail(l, f.file, vdat_row_line(f.file, f.section, r), "integers are required");
            return;
        }
        velk_texel_move &m = st->texel_moves[r];
        copy8(m.bytes, v, 8);
        m.phase = static_cast<std::int16_t>(v[8]);
        m.period = static_cast<std::int16_t>(v[9]);
    }
    // The count is written after the last row, so a failure midway leaves it at 0 and the rows
    // already filled are not part of the list.
    st->texel_move_count = rows;
}

// Fills stage slot `slot` from the layers; the layers' error tells failure.
void parse_stage_layers(content_layers *l, velk_content *c, int slot, int chart, int alt_chart, int base, bool own)
{
    velk_stage_rec *st = &c->stages[slot];
    // The caller has put the stage's code in the record, and a stage without a base gets it from
    // nowhere else. It is held aside while the record is cleared.
    char code[VELK_CONTENT_CODE];
    std::memcpy(code, st->code, sizeof code);
    std::memset(st, 0, sizeof *st);
    std::memcpy(st->code, code, sizeof code);
    st->index = slot;
    // Cannot be left at the zero of the clearing: stage_keys writes world_div only when the key is
    // given.
    st->world_div = 1;
    st->own = own ? 1 : 0;
    // A stage with a disc table among its layers must get code and file from them. For a custom
    // stage over a base this puts the table's code in the record, and custom_stages writes the
    // definition's key back afterwards.
    if (!own) {
        char file[64] = "";
        if (!content_lay_text(l, "stage", "code", st->code, sizeof st->code) ||
            !content_lay_text(l, "stage", "file", file, sizeof file) || !st->code[0] || !file[0]) {
            content_layers_fail(l, l->files[0], 0, "[stage] code and file are required");
            return;
        }
        std::snprintf(st->file, sizeof st->file, "%.31s", file);
    }
    std::int64_t v[2];
    if (content_lay_ints(l, "stage", "music", v, 2, true, -1, 255) < 0)
        return;
    content_found f;
    // Music is optional, and v is only filled when the key exists, so the lookup decides whether
    // it may be copied.
    if (content_lay_key(l, "stage", "music", &f)) {
        st->music[0] = static_cast<std::int32_t>(v[0]);
        st->music[1] = static_cast<std::int32_t>(v[1]);
    }
    st->chart = chart;
    st->alt_chart = alt_chart;
    st->base = base;
    content_lay_chart(l, "chart", "sections", &c->charts[chart]);
    if (!ok(l))
        return;
    // A stage of its own may leave the alternate chart out and then plays the main one in its
    // place. That is why the main chart must be read, and known to be good, before this point.
    if (own && !content_lay_section(l, "alt_chart", &f))
        c->charts[alt_chart] = c->charts[chart];
    else
        content_lay_chart(l, "alt_chart", "alt_sections", &c->charts[alt_chart]);
    // Every step is guarded so that the first error survives: a later parser could otherwise write
    // its own message over it, and the refusal would name the wrong place.
    if (ok(l))
        parse_floor(l, &st->floor);
    if (ok(l))
        parse_sounds(l, &st->sounds);
    if (ok(l))
        parse_cue_remaps(l, st);
    if (ok(l))
        stage_keys(l, st, own);
    if (ok(l))
        lay_lights(l, "lights", &st->lights);
    if (ok(l))
        lay_lights(l, "lights_alt", &st->lights_alt);
    if (ok(l))
        parse_retargets(l, st);
    if (ok(l))
        parse_tables(l, st);
    if (ok(l))
        parse_disc_bytes(l, st);
    if (ok(l))
        parse_cyclers(l, st);
    if (ok(l))
        parse_layers(l, st);
    if (ok(l))
        parse_texel_moves(l, st);
}

// What the load reads of a custom stage definition.
struct definition {
    velk_script *s;
    // Borrowed from the caller, like s; the text has to outlive the definition.
    const char *key;
    bool found;
    bool has_base;
    char base[64];
    char name[64];
    char data[1024];
    char file[1100]; // the definitions file
    // These two only record that a field of the right type is there (text for music, a table for
    // camera), which is all own_stage_needs asks.
    bool music, camera;
    // Its behaviours' scripts ("" for an entry that names none), up to 16.
    std::vector<std::string> behaviours;
};

// A string field of the table on top, read raw (no metamethod of a mod's
// table runs); "" for any other value.
void raw_text(lua_State *L, const char *field, char *buf, std::size_t size, bool *is_text = nullptr)
{
    lua_pushstring(L, field);
    // The type is compared with LUA_TSTRING itself, so a number is not converted to text and
    // counts as absent.
    const bool text = lua_rawget(L, -2) == LUA_TSTRING;
    // Lua owns the string only as long as the value is reachable, so it is copied out before the
    // pop below.
    std::snprintf(buf, size, "%s", text ? lua_tostring(L, -1) : "");
    if (is_text)
        *is_text = text;
    lua_pop(L, 1);
}

// Runs inside content_protected, with the definition to fill as its first argument. It returns
// nothing to Lua; a missing definition is not an error and just leaves the fields as the caller
// initialised them.
int read_definition(lua_State *L)
{
    definition *d = static_cast<definition *>(lua_touserdata(L, 1));
    velk_custom_stage_push_defs(d->s);
    lua_pushstring(L, d->key);
    if (lua_type(L, -2) != LUA_TTABLE || lua_rawget(L, -2) != LUA_TTABLE)
        return 0;
    d->found = true;
    raw_text(L, "base", d->base, sizeof d->base, &d->has_base);
    raw_text(L, "name", d->name, sizeof d->name);
    raw_text(L, "data", d->data, sizeof d->data);
    raw_text(L, "_file", d->file, sizeof d->file);
    char text[8];
    // The text itself is thrown away, so a tiny buffer will do; only the flag matters.
    raw_text(L, "music", text, sizeof text, &d->music);
    // The camera value is left on the stack, so the definition is no longer at -1 from here on.
    // The absolute index keeps pointing at it.
    const int def = lua_gettop(L);
    lua_pushstring(L, "camera");
    d->camera = lua_rawget(L, def) == LUA_TTABLE;
    lua_pushstring(L, "behaviours");
    if (lua_rawget(L, def) == LUA_TTABLE) {
        const int list = lua_gettop(L);
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, list));
        // Entries that are not tables are passed over. A table without a script text adds "",
        // which check_behaviours then refuses by name.
        for (lua_Integer i = 1; i <= n && i <= 16; i++) {
            std::string script;
            if (lua_rawgeti(L, list, i) == LUA_TTABLE) {
                lua_pushstring(L, "script");
                if (lua_rawget(L, -2) == LUA_TSTRING)
                    script = lua_tostring(L, -1);
                lua_pop(L, 1);
                d->behaviours.push_back(script);
            }
            lua_pop(L, 1);
        }
    }
    return 0;
}

// The layers' error said as a refusal of whichever layer's file it names
// (or `other`, a file that did not open as a layer).
void layers_refuse(const content_layers *l, const char *who, const char *other = nullptr)
{
    // The error text begins with the name of the file it is about, so the file is found by
    // comparing prefixes. If no name fits, the refusal goes out with an empty file name.
    const char *file = "";
    if (other && other[0] && std::strncmp(l->error, other, std::strlen(other)) == 0)
        file = other;
    for (int i = 0; i < l->count; i++) {
        const char *name = vdat_name(l->files[i]);
        if (name && name[0] && std::strncmp(l->error, name, std::strlen(name)) == 0)
            file = name;
    }
    velk_refuse_message(VELK_LOG_ERROR, who, file, l->error);
}

// What a custom stage of its own lacks for a round that plays as meant,
// said at the load: without music, a camera path or lights the round plays
// with a warning (without a mesh or geometry the round itself refuses it).
void own_stage_needs(const definition &d, const content_layers &l)
{
    char who[64];
    std::snprintf(who, sizeof who, "content: custom stage %s", d.key);
    if (!d.music)
        velk_refuse(VELK_LOG_WARN, who, d.file, 0,
                    "stage %s: no music: the round plays silent (music = \"@chart\" is the engine's own song)", d.key);
    if (!d.camera)
        velk_refuse(VELK_LOG_WARN, who, d.file, 0,
                    "stage %s: no camera path: without the disc's director only a behaviour's camera hook moves the "
                    "camera (camera = { { records = { ... } } })",
                    d.key);
    content_found f;
    // Lights may come from any layer, so the lookup goes through all of them. The warning names
    // the last layer, the one with the highest priority.
    if (l.count > 0 && !content_lay_section(&l, "lights", &f))
        velk_refuse(VELK_LOG_WARN, who, vdat_name(l.files[l.count - 1]), 0,
                    "no [lights]: the stage has no lights of its own (give light0, light1 and light2 their rows)");
}

// A custom stage's behaviours: each names a script the mod or the engine has;
// one that does not is refused (the round runs the others).
void check_behaviours(const definition &d, velk_script *s)
{
    char who[64];
    std::snprintf(who, sizeof who, "content: custom stage %s", d.key);
    for (std::size_t i = 0; i < d.behaviours.size(); i++) {
        const std::string &script = d.behaviours[i];
        std::string file = script;
        // A module name uses dots where its file has slashes: fx.rain is reported as fx/rain.lua.
        // The lookups themselves get the dotted name.
        std::replace(file.begin(), file.end(), '.', '/');
        if (script.empty())
            velk_refuse(VELK_LOG_ERROR, who, d.file, 0,
                        "stage %s: behaviours[%zu] names no script: { script = \"module.name\" } is required", d.key,
                        i + 1);
        else if (char found[1200]; velk_script_module_file(s, script.c_str(), found, sizeof found))
            velk_refusal_opened(found);
        else if (!velk_script_has_module(s, script.c_str()))
            velk_refuse(VELK_LOG_ERROR, who, d.file, 0,
                        "stage %s: behaviours[%zu]: no such script: %s.lua is neither in the mod nor in the engine's "
                        "scripts",
                        d.key, i + 1, file.c_str());
    }
}

// Opens the layers of a stage: 1 when at least one was opened.
int lay_open(content_layers *l, const char *content_file, const char *code, velk_script *s)
{
    // Layers are added from the weakest to the strongest: the content table, the engine's table
    // for this code, then the mod's data. Later ones win in the lookups, so this order decides
    // what overrides what. Files opened before a failure stay in l, and the caller frees them in
    // either case.
    std::memset(l, 0, sizeof *l);
    char err[256] = "";
    if (content_file) {
        vdat_file *f = vdat_load(content_file, err, sizeof err);
        if (!f) {
            std::snprintf(l->error, sizeof l->error, "%s", err[0] ? err : "");
            if (!err[0])
                std::snprintf(l->error, sizeof l->error, "%.250s: missing", content_file);
            return 0;
        }
        l->files[l->count++] = f;
    }
    char path[1200];
    // Having no engine table for a code is normal and gives null with an empty err. Only a table
    // that exists but cannot be read leaves a text and fails the stage.
    if (vdat_file *f = content_engine_code_table("stages", code, path, sizeof path, err, sizeof err))
        l->files[l->count++] = f;
    else if (err[0]) {
        std::snprintf(l->error, sizeof l->error, "%s", err);
        return 0;
    }
    // 1 means the definition names a data file, even if path came back empty. That separates "no
    // data given", which is allowed over a base, from "data given but not usable", which fails.
    const int data = s ? content_custom_data(s, code, path, sizeof path) : 0;
    if (data) {
        err[0] = 0;
        vdat_file *f = path[0] ? vdat_load(path, err, sizeof err) : nullptr;
        if (!f) {
            if (err[0])
                std::snprintf(l->error, sizeof l->error, "%s", err);
            else if (path[0])
                std::snprintf(l->error, sizeof l->error, "its `data` %s is missing", path);
            else
                std::snprintf(l->error, sizeof l->error, "its `data` is not a file of its mod");
            return 0;
        }
        l->files[l->count++] = f;
    }
    if (l->count == 0) {
        std::snprintf(l->error, sizeof l->error,
                      "no data: a stage of its own needs its definition's `data` (a .vdat with its [chart])");
        return 0;
    }
    return 1;
}

// A slot counts as taken when its code is not empty, which is why a stage that failed to load has
// its record cleared.
bool stage_taken(void *user, int id)
{
    return static_cast<velk_content *>(user)->stages[id].code[0] != 0;
}

// One disc stage of the list: read from its layers, or left out.
void disc_stage(void *user, int slot, const char *code)
{
    velk_content *c = static_cast<velk_content *>(user);
    char lowered[16], file[1100];
    content_file_code(code, lowered, sizeof lowered);
    std::snprintf(file, sizeof file, "%s/stages/%s.vdat", content_tables_dir(), lowered);
    content_layers l;
    // Written before the parse, which carries the code over when it clears the record.
    std::snprintf(c->stages[slot].code, sizeof c->stages[slot].code, "%s", code);
    if (!lowered[0]) {
        std::memset(&l, 0, sizeof l);
        std::snprintf(l.error, sizeof l.error, "%s: a code that names no file", code);
    } else if (lay_open(&l, file, code, nullptr))
        parse_stage_layers(&l, c, slot, slot, slot + VELK_CONTENT_DISC_STAGES, slot, false);
    if (l.error[0]) {
        content_blame_path(l.error, l.error); // a mod's file: the mod goes, the disc's stage stays
        char who[64];
        std::snprintf(who, sizeof who, "content: stage %s is left out", code);
        layers_refuse(&l, who);
        // Clearing the code frees the slot in the sense of stage_taken and also keeps the stage
        // from being chosen as a base. Both charts go too, since either may be half read.
        std::memset(&c->stages[slot], 0, sizeof c->stages[slot]);
        std::memset(&c->charts[slot], 0, sizeof c->charts[slot]);
        std::memset(&c->charts[slot + VELK_CONTENT_DISC_STAGES], 0, sizeof c->charts[slot]);
    }
    content_layers_free(&l);
}

// The definitions' keys that may name a custom stage, in load order.
std::vector<std::string> custom_keys(velk_script *s)
{
    std::vector<std::string> keys;
    lua_State *L = velk_script_state(s);
    const int top = lua_gettop(L);
    velk_custom_stage_push_defs(s);
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            std::size_t len = 0;
            // The key's type is tested before it is read as text: lua_tolstring would convert a
            // number key in place and upset lua_next.
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE) {
                const char *k = lua_tolstring(L, -2, &len);
                // The key must fit a code buffer with its terminator, and the strlen comparison
                // rejects a key with a zero byte inside, which would be cut short as a C string.
                if (len < VELK_CONTENT_CODE && std::strlen(k) == len && keys.size() < MAX_CUSTOM_KEYS)
                    keys.emplace_back(k, len);
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    // Lua gives table keys in no fixed order, so sorting is what makes the slot numbers
    // repeatable. DEBUG goes first, the rest in byte order: B, DEBUG and A become DEBUG, A, B.
    std::sort(keys.begin(), keys.end(), [](const std::string &a, const std::string &b) {
        if ((a == "DEBUG") != (b == "DEBUG"))
            return a == "DEBUG";
        return a < b;
    });
    return keys;
}

void custom_stages(velk_content *c, velk_script *s)
{
    for (const std::string &key : custom_keys(s)) {
        bool disc = false;
        // A definition under the code of a loaded disc stage does not get a slot of its own.
        for (int i = 0; i < VELK_CONTENT_DISC_STAGES; i++)
            disc = disc || (c->stages[i].code[0] && key == c->stages[i].code);
        if (disc)
            continue;
        // The definition's base and name.
        definition d{};
        d.s = s;
        d.key = key.c_str();
        if (!content_protected(s, read_definition, &d))
            continue;
        const bool has_base = d.has_base;
        const char *base = d.base, *name = d.name;
        int base_id = -1;
        for (int i = 0; i < VELK_CONTENT_DISC_STAGES && has_base; i++)
            if (c->stages[i].code[0] && std::strcmp(base, c->stages[i].code) == 0)
                base_id = i;
        // A definition without a base is a stage of its own and goes on with base_id at -1; one
        // that names an unknown base is left out. A disc stage that failed to load has an empty
        // code and so cannot be found as a base.
        if (has_base && base_id < 0) {
            velk_refuse(VELK_LOG_ERROR, "custom stages", d.file, 0,
                        "stage %s: its `base` %s is not a disc stage of this content: the stage is left out",
                        key.c_str(), base);
            continue;
        }
        if (c->stage_count >= VELK_CONTENT_STAGES) {
            velk_log_at(VELK_LOG_WARN, "custom stages: more than %d new slots\n",
                        VELK_CONTENT_STAGES - VELK_CONTENT_DISC_STAGES);
            return;
        }
        // The next free slot. The count moves only when the stage is kept, so a stage that fails
        // leaves its slot to the next key.
        const int slot = c->stage_count;
        velk_stage_rec *st = &c->stages[slot];
        std::snprintf(st->code, sizeof st->code, "%s", key.c_str());
        char file[1100] = "";
        if (base_id >= 0) {
            char lowered[16];
            content_file_code(c->stages[base_id].code, lowered, sizeof lowered);
            std::snprintf(file, sizeof file, "%s/stages/%s.vdat", content_tables_dir(), lowered);
        }
        content_layers l;
        if (lay_open(&l, base_id >= 0 ? file : nullptr, key.c_str(), s))
            parse_stage_layers(&l, c, slot, 2 * slot, 2 * slot + 1, base_id >= 0 ? base_id : slot, base_id < 0);
        if (key == "DEBUG")
            st->debug = 1;
        std::snprintf(st->code, sizeof st->code, "%s", key.c_str());
        std::snprintf(st->name, sizeof st->name, "%.31s", name);
        char who[64];
        std::snprintf(who, sizeof who, "content: custom stage %s", key.c_str());
        bool kept = true;
        if (l.error[0]) {
            // A message that names no table is about the definition.
            char data_path[1200] = "";
            // A data file that could not be opened is not among the layers, so its path is fetched
            // again to recognise an error that begins with it.
            content_custom_data(s, key.c_str(), data_path, sizeof data_path);
            const bool names_file = data_path[0] && std::strncmp(l.error, data_path, std::strlen(data_path)) == 0;
            bool names_layer = names_file;
            for (int i = 0; i < l.count; i++)
                names_layer = names_layer || std::strncmp(l.error, vdat_name(l.files[i]), std::strlen(vdat_name(l.files[i]))) == 0;
            // The refusal is tied to the definitions file when no table is named, for example for
            // a stage with no data at all, and to the named table otherwise.
            if (!names_layer)
                velk_refuse(VELK_LOG_ERROR, who, d.file, 0, "stage %s: %s", key.c_str(), l.error);
            else
                layers_refuse(&l, who, data_path);
            kept = false;
        } else if (base_id < 0 && key != "DEBUG") {
            own_stage_needs(d, l);
        }
        if (kept) {
            // Runs only for a stage that is kept. A missing script is reported but does not remove
            // the stage.
            check_behaviours(d, s);
            c->stage_count++;
        } else {
            std::memset(st, 0, sizeof *st);
            // The two charts are neighbours, so one call clears both.
            std::memset(&c->charts[2 * slot], 0, 2 * sizeof c->charts[0]);
        }
        // Comes after the messages, since layers_refuse and own_stage_needs still take file names
        // from the open layers.
        content_layers_free(&l);
    }
}

} // namespace

// Returns 0 when there is no definition or it names no data, and 1 when it does. With 1 the path
// may still be empty, if velk_custom_stage_file found no file for the name, and lay_open turns
// that into an error.
int content_custom_data(velk_script *s, const char *code, char *path, std::size_t size)
{
    path[0] = 0;
    definition d{};
    d.s = s;
    d.key = code;
    if (!content_protected(s, read_definition, &d) || !d.data[0])
        return 0;
    if (!velk_custom_stage_file(s, code, d.data, path, size))
        path[0] = 0;
    return 1;
}

void content_load_stages(velk_content *c, velk_script *s)
{
    // The disc stages come first because custom stages look for their bases among them and skip
    // the codes they hold.
    content_id_list("stages", VELK_CONTENT_DISC_STAGES, stage_taken, disc_stage, c);
    // Set to the full number even if some disc stages were left out, so custom stages start at the
    // same slot whatever failed and their chart numbers stay clear of the disc's.
    c->stage_count = VELK_CONTENT_DISC_STAGES;
    if (s)
        custom_stages(c, s);
}
