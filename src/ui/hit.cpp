// Pointer hit rectangles: the list being drawn and the list of the frame on
// screen, the clip band of scrolled rows, the drag and wheel sums and flags.
#include "ui/hit.h"

#include <algorithm>

#include "ui/ui_record.h"

namespace {

// Indexed by kind in append, so the order must follow velk_hit_kind.
const char *const ROLE[16] = {
    "hit.none",  "hit.menu",   "hit.select", "hit.versus", "hit.list",  "hit.option", "hit.pause",  "hit.pad",
    "hit.choice", "hit.dview", "hit.slider", "hit.stage",  "hit.swipe", "hit.scroll", "hit.tab",    "hit.costume",
};

// g_current picks the list being filled; the other one holds the finished frame, which hit_at
// searches.
velk_hit g_lists[2][VELK_HIT_MAX];
int g_counts[2];
int g_current;

// The band applies only while bottom is greater than top, so 0, 0 means no clipping.
int g_clip_top, g_clip_bottom;
int g_drag, g_wheel;
std::uint8_t g_hidden;
std::uint8_t g_pointer_owns;
std::uint8_t g_prompt;

// Appends to the current list; its position, or -1 when dropped.
int append(velk_hit_kind kind, int id, int x0, int y0, int x1, int y1, int prompt)
{
    // With a band of 100..200, a row at 180..220 is kept as 180..200 and marked cut.
    bool cut = false;
    if (g_clip_bottom > g_clip_top) {
        cut = y0 < g_clip_top || y1 > g_clip_bottom;
        y0 = std::max(y0, g_clip_top);
        y1 = std::min(y1, g_clip_bottom);
    }
    int &n = g_counts[g_current];
    // A rectangle wholly outside the band ends up without height and is dropped, as is one that
    // finds the list full. Neither reaches velk_ui_add.
    if (n >= VELK_HIT_MAX || y1 <= y0)
        return -1;
    velk_hit &h = g_lists[g_current][n];
    h.kind = static_cast<std::uint8_t>(kind);
    h.prompt = static_cast<std::uint8_t>(prompt);
    h.cut = cut ? 1 : 0;
    h.id = static_cast<std::int16_t>(id);
    h.x0 = static_cast<std::int16_t>(x0);
    h.y0 = static_cast<std::int16_t>(y0);
    h.x1 = static_cast<std::int16_t>(x1);
    h.y1 = static_cast<std::int16_t>(y1);
    const char *role = kind >= 0 && kind < 16 ? ROLE[kind] : "hit";
    velk_ui_add(VELK_UI_TARGET, role, -1, x0, y0, x1, y1, kind, id, nullptr);
    return n++;
}

} // namespace

// Call once a frame: the list just filled becomes the searchable one. A second call straight away
// would leave an empty list to search. Drag and wheel sums nobody took are lost.
void velk_hit_begin()
{
    g_current ^= 1;
    g_counts[g_current] = 0;
    g_drag = g_wheel = 0;
    g_clip_top = g_clip_bottom = 0;
}

void velk_hit_drop()
{
    g_counts[g_current] = 0;
}

void velk_hit_set_clip_y(int top, int bottom)
{
    g_clip_top = top;
    g_clip_bottom = bottom;
}

void velk_hit_add(velk_hit_kind kind, int id, int x0, int y0, int x1, int y1)
{
    append(kind, id, x0, y0, x1, y1, 0);
}

// The prompt mark keeps this rectangle reachable while the prompt flag is set.
void velk_hit_add_bar(int id, int x0, int y0, int x1, int y1)
{
    append(VELK_HIT_PAD, id, x0, y0, x1, y1, 1);
}

int velk_hit_mark()
{
    return g_counts[g_current];
}

// Places a rectangle beneath those added since mark, because the search runs from the end. With A
// B C and mark 1, a new D gives A D B C.
void velk_hit_insert(int mark, velk_hit_kind kind, int id, int x0, int y0, int x1, int y1)
{
    int before = g_counts[g_current];
    int at = append(kind, id, x0, y0, x1, y1, 0);
    if (at < 0 || mark < 0 || mark >= before)
        return;
    velk_hit *list = g_lists[g_current];
    std::rotate(list + mark, list + at, list + at + 1);
}

namespace {

// The rectangle under a point in the last finished frame, the latest added
// first; null for none.
const velk_hit *hit_at(int x, int y)
{
    int done = g_current ^ 1;
    for (int i = g_counts[done] - 1; i >= 0; i--) {
        const velk_hit &h = g_lists[done][i];
        // Under a prompt only pause rectangles and marked ones answer; others are passed over,
        // even when they lie on top.
        if (g_prompt && h.kind != VELK_HIT_PAUSE && !h.prompt)
            continue;
        // Right and bottom edges are exclusive, so neighbours sharing an edge do not both match.
        if (x < h.x0 || x >= h.x1 || y < h.y0 || y >= h.y1)
            continue;
        return &h;
    }
    return nullptr;
}

} // namespace

// kind and id may be null, and both stay untouched on a miss.
int velk_hit_find(int x, int y, velk_hit_kind *kind, int *id)
{
    const velk_hit *h = hit_at(x, y);
    if (!h)
        return 0;
    if (kind)
        *kind = static_cast<velk_hit_kind>(h->kind);
    if (id)
        *id = h->id;
    return 1;
}

int velk_hit_cut_at(int x, int y)
{
    const velk_hit *h = hit_at(x, y);
    return h && h->cut;
}

void velk_hit_set_cursor_hidden(int flag)
{
    g_hidden = flag ? 1 : 0;
}

int velk_hit_cursor_hidden()
{
    return g_hidden;
}

void velk_hit_set_pointer_owns(int flag)
{
    g_pointer_owns = flag ? 1 : 0;
}

int velk_hit_pointer_owns()
{
    return g_pointer_owns;
}

void velk_hit_set_under_prompt(int flag)
{
    g_prompt = flag ? 1 : 0;
}

int velk_hit_under_prompt()
{
    return g_prompt;
}

void velk_hit_add_drag(int pixels)
{
    if (!g_prompt)
        g_drag += pixels;
}

void velk_hit_add_wheel(int steps)
{
    if (!g_prompt)
        g_wheel += steps;
}

// Reading empties the sum, so the first taker gets all of it.
int velk_hit_take_drag()
{
    int d = g_drag;
    g_drag = 0;
    return d;
}

int velk_hit_take_wheel()
{
    int w = g_wheel;
    g_wheel = 0;
    return w;
}

// Turns dragged pixels into rows, dragging upwards counting forwards, and adds the wheel steps.
// With pitch 20, carry 5 and drag -50 the value is 55: 2 rows, with 15 carried over. Without carry
// the remainder is lost.
int velk_hit_take_rows(int pitch, int *carry)
{
    int drag = velk_hit_take_drag();
    int wheel = velk_hit_take_wheel();
    int kept = carry ? *carry : 0;
    int value = kept - drag;
    // Without a usable pitch there is nothing to divide by, so the pixels wait in carry.
    if (pitch < 1) {
        if (carry)
            *carry = value;
        return wheel;
    }
    int steps = value / pitch;
    if (carry)
        *carry = value - steps * pitch;
    return wheel + steps;
}

// Gives 0 only for select and versus rectangles while the pointer is held without a tap.
int velk_hit_points(velk_hit_kind kind, int held, int tapped)
{
    if (kind == VELK_HIT_SELECT || kind == VELK_HIT_VERSUS)
        return tapped || !held;
    return 1;
}
