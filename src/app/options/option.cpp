// The option table: one row an option id with its choice count, accessors,
// labels, display order and row functions, and the rules for hidden and locked options.
#include "app/options/option.h"

#include <cstdio>
#include <cstring>

#include "app/options/display_choices.h"
#include "app/options/input_map.h"
#include "app/options/settings.h"
#include "extract/lang.h"
#include "extract/region.h"
#include "ui/data.h"
#include "ui/padicons.h"

namespace {

using ctx_t = velk_option_ctx;

// Label keys, one an id; the name is the part after the first dot.
const char *const ROW_LABEL_ID[VELK_OPTION_COUNT] = {
    "settings.graphics_type", "settings.window_type", "settings.window_resolution", "settings.display_aspect",
    "settings.frame_rate", "settings.vsync", "settings.render_resolution", "settings.render_aspect",
    "settings.renderer", "settings.upscale_filter", "settings.fit_mode", "settings.vertex_precision",
    "settings.texture_correction", "settings.depth", "settings.colour_depth", "settings.lighting",
    "settings.depth_fog", "settings.dithering", "settings.controller_icons", "settings.icon_layout",
    "settings.icons_as_text", "settings.show_hud", "settings.show_score", "settings.show_fps",
    "settings.touch_buttons", "settings.touch_layout", "settings.confirm_button", "settings.menu_lettering",
    "settings.active_in_background", "settings.mute_in_background", "settings.logos", "settings.intro_movie",
    "page.announce", "settings.orientation", "settings.display_out", "settings.output_resolution",
    "settings.import_game_data", "settings.disc", "settings.language", "settings.confirm", "settings.back",
    "settings.pause", "settings.up", "settings.down", "settings.left", "settings.right", "settings.dodge",
    "settings.move_1", "settings.attack", "settings.move_2", "settings.mode_previous", "settings.mode_next",
    "settings.level_skip", "settings.help_costume", "settings.escape", "settings.menu_up", "settings.menu_down",
    "settings.menu_left", "settings.menu_right", "settings.pad_square", "settings.pad_circle",
    "settings.pad_triangle", "page.difficulty", "page.prompts", "page.intro_poses", "page.press_early",
    "page.dancer_roam", "page.fever_skip", "page.loss_countdown", "page.entered_steps", "page.attack_button",
    "page.music_volume", "page.sfx_volume", "page.bt_delay", "page.mono", "page.alt_song", "page.debug_tools",
    "page.error_line", "page.versus_unlock",
};

constexpr int KEY_FIRST = 39, KEY_LAST = 58, FACE_FIRST = 59, FACE_LAST = 61;

// The pad rebind's faces: {bit, letter index, label key}.
struct face_row {
    std::int32_t bit;
    int letter;
    const char *label;
};
const face_row FACES[4] = {
    {VELK_FACE_SOUTH, 0, "settings.bottom"},
    {VELK_FACE_EAST, 1, "settings.right"},
    {VELK_FACE_WEST, 2, "settings.left"},
    {VELK_FACE_NORTH, 3, "settings.top"},
};
const char *const FACE_SHORT[4] = {"X", "O", "SQ", "TR"};
const char *const ASPECT_NAMES[5] = {"4:3", "16:9", "16:10", "21:9", "32:9"};

int face_of_bit(std::int32_t bit)
{
    for (int i = 0; i < 4; i++)
        if (FACES[i].bit == bit)
            return i;
    return -1;
}

struct option_def {
    int count;
    int kind; // 0 choices, 1 a free value set directly
    int (*get)(const velk_settings *);
    void (*set)(velk_settings *, int);
    const char *const *labels;
    const int *order;
    int (*allows)(const ctx_t *, int);
    int (*count_fn)(const ctx_t *);
    int (*index_get)(const ctx_t *);
    void (*index_set)(const ctx_t *, int);
    int (*text)(const ctx_t *, int, char *, std::size_t);
};

velk_settings *ed(const ctx_t *c)
{
    return c ? c->edited : nullptr;
}

int put(char *buf, std::size_t size, const char *text)
{
    int n = std::snprintf(buf, size, "%s", text);
    return n < 0 ? 0 : (static_cast<std::size_t>(n) < size ? n : static_cast<int>(size ? size - 1 : 0));
}

int put_text(char *buf, std::size_t size, const char *key)
{
    return put(buf, size, velk_text(key));
}

// Row functions.

int option_hidden_here(const ctx_t *c, int id)
{
    return velk_option_hidden(ed(c), id);
}

int preset_allows(const ctx_t *c, int position)
{
    velk_settings *s = ed(c);
    if (position == 1)
        return !velk_settings_phone(s);
    if (position != 4)
        return 1;
    if ((!velk_settings_phone(s) || velk_settings_output(s) == 2) && !option_hidden_here(c, 6))
        return 1;
    if (!option_hidden_here(c, 7))
        return 1;
    if (!velk_settings_mobile(s) && !option_hidden_here(c, 8))
        return 1;
    for (int id = 11; id <= 16; id++)
        if (!option_hidden_here(c, id))
            return 1;
    return 0;
}

const int PRESET_ORDER[5] = {0, 4, 3, 2, 1};

void preset_set(const ctx_t *c, int position)
{
    velk_settings_choose_preset(ed(c), c->baseline, PRESET_ORDER[position]);
}

int window_sizes(const ctx_t *c, velk_size *sizes)
{
    int n = velk_settings_window_choices(ed(c), sizes, 64);
    return n < 2 ? 0 : n;
}

int window_count(const ctx_t *c)
{
    velk_size sizes[64];
    return window_sizes(c, sizes);
}

int window_get(const ctx_t *c)
{
    velk_size sizes[64];
    int n = window_sizes(c, sizes);
    if (n < 2)
        return -1;
    int w = 0, h = 0;
    velk_settings_window_size(ed(c), &w, &h);
    for (int i = 0; i < n; i++)
        if (sizes[i].w == w && sizes[i].h == h)
            return n - 1 - i;
    return n - 1;
}

void window_set(const ctx_t *c, int position)
{
    velk_size sizes[64];
    int n = window_sizes(c, sizes);
    int i = n - 1 - position;
    if (i >= 0 && i < n)
        velk_settings_set_window_size(ed(c), sizes[i].w, sizes[i].h);
}

int window_text(const ctx_t *c, int position, char *buf, std::size_t size)
{
    int w = 0, h = 0;
    if (position < 0) {
        velk_settings_window_size(ed(c), &w, &h);
    } else {
        velk_size sizes[64];
        int n = window_sizes(c, sizes);
        int i = n - 1 - position;
        if (i < 0 || i >= n)
            return 0;
        w = sizes[i].w;
        h = sizes[i].h;
    }
    int k = std::snprintf(buf, size, "%dX%d", w, h);
    return k < 0 ? 0 : k;
}

int aspect_text(const ctx_t *c, int position, char *buf, std::size_t size)
{
    int v = position < 0 ? velk_settings_display_aspect(ed(c)) : position;
    return v >= 0 && v < 5 ? put(buf, size, ASPECT_NAMES[v]) : 0;
}

int rate_count(const ctx_t *c)
{
    int rates[16];
    return velk_settings_rate_choices(ed(c), rates, 16);
}

int rate_get(const ctx_t *c)
{
    int rates[16];
    int n = velk_settings_rate_choices(ed(c), rates, 16);
    int hz = velk_settings_render_hz(ed(c));
    for (int i = 0; i < n; i++)
        if (rates[i] == hz)
            return i;
    return 0;
}

void rate_set(const ctx_t *c, int position)
{
    int rates[16];
    int n = velk_settings_rate_choices(ed(c), rates, 16);
    if (position < 0 || position >= n)
        return;
    velk_settings_set_render_rate(ed(c), rates[position]);
    velk_settings_set_lock_rate(ed(c), velk_settings_render_rate(ed(c)) == velk_region_hz());
}

int rate_text(const ctx_t *c, int position, char *buf, std::size_t size)
{
    int rate;
    if (position < 0) {
        rate = velk_settings_render_rate(ed(c));
    } else {
        int rates[16];
        int n = velk_settings_rate_choices(ed(c), rates, 16);
        if (position >= n)
            return 0;
        rate = rates[position];
    }
    const int edition = velk_region_hz();
    int k;
    if (rate == 0)
        k = std::snprintf(buf, size, "%s", velk_text("settings.max"));
    else if (rate == edition)
        k = std::snprintf(buf, size, "%d (%s)", rate, velk_text(velk_region_is_ntsc() ? "settings.ntsc" : "settings.pal"));
    else
        k = std::snprintf(buf, size, "%d", rate);
    if (k < 0)
        return 0;
    if (position < 0 && velk_settings_lock_rate(ed(c)) && rate != edition) {
        std::size_t at = static_cast<std::size_t>(k) < size ? static_cast<std::size_t>(k) : (size ? size - 1 : 0);
        int more = std::snprintf(buf + at, size - at, " (LOCKED %d)", edition);
        k += more > 0 ? more : 0;
    }
    return k;
}

// The render resolution's three forms: match times on a phone outside output
// kind 2, two console scales (console-custom or software), nine GPU scales.
enum res_form { RES_MATCH, RES_TWO, RES_GPU };

res_form res_form_of(const velk_settings *s)
{
    if (velk_settings_phone(s) && velk_settings_output(s) != 2)
        return RES_MATCH;
    int r = velk_settings_renderer(s);
    if (velk_settings_preset(s) == VELK_PRESET_PS1_CUSTOM || (r != 2 && r != 3))
        return RES_TWO;
    return RES_GPU;
}

int res_count(const ctx_t *c)
{
    switch (res_form_of(ed(c))) {
    case RES_MATCH: return 4;
    case RES_TWO: return 2;
    default: return 9;
    }
}

int res_get(const ctx_t *c)
{
    velk_settings *s = ed(c);
    switch (res_form_of(s)) {
    case RES_MATCH: return velk_settings_match_times(s);
    case RES_GPU: return velk_settings_render_scale(s);
    default: break;
    }
    if (velk_settings_preset(s) == VELK_PRESET_PS1_CUSTOM)
        return velk_settings_render_scale(s) >= 2 ? 1 : 0;
    int sc = velk_settings_drawn_render_scale(s);
    return sc == 0 || sc >= 2 ? 1 : 0;
}

// A position as a render scale and match times, the way res_set stores it.
void res_at(const velk_settings *s, int position, int *scale, int *match)
{
    *match = velk_settings_match_times(s);
    switch (res_form_of(s)) {
    case RES_MATCH:
        *scale = 0;
        *match = position;
        return;
    case RES_GPU:
        *scale = position;
        if (position == 0)
            *match = 1;
        return;
    default:
        *scale = position + 1;
    }
}

void res_set(const ctx_t *c, int position)
{
    velk_settings *s = ed(c);
    if (res_form_of(s) == RES_MATCH)
        velk_settings_set_match_times(s, position);
    else
        velk_settings_set_render_scale(s, res_form_of(s) == RES_GPU ? position : position + 1);
}

int res_text(const ctx_t *c, int position, char *buf, std::size_t size)
{
    velk_settings *s = ed(c);
    int scale, match;
    if (position < 0) {
        scale = velk_settings_drawn_render_scale(s);
        match = velk_settings_drawn_match_times(s);
    } else {
        res_at(s, position, &scale, &match);
    }
    int k;
    if (scale > 0)
        k = std::snprintf(buf, size, "PS1 %dX", scale);
    else if (match == 0)
        k = std::snprintf(buf, size, "%s %d", velk_text("settings.auto"), 1440);
    else if (match == 1)
        k = std::snprintf(buf, size, "%s", velk_text("settings.match"));
    else
        k = std::snprintf(buf, size, "%s %dX", velk_text("settings.match"), match);
    return k < 0 ? 0 : k;
}

int renderer_allows(const ctx_t *c, int position)
{
    return position != 0 || !velk_settings_mobile(ed(c));
}

const int DEPTH_ORDER[2] = {0, 2};

int depth_text(const ctx_t *c, int position, char *buf, std::size_t size)
{
    int v = position < 0 ? velk_settings_depth(ed(c)) : DEPTH_ORDER[position > 1 ? 1 : position];
    return put_text(buf, size, v == 1 ? "settings.buffer" : v == 2 ? "settings.depth_refined" : "settings.sorted");
}

// Icon brands: "auto", "original", then the icon sets' brands.
velk_icon_prefs prefs_of(const velk_settings *s)
{
    velk_icon_prefs p{};
    const char *brand = velk_settings_icon_brand(s);
    std::snprintf(p.brand, sizeof p.brand, "%s", brand);
    std::snprintf(p.layout, sizeof p.layout, "%s", velk_settings_icon_layout(s, brand));
    p.icons_as_text = velk_settings_icon_text(s) ? 1 : 0;
    return p;
}

int brand_count(const ctx_t *)
{
    return velk_padicons_brands() + 2;
}

int brand_get(const ctx_t *c)
{
    const char *brand = velk_settings_icon_brand(ed(c));
    if (std::strcmp(brand, "original") == 0)
        return 1;
    const int n = velk_padicons_brand_find(brand);
    return n >= 0 ? n + 2 : 0;
}

void brand_set(const ctx_t *c, int position)
{
    const char *key = position == 0 ? "auto" : position == 1 ? "original" : velk_padicons_brand_key(position - 2);
    if (key[0])
        velk_settings_set_icon_brand(ed(c), key);
}

int brand_text(const ctx_t *c, int position, char *buf, std::size_t size)
{
    const int p = position < 0 ? brand_get(c) : position;
    if (p >= 2 && p - 2 < velk_padicons_brands())
        return put(buf, size, velk_padicons_brand_name(p - 2));
    return put_text(buf, size, p == 1 ? "settings.original" : "settings.auto");
}

// Whether the brand is neither "original" nor one of the icon sets' brands.
bool brand_unknown(const velk_settings *s)
{
    const char *brand = velk_settings_icon_brand(s);
    return std::strcmp(brand, "original") != 0 && velk_padicons_brand_find(brand) < 0;
}

int layout_count(const ctx_t *c)
{
    return velk_padicons_layouts(velk_padicons_brand_find(velk_settings_icon_brand(ed(c))));
}

int layout_get(const ctx_t *c)
{
    const int brand = velk_padicons_brand_find(velk_settings_icon_brand(ed(c)));
    const velk_icon_prefs prefs = prefs_of(ed(c));
    const int layout = velk_padicons_resolve_now(&prefs).layout;
    for (int i = 0; i < velk_padicons_layouts(brand); i++)
        if (velk_padicons_layout_at(brand, i) == layout)
            return i;
    return 0;
}

void layout_set(const ctx_t *c, int position)
{
    const char *brand = velk_settings_icon_brand(ed(c));
    const int layout = velk_padicons_layout_at(velk_padicons_brand_find(brand), position);
    if (layout >= 0)
        velk_settings_set_icon_layout(ed(c), brand, velk_padicons_layout_key(layout));
}

int layout_text(const ctx_t *c, int position, char *buf, std::size_t size)
{
    const int brand = velk_padicons_brand_find(velk_settings_icon_brand(ed(c)));
    if (position >= 0)
        return put(buf, size, velk_padicons_layout_name(velk_padicons_layout_at(brand, position)));
    const velk_icon_prefs prefs = prefs_of(ed(c));
    const velk_icon_scheme scheme = velk_padicons_resolve_now(&prefs);
    if (scheme.kind == VELK_ICONS_CONSOLE)
        return put_text(buf, size, "settings.original");
    if (scheme.kind == VELK_ICONS_KEYBOARD)
        return put_text(buf, size, "settings.keyboard");
    return put(buf, size, velk_padicons_layout_name(scheme.layout));
}

// The confirm button: 0 western (cross), 1 japanese (circle); the button it
// stands for on the pad as a marker before the name.
int confirm_text(const ctx_t *c, int position, char *buf, std::size_t size)
{
    if (position < 0 && brand_unknown(ed(c)) && velk_padicons_keyboard_only())
        return put(buf, size, "--");
    const int v = position < 0 ? velk_settings_menu_confirm(ed(c)) : position;
    const char *name = velk_text(v == 1 ? "settings.japanese" : "settings.western");
    std::int32_t faces[3];
    const std::int32_t *faces_of = nullptr;
    if (c && c->rebind) {
        for (int i = 0; i < 3; i++)
            faces[i] = c->rebind->button[i];
        faces_of = faces;
    }
    const int b = velk_padicons_button_of(v == 1 ? 0x2u : 0x100u, faces_of);
    const int k = b >= 0 ? std::snprintf(buf, size, "%c%c%s", 1, 'A' + b, name) : std::snprintf(buf, size, "%s", name);
    return k < 0 ? 0 : k;
}

int icon_text_get(const velk_settings *s)
{
    return velk_settings_icon_text(s) ? 1 : 0;
}

void icon_text_set(velk_settings *s, int v)
{
    velk_settings_set_icon_text(s, v ? 1 : 0);
}

int touch_allows(const ctx_t *c, int position)
{
    return !(position == 2 && velk_settings_phone(ed(c)) && velk_settings_orientation(ed(c)) == 1);
}

int output_count(const ctx_t *c)
{
    velk_size sizes[64];
    return velk_settings_window_choices(ed(c), sizes, 64) + 1;
}

int output_get(const ctx_t *c)
{
    velk_size sizes[64];
    int n = velk_settings_window_choices(ed(c), sizes, 64);
    int w = 0, h = 0;
    velk_settings_output_res(ed(c), &w, &h);
    for (int i = 0; i < n; i++)
        if (sizes[i].w == w && sizes[i].h == h)
            return i + 1;
    return 0;
}

void output_set(const ctx_t *c, int position)
{
    if (position == 0) {
        velk_settings_set_output_res(ed(c), 0, 0);
        return;
    }
    velk_size sizes[64];
    int n = velk_settings_window_choices(ed(c), sizes, 64);
    if (position >= 1 && position <= n)
        velk_settings_set_output_res(ed(c), sizes[position - 1].w, sizes[position - 1].h);
}

int output_text(const ctx_t *c, int position, char *buf, std::size_t size)
{
    int w = 0, h = 0;
    if (position < 0) {
        velk_settings_output_res(ed(c), &w, &h);
    } else if (position > 0) {
        velk_size sizes[64];
        int n = velk_settings_window_choices(ed(c), sizes, 64);
        if (position <= n) {
            w = sizes[position - 1].w;
            h = sizes[position - 1].h;
        }
    }
    if (w > 0 && h > 0) {
        int k = std::snprintf(buf, size, "%dX%d", w, h);
        return k < 0 ? 0 : k;
    }
    return put_text(buf, size, "settings.auto");
}

int disc_text(const ctx_t *, int, char *buf, std::size_t size)
{
    return put(buf, size, velk_region_detected() ? velk_region_name(velk_region_get()) : "-");
}

int language_allows(const ctx_t *, int position)
{
    return position == 5 || velk_region_has_lang(position);
}

int language_text(const ctx_t *c, int position, char *buf, std::size_t size)
{
    return put(buf, size, velk_lang_name(position < 0 ? velk_settings_language(ed(c)) : position));
}

int tools_get(const velk_settings *)
{
    return velk_debug_tools_on();
}

int error_line_get(const velk_settings *s)
{
    return velk_error_line_on(s);
}

int versus_unlock_get(const velk_settings *s)
{
    return velk_versus_unlocked(s);
}

// Labels (keys without their "settings." prefix are written out whole).
const char *const L_PRESET[] = {"settings.ps1_original", "settings.ps1_custom", "settings.performance",
                                "settings.enhanced", "settings.custom"};
const char *const L_WINDOW[] = {"settings.windowed", "settings.borderless", "settings.fullscreen"};
const char *const L_OFF_ON[] = {"settings.off", "settings.on"};
const char *const L_ASPECT[] = {"settings.widescreen", "settings.4_3_original"};
const char *const L_RENDERER[] = {"settings.software", "settings.opengl", "settings.vulkan"};
const char *const L_FILTER[] = {"settings.nearest", "settings.linear"};
const char *const L_FIT[] = {"settings.fit", "settings.stretch"};
const char *const L_PRECISION[] = {"settings.ps1_wobble", "settings.precise"};
const char *const L_TEXTURE[] = {"settings.off_ps1", "settings.on"};
const char *const L_COLOUR[] = {"settings.24_bit", "settings.15_bit_ps1"};
const char *const L_LIGHTING[] = {"settings.original", "settings.light_soft", "settings.off"};
const char *const L_FOG[] = {"settings.original", "settings.off"};
const char *const L_TOUCH[] = {"settings.auto", "settings.show", "settings.hide"};
const char *const L_EDIT[] = {"settings.edit"};
const char *const L_LETTERING[] = {"settings.original", "settings.custom"};
const char *const L_ORIENTATION[] = {"settings.landscape", "settings.portrait"};
const char *const L_DISPLAY_OUT[] = {"settings.mirror", "settings.extend"};
const char *const L_PICK[] = {"settings.pick"};

const int O_RENDERER[] = {0, 2, 3};
constexpr int RENDERER_ROW = 8;
const int O_FIT[] = {0, 2};
const int O_LIGHTING[] = {0, 2, 1};
const int O_ANNOUNCE[] = {1, 0};
const int O_CONFIRM[] = {0, 1};
const int O_POSES[] = {-1, 0, 1};

// Rows 0..38 and 62..78; 39..61 are built into the functions below.
const option_def OPTIONS[VELK_OPTION_COUNT] = {
    /* 0 */ {5, 0, velk_settings_preset, nullptr, L_PRESET, PRESET_ORDER, preset_allows, nullptr, nullptr, preset_set, nullptr},
    /* 1 */ {3, 0, velk_settings_window_type, velk_settings_set_window_type, L_WINDOW, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 2 */ {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, window_count, window_get, window_set, window_text},
    /* 3 */ {5, 0, velk_settings_display_aspect, velk_settings_set_display_aspect, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, aspect_text},
    /* 4 */ {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, rate_count, rate_get, rate_set, rate_text},
    /* 5 */ {2, 0, velk_settings_vsync, velk_settings_set_vsync, L_OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 6 */ {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, res_count, res_get, res_set, res_text},
    /* 7 */ {2, 0, velk_settings_aspect, velk_settings_set_aspect, L_ASPECT, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 8 */ {3, 0, velk_settings_renderer, velk_settings_set_renderer, L_RENDERER, O_RENDERER, renderer_allows, nullptr, nullptr, nullptr, nullptr},
    /* 9 */ {2, 0, velk_settings_filter, velk_settings_set_filter, L_FILTER, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 10 */ {2, 0, velk_settings_present_mode, velk_settings_set_present_mode, L_FIT, O_FIT, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 11 */ {2, 0, velk_settings_projection, velk_settings_set_projection, L_PRECISION, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 12 */ {2, 0, velk_settings_texturing, velk_settings_set_texturing, L_TEXTURE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 13 */ {2, 0, velk_settings_depth, velk_settings_set_depth, nullptr, DEPTH_ORDER, nullptr, nullptr, nullptr, nullptr, depth_text},
    /* 14 */ {2, 0, velk_settings_ps1_colour, velk_settings_set_ps1_colour, L_COLOUR, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 15 */ {3, 0, velk_settings_lighting, velk_settings_set_lighting, L_LIGHTING, O_LIGHTING, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 16 */ {2, 0, velk_settings_fog, velk_settings_set_fog, L_FOG, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 17 */ {2, 0, velk_settings_dither, velk_settings_set_dither, L_OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 18 */ {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, brand_count, brand_get, brand_set, brand_text},
    /* 19 */ {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, layout_count, layout_get, layout_set, layout_text},
    /* 20 */ {2, 0, icon_text_get, icon_text_set, L_OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 21 */ {2, 0, velk_settings_show_hud, velk_settings_set_show_hud, L_OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 22 */ {2, 0, velk_settings_show_score, velk_settings_set_show_score, L_OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 23 */ {2, 0, velk_settings_show_fps, velk_settings_set_show_fps, L_OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 24 */ {3, 0, velk_settings_touch_buttons, velk_settings_set_touch_buttons, L_TOUCH, nullptr, touch_allows, nullptr, nullptr, nullptr, nullptr},
    /* 25 */ {0, 0, nullptr, nullptr, L_EDIT, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 26 */ {2, 0, velk_settings_menu_confirm, velk_settings_set_menu_confirm, nullptr, O_CONFIRM, nullptr, nullptr, nullptr, nullptr, confirm_text},
    /* 27 */ {2, 0, velk_settings_menu_lettering, velk_settings_set_menu_lettering, L_LETTERING, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 28 */ {2, 0, velk_settings_bg_active, velk_settings_set_bg_active, L_OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 29 */ {2, 0, velk_settings_bg_mute, velk_settings_set_bg_mute, L_OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 30 */ {2, 0, velk_settings_show_logos, velk_settings_set_show_logos, L_OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 31 */ {2, 0, velk_settings_show_intro, velk_settings_set_show_intro, L_OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 32 */ {2, 0, velk_settings_announce, velk_settings_set_announce, nullptr, O_ANNOUNCE, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 33 */ {2, 0, velk_settings_orientation, velk_settings_set_orientation, L_ORIENTATION, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 34 */ {2, 0, velk_settings_display_out, velk_settings_set_display_out, L_DISPLAY_OUT, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 35 */ {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, output_count, output_get, output_set, output_text},
    /* 36 */ {0, 0, nullptr, nullptr, L_PICK, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 37 */ {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, disc_text},
    /* 38 */ {6, 0, velk_settings_language, velk_settings_set_language, nullptr, nullptr, language_allows, nullptr, nullptr, nullptr, language_text},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, // 39..58
    {}, {}, {},                                                                     // 59..61
    /* 62 */ {3, 0, velk_settings_difficulty, velk_settings_set_difficulty, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 63 */ {2, 0, velk_settings_show_prompt, velk_settings_set_show_prompt, nullptr, O_ANNOUNCE, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 64 */ {3, 0, velk_settings_intro_poses_choice, velk_settings_set_intro_poses, nullptr, O_POSES, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 65 */ {6, 0, velk_settings_press_early, velk_settings_set_press_early, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 66 */ {3, 0, velk_settings_dancer_roam, velk_settings_set_dancer_roam, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 67 */ {2, 0, velk_settings_fever_skip, velk_settings_set_fever_skip, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 68 */ {2, 0, velk_settings_loss_countdown, velk_settings_set_loss_countdown, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 69 */ {2, 0, velk_settings_entered_steps, velk_settings_set_entered_steps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 70 */ {2, 0, velk_settings_attack_button, velk_settings_set_attack_button, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 71 */ {0, 1, velk_settings_music_volume, velk_settings_set_music_volume, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 72 */ {0, 1, velk_settings_sfx_volume, velk_settings_set_sfx_volume, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 73 */ {0, 1, velk_settings_bt_delay, velk_settings_set_bt_delay, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 74 */ {2, 0, velk_settings_mono, velk_settings_set_mono, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 75 */ {2, 0, velk_settings_alt_song, velk_settings_set_alt_song, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 76 */ {2, 0, tools_get, velk_settings_set_debug_tools, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 77 */ {2, 0, error_line_get, velk_settings_set_error_line, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* 78 */ {2, 0, versus_unlock_get, velk_settings_set_versus_unlock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

bool is_face(int id)
{
    return id >= FACE_FIRST && id <= FACE_LAST;
}

// Whether face i is held by one of the two rebind faces other than id's.
bool face_taken(const ctx_t *c, int id, int face)
{
    if (!c || !c->rebind)
        return false;
    const int own = id - FACE_FIRST;
    for (int k = 0; k < 3; k++)
        if (k != own && c->rebind->button[k] == FACES[face].bit)
            return true;
    return false;
}

const velk_input_map *input_of(const ctx_t *c)
{
    if (c && c->input)
        return c->input;
    return velk_settings_input_map(ed(c));
}

int append_key(char *buf, std::size_t size, int k, int key)
{
    if (key < 0)
        return k;
    std::size_t at = static_cast<std::size_t>(k) < size ? static_cast<std::size_t>(k) : (size ? size - 1 : 0);
    int n = std::snprintf(buf + at, size - at, "%s%s", k ? " " : "", velk_key_name(key));
    return n > 0 ? k + n : k;
}

} // namespace

velk_icon_prefs velk_option_icon_prefs(const velk_settings *s)
{
    return prefs_of(s);
}

const char *velk_option_label(int id)
{
    if (id < 0 || id >= VELK_OPTION_COUNT || std::strncmp(ROW_LABEL_ID[id], "settings.", 9) != 0)
        return "";
    return velk_text(ROW_LABEL_ID[id]);
}

const char *velk_option_name(int id)
{
    if (id < 0 || id >= VELK_OPTION_COUNT)
        return nullptr;
    return std::strchr(ROW_LABEL_ID[id], '.') + 1;
}

int velk_option_find(const char *name)
{
    if (!name || !name[0])
        return -1;
    for (int id = 0; id < VELK_OPTION_COUNT; id++) {
        const char *n = velk_option_name(id);
        if (n[0] == name[0] && std::strcmp(n, name) == 0)
            return id;
    }
    return -1;
}

int velk_option_stages(int id)
{
    return (id >= 0 && id <= 17) || id == 33 || id == 34 || id == 35 || id == 38;
}

int velk_option_action(int id)
{
    return id >= KEY_FIRST && id <= KEY_LAST ? id - KEY_FIRST : -1;
}

int velk_option_count(const velk_option_ctx *ctx, int id)
{
    if (id < 0 || id >= VELK_OPTION_COUNT)
        return 0;
    if (is_face(id))
        return 4;
    const option_def &d = OPTIONS[id];
    return d.count_fn ? d.count_fn(ctx) : d.count;
}

int velk_option_get(const velk_option_ctx *ctx, int id)
{
    if (id < 0 || id >= VELK_OPTION_COUNT)
        return -1;
    if (is_face(id))
        return ctx && ctx->rebind ? face_of_bit(ctx->rebind->button[id - FACE_FIRST]) : -1;
    const option_def &d = OPTIONS[id];
    if (d.index_get)
        return d.index_get(ctx);
    if (!d.get)
        return -1;
    int v = d.get(ed(ctx));
    if (!d.order)
        return v;
    for (int p = 0; p < velk_option_count(ctx, id); p++)
        if (d.order[p] == v)
            return p;
    return -1;
}

int velk_option_allows(const velk_option_ctx *ctx, int id, int position)
{
    if (position < 0 || position >= velk_option_count(ctx, id))
        return 0;
    if (is_face(id))
        return !face_taken(ctx, id, position);
    const option_def &d = OPTIONS[id];
    return d.allows ? d.allows(ctx, position) : 1;
}

void velk_option_set(const velk_option_ctx *ctx, int id, int position)
{
    if (id < 0 || id >= VELK_OPTION_COUNT)
        return;
    const option_def &d = OPTIONS[id];
    if (d.kind == 1) {
        if (d.set)
            d.set(ed(ctx), position);
        return;
    }
    if (position < 0)
        return;
    if (is_face(id)) {
        if (position > 3 || !ctx || !ctx->rebind || face_taken(ctx, id, position))
            return;
        ctx->rebind->button[id - FACE_FIRST] = FACES[position].bit;
        return;
    }
    if (position >= velk_option_count(ctx, id) || (d.allows && !d.allows(ctx, position)))
        return;
    if (d.index_set)
        d.index_set(ctx, position);
    else if (d.set)
        d.set(ed(ctx), d.order ? d.order[position] : position);
}

int velk_option_text(const velk_option_ctx *ctx, int id, int position, char *buf, std::size_t size)
{
    if (!buf || size == 0)
        return 0;
    buf[0] = 0;
    if (id < 0 || id >= VELK_OPTION_COUNT)
        return 0;
    if (velk_option_action(id) >= 0) {
        const velk_input_map *map = input_of(ctx);
        const int action = velk_option_action(id);
        int k = 0;
        if (map) {
            k = append_key(buf, size, k, velk_input_map_key(map, action, 0));
            k = append_key(buf, size, k, velk_input_map_key(map, action, 1));
        }
        return k ? k : put(buf, size, "-");
    }
    if (is_face(id)) {
        int face = position < 0 ? velk_option_get(ctx, id) : (position < 4 ? position : -1);
        if (face < 0)
            return put(buf, size, "-");
        if (velk_padicons_scheme().touch)
            return put_text(buf, size, FACES[face].label);
        int k = std::snprintf(buf, size, "%c%c%s", 1, 'A' + FACES[face].letter, velk_text(FACES[face].label));
        return k < 0 ? 0 : k;
    }
    const option_def &d = OPTIONS[id];
    if (d.text)
        return d.text(ctx, position, buf, size);
    if (!d.labels)
        return 0;
    int p = position < 0 ? velk_option_get(ctx, id) : position;
    if (p < 0)
        p = 0;
    if (p >= d.count)
        return 0;
    return put_text(buf, size, d.labels[p]);
}

namespace {

// The note with each word looked up by `word`: the text table's English, or
// the player's language word by word (the note is no entry of its own).
int note_text(const velk_option_ctx *ctx, int id, char *buf, std::size_t size, const char *(*word)(const char *))
{
    if (!buf || size == 0)
        return 0;
    buf[0] = 0;
    if (id != RENDERER_ROW || !ctx || !ctx->edited)
        return 0;
    const velk_settings *live = ctx->live ? ctx->live : ctx->edited;
    const int active = velk_settings_active_renderer(live);
    if (active < 0 || active == velk_settings_renderer(ctx->edited))
        return 0;
    const char *name = active == 3 ? L_RENDERER[2] : active == 2 ? L_RENDERER[1] : L_RENDERER[0];
    const int k = std::snprintf(buf, size, " (%s %s)", word(name), word("settings.in_use"));
    return k < 0 ? 0 : k >= static_cast<int>(size) ? static_cast<int>(size) - 1 : k;
}

} // namespace

int velk_option_note(const velk_option_ctx *ctx, int id, char *buf, std::size_t size)
{
    return note_text(ctx, id, buf, size, velk_text);
}

int velk_option_note_shown(const velk_option_ctx *ctx, int id, char *buf, std::size_t size)
{
    return note_text(ctx, id, buf, size, velk_tr_text);
}

int velk_option_step(const velk_option_ctx *ctx, int id, int direction)
{
    const int count = velk_option_count(ctx, id);
    if (count <= 0)
        return 0;
    char before[64], after[64];
    velk_option_text(ctx, id, -1, before, sizeof before);
    int p = velk_option_get(ctx, id);
    if (p < 0)
        p = 0;
    for (int tries = 0; tries < count; tries++) {
        p = (p + (direction >= 0 ? 1 : count - 1)) % count;
        if (velk_option_allows(ctx, id, p)) {
            velk_option_set(ctx, id, p);
            break;
        }
    }
    velk_option_text(ctx, id, -1, after, sizeof after);
    return std::strcmp(before, after) != 0;
}

void velk_option_plain(char *text, std::size_t size)
{
    if (!text || size == 0 || text[0] != 1 || !text[1])
        return;
    const int letter = text[1] - 'A';
    const velk_icon_scheme scheme = velk_padicons_scheme();
    const char *name = "";
    if (scheme.kind != VELK_ICONS_CONSOLE)
        name = velk_padicons_short(scheme.layout, letter);
    else if (letter >= 0 && letter < 4)
        name = FACE_SHORT[letter];
    char out[64];
    std::snprintf(out, sizeof out, "%s %s", name, text + 2);
    std::snprintf(text, size, "%s", out);
}

int velk_option_hidden(const velk_settings *s, int id)
{
    const int phone = velk_settings_phone(s), mobile = velk_settings_mobile(s);
    const int kind = velk_settings_mobile_os(s), touch = velk_settings_has_touch(s);
    const int output = velk_settings_output(s);
    if (id == 25)
        return !touch;
    if (id >= KEY_FIRST && id <= KEY_LAST)
        return mobile && !velk_settings_has_keyboard(s);
    if (is_face(id))
        return !velk_settings_has_pad(s) && !touch;
    if (id == 9)
        return !velk_settings_ps1_look(s);
    if (id == 24)
        return output == 0 && !touch;
    if (id == 28 || id == 29)
        return phone;
    if (id == 6 && phone && output != 2) {
        if (velk_settings_ps1_look(s))
            return 1;
        int r = velk_settings_renderer(s);
        return r != 2 && r != 3;
    }
    if (phone && ((id == 7) || (id >= 9 && id <= 17 && id != 10)))
        return 1;
    if (id == 10 || id == 5)
        return mobile;
    if (id == 33)
        return !phone;
    if (id == 36)
        return kind != 1;
    if (id == 34 || id == 35)
        return !(kind == 1 && phone);
    if (id == 2)
        return mobile || output == 1;
    if (id == 1 || id == 3)
        return output != 0;
    return 0;
}

void velk_option_row_copy(velk_option_row *dst, const velk_option_row *src)
{
    if (dst == src)
        return;
    *dst = *src;
    if (src->lock == src->lock_text)
        dst->lock = dst->lock_text;
}

const char *velk_option_lock(const velk_option_ctx *ctx, int id)
{
    velk_settings *s = ed(ctx);
    velk_settings *live = ctx ? ctx->live : nullptr;
    switch (id) {
    case 2:
    case 3: return velk_settings_window_type(s) == 1 ? "borderless" : nullptr;
    case 4: return rate_count(ctx) < 2 ? "one_choice" : nullptr;
    case 5: return velk_settings_render_hz(s) == 0 ? "unlimited" : nullptr;
    case 19:
        if (brand_get(ctx) == 1)
            return "icons_original";
        if (brand_unknown(s))
            return "icons_auto";
        return layout_count(ctx) < 2 ? "one_choice" : nullptr;
    case 20: return brand_get(ctx) == 1 ? "icons_original" : nullptr;
    case 26: return brand_unknown(s) && velk_padicons_keyboard_only() ? "keyboard_only" : nullptr;
    case 29: return velk_settings_bg_active(s) ? nullptr : "background";
    case 34: return velk_settings_external_count(live) ? nullptr : "no_display";
    case 35: {
        velk_size sizes[64];
        bool ok = velk_settings_output(live) == 2 && velk_settings_extend(live) &&
                  velk_settings_window_choices(s, sizes, 64) >= 1;
        return ok ? nullptr : "extend";
    }
    default: break;
    }
    if (id == 8 && velk_settings_mobile(s))
        return nullptr;
    const int preset = velk_settings_preset(s);
    if (preset == VELK_PRESET_PS1_ORIGINAL && id >= 6 && id <= 16 && id != 10)
        return "graphics_type";
    if (preset == VELK_PRESET_PS1_CUSTOM && (id == 7 || id == 8))
        return "graphics_type";
    return nullptr;
}
