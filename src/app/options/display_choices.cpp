// Window sizes, refresh rates, the framebuffer size, the renderer and scale in
// force, and the graphics presets that set eleven values at once.
#include "app/options/display_choices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/options/settings_local.h"
#include "extract/region.h"

namespace {

// The renderer the enhanced preset uses: OpenGL until Vulkan is chosen.
int g_enhanced_renderer = 2;

// Offered when the display has reported no modes; choices() filters and sorts the list.
const velk_size COMMON_SIZES[] = {
    {3840, 2160}, {3440, 1440}, {2560, 1600}, {2560, 1440}, {2560, 1080}, {1920, 1200}, {1920, 1080},
    {1680, 1050}, {1600, 1200}, {1600, 900},  {1440, 1080}, {1440, 900},  {1366, 768},  {1280, 1024},
    {1280, 960},  {1280, 800},  {1280, 720},  {1024, 768},  {800, 600},   {640, 480},   {3840, 1080},
};

// Used by rate_choices() when no stored mode has a refresh rate above zero.
const int COMMON_RATES[] = {60, 90, 120, 144};

// Width over height for aspect classes 0 to 4: 4:3, 16:9, 16:10, 21:9 and 32:9. The index is the
// class number that settings_aspect_class returns, so the order must not change.
const float ASPECTS[5] = {1.3333334f, 1.7777778f, 1.6f, 2.3333333f, 3.5555556f};

bool console_look(int preset)
{
    return preset == VELK_PRESET_PS1_ORIGINAL || preset == VELK_PRESET_PS1_CUSTOM;
}

// A phone for the picture's purposes: a mobile device without a controller
// that is not drawing to an output of its own.
bool small_screen(const velk_settings *s)
{
    return s->device_kind != 0 && !s->controller && s->output_kind != 2;
}

// Compares width and height and ignores the refresh rate.
bool has_mode(const velk_settings *s, int w, int h)
{
    for (int i = 0; i < s->mode_count; i++)
        if (s->modes[i].w == w && s->modes[i].h == h)
            return true;
    return false;
}

// Gives the desktop size for output kind 1, and for window type 1 under output kind 0; otherwise
// the stored window size, apart from the mobile case below.
void size_in_force(const velk_settings *s, int *w, int *h)
{
    bool desktop;
    if (s->output_kind == 1)
        desktop = true;
    else if (s->output_kind == 2 && s->device_kind != 0) {
        // A mobile device's output runs at the chosen resolution when the
        // display really has that mode.
        if (has_mode(s, s->output_w, s->output_h)) {
            *w = s->output_w;
            *h = s->output_h;
            return;
        }
        desktop = true;
    } else
        desktop = s->output_kind == 0 && s->window_type == 1;
    *w = desktop ? s->desktop_w : s->window_w;
    *h = desktop ? s->desktop_h : s->window_h;
}

// Fills out with the sizes on offer and returns how many, at most max. When the desktop size is in
// force that is the single entry; otherwise the display's modes, or the common sizes, go through
// the filters below.
int choices(const velk_settings *s, velk_size *out, int max)
{
    if (max <= 0)
        return 0;
    if (s->output_kind == 1 || (s->output_kind == 0 && s->window_type == 1)) {
        out[0] = {s->desktop_w, s->desktop_h};
        return 1;
    }
    velk_size modes[VELK_SETTINGS_MODES];
    const velk_size *list = COMMON_SIZES;
    int count = sizeof COMMON_SIZES / sizeof COMMON_SIZES[0];
    if (s->mode_count > 0) {
        // The copy fits because velk_settings_set_display_modes stores at most VELK_SETTINGS_MODES
        // modes.
        for (int i = 0; i < s->mode_count; i++)
            modes[i] = {s->modes[i].w, s->modes[i].h};
        list = modes;
        count = s->mode_count;
    }
    int n = 0;
    for (int i = 0; i < count && n < max; i++) {
        velk_size z = list[i];
        // Output kind 2 takes sizes of any shape; the others must match the chosen display aspect.
        // 1366x768 has a ratio of about 1.779 and so passes for class 1.
        if (s->output_kind != 2 && settings_aspect_class(z.w, z.h) != s->display_aspect)
            continue;
        // A window must fit inside the desktop with its frame.
        if (s->output_kind == 0 && s->window_type == 0 && !(z.w < s->desktop_w && z.h < s->desktop_h))
            continue;
        // A display lists the same size once per refresh rate, but it is offered here once.
        bool seen = false;
        for (int j = 0; j < n; j++)
            seen |= out[j].w == z.w && out[j].h == z.h;
        if (!seen)
            out[n++] = z;
    }
    // Largest area first. Callers depend on this: window_among_choices and
    // velk_settings_set_display_aspect take entry 0 as the new size.
    std::stable_sort(out, out + n, [](velk_size a, velk_size b) {
        // The product is taken in 64 bits so that large sizes cannot overflow an int.
        return static_cast<long long>(a.w) * a.h > static_cast<long long>(b.w) * b.h;
    });
    return n;
}

// A window size that the current choices do not offer becomes the first
// one offered.
void window_among_choices(velk_settings *s)
{
    velk_size c[VELK_SETTINGS_MODES];
    int n = choices(s, c, VELK_SETTINGS_MODES);
    for (int i = 0; i < n; i++)
        if (c[i].w == s->window_w && c[i].h == s->window_h)
            return;
    // With nothing on offer the window keeps its size.
    if (n > 0) {
        s->window_w = c[0].w;
        s->window_h = c[0].h;
    }
}

// Files the window size under the current window type, so that velk_settings_set_window_type can
// bring it back later. The range check protects the index into type_size.
void remember_window(velk_settings *s)
{
    if (s->window_type >= 0 && s->window_type <= 2) {
        s->type_size[s->window_type][0] = s->window_w;
        s->type_size[s->window_type][1] = s->window_h;
    }
}

// Adds a rate to an ascending list without repeats while room is left.
void insert_rate(int *list, int *n, int room, int hz)
{
    int i = 0;
    while (i < *n && list[i] < hz)
        i++;
    // A repeat is dropped, and so is a new rate when the list is full, even one lower than those
    // already in it.
    if ((i < *n && list[i] == hz) || *n >= room)
        return;
    // Moves the higher rates up one place: adding 90 to {60, 120} shifts 120 and gives {60, 90,
    // 120}.
    std::memmove(list + i + 1, list + i, sizeof(int) * static_cast<std::size_t>(*n - i));
    list[i] = hz;
    ++*n;
}

bool listed(const int *list, int n, int hz)
{
    return std::find(list, list + n, hz) != list + n;
}

// Builds the list of rates on offer: ascending, with 0 for unlimited as a possible last entry.
// With room for at least one it returns at least one rate. A desktop display with 60 and 144 ends
// as {30, 60, 90, 120, 144, 0}.
int rate_choices(const velk_settings *s, int *out, int max)
{
    if (!out || max <= 0)
        return 0;
    // One place is held back for the closing 0 when there is more than one.
    int room = max > 1 ? max - 1 : 1;
    int w = s->desktop_w, h = s->desktop_h;
    // Output kind 1 and window types 0 and 1 use the desktop mode's rates; window type 2 and
    // output kind 2 look up the size in force instead.
    if (!(s->output_kind == 1 || (s->output_kind == 0 && s->window_type != 2)))
        size_in_force(s, &w, &h);
    // Every refresh rate of the display, ascending; the lowest ones are kept
    // when there are more than the room given.
    int all[VELK_SETTINGS_MODES];
    int n = 0;
    // The first pass takes rates of modes with exactly this size; the second runs if that found
    // none and takes rates of modes of any size.
    for (int pass = 0; pass < 2 && n == 0; pass++)
        for (int i = 0; i < s->mode_count; i++) {
            const velk_display_mode &m = s->modes[i];
            if (m.hz > 0 && (pass == 1 || (m.w == w && m.h == h)))
                insert_rate(all, &n, VELK_SETTINGS_MODES, m.hz);
        }
    if (n == 0)
        for (int hz : COMMON_RATES)
            insert_rate(all, &n, VELK_SETTINGS_MODES, hz);
    n = std::min(n, room);
    std::memcpy(out, all, sizeof(int) * static_cast<std::size_t>(n));

    // There is at least one entry here, since the common rates fill an empty list and room is
    // never below 1.
    int top = out[n - 1];
    // Each usual rate is added when the display's top rate is above it. A top of 144 adds 60, 90
    // and 120, but not 165 or 240.
    const struct {
        int hz, from;
    } STEPS[] = {{60, 61}, {90, 91}, {120, 121}, {144, 145}, {165, 166}, {240, 241}};
    for (auto step : STEPS)
        if (top >= step.from)
            insert_rate(out, &n, room, step.hz);
    // Rates below 55, such as 24 or 50, go when the display can do better. A display whose top is
    // below 55 keeps them, so the list cannot become empty.
    if (top >= 55) {
        int kept = 0;
        for (int i = 0; i < n; i++)
            if (out[i] >= 55)
                out[kept++] = out[i];
        n = kept;
    }
    // The console's own look runs at the console's rate.
    if (s->preset == VELK_PRESET_PS1_ORIGINAL) {
        // A display with 50 and 59 has no 60 to give, so its single rate is 59.
        out[0] = listed(out, n, 60) ? 60 : top;
        return 1;
    }
    // Counted before 30 is added, so that a display with one real rate is not offered unlimited
    // because of it.
    int before = n;
    if (top >= 55)
        insert_rate(out, &n, room, 30);
    // The 0 goes last, out of order, because velk_settings_render_hz and velk_settings_vsync look
    // for it in the final entry.
    if (before >= 2 && s->device_kind == 0 && n < max)
        out[n++] = 0;
    return n;
}

// Sends the values through the ordinary setters, so their range checks and follow-up work still
// apply. The indexes must match the order in settings_preset_row and settings_preset_values.
void apply_values(velk_settings *s, const std::int32_t v[VELK_PRESET_VALUES])
{
    // The earlier flag is put back at the end rather than cleared, so a call made while it is
    // already raised leaves it raised.
    int was = s->applying;
    s->applying = 1;
    velk_settings_set_render_scale(s, v[0]);
    velk_settings_set_present_mode(s, v[1]);
    velk_settings_set_filter(s, v[2]);
    velk_settings_set_ps1_colour(s, v[3]);
    velk_settings_set_aspect(s, v[4]);
    velk_settings_set_projection(s, v[5]);
    velk_settings_set_depth(s, v[6]);
    velk_settings_set_texturing(s, v[7]);
    velk_settings_set_fog(s, v[8]);
    velk_settings_set_lighting(s, v[9]);
    velk_settings_set_renderer(s, v[10]);
    s->applying = was;
}

} // namespace

