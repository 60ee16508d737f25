// Writing settings.txt (through the atomic writer and the fingerprinting
// sink) and reading it back word by word, old keys included.
#include "app/options/settings_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/options/display_choices.h"
#include "app/options/settings_local.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/sink.h"

namespace {

enum read_rule { IGNORE, FLAG, CLAMP, MINIMUM };
enum write_rule { ALWAYS, SET, NONZERO };

struct key_row {
    const char *key;
    std::int32_t velk_settings::*field;
    int min, max;
    read_rule read;
    write_rule write;
};

const key_row KEYS[] = {
    {"render_scale", &velk_settings::render_scale, 0, 8, IGNORE, ALWAYS},
    {"match_times", &velk_settings::match_times, 0, 3, IGNORE, ALWAYS},
    {"window_type", &velk_settings::window_type, 0, 2, IGNORE, ALWAYS},
    {"display_aspect", &velk_settings::display_aspect, 0, 4, IGNORE, ALWAYS},
    {"icon_text", &velk_settings::icon_text, 0, 1, FLAG, ALWAYS},
    {"music_volume", &velk_settings::music_volume, 0, 100, CLAMP, ALWAYS},
    {"sfx_volume", &velk_settings::sfx_volume, 0, 100, CLAMP, ALWAYS},
    {"show_fps", &velk_settings::show_fps, 0, 1, FLAG, ALWAYS},
    {"touch_buttons", &velk_settings::touch_buttons, 0, 2, IGNORE, ALWAYS},
    {"orientation", &velk_settings::orientation, 0, 1, IGNORE, ALWAYS},
    {"menu_confirm", &velk_settings::menu_confirm, 0, 1, MINIMUM, SET},
    {"menu_lettering", &velk_settings::menu_lettering, 0, 1, MINIMUM, ALWAYS},
    {"bg_active", &velk_settings::bg_active, 0, 1, FLAG, ALWAYS},
    {"bg_mute", &velk_settings::bg_mute, 0, 1, FLAG, ALWAYS},
    {"display_out", &velk_settings::display_out, 0, 1, IGNORE, ALWAYS},
    {"language", &velk_settings::language, 0, 5, MINIMUM, ALWAYS},
    {"show_logos", &velk_settings::show_logos, 0, 1, FLAG, ALWAYS},
    {"show_intro", &velk_settings::show_intro, 0, 1, FLAG, ALWAYS},
    {"announce", &velk_settings::announce, 0, 1, FLAG, ALWAYS},
    {"show_score", &velk_settings::show_score, 0, 1, FLAG, ALWAYS},
    {"show_hud", &velk_settings::show_hud, 0, 1, FLAG, ALWAYS},
    {"difficulty", &velk_settings::difficulty, 0, 2, IGNORE, ALWAYS},
    {"alt_song", &velk_settings::alt_song, 0, 1, FLAG, ALWAYS},
    {"mono", &velk_settings::mono, 0, 1, FLAG, ALWAYS},
    {"bt_delay", &velk_settings::bt_delay, -200, 500, CLAMP, NONZERO},
    {"show_prompt", &velk_settings::show_prompt, 0, 1, FLAG, ALWAYS},
    {"intro_poses", &velk_settings::intro_poses, 0, 1, IGNORE, SET},
    {"press_early", &velk_settings::press_early, 0, 5, IGNORE, NONZERO},
    {"dancer_roam", &velk_settings::dancer_roam, 0, 2, IGNORE, NONZERO},
    {"fever_skip", &velk_settings::fever_skip, 0, 1, IGNORE, NONZERO},
    {"loss_countdown", &velk_settings::loss_countdown, 0, 1, IGNORE, NONZERO},
    {"entered_steps", &velk_settings::entered_steps, 0, 1, IGNORE, NONZERO},
    {"attack_button", &velk_settings::attack_button, 0, 1, IGNORE, NONZERO},
    {"debug_tools", &velk_settings::debug_tools, 0, 1, IGNORE, SET},
    {"error_line", &velk_settings::error_line, 0, 1, IGNORE, SET},
    {"versus_unlock", &velk_settings::versus_unlock, 0, 1, IGNORE, SET},
    {"menu_help", &velk_settings::menu_help, 0, 1, FLAG, ALWAYS},
    {"vsync", &velk_settings::vsync, 0, 1, FLAG, ALWAYS},
    {"filter", &velk_settings::filter, 0, 1, IGNORE, ALWAYS},
    {"renderer", &velk_settings::renderer, 0, 3, IGNORE, ALWAYS},
    {"renderer_mobile", &velk_settings::mobile_renderer, 2, 3, IGNORE, NONZERO},
    {"render_hz", &velk_settings::render_rate, 0, 1000, IGNORE, ALWAYS},
    {"lock_rate", &velk_settings::lock_rate, 0, 1, FLAG, ALWAYS},
    {"ps1_colour", &velk_settings::ps1_colour, 0, 1, FLAG, ALWAYS},
    {"dither", &velk_settings::dither, 0, 1, FLAG, ALWAYS},
    {"aspect", &velk_settings::aspect, 0, 1, IGNORE, ALWAYS},
    {"projection", &velk_settings::projection, 0, 1, IGNORE, ALWAYS},
    {"depth", &velk_settings::depth, 0, 2, IGNORE, ALWAYS},
    {"lighting", &velk_settings::lighting, 0, 2, MINIMUM, ALWAYS},
    {"fog", &velk_settings::fog, 0, 1, IGNORE, ALWAYS},
    {"texturing", &velk_settings::texturing, 0, 1, IGNORE, ALWAYS},
    {"preset", &velk_settings::preset, 0, 4, IGNORE, ALWAYS},
};

const char HEADER[] = "# rivombalatero settings\n";

// The damaged settings file this run read: its text is kept aside under a
// name of its own before anything is written in its place, and the run
// ends with a failing status.
struct damaged_file {
    char path[1200];
    char kept[1300]; // "" when it could not be kept aside
};
damaged_file g_damaged;

// Touch-block fractions are kept as ten-thousandths in the file.
int ten_thousandths(float v)
{
    return static_cast<int>(v * 10000.0f + 0.5f);
}

void write_text(const velk_settings *s, velk_sink *out, int projection, int preset)
{
    velk_sink_write(out, HEADER, sizeof HEADER - 1);
    for (const key_row &row : KEYS) {
        int v = s->*row.field;
        if (projection >= 0 && row.field == &velk_settings::projection)
            v = projection;
        if (projection >= 0 && row.field == &velk_settings::preset)
            v = preset;
        if ((row.write == SET && v < 0) || (row.write == NONZERO && v == 0))
            continue;
        velk_sink_printf(out, "%s %d\n", row.key, v);
    }
    velk_sink_printf(out, "window %d %d\n", s->window_w, s->window_h);
    velk_sink_printf(out, "output_res %d %d\n", s->output_w, s->output_h);
    for (int t = 0; t < 3; t++)
        if (s->type_size[t][0] > 0)
            velk_sink_printf(out, "window_of_type %d %d %d\n", t, s->type_size[t][0], s->type_size[t][1]);
    if (s->present_mode_set)
        velk_sink_printf(out, "present_mode %d\n", s->present_mode);
    velk_sink_printf(out, "icon_brand %.23s\n", s->icon_brand[0] ? s->icon_brand : "auto");
    if (s->icon_brand_before[0])
        velk_sink_printf(out, "icon_brand_before %.23s\n", s->icon_brand_before);
    for (const velk_icon_layout_slot &l : s->icon_layouts)
        if (l.brand[0] && l.layout[0])
            velk_sink_printf(out, "icon_layout %.23s %.23s\n", l.brand, l.layout);
    for (int layout = 0; layout < 2; layout++)
        for (int block = 0; block < 4; block++) {
            const float *b = s->touch_blocks[layout][block];
            if (b[2] > 0.0f)
                velk_sink_printf(out, "touch_block %d %d %d %d %d\n", layout, block, ten_thousandths(b[0]),
                                 ten_thousandths(b[1]), ten_thousandths(b[2]));
        }
    if (s->console_saved && s->preset != 4) {
        velk_sink_printf(out, "ps1_custom");
        for (std::int32_t v : s->saved_console)
            velk_sink_printf(out, " %d", v);
        velk_sink_printf(out, "\n");
    }
    velk_sink_printf(out, "input_map 3\n");
    for (int a = 0; a < VELK_ACTION_COUNT; a++)
        velk_sink_printf(out, "bind %d %d %d\n", a, s->input_map.keys[a][0], s->input_map.keys[a][1]);
}

// The file as a stream of blank-separated words, read the way a formatted
// scan would: "%Ns" words and "%d" numbers.
struct words {
    const char *p, *end;
};

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skip_blanks(words *w)
{
    while (w->p < w->end && blank(*w->p))
        w->p++;
}

// The next word, cut after max characters (the rest is the next word).
bool next_word(words *w, char *buf, std::size_t max)
{
    skip_blanks(w);
    std::size_t n = 0;
    while (w->p < w->end && !blank(*w->p) && n < max)
        buf[n++] = *w->p++;
    buf[n] = 0;
    return n > 0;
}

// A decimal integer; on failure nothing is consumed but the blanks, so the
// word is read next as a key. Values beyond int saturate.
bool next_int(words *w, int *out)
{
    skip_blanks(w);
    const char *p = w->p;
    bool negative = false;
    if (p < w->end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p >= w->end || *p < '0' || *p > '9')
        return false;
    long long v = 0;
    for (; p < w->end && *p >= '0' && *p <= '9'; p++)
        if (v <= INT_MAX)
            v = v * 10 + (*p - '0');
    v = negative ? -v : v;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    w->p = p;
    return true;
}

bool next_ints(words *w, int *out, int count)
{
    for (int i = 0; i < count; i++)
        if (!next_int(w, &out[i]))
            return false;
    return true;
}

void read_key(velk_settings *s, const key_row &row, int v)
{
    std::int32_t &f = s->*row.field;
    bool in_range = v >= row.min && v <= row.max;
    switch (row.read) {
    case IGNORE:
        if (in_range)
            f = v;
        break;
    case FLAG:
        f = v != 0;
        break;
    case CLAMP:
        f = v < row.min ? row.min : v > row.max ? row.max : v;
        break;
    case MINIMUM:
        f = in_range ? v : row.min;
        break;
    }
}

float fraction(int v)
{
    float f = static_cast<float>(v) / 10000.0f;
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// What the input-map lines of a file said.
struct map_lines {
    velk_input_map map;
    bool binds, escape, menu_dirs, legacy;
    std::int32_t legacy_keys[VELK_KEY_COUNT];
};

// Preset values that no longer match their preset's row are custom values.
void settle_preset(velk_settings *s)
{
    if (s->preset == VELK_PRESET_PS1_ORIGINAL && s->render_scale == 2)
        s->render_scale = 1;
    if (s->preset == VELK_PRESET_PERFORMANCE && s->render_scale == 1)
        s->render_scale = 0;
    // The enhanced preset's renderer is the process's choice, remembered here.
    if (s->preset == VELK_PRESET_ENHANCED && (s->renderer == 2 || s->renderer == 3))
        velk_settings_set_enhanced_renderer(nullptr, s->renderer);
    if (s->preset > 4)
        s->preset = VELK_PRESET_CUSTOM;
    if (s->preset == VELK_PRESET_CUSTOM || s->preset == VELK_PRESET_PS1_CUSTOM)
        return;
    std::int32_t v[VELK_PRESET_VALUES];
    settings_preset_values(s, v);
    // The filter only belongs to the console's look.
    if (!settings_matches_row(v, s->preset, s->preset != VELK_PRESET_PS1_ORIGINAL))
        s->preset = VELK_PRESET_CUSTOM;
}

} // namespace

int velk_settings_read_only(const char *path)
{
    return velk_read_only_file(path);
}

int velk_settings_save_with_projection(const velk_settings *s, const char *path, int projection, int preset)
{
    if (!s || !path)
        return 0;
    // The atomic writer's rename would replace it and its mode with it.
    if (velk_settings_read_only(path)) {
        errno = EACCES;
        return 0;
    }
    // A damaged file that could not be kept aside is never written over:
    // its text would be lost.
    if (g_damaged.path[0] && !g_damaged.kept[0] && std::strcmp(path, g_damaged.path) == 0) {
        velk_log_at(VELK_LOG_ERROR, "settings: %s is damaged and could not be kept aside: it is not written over\n",
                    path);
        errno = EPERM;
        return 0;
    }
    // A settings file the player made a link (a dotfiles folder) stays one:
    // the file it leads to is replaced, in its own folder.
    char real[4096], tmp[4096 + 32];
    const char *target = velk_write_target(path, real, sizeof real);
    FILE *f = velk_atomic_open(target, tmp, sizeof tmp, "w");
    if (!f)
        return 0;
    velk_sink out;
    velk_sink_init(&out, f);
    write_text(s, &out, projection, preset);
    return velk_atomic_close(f, tmp, target, out.ok);
}

int velk_settings_save(const velk_settings *s, const char *path)
{
    return velk_settings_save_with_projection(s, path, -1, -1);
}

std::uint64_t velk_settings_fingerprint(const velk_settings *s, int projection, int preset)
{
    if (!s)
        return 0;
    velk_sink out;
    velk_sink_init(&out, nullptr);
    write_text(s, &out, projection, preset);
    return out.hash;
}

namespace {

// What is wrong with the file as a whole, or null: its last line is
// unfinished (damaged, cut short, or written by hand). The header line every
// save writes first is a comment: a file without it is read as any other.
const char *file_damage(const char *text, std::size_t len)
{
    return len > 0 && text[len - 1] != '\n' ? "cut off in a line" : nullptr;
}

// Keeps the damaged text aside as "<path>.damaged" (".damaged2" and on when
// that is taken: an earlier copy is never replaced), written whole through
// the atomic writer; the name kept in `kept`, "" when it could not be.
void keep_aside(const char *path, const char *text, std::size_t len, char *kept, std::size_t size)
{
    kept[0] = 0;
    for (int i = 1; i < 100; i++) {
        char name[1300];
        const int n = i == 1 ? std::snprintf(name, sizeof name, "%s.damaged", path)
                             : std::snprintf(name, sizeof name, "%s.damaged%d", path, i);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof name)
            return;
        struct stat st;
        if (lstat(name, &st) == 0)
            continue;
        char tmp[1400];
        FILE *f = velk_atomic_open(name, tmp, sizeof tmp, "wb");
        const bool written = f && (len == 0 || std::fwrite(text, 1, len, f) == len);
        if (f && velk_atomic_close(f, tmp, name, written))
            std::snprintf(kept, size, "%s", name);
        return;
    }
}

// The lines of a file, each read on its own: what follows its first word.
// A number of integers (ints), of words (texts), or any values (-1).
struct line_shape {
    const char *key;
    int ints, texts;
};

const line_shape SHAPES[] = {
    {"window", 2, 0},     {"output_res", 2, 0},   {"window_of_type", 3, 0},   {"present_mode", 1, 0},
    {"icon_brand", 0, 1}, {"icon_brand_before", 0, 1}, {"icon_layout", 0, 2}, {"touch_block", 5, 0},
    {"ps1_custom", VELK_PRESET_VALUES, 0}, {"input_map", 1, 0}, {"bind", 3, 0}, {"resolution", 2, 0},
    {"window_scale", 1, 0}, {"icon_set", 1, 0}, {"render_rate", 1, 0}, {"key", 2, 0},
};

bool whole_int(const char *p, const char *end)
{
    if (p < end && (*p == '+' || *p == '-'))
        p++;
    if (p >= end)
        return false;
    for (; p < end; p++)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// Why one line cannot be read as it stands, or null. A word the build does
// not know (a setting of a newer build) is no damage when it is a plain name.
const char *line_damage(const char *p, const char *end)
{
    for (const char *c = p; c < end; c++) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if ((u < 0x20 && u != '\t' && u != '\r') || u >= 0x7f)
            return "bytes that are not text";
    }
    words w = {p, end};
    char key[64];
    if (!next_word(&w, key, 63) || key[0] == '#')
        return nullptr;
    int ints = -1, texts = 0;
    for (const key_row &r : KEYS)
        if (std::strcmp(key, r.key) == 0)
            ints = 1;
    for (const line_shape &l : SHAPES)
        if (std::strcmp(key, l.key) == 0) {
            ints = l.ints;
            texts = l.texts;
        }
    if (ints < 0) {
        for (const char *c = key; *c; c++)
            if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_'))
                return "not a setting";
        return nullptr;
    }
    int n = 0;
    for (;;) {
        skip_blanks(&w);
        if (w.p >= w.end)
            break;
        const char *word = w.p;
        while (w.p < w.end && !blank(*w.p))
            w.p++;
        if (n < ints && !whole_int(word, w.p))
            return "a value that is not a number";
        n++;
    }
    if (n < ints + texts)
        return "values missing";
    if (n > ints + texts)
        return "more values than the setting has";
    return nullptr;
}

// Says each damaged line once with its number, and a damaged file once with
// where its text is kept; a file already said (the same path and text, read
// again by the same run) is not said again.
void note_lines(const char *path, const char *text, std::size_t len)
{
    static std::uint64_t said = 0;
    std::uint64_t h = 1469598103934665603ull;
    for (const char *p = path; *p; p++)
        h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    for (std::size_t i = 0; i < len; i++)
        h = (h ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    if (h == said)
        return;
    said = h;
    const char *whole = file_damage(text, len);
    const char *end = text + len;
    int number = 1, lines = 0;
    for (const char *p = text; p < end; number++) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char *stop = nl ? nl : end;
        if (const char *why = line_damage(p, stop)) {
            velk_log_at(VELK_LOG_WARN, "settings: %s line %d is damaged (%s): it is passed over\n", path, number, why);
            lines++;
        }
        p = nl ? nl + 1 : end;
    }
    if (!whole && !lines)
        return;
    std::snprintf(g_damaged.path, sizeof g_damaged.path, "%s", path);
    keep_aside(path, text, len, g_damaged.kept, sizeof g_damaged.kept);
    char why[160];
    if (whole)
        std::snprintf(why, sizeof why, "%s%s", whole, lines ? ", and lines that cannot be read" : "");
    else
        std::snprintf(why, sizeof why, "%d line%s that cannot be read", lines, lines == 1 ? "" : "s");
    velk_log_at(VELK_LOG_ERROR, "settings: %s is damaged (%s): the values it holds are used\n", path, why);
    if (g_damaged.kept[0] && velk_settings_read_only(path))
        velk_log_at(VELK_LOG_ERROR, "settings: its text is kept as %s; the file is read-only, so no new file is "
                                    "written, and the run fails (exit status 1)\n", g_damaged.kept);
    else if (g_damaged.kept[0])
        velk_log_at(VELK_LOG_ERROR, "settings: its text is kept as %s, a new file is written, and the run fails (exit "
                                    "status 1)\n", g_damaged.kept);
    else
        velk_log_at(VELK_LOG_ERROR, "settings: its text could not be kept aside, so it is not written over; the run "
                                    "fails (exit status 1)\n");
}

} // namespace

