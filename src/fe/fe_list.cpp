// The list's shared state (tabs, column widths, tab area, slider slots) and
// the layout that decides which rows show, at what pitch, inside which band.
#include "fe/fe_list.h"

#include <algorithm>

#include "ui/layout.h"
#include "ui/look.h"

namespace {

// Works out which lines of a list show and keeps, in file-level variables, what a caller sets for
// its next list and what the painter reports about the last one. Tabs and widths stay until they
// are overwritten, so they must be set before the list is laid out: velk_fe_list_layout moves the
// first row down while tabs are set. Slider tracks recorded during painting later turn a pointer x
// back into a value.
struct slider_slot {
    std::int32_t x, width, y0, y1;
};

const char *const *g_tab_names;
int g_tab_count;
int g_tab_current;
std::int32_t g_widths[3][2];
int g_area_x0, g_area_x1;
slider_slot g_sliders[VELK_LIST_SLIDERS];

int unit_index(int unit) { return unit == 2 ? 1 : 0; }

} // namespace

void velk_fe_set_list_tabs(const char *const *names, int count, int current)
{
    bool some = names && count >= 2;
    g_tab_names = some ? names : nullptr;
    g_tab_count = some ? count : 0;
    g_tab_current = some ? current : 0;
}

const char *const *velk_fe_list_tabs(int *count, int *current)
{
    if (count)
        *count = g_tab_count;
    if (current)
        *current = g_tab_current;
    return g_tab_names;
}

void velk_fe_set_list_widths(const std::int32_t *label, const std::int32_t *value, const std::int32_t *slider)
{
    const std::int32_t *given[3] = {label, value, slider};
    for (int c = 0; c < 3; c++)
        for (int m = 0; m < 2; m++)
            g_widths[c][m] = given[c] ? given[c][m] : 0;
}

int velk_fe_list_width(int column, int unit)
{
    return column >= 0 && column < 3 ? g_widths[column][unit_index(unit)] : 0;
}

void velk_fe_set_list_area(int x0, int x1)
{
    g_area_x0 = x0;
    g_area_x1 = x1;
}

int velk_fe_list_area_side(int x)
{
    if (g_area_x1 <= g_area_x0)
        return 0;
    if (x < g_area_x0)
        return -1;
    return x >= g_area_x1 ? 1 : 0;
}

void velk_fe_list_layout(const velk_look *look, int width, int height, int lines, int selected, int unit,
                         velk_list_layout *out)
{
    const int m = unit_index(unit);
    const std::int16_t *xs = velk_look_v(look, "x");
    const std::int16_t *top = velk_look_v(look, "top");
    const std::int16_t *bottom = velk_look_v(look, "bottom");
    const std::int16_t *pitch_min = velk_look_v(look, "pitch_min");
    const std::int16_t *pitch = velk_look_v(look, "pitch");
    const int rows_max = velk_look_v(look, "rows_max")[0];

    const int g = (width - 512) / 2;
    out->x0 = std::max<int>(xs[2], g + xs[0]);
    out->x1 = std::min<int>(g + xs[1], width - xs[2]);
    out->unit = unit == 2 ? 2 : 1;

    int y = height < 256 ? std::max(static_cast<int>(top[1]), height / 4) : top[0];
    if (g_tab_count > 0)
        y += velk_layv("list.tabs")[2];
    out->top = y;

    int room = height - (y + bottom[0] + velk_layv("bar.h")[0] + bottom[1] + (m == 0 ? bottom[2] : 0));
    room = std::max(room, 0);
    // Room is measured from the first row's top to the last row's top, hence the + 1: room 100 at
    // a minimum pitch of 20 gives 6 rows, at 0, 20 .. 100.
    const int fit = std::min(pitch_min[m] > 0 ? room / pitch_min[m] + 1 : 1, rows_max);
    lines = std::max(lines, 0);
    out->shown = std::max(std::min(lines, fit), 0);
    // Keeps the selection in the middle until an end is reached: with 20 lines and 6 shown,
    // selected 10 gives first 7, and selected 19 gives 16, clamped to 14.
    out->first = fit >= lines ? 0 : std::clamp(selected - out->shown / 2, 0, lines - out->shown);
    out->pitch = pitch[m];
    // Rows close up only when the normal pitch overruns: 6 rows at 24 need 120, so room 100 makes
    // the pitch 20.
    if (out->shown > 1 && room < out->pitch * (out->shown - 1))
        out->pitch = room / (out->shown - 1);
}

void velk_fe_list_sliders_clear()
{
    for (slider_slot &s : g_sliders)
        s = {};
}

void velk_fe_list_slider_set(int row, int x, int width, int y0, int y1)
{
    if (row >= 0 && row < VELK_LIST_SLIDERS)
        g_sliders[row] = {x, width, y0, y1};
}

int velk_fe_list_sliders(velk_list_slider *items, int count)
{
    int n = 0;
    for (int i = 0; i < VELK_LIST_SLIDERS && n < count; i++) {
        const slider_slot &s = g_sliders[i];
        if (s.width > 0)
            items[n++] = {i, s.x, s.y0, s.width, s.y1 - s.y0};
    }
    return n;
}

int velk_fe_list_slider_at(int slot, int x)
{
    if (slot < 0 || slot >= VELK_LIST_SLIDERS || g_sliders[slot].width <= 0)
        return -1;
    const slider_slot &s = g_sliders[slot];
    // Multiplied in 64 bits so a far pointer cannot overflow. A track at 100, 200 wide, gives 250
    // for x 150; positions beyond either end clamp to 0 or 1000.
    const long long v = static_cast<long long>(x - s.x) * 1000 / s.width;
    return static_cast<int>(std::clamp(v, 0LL, 1000LL));
}