// Compares values with a preset's row; skip_filter leaves out index 2, the filter. For the
// enhanced preset the renderer compared is the one chosen process-wide.
bool settings_matches_row(const std::int32_t v[VELK_PRESET_VALUES], int preset, bool skip_filter)
{
    std::int32_t row[VELK_PRESET_VALUES];
    settings_preset_row(preset, row);
    for (int i = 0; i < VELK_PRESET_VALUES; i++)
        if (!(skip_filter && i == 2) && v[i] != row[i])
            return false;
    return true;
}

// Returns the class whose ratio is nearest within 3 percent, or -1 for none or for a size that is
// not positive. 3440x1440 is 2.389, about 2.4 percent off 2.333, so class 3; 1280x1024 is 1.25,
// over 6 percent off 4:3, so -1.
int settings_aspect_class(int w, int h)
{
    if (w <= 0 || h <= 0)
        return -1;
    float r = static_cast<float>(w) / static_cast<float>(h);
    int best = -1;
    float best_d = 0.0f;
    // From the widest down, so that a tie goes to the higher class.
    for (int k = 4; k >= 0; k--) {
        float d = std::fabs(r / ASPECTS[k] - 1.0f);
        if (d <= 0.03f && (best < 0 || d < best_d)) {
            best = k;
            best_d = d;
        }
    }
    return best;
}