const char *velk_settings_damaged()
{
    return g_damaged.path[0] ? g_damaged.path : nullptr;
}

int velk_settings_load(velk_settings *s, const char *path)
{
    blob file = {};
    if (!s || !path)
        return 0;
    if (!blob_read_file(&file, path)) {
        // Only a file is read: a named pipe or a device in its place is
        // passed over at once, said once, rather than waited on.
        static char said[1024];
        const char *kind = velk_file_kind(path);
        if (kind && std::strncmp(said, path, sizeof said) != 0) {
            velk_log_at(VELK_LOG_WARN, "settings: %s is %s, not a file: it is not read\n", path, kind);
            std::snprintf(said, sizeof said, "%s", path);
        }
        return 0;
    }
    const char *text = reinterpret_cast<const char *>(file.data);
    note_lines(path, text, file.length);
    words w = {text, text + file.length};
    map_lines lines;
    std::memset(&lines, 0, sizeof lines);
    velk_input_map_default(&lines.map);
    for (std::int32_t &k : lines.legacy_keys)
        k = -1;
    char key[64], a[VELK_SETTINGS_TEXT], b[VELK_SETTINGS_TEXT];
    int v[VELK_PRESET_VALUES];
    auto is = [&key](const char *name) { return std::strcmp(key, name) == 0; };
    while (next_word(&w, key, 63)) {
        const key_row *row = nullptr;
        for (const key_row &r : KEYS)
            if (is(r.key))
                row = &r;
        if (row) {
            if (next_int(&w, v))
                read_key(s, *row, v[0]);
        } else if (is("window")) {
            if (next_ints(&w, v, 2) && v[0] > 0 && v[1] > 0) {
                s->window_w = v[0];
                s->window_h = v[1];
            }
        } else if (is("output_res")) {
            if (next_ints(&w, v, 2) && v[0] >= 0 && v[1] >= 0) {
                s->output_w = v[0];
                s->output_h = v[1];
            }
        } else if (is("window_of_type")) {
            if (next_ints(&w, v, 3) && v[0] >= 0 && v[0] <= 2 && v[1] > 0 && v[2] > 0) {
                s->type_size[v[0]][0] = v[1];
                s->type_size[v[0]][1] = v[2];
            }
        } else if (is("present_mode")) {
            if (next_int(&w, v) && v[0] >= 0 && v[0] <= 2) {
                s->present_mode = v[0] == 2 ? 2 : 0;
                s->present_mode_set = 1;
            }
        } else if (is("icon_brand") || is("icon_brand_before")) {
            if (next_word(&w, a, VELK_SETTINGS_TEXT - 1))
                std::strcpy(is("icon_brand") ? s->icon_brand : s->icon_brand_before, a);
        } else if (is("icon_layout")) {
            if (next_word(&w, a, VELK_SETTINGS_TEXT - 1) && next_word(&w, b, VELK_SETTINGS_TEXT - 1))
                settings_store_icon_layout(s, a, b);
        } else if (is("touch_block")) {
            if (next_ints(&w, v, 5) && v[0] >= 0 && v[0] <= 1 && v[1] >= 0 && v[1] <= 3)
                for (int i = 0; i < 3; i++)
                    s->touch_blocks[v[0]][v[1]][i] = fraction(v[2 + i]);
        } else if (is("ps1_custom")) {
            if (next_ints(&w, v, VELK_PRESET_VALUES)) {
                std::memcpy(s->saved_console, v, sizeof s->saved_console);
                s->console_saved = 1;
            }
        } else if (is("input_map")) {
            // A version that is not a number: the rest of the file is not ours.
            if (!next_int(&w, v))
                break;
        } else if (is("bind")) {
            if (next_ints(&w, v, 3)) {
                velk_input_map_set(&lines.map, v[0], v[1], v[2]);
                if (v[0] == VELK_ACTION_ESCAPE)
                    lines.escape = true;
                else
                    lines.binds = true;
                if (v[0] >= VELK_ACTION_MENU_UP && v[0] <= VELK_ACTION_MENU_RIGHT)
                    lines.menu_dirs = true;
            }
        } else if (is("resolution")) {
            // Older files gave a render size; its height in console frames is the scale.
            if (next_ints(&w, v, 2) && v[0] > 0 && v[1] > 0) {
                int scale = v[1] / 256;
                s->render_scale = scale < 1 ? 1 : scale > 8 ? 8 : scale;
            }
        } else if (is("window_scale") || is("icon_set")) {
            next_int(&w, v);
        } else if (is("render_rate")) {
            static const int OLD_RATES[6] = {50, 60, 90, 120, 144, 0};
            if (next_int(&w, v) && v[0] >= 0 && v[0] <= 5)
                s->render_rate = OLD_RATES[v[0]];
        } else if (is("key")) {
            if (next_ints(&w, v, 2) && v[0] >= 0 && v[0] < VELK_KEY_COUNT) {
                lines.legacy_keys[v[0]] = v[1];
                lines.legacy = true;
            }
        }
        // Any other word (the header, settings of newer builds) passes by itself.
    }
    blob_free(&file);

    if (lines.legacy) {
        velk_input_map_from_legacy(&s->input_map, lines.legacy_keys);
    } else {
        if (lines.binds || lines.escape) {
            if (!lines.menu_dirs)
                for (int i = VELK_ACTION_MENU_UP; i <= VELK_ACTION_MENU_RIGHT; i++)
                    velk_input_map_set(&lines.map, i, -1, -1);
            velk_input_map_add_escape(&lines.map);
        }
        s->input_map = lines.map;
    }
    settle_preset(s);
    int aspect = settings_aspect_class(s->window_w, s->window_h);
    if (aspect >= 0)
        s->display_aspect = aspect;
    // Always compute and report a size after a load.
    s->fb_w = 0;
    settings_framebuffer(s);
    s->changes = VELK_CHANGE_WINDOW | VELK_CHANGE_PICTURE;
    return 1;
}
