// Stage layer sets and the number rules every content table is read by, the
// song charts read from a stage's layers, and the song table of music.vdat.
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "codec/vdat.h"
#include "codec/xa.h"
#include "extract/engine_file.h"
#include "extract/region.h"
#include "script/content_local.h"
#include "util/log.h"
#include "util/refusal.h"
#include "util/safe_path.h"
#include "util/strings.h"

namespace {

std::vector<std::string> g_refused; // engine data files refused in this load

} // namespace

// Frees the tables in the set. The zeroed count makes a second call do nothing, but a
// content_found taken from the set must not be used afterwards, because it holds one of the freed
// file pointers.
void content_layers_free(content_layers *l)
{
    for (int i = 0; i < l->count; i++)
        vdat_free(l->files[i]);
    l->count = 0;
}

void content_layers_fail(content_layers *l, const vdat_file *file, int line, const char *fmt, ...)
{
    char message[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    vdat_fail(file, line, l->error, sizeof l->error, message);
}

// Searches from the last layer down, so a later layer overrides an earlier one key by key. With
// three layers and the key in files 0 and 1 only, file 2 is passed over even if it has the
// section, and file 1 wins. On false, out is left untouched.
bool content_lay_key(const content_layers *l, const char *section, const char *key, content_found *out)
{
    for (int i = l->count - 1; i >= 0; i--) {
        const int s = vdat_section(l->files[i], section);
        if (s >= 0 && vdat_has(l->files[i], s, key)) {
            *out = {l->files[i], s};
            return true;
        }
    }
    return false;
}

// Takes the section whole from the highest layer that has it, whatever keys or rows it holds. Rows
// are therefore replaced, not merged, unlike the key-by-key lookup of content_lay_key.
bool content_lay_section(const content_layers *l, const char *section, content_found *out)
{
    for (int i = l->count - 1; i >= 0; i--) {
        const int s = vdat_section(l->files[i], section);
        if (s >= 0) {
            *out = {l->files[i], s};
            return true;
        }
    }
    return false;
}

// Returns the number of integers read, 0 when the key is absent, or -1 with err written. Callers
// must keep 0 and -1 apart, since an absent key is no error here. After -1 the values array may
// already hold some of the numbers.
int content_ints(const vdat_file *file, int section, const char *key, std::int64_t *values, int count, bool exact,
                 std::int64_t min, std::int64_t max, char *err, std::size_t size)
{
    const int have = vdat_count(file, section, key);
    if (have < 0)
        return 0;
    const int line = vdat_key_line(file, section, key);
    char message[128];
    // Compares the number of values in the file, not the number read, so that a surplus value is
    // refused as well as a missing one.
    if (exact && have != count) {
        std::snprintf(message, sizeof message, "%s: %d integers are required", key, count);
        vdat_fail(file, line, err, size, message);
        return -1;
    }
    const int n = vdat_ints(file, section, key, values, count);
    if (n < 0) {
        std::snprintf(message, sizeof message, "%s: integers are required", key);
        vdat_fail(file, line, err, size, message);
        return -1;
    }
    // Both limits are inclusive, and one value outside them refuses the whole key.
    for (int i = 0; i < n; i++)
        if (values[i] < min || values[i] > max) {
            std::snprintf(message, sizeof message, "%s: values %lld .. %lld are required", key,
                          static_cast<long long>(min), static_cast<long long>(max));
            vdat_fail(file, line, err, size, message);
            return -1;
        }
    return n;
}

// Only the highest layer with the key is read. A bad value there returns -1 and does not fall back
// to a good one in a lower layer.
int content_lay_ints(content_layers *l, const char *section, const char *key, std::int64_t *values, int count,
                     bool exact, std::int64_t min, std::int64_t max)
{
    content_found f;
    if (!content_lay_key(l, section, key, &f))
        return 0;
    return content_ints(f.file, f.section, key, values, count, exact, min, max, l->error, sizeof l->error);
}

// The required form of content_lay_ints: an absent key is an error here too, so a result that is
// not negative means at least count values were read.
int content_lay_need(content_layers *l, const char *section, const char *key, std::int64_t *values, int count,
                     std::int64_t min, std::int64_t max)
{
    const int n = content_lay_ints(l, section, key, values, count, false, min, max);
    if (n < 0)
        return -1;
    if (n < count) {
        // A key that is present but short is blamed on its own line in the layer that supplied it.
        // A key in no layer has no line, so the lowest file is named, which means the set must
        // hold at least one layer.
        content_found f{};
        const bool found = content_lay_key(l, section, key, &f);
        content_layers_fail(l, found ? f.file : l->files[0], found ? vdat_key_line(f.file, f.section, key) : 0,
                            "[%s] %s: %d values are required", section, key, count);
        return -1;
    }
    return n;
}

// Leaves buf alone when no layer has the key, so a caller can put a default there first, as
// content_lay_chart does for first_beat.
bool content_lay_text(const content_layers *l, const char *section, const char *key, char *buf, std::size_t size)
{
    content_found f;
    if (!content_lay_key(l, section, key, &f))
        return false;
    vdat_text(f.file, f.section, key, buf, size);
    return true;
}

// Uses from_chars because it ignores the locale, so the decimal mark is always a point. The whole
// text must be consumed: "1.5e2" gives 150, while "120x" and " 120" are refused. The words "nan"
// and "inf" do parse, so callers have to check the range. A false return may still have written
// out, as "120x" does.
bool content_decimal(const char *text, double *out)
{
    const char *end = text + std::strlen(text);
    if (text == end || *text == '+')
        return false;
    const std::from_chars_result r = std::from_chars(text, end, *out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == end;
}

// Turns a code into a single file name without a folder part. A code that cannot serve as one
// comes back as an empty string, which callers must test before they build a path from it.
void content_file_code(const char *code, char *out, std::size_t size)
{
    velk_lower_code(code, out, size);
    if (!velk_safe_relative_name(out) || std::strchr(out, '/') || std::strcmp(out, ".") == 0)
        out[0] = 0;
}

// The caller owns the returned table and frees it with vdat_free. Null with an empty err means
// there is nothing to report, and null with err set means the file was refused. The resolved path
// is left in path for the caller's own messages.
vdat_file *content_engine_table(const char *relative, char *path, std::size_t size, char *err, std::size_t err_size)
{
    err[0] = 0;
    velk_engine_file(relative, path, size);
    vdat_file *f = path[0] ? vdat_load(path, err, err_size) : nullptr;
    if (!f && err[0]) {
        // Said once a load, however many readers ask for the file.
        if (std::find(g_refused.begin(), g_refused.end(), path) == g_refused.end()) {
            g_refused.emplace_back(path);
            velk_refuse_message(VELK_LOG_ERROR, "content", path, err);
        }
        // Stands outside the once-only check, so it also runs for repeated refusals of the same
        // file.
        content_blame_path(path, err);
    }
    return f;
}

// Has to run at the start of each load, as velk_content_load does. Otherwise a file refused in an
// earlier load would be refused again without a log line.
void content_tables_forget()
{
    g_refused.clear();
}

vdat_file *content_engine_code_table(const char *folder, const char *code, char *path, std::size_t size, char *err,
                                     std::size_t err_size)
{
    char lowered[16], relative[64];
    content_file_code(code, lowered, sizeof lowered);
    // Both buffers are emptied before the code is checked, so an unusable code returns null with
    // no error and looks to the caller like a dancer or stage without a file.
    err[0] = path[0] = 0;
    if (!lowered[0])
        return nullptr;
    // With folder "dancers" and a lowered code of "abc" this gives data/dancers/abc.vdat.
    std::snprintf(relative, sizeof relative, "data/%s/%s.vdat", folder, lowered);
    return content_engine_table(relative, path, size, err, err_size);
}

// Reads the list <name>/<name>.vdat and hands each accepted row to the row callback. The bound ids
// is exclusive. Duplicates within the list are caught only if row records the id where taken will
// see it, because taken is asked again for each later row.
void content_id_list(const char *name, int ids, bool (*taken)(void *user, int id),
                     void (*row)(void *user, int id, const char *code), void *user)
{
    char path[1100], err[256] = "";
    std::snprintf(path, sizeof path, "%s/%s/%s.vdat", content_tables_dir(), name, name);
    vdat_file *list = vdat_load(path, err, sizeof err);
    if (!list) {
        if (err[0])
            velk_log_at(VELK_LOG_WARN, "content: %s: no %s\n", err, name);
        else
            velk_log_at(VELK_LOG_WARN, "content: no %s/%s.vdat: no %s\n", name, name, name);
        return;
    }
    const int s = vdat_section(list, name);
    // Cells are read by position below, so the section must have exactly the two columns id and
    // code.
    if (s < 0 || vdat_columns(list, s) != 2) {
        velk_log_at(VELK_LOG_ERROR, "content: %s: [%s: id code] is required\n", path, name);
        vdat_free(list);
        return;
    }
    for (int r = 0; r < vdat_rows(list, s); r++) {
        char id_text[8] = "", code[VELK_CONTENT_CODE] = "";
        vdat_row_text(list, s, r, 0, id_text, sizeof id_text);
        vdat_row_text(list, s, r, 1, code, sizeof code);
        char *end = nullptr;
        const long id = std::strtol(id_text, &end, 10);
        // The id must be a whole decimal number with nothing after it. taken comes last in the
        // chain, so it is never called with an id outside 0 .. ids - 1. A refused row is skipped
        // and the rest of the list still loads.
        if (!id_text[0] || *end || id < 0 || id >= ids || taken(user, static_cast<int>(id))) {
            velk_log_at(VELK_LOG_ERROR, "content: %s:%d: a new id 0 .. %d is required (the row is left out)\n", path,
                        vdat_row_line(list, s, r), ids - 1);
            continue;
        }
        row(user, static_cast<int>(id), code);
    }
    vdat_free(list);
}

namespace {

// One row of a rows section: turn, beats and name.
bool chart_row(const vdat_file *f, int s, int r, int *turn, int *beats, char *name, std::size_t size)
{
    // The index in this array is the turn number that is stored: free is 0, p1 is 1 and p2 is 2.
    static const char *const TURNS[3] = {"free", "p1", "p2"};
    std::int64_t v = 0;
    char text[32] = "";
    const vdat_kind k = vdat_row_value(f, s, r, 0, &v, text, sizeof text);
    *turn = -1;
    // An integer cell is matched by value and any other cell by its text, so 1 and p1 both give
    // turn 1. With no match turn stays -1 and the row is refused below.
    for (int t = 0; t < 3; t++)
        if ((k == VDAT_INT && v == t) || (k != VDAT_NONE && k != VDAT_INT && std::strcmp(text, TURNS[t]) == 0))
            *turn = t;
    // Beats stop at 255 because content_lay_chart packs them into the low byte of a section,
    // beneath the turn.
    if (*turn < 0 || vdat_row_value(f, s, r, 1, &v, nullptr, 0) != VDAT_INT || v < 1 || v > 255)
        return false;
    *beats = static_cast<int>(v);
    char word[64] = "";
    if (vdat_row_value(f, s, r, 2, nullptr, word, sizeof word) == VDAT_NONE)
        return false;
    // A lone dash stands for no name, while a missing cell was refused above. The cut at 15
    // characters leaves room for the terminator in the caller's 16 bytes.
    std::snprintf(name, size, "%.15s", std::strcmp(word, "-") == 0 ? "" : word);
    return true;
}

} // namespace

// Fills the chart from one of two layouts, a rows section or packed codes, and takes its timing
// either from bpm or from ticks. Nothing is returned: failures go to l->error and leave the chart
// partly filled, so the caller must look there before using it.
void content_lay_chart(content_layers *l, const char *chart_section, const char *rows_section, velk_chart *chart)
{
    std::memset(chart, 0, sizeof *chart);
    content_found head;
    if (!content_lay_section(l, chart_section, &head)) {
        content_layers_fail(l, l->files[l->count - 1], 0, "a [%s] section is required", chart_section);
        return;
    }
    // Also receives the packed codes further down, so VELK_CHART_SECTIONS must not exceed 64.
    std::int64_t v[64];
    content_found rows;
    // A rows section in any layer selects the listed layout, and the packed and codes keys are
    // then not read.
    const bool listed = content_lay_section(l, rows_section, &rows);
    if (listed) {
        const vdat_file *f = rows.file;
        const int s = rows.section;
        const int n = vdat_rows(f, s);
        // One row more than VELK_CHART_SECTIONS is allowed because the first row goes to the
        // lead-in and takes no section slot.
        if (n < 1 || n > VELK_CHART_SECTIONS + 1) {
            content_layers_fail(l, f, vdat_item_line(f, s, 0), "[%s]: 1 .. %d rows are required", rows_section,
                                VELK_CHART_SECTIONS + 1);
            return;
        }
        int sum = 0;
        for (int r = 0; r < n; r++) {
            int turn = 0, beats = 0;
            char name[16];
            if (!chart_row(f, s, r, &turn, &beats, name, sizeof name)) {
                content_layers_fail(l, f, vdat_row_line(f, s, r),
                                    "[%s]: a row is a turn (free, p1, p2), 1 .. 255 beats and a name (or -)",
                                    rows_section);
                return;
            }
            if (r == 0 && turn != 0) {
                content_layers_fail(l, f, vdat_row_line(f, s, r), "[%s]: the first row is the free lead-in",
                                    rows_section);
                return;
            }
            // Names are indexed by row with the lead-in at 0, so names[r] belongs to sections[r -
            // 1].
            std::memcpy(chart->names[r], name, sizeof chart->names[r]);
            // A section holds its beats in the low byte and its turn above them: 16 beats for p2
            // is 16 | 2 << 8, or 528.
            if (r == 0)
                chart->lead_in = beats;
            else
                chart->sections[chart->section_count++] = static_cast<std::int16_t>(beats | turn << 8);
            sum += beats;
        }
        // An explicit beats key overrides the sum of the rows. Without it, rows of 8, 16 and 16
        // beats make a chart of 40.
        const int got = content_lay_ints(l, chart_section, "beats", v, 1, true, 1, 32767);
        if (got < 0)
            return;
        chart->beats = got == 1 ? static_cast<std::int32_t>(v[0]) : sum;
    } else {
        // With no rows to add up, the length has to be given.
        if (content_lay_need(l, chart_section, "beats", v, 1, 1, 32767) < 0)
            return;
        chart->beats = static_cast<std::int32_t>(v[0]);
    }

    // A bpm key in any layer selects timing by tempo, even if a higher layer gives start_tick or
    // total_ticks. The "5" is the first beat in seconds when no layer sets one.
    char bpm_text[32], first_text[32] = "5";
    if (content_lay_text(l, chart_section, "bpm", bpm_text, sizeof bpm_text)) {
        content_lay_text(l, chart_section, "first_beat", first_text, sizeof first_text);
        double bpm = 0, first = 0;
        // The ranges are written as negated tests so that a NaN, for which every comparison is
        // false, is refused too.
        if (!content_decimal(bpm_text, &bpm) || !(bpm >= 20 && bpm <= 400) || !content_decimal(first_text, &first) ||
            !(first >= 0 && first <= 600)) {
            content_found at{};
            content_lay_key(l, chart_section, "bpm", &at);
            content_layers_fail(l, at.file, vdat_key_line(at.file, at.section, "bpm"),
                                "[%s] bpm 20 .. 400 and first_beat 0 .. 600 seconds are required", chart_section);
            return;
        }
        // Seconds become ticks at the region's vblank rate, and adding 0.5 rounds to the nearest
        // tick. At a rate of 60, 40 beats at 120 bpm last 20 seconds or 1200 ticks, and a first
        // beat at 5 seconds starts at tick 300.
        const double hz = velk_region_vblank_hz();
        chart->start_tick = static_cast<std::int32_t>(first * hz + 0.5);
        chart->total_ticks = static_cast<std::int32_t>(chart->beats * 60.0 / bpm * hz + 0.5);
    } else {
        if (content_lay_need(l, chart_section, "start_tick", v, 1, INT32_MIN, INT32_MAX) < 0)
            return;
        chart->start_tick = static_cast<std::int32_t>(v[0]);
        if (content_lay_need(l, chart_section, "total_ticks", v, 1, INT32_MIN, INT32_MAX) < 0)
            return;
        chart->total_ticks = static_cast<std::int32_t>(v[0]);
    }
    // A listed chart ends here, since the packed word would overwrite the lead-in taken from its
    // first row.
    if (listed)
        return;
    // A packed chart: the packed word stands in the lead-in, the codes in
    // the sections.
    if (content_lay_need(l, chart_section, "packed", v, 1, INT32_MIN, INT32_MAX) < 0)
        return;
    chart->lead_in = static_cast<std::int32_t>(v[0]);
    // The codes are optional: none leaves section_count at 0. Each is stored as its 16-bit
    // pattern, so 40000 reads back from the signed field as -25536.
    const int codes = content_lay_ints(l, chart_section, "codes", v, VELK_CHART_SECTIONS, false, 0, 65534);
    for (int i = 0; i < codes; i++)
        chart->sections[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(v[i]));
    if (codes > 0)
        chart->section_count = codes;
}

// Sets the song table from music.vdat. When the table does not load, the song list is set to
// empty.
void content_load_songs()
{
    char path[1100], err[256] = "";
    std::snprintf(path, sizeof path, "%s/music.vdat", content_tables_dir());
    vdat_file *f = vdat_load(path, err, sizeof err);
    if (!f) {
        velk_xa_set_songs(nullptr, 0);
        return;
    }
    velk_xa_song songs[VELK_XA_SONGS];
    int n = 0;
    const int s = vdat_section(f, "songs");
    for (int r = 0; s >= 0 && r < vdat_rows(f, s) && n < VELK_XA_SONGS; r++) {
        long v[4];
        for (int c = 0; c < 4; c++) {
            char text[16] = "";
            vdat_row_text(f, s, r, c, text, sizeof text);
            v[c] = std::strtol(text, nullptr, 10);
        }
        // A song's id is its position in the array, so the first row out of sequence ends the
        // list: ids 0, 1, 3 keep two songs.
        if (v[0] != r)
            break;
        songs[n++] = {static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[2]),
                      static_cast<std::uint16_t>(v[3])};
    }
    vdat_free(f);
    velk_xa_set_songs(songs, n);
}