int settings_enhanced_renderer()
{
    return g_enhanced_renderer;
}

void settings_preset_row(int preset, std::int32_t out[VELK_PRESET_VALUES])
{
    // render scale, present mode, filter, ps1 colour, aspect, projection,
    // depth, texturing, fog, lighting, renderer
    static const std::int32_t CONSOLE[VELK_PRESET_VALUES] = {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 2};
    static const std::int32_t ENHANCED[VELK_PRESET_VALUES] = {0, 0, 0, 0, 0, 1, 2, 1, 1, 2, 2};
    static const std::int32_t PERFORMANCE[VELK_PRESET_VALUES] = {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 2};
    // Both console presets share the last row, and so does any number without a row of its own,
    // including the custom preset.
    const std::int32_t *row = preset == VELK_PRESET_ENHANCED      ? ENHANCED
                              : preset == VELK_PRESET_PERFORMANCE ? PERFORMANCE
                                                                  : CONSOLE;
    std::memcpy(out, row, sizeof(std::int32_t) * VELK_PRESET_VALUES);
    // The process-wide choice replaces the renderer given in the table.
    if (preset == VELK_PRESET_ENHANCED)
        out[10] = g_enhanced_renderer;
}

// Reads the current values in the same order as the preset rows, ready to be compared, saved or
// given to apply_values.
void settings_preset_values(const velk_settings *s, std::int32_t out[VELK_PRESET_VALUES])
{
    const std::int32_t v[VELK_PRESET_VALUES] = {s->render_scale, s->present_mode, s->filter, s->ps1_colour,
                                                 s->aspect,       s->projection,   s->depth,  s->texturing,
                                                 s->fog,          s->lighting,     s->renderer};
    std::memcpy(out, v, sizeof v);
}

// Works out the framebuffer size from the window in force, the aspect, the scale, the renderer and
// the device, and stores it. Setters call it after changing one of these, since readers get the
// stored size.
void settings_framebuffer(velk_settings *s)
{
    int win_w, win_h;
    size_in_force(s, &win_w, &win_h);
    // A size not yet known counts as 512x256. The sums below use 64 bits, as they multiply widths
    // by heights.
    long long W = win_w < 1 ? 512 : win_w;
    long long H = win_h < 1 ? 256 : win_h;
    bool phone = small_screen(s);
    // A phone held upright is treated as a 4:3 picture across its width: 1080x2340 gives a height
    // of 810.
    if (phone && H > W)
        H = W * 3 / 4;
    // H is a divisor below, and a width of 1 would have made it 0.
    if (H < 1)
        H = 1;
    long long w = 0, h = 0, n = 0;
    bool exact = false;
    // Zero picks the size itself: twice the window height, held to 1440 but never below the
    // window's own height. 1920x1080 becomes 2560x1440. Adding H / 2 rounds the width to the
    // nearest pixel.
    auto automatic = [&](long long mult) {
        h = mult ? mult * H : std::max(std::min(2 * H, 1440LL), H);
        w = (h * W + H / 2) / H;
    };
    if (phone && !console_look(s->preset)) {
        // Phones pick their own scale from the screen.
        if (s->aspect == 1) {
            exact = true;
            // Whole multiples of 512x256. At a height of 1080, match_times 2 gives 4 * 2 = 8, and
            // 0 gives 1440 / 256 = 5.
            n = s->match_times ? (H / 256) * s->match_times : std::max(std::min(2 * H, 1440LL), H) / 256;
        } else {
            automatic(s->match_times);
        }
    } else {
        long long sc = s->render_scale;
        if (s->renderer != 2 && s->renderer != 3) {
            // The software rasteriser draws at most twice the console's size.
            sc = std::min(sc, 2LL);
            // Automatic scale in software becomes 2 for windows taller than 512 and otherwise
            // stays automatic. velk_settings_drawn_render_scale repeats this rule, so change both
            // together.
            if (sc == 0)
                sc = win_h > 512 ? 2 : 0;
        }
        if (s->aspect == 1) {
            exact = true;
            // Automatic scale rounds down on a phone and up elsewhere: a height of 1080 gives 4 or
            // 5.
            n = sc ? sc : velk_settings_phone(s) ? H / 256 : (H + 255) / 256;
        } else if (sc) {
            // The scale fixes the height and the window's shape gives the width: scale 4 in a
            // 1920x1080 window is 1820x1024.
            h = 256 * sc;
            w = (256 * sc * W + H / 2) / H;
        } else {
            automatic(1);
        }
    }
    if (exact) {
        // A phone picture less than 256 high would otherwise give a multiple of 0.
        n = std::max(n, 1LL);
        w = 512 * n;
        h = 256 * n;
    }
    // A frame limit outside 1 to 16383 counts as 16384.
    long long limit = s->frame_limit >= 1 && s->frame_limit <= 16383 ? s->frame_limit : 16384;
    long long larger = std::max(w, h);
    if (larger > limit) {
        // Both sides shrink by the same ratio, with larger kept from before the change. 7282x2048
        // under a limit of 4096 becomes 4096x1151.
        w = std::max(1LL, w * limit / larger);
        h = std::max(1LL, h * limit / larger);
    }
    // 512x256 and its multiples belong to the console's exact frame.
    if (!exact && w == 2 * h && w + 1 < limit)
        w++;
    // Nothing is announced when the size comes out the same, so callers may call this freely.
    if (w != s->fb_w || h != s->fb_h) {
        s->fb_w = static_cast<std::int32_t>(w);
        s->fb_h = static_cast<std::int32_t>(h);
        settings_changed(s, VELK_CHANGE_WINDOW | VELK_CHANGE_PICTURE);
    }
}

// Either pointer may be null. Without a record both sizes are 0 and so is the result.
int velk_settings_window_size(const velk_settings *s, int *w, int *h)
{
    int ww = 0, hh = 0;
    if (s)
        size_in_force(s, &ww, &hh);
    if (w)
        *w = ww;
    if (h)
        *h = hh;
    return s != nullptr;
}

// Output kinds 1 and 2 override the stored window type.
int velk_settings_window_type(const velk_settings *s)
{
    if (!s)
        return 0;
    return s->output_kind == 1 || s->output_kind == 2 ? s->output_kind : s->window_type;
}

int velk_settings_output(const velk_settings *s)
{
    return s ? s->output_kind : 0;
}

void velk_settings_set_window_type(velk_settings *s, int t)
{
    if (!s || t < 0 || t > 2 || s->window_type == t)
        return;
    // Must come before the type changes, because the size is filed under the type still in force.
    remember_window(s);
    s->window_type = t;
    if (s->type_size[t][0] > 0 && s->type_size[t][1] > 0) {
        s->window_w = s->type_size[t][0];
        s->window_h = s->type_size[t][1];
    }
    // The remembered size may no longer be on offer, for instance after the desktop changed, so it
    // is checked again and the result filed under the new type.
    window_among_choices(s);
    remember_window(s);
    settings_changed(s, VELK_CHANGE_WINDOW);
    settings_framebuffer(s);
}

void velk_settings_set_output(velk_settings *s, int k)
{
    if (!s || k < 0 || k > 2 || s->output_kind == k)
        return;
    s->output_kind = k;
    // Runs after the new kind is stored, because choices() depends on it.
    window_among_choices(s);
    settings_changed(s, VELK_CHANGE_WINDOW);
    settings_framebuffer(s);
}

// Takes any positive size, whether or not it is among the choices.
void velk_settings_set_window_size(velk_settings *s, int w, int h)
{
    if (!s || w <= 0 || h <= 0 || (s->window_w == w && s->window_h == h))
        return;
    s->window_w = w;
    s->window_h = h;
    remember_window(s);
    settings_changed(s, VELK_CHANGE_WINDOW);
    settings_framebuffer(s);
}

void velk_settings_set_display_aspect(velk_settings *s, int a)
{
    if (!s || a < 0 || a > 4 || s->display_aspect == a)
        return;
    // Stored first, as choices() filters by it. The window then takes the largest size of the new
    // shape, or stays as it is when there is none.
    s->display_aspect = a;
    velk_size c[VELK_SETTINGS_MODES];
    int n = choices(s, c, VELK_SETTINGS_MODES);
    if (n > 0 && c[0].w > 0 && c[0].h > 0 && (c[0].w != s->window_w || c[0].h != s->window_h)) {
        s->window_w = c[0].w;
        s->window_h = c[0].h;
        remember_window(s);
        settings_changed(s, VELK_CHANGE_WINDOW);
        settings_framebuffer(s);
    }
    // Reached even when the window did not move, because the aspect itself has changed.
    settings_changed(s, 0);
}

// Replaces the stored modes, skipping sizes that are not positive and exact repeats of size and
// rate. A null list leaves no modes, and the common sizes and rates are offered instead.
void velk_settings_set_display_modes(velk_settings *s, const velk_display_mode *modes, int count,
                                     int desktop_w, int desktop_h)
{
    if (!s)
        return;
    int n = 0;
    for (int i = 0; modes && i < count && n < VELK_SETTINGS_MODES; i++) {
        velk_display_mode m = modes[i];
        if (m.w <= 0 || m.h <= 0)
            continue;
        bool seen = false;
        for (int j = 0; j < n; j++)
            seen |= s->modes[j].w == m.w && s->modes[j].h == m.h && s->modes[j].hz == m.hz;
        if (!seen)
            s->modes[n++] = m;
    }
    s->mode_count = n;
    // An unknown desktop size leaves the earlier one in place.
    if (desktop_w > 0 && desktop_h > 0) {
        s->desktop_w = desktop_w;
        s->desktop_h = desktop_h;
    }
    // Under output kind 0 the window keeps its size even if the new modes do not offer it.
    if (s->output_kind != 0)
        window_among_choices(s);
    settings_framebuffer(s);
}

int velk_settings_window_choices(const velk_settings *s, velk_size *out, int max)
{
    return s && out ? choices(s, out, max) : 0;
}

// Reports the size settings_framebuffer last stored; nothing is worked out here.
int velk_settings_resolution(const velk_settings *s, int *w, int *h)
{
    if (w)
        *w = s ? s->fb_w : 0;
    if (h)
        *h = s ? s->fb_h : 0;
    return s != nullptr;
}

int velk_settings_rate_choices(const velk_settings *s, int *out, int max)
{
    // Without a record the region's own rate is the single choice.
    if (!s) {
        if (!out || max <= 0)
            return 0;
        out[0] = velk_region_hz();
        return 1;
    }
    return rate_choices(s, out, max);
}

// Turns the wanted rate into one on offer: the highest not above it, or else the lowest. From {30,
// 60, 90, 120, 144, 0}, a wish for 100 gives 90 and a wish for 50 gives 60. A result of 0 means
// unlimited.
int velk_settings_render_hz(const velk_settings *s)
{
    if (!s)
        return velk_region_hz();
    int c[16];
    int n = rate_choices(s, c, 16);
    if (n == 1)
        return c[0];
    int want = s->render_rate;
    // The last entry is 0 where unlimited is offered, and the highest rate where it is not.
    if (want == 0)
        return c[n - 1];
    // Leaves the closing 0 out of the search, where it would pass for the lowest rate.
    int m = c[n - 1] == 0 ? n - 1 : n;
    int best = -1, lowest = -1;
    for (int i = 0; i < m; i++) {
        // 30 is used when asked for by name and is never a fallback.
        if (c[i] == 30 && want != 30)
            continue;
        if (c[i] <= want && c[i] > best)
            best = c[i];
        if (c[i] != 30 && (lowest < 0 || c[i] < lowest))
            lowest = c[i];
    }
    if (best >= 0)
        return best;
    return lowest >= 0 ? lowest : c[0];
}

int velk_settings_vsync(const velk_settings *s)
{
    if (!s)
        return 0;
    // Mobile devices report vsync on whatever the setting.
    if (s->device_kind != 0)
        return 1;
    int c[16];
    int n = rate_choices(s, c, 16);
    // A wanted rate of 0 turns vsync off where the list really ends in 0; on a display with a
    // single rate the stored setting still holds.
    bool unlimited = (s->render_rate == 0 && c[n - 1] == 0) || (n == 1 && c[0] == 0);
    return unlimited ? 0 : s->vsync;
}

int velk_settings_lock_rate(const velk_settings *s)
{
    if (!s || !s->lock_rate)
        return 0;
    int c[16];
    int n = rate_choices(s, c, 16);
    // The lock counts when the region's rate is among those offered.
    return listed(c, n, velk_region_hz());
}

// Mobile devices use their own field and can get 2 or 3 alone. A stored value that is neither
// becomes 2 for kind 2 and 3 for kind 1.
int velk_settings_renderer(const velk_settings *s)
{
    if (!s)
        return 0;
    if (s->device_kind == 2)
        return s->mobile_renderer == 3 ? 3 : 2;
    if (s->device_kind != 0)
        return s->mobile_renderer == 2 ? 2 : 3;
    return s->renderer;
}

void velk_settings_set_renderer(velk_settings *s, int r)
{
    if (!s || r < 0 || r > 3)
        return;
    // 1 is accepted but stored as 0.
    if (r == 1)
        r = 0;
    if (s->device_kind != 0) {
        // Phones and tablets have no software renderer, and a preset leaves
        // their choice alone.
        if ((r != 2 && r != 3) || s->applying || r == velk_settings_renderer(s))
            return;
        // The framebuffer is sized from the other renderer field, which this path leaves alone, so
        // it is not worked out again.
        s->mobile_renderer = r;
        settings_changed(s, VELK_CHANGE_RENDERER);
        return;
    }
    if (r == s->renderer)
        return;
    s->renderer = r;
    settings_to_custom(s);
    settings_changed(s, VELK_CHANGE_RENDERER);
    settings_framebuffer(s);
}

void velk_settings_keep_renderer(velk_settings *s, int r)
{
    if (!s)
        return;
    // The raised flag also means that on a mobile device this call changes nothing.
    const int was = s->applying;
    s->applying = 1;
    velk_settings_set_renderer(s, r);
    s->applying = was;
}

void velk_settings_set_enhanced_renderer(velk_settings *s, int r)
{
    if (r != 2 && r != 3)
        return;
    // Kept even without a record, so presets applied later pick it up.
    g_enhanced_renderer = r;
    if (s && s->preset == VELK_PRESET_ENHANCED && s->renderer != r)
        velk_settings_keep_renderer(s, r);
}

int velk_settings_render_scale(const velk_settings *s)
{
    return s ? s->render_scale : 1;
}

int velk_settings_match_times(const velk_settings *s)
{
    return s ? s->match_times : 1;
}

// 0 is automatic and 1 to 8 are multiples of 256 lines. The scale is one of a preset's values, so
// changing it calls settings_to_custom.
void velk_settings_set_render_scale(velk_settings *s, int n)
{
    if (!s || n < 0 || n > 8 || s->render_scale == n)
        return;
    s->render_scale = n;
    settings_to_custom(s);
    settings_framebuffer(s);
}

void velk_settings_set_match_times(velk_settings *s, int n)
{
    if (!s || n < 0 || n > 3 || s->match_times == n)
        return;
    // Not one of the eleven preset values, so the preset keeps its name.
    s->match_times = n;
    settings_framebuffer(s);
}

// Reports the scale after the limits settings_framebuffer applies: 0 on a phone that picks its
// own, at most 2 in software. A stored 5 is reported as 2 there.
int velk_settings_drawn_render_scale(const velk_settings *s)
{
    if (!s)
        return 1;
    if (small_screen(s) && !console_look(s->preset))
        return 0;
    if (s->renderer == 2 || s->renderer == 3)
        return s->render_scale;
    int sc = std::min(s->render_scale, 2);
    if (sc == 0) {
        int w, h;
        size_in_force(s, &w, &h);
        sc = h > 512 ? 2 : 0;
    }
    return sc;
}

int velk_settings_drawn_match_times(const velk_settings *s)
{
    // The multiple has an effect on phones outside the console look; elsewhere 1 is reported.
    return s && small_screen(s) && !console_look(s->preset) ? s->match_times : 1;
}

int velk_settings_preset(const velk_settings *s)
{
    return s ? s->preset : VELK_PRESET_CUSTOM;
}

// Switches presets and keeps the values of the two custom ones, so that going back to either
// restores them.
void velk_settings_set_preset(velk_settings *s, int p)
{
    if (!s || p < 0 || p > 4 || s->preset == p)
        return;
    int old = s->preset;
    std::int32_t current[VELK_PRESET_VALUES];
    // Read before apply_values overwrites them.
    settings_preset_values(s, current);
    if (old == VELK_PRESET_PS1_CUSTOM) {
        std::memcpy(s->saved_console, current, sizeof current);
        s->console_saved = 1;
    }
    if (old == VELK_PRESET_CUSTOM) {
        std::memcpy(s->saved_custom, current, sizeof current);
        s->custom_saved = 1;
    }
    if (p == VELK_PRESET_CUSTOM) {
        // With nothing saved, the values in force simply carry over under the custom name.
        if (s->custom_saved) {
            std::int32_t saved[VELK_PRESET_VALUES];
            std::memcpy(saved, s->saved_custom, sizeof saved);
            apply_values(s, saved);
            s->custom_saved = 0;
        }
    } else {
        std::int32_t row[VELK_PRESET_VALUES];
        // Unlike the custom save, this one stays marked as saved after use.
        if (p == VELK_PRESET_PS1_CUSTOM && s->console_saved)
            std::memcpy(row, s->saved_console, sizeof row);
        else
            settings_preset_row(p, row);
        apply_values(s, row);
        // On for the two console presets and off for the rest; going to custom leaves it as it
        // was.
        s->dither = console_look(p);
    }
    s->preset = p;
    // The console's look shows the console's own button faces.
    if (console_look(p)) {
        // Saved when coming from another look. Moving between the two console presets would
        // otherwise record "original" as the brand to return to.
        if (!console_look(old))
            std::memcpy(s->icon_brand_before, s->icon_brand, sizeof s->icon_brand);
        std::strcpy(s->icon_brand, "original");
    } else if (console_look(old)) {
        // A brand picked while the console look was on is kept.
        if (std::strcmp(s->icon_brand, "original") == 0)
            std::memcpy(s->icon_brand, s->icon_brand_before, sizeof s->icon_brand);
        std::memset(s->icon_brand_before, 0, sizeof s->icon_brand_before);
    }
    settings_changed(s, 0);
}

// Applies the preset to a copy of base and carries the results over, so the values saved for the
// custom presets come from base and not from unfinished edits in s.
void velk_settings_choose_preset(velk_settings *s, const velk_settings *base, int p)
{
    if (!s)
        return;
    if (!base || base == s) {
        velk_settings_set_preset(s, p);
        return;
    }
    velk_settings *work = velk_settings_clone(base);
    // If the copy cannot be made, s stays as it was.
    if (!work)
        return;
    velk_settings_set_preset(work, p);
    // This and the old renderer are read before the fields below are replaced; both are needed
    // further down.
    bool was_console = console_look(s->preset);
    int old_renderer = s->renderer;
    s->render_scale = work->render_scale;
    s->present_mode = work->present_mode;
    s->filter = work->filter;
    s->ps1_colour = work->ps1_colour;
    s->aspect = work->aspect;
    s->projection = work->projection;
    s->depth = work->depth;
    s->texturing = work->texturing;
    s->fog = work->fog;
    s->lighting = work->lighting;
    s->renderer = work->renderer;
    s->preset = work->preset;
    std::memcpy(s->saved_custom, work->saved_custom, sizeof s->saved_custom);
    s->custom_saved = work->custom_saved;
    std::memcpy(s->saved_console, work->saved_console, sizeof s->saved_console);
    s->console_saved = work->console_saved;
    // The brand is carried over when the old or new preset has the console look; otherwise s keeps
    // its own.
    if (console_look(p) || was_console) {
        std::memcpy(s->icon_brand, work->icon_brand, sizeof s->icon_brand);
        std::memcpy(s->icon_brand_before, work->icon_brand_before, sizeof s->icon_brand_before);
    }
    velk_settings_destroy(work);
    settings_changed(s, VELK_CHANGE_WINDOW | VELK_CHANGE_PICTURE |
                            (s->renderer != old_renderer ? VELK_CHANGE_RENDERER : 0u));
    settings_framebuffer(s);
}

void velk_settings_set_device(velk_settings *s, int kind, int controller)
{
    if (!s || kind < 0 || kind > 2)
        return;
    // Taken before the device fields change, so the end of the function can tell whether the phone
    // state flipped and the framebuffer needs sizing again.
    bool was_bare = velk_settings_phone(s);
    s->device_kind = kind;
    s->controller = controller != 0;
    bool bare = velk_settings_phone(s);
    // A phone has no room for the console-custom choices.
    if (bare && s->preset == VELK_PRESET_PS1_CUSTOM)
        velk_settings_set_preset(s, VELK_PRESET_PS1_ORIGINAL);
    // Custom values that are exactly a preset's are shown as that preset.
    if (bare && s->preset == VELK_PRESET_CUSTOM) {
        std::int32_t v[VELK_PRESET_VALUES];
        settings_preset_values(s, v);
        // The original preset must match in full, while the next two ignore the filter.
        if (settings_matches_row(v, VELK_PRESET_PS1_ORIGINAL, false)) {
            s->preset = VELK_PRESET_PS1_ORIGINAL;
            s->dither = 1;
        } else if (settings_matches_row(v, VELK_PRESET_ENHANCED, true)) {
            // The record keeps its own filter; the name and dither are what change.
            s->preset = VELK_PRESET_ENHANCED;
            s->dither = 0;
        } else if (settings_matches_row(v, VELK_PRESET_PERFORMANCE, true)) {
            s->preset = VELK_PRESET_PERFORMANCE;
            s->dither = 0;
        }
    }
    if (was_bare != bare)
        settings_framebuffer(s);
}
