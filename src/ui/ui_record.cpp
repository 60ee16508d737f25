// The UI element recorder: painters report each piece they draw; the dump
// tool links the flat record into groups, plates and reading order.
#include "ui/ui_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "util/mem.h"

// Fills an array the caller owns with boxes, then turns that flat array into a tree by storing
// indexes inside the same elements. Recording works on shared globals: velk_ui_record sets the
// target array, the clip bands and the current role shape what comes after, and record clips a
// box, tries to merge it into the newest element and otherwise appends it. velk_ui_link then
// appends group elements behind the recorded ones, gives each element but the root a parent and
// chains the siblings. velk_ui_key reads those links, so it gives a full path only after linking.
const char *const g_kinds[6] = {"text", "plate", "icon", "mark", "target", "group"};

std::uint8_t velk_ui_hide;

namespace {

// The low four bits are the width and the high four the height, with 1 for fixed and 2 for
// content, so 0x12 reads as height 1, width 2.
constexpr std::uint8_t SIZE_TEXT = 0x12;    // width content, height fixed
constexpr std::uint8_t SIZE_FIXED = 0x11;   // fixed both ways
constexpr std::uint8_t SIZE_CONTENT = 0x22; // content both ways (groups)
// The most levels velk_ui_key puts in a path. It climbs from the element upwards, so a deeper
// element loses its outermost levels.
constexpr int KEY_LEVELS = 16;

// Borrowed from the caller, so the array and its count must stay valid until recording stops or
// moves to another array. A null g_elements is the off state.
velk_ui_element *g_elements;
int g_capacity;
int *g_count;

char g_role[VELK_UI_ROLE];
std::uint8_t g_role_flags;
std::uint8_t g_role_size;

// These bands are not reset by velk_ui_record and carry over from one recording to the next. Equal
// bounds, such as the initial 0 and 0, mean no clipping.
int g_clip_top, g_clip_bottom;
int g_clip_left, g_clip_right;

int drawn(int kind)
{
    // The mask has eight bits, hence the range check before the shift. With velk_ui_hide at 5,
    // bits 0 and 2 are set, so texts and icons are not drawn, yet they are still recorded.
    return kind >= 0 && kind < 8 && (velk_ui_hide >> kind & 1) ? 0 : 1;
}

bool overlap(int a0, int a1, int b0, int b1)
{
    // The ranges exclude their upper end, so 0..10 and 10..20 touch without overlapping.
    return a0 < b1 && b0 < a1;
}

// Widens the last element when the new piece continues it: a plate drawn in
// horizontal pieces, a mark drawn in touching pieces.
bool merge(int kind, int index, const char *role, int x0, int y0, int x1, int y1, int flags)
{
    if (*g_count < 1 || (kind != VELK_UI_PLATE && kind != VELK_UI_MARK))
        return false;
    velk_ui_element &last = g_elements[*g_count - 1];
    if (last.kind != kind || last.index != index || strcmp(last.role, role) != 0)
        return false;
    bool join;
    // A plate must keep the same top and bottom and start within or right at the end of the last
    // one: 10..50 followed by 50..90 becomes 10..90, while a piece starting at 51 is a new
    // element. A mark may grow on any side, but the pieces must share an edge line and overlap
    // along it.
    if (kind == VELK_UI_PLATE)
        join = last.y0 == y0 && last.y1 == y1 && x0 >= last.x0 && x0 <= last.x1;
    else
        join = ((x0 == last.x1 || x1 == last.x0) && overlap(y0, y1, last.y0, last.y1)) ||
               ((y0 == last.y1 || y1 == last.y0) && overlap(x0, x1, last.x0, last.x1));
    if (!join)
        return false;
    last.x0 = static_cast<std::int16_t>(std::min<int>(last.x0, x0));
    last.y0 = static_cast<std::int16_t>(std::min<int>(last.y0, y0));
    last.x1 = static_cast<std::int16_t>(std::max<int>(last.x1, x1));
    last.y1 = static_cast<std::int16_t>(std::max<int>(last.y1, y1));
    // One cut piece marks the whole merged element as cut. Its text, value, aux and size stay
    // those of the first piece.
    last.flags |= static_cast<std::uint8_t>(flags);
    return true;
}

// Cuts [lo, hi) to the band when it reaches outside; true when cut.
bool clip(int *lo, int *hi, int band_lo, int band_hi)
{
    // A range wholly outside the band collapses to an empty one instead of turning inside out:
    // 0..10 against the band 20..50 gives 20..20, and 60..70 gives 60..60.
    if (band_lo >= band_hi || (*lo >= band_lo && *hi <= band_hi))
        return false;
    *lo = std::max(*lo, band_lo);
    *hi = std::max(std::min(*hi, band_hi), *lo);
    return true;
}

void record(int kind, const char *role, int index, int x0, int y0, int x1, int y1, int value, int aux,
            const char *text, int flags, int size)
{
    if (!g_elements)
        return;
    bool own = role && role[0];
    // Without a role of its own a piece takes the current one. A plate then adds the current flags
    // to its own, and for plates and marks the current size replaces the one passed in.
    if (!own) {
        role = g_role;
        if (kind == VELK_UI_PLATE)
            flags |= g_role_flags;
        if (kind == VELK_UI_PLATE || kind == VELK_UI_MARK)
            size = g_role_size;
    }
    if (kind == VELK_UI_TEXT)
        size = SIZE_TEXT;
    else if (kind == VELK_UI_ICON)
        size = SIZE_FIXED;
    // Targets keep their full box even where it reaches outside the clip bands.
    if (kind != VELK_UI_TARGET) {
        if (clip(&y0, &y1, g_clip_top, g_clip_bottom))
            flags |= VELK_UI_CUT;
        if (clip(&x0, &x1, g_clip_left, g_clip_right))
            flags |= VELK_UI_CUT;
    }
    // Merging comes after clipping, so it compares visible boxes, and before the capacity check,
    // so a full array can still widen its last element. Beyond that, pieces that find no room are
    // dropped.
    if (merge(kind, index, role, x0, y0, x1, y1, flags) || *g_count >= g_capacity)
        return;
    velk_ui_element &e = g_elements[(*g_count)++];
    e = velk_ui_element{};
    e.x0 = static_cast<std::int16_t>(x0);
    e.y0 = static_cast<std::int16_t>(y0);
    e.x1 = static_cast<std::int16_t>(x1);
    e.y1 = static_cast<std::int16_t>(y1);
    e.index = static_cast<std::int16_t>(index);
    e.value = static_cast<std::int16_t>(value);
    e.aux = static_cast<std::int16_t>(aux);
    e.parent = e.first_child = e.next_sibling = -1;
    e.kind = static_cast<std::uint8_t>(kind);
    e.flags = static_cast<std::uint8_t>(flags);
    e.size = static_cast<std::uint8_t>(size);
    std::snprintf(e.role, sizeof e.role, "%s", role);
    if (text)
        std::snprintf(e.text, sizeof e.text, "%s", text);
}

// ---------------------------------------------------------------------------
// Linking

bool has_box(const velk_ui_element &e)
{
    return e.x0 < e.x1 && e.y0 < e.y1;
}

long area(const velk_ui_element &e)
{
    return static_cast<long>(e.x1 - e.x0) * (e.y1 - e.y0);
}

bool holds(const velk_ui_element &e, int x, int y)
{
    return x >= e.x0 && x < e.x1 && y >= e.y0 && y < e.y1;
}

void widen(velk_ui_element &g, bool *g_has, const velk_ui_element &by)
{
    // The first box is copied as it is. Taking the minimum with the zeroed box of a new group
    // would stretch it to the origin.
    if (!*g_has) {
        g.x0 = by.x0;
        g.y0 = by.y0;
        g.x1 = by.x1;
        g.y1 = by.y1;
        *g_has = true;
        return;
    }
    g.x0 = std::min(g.x0, by.x0);
    g.y0 = std::min(g.y0, by.y0);
    g.x1 = std::max(g.x1, by.x1);
    g.y1 = std::max(g.y1, by.y1);
}

// Hands out the groups while velk_ui_link runs. They sit in the caller's array from first up to
// total, and a parent group is always added before its children.
struct linker {
    velk_ui_element *el;
    int first; // first group (the root)
    int total;
    int capacity;
    bool *boxed; // per element: a group's box holds something
    int list;    // the "list" group, -1 until rows appear
    int last;    // the group used last

    int add_group(const char *role, int index, int parent)
    {
        if (total >= capacity)
            return -1;
        velk_ui_element &g = el[total];
        g = velk_ui_element{};
        g.kind = VELK_UI_GROUP;
        g.size = SIZE_CONTENT;
        g.index = static_cast<std::int16_t>(index);
        g.parent = static_cast<std::int16_t>(parent);
        g.first_child = g.next_sibling = -1;
        std::snprintf(g.role, sizeof g.role, "%s", role);
        boxed[total] = false;
        return total++;
    }

    bool matches(int g, const char *role, int index) const
    {
        // A row is found by its index alone, whatever its role. The list group is left out, so a
        // role prefix "list" gets a group of its own instead of landing among the rows.
        return g >= first && g != list && el[g].index == index && (index >= 0 || strcmp(el[g].role, role) == 0);
    }

    // The group of a row (index >= 0) or of a role prefix; -2 without room.
    int group(const char *role, int index)
    {
        // At most one group can match, so trying the last one first only saves the scan.
        if (matches(last, role, index))
            return last;
        for (int g = first; g < total; g++)
            if (matches(g, role, index))
                return g;
        if (index < 0)
            return add_group(role, -1, first);
        // The list is created with the first row, which gives it a lower index than any row.
        if (list < 0 && (list = add_group("list", -1, first)) < 0)
            return -1;
        return add_group("row", index, list);
    }
};

// The smallest plate of the element's group that holds its centre and is
// larger than it (and, for a target, about as wide); -1 when none.
int enclosing_plate(const velk_ui_element *el, int n, const int *group_of, int i)
{
    const velk_ui_element &e = el[i];
    int cx = (e.x0 + e.x1) / 2, cy = (e.y0 + e.y1) / 2;
    // A plate's parent must be strictly larger than the plate itself, which keeps two plates of
    // equal size from becoming each other's parent. For other kinds -1 lets a plate of any size
    // pass.
    long own = e.kind == VELK_UI_PLATE ? area(e) : -1;
    int best = -1;
    for (int p = 0; p < n; p++) {
        const velk_ui_element &q = el[p];
        if (p == i || q.kind != VELK_UI_PLATE || group_of[p] != group_of[i] || !holds(q, cx, cy) ||
            area(q) <= own)
            continue;
        // A target 200 wide accepts plates from 184 wide, so a small plate under its centre does
        // not capture it.
        if (e.kind == VELK_UI_TARGET && q.x1 - q.x0 < e.x1 - e.x0 - 16)
            continue;
        if (best < 0 || area(q) < area(el[best]))
            best = p;
    }
    return best;
}

// Reading order among siblings: by lines from the top, then from the left.
void order_children(velk_ui_element *el, int total, int root, int *order, int *line)
{
    int n = 0;
    for (int i = 0; i < total; i++) {
        el[i].first_child = el[i].next_sibling = -1;
        if (i != root)
            order[n++] = i;
    }
    // Brings siblings together, sorted by their vertical centres. Lines depend on the boxes before
    // them, so they are worked out from this order and sorted in a second pass. The final index
    // comparison keeps the result the same on every run.
    std::sort(order, order + n, [&](int a, int b) {
        const velk_ui_element &p = el[a], &q = el[b];
        if (p.parent != q.parent)
            return p.parent < q.parent;
        if (p.y0 + p.y1 != q.y0 + q.y1)
            return p.y0 + p.y1 < q.y0 + q.y1;
        if (p.x0 != q.x0)
            return p.x0 < q.x0;
        if (p.index != q.index)
            return p.index < q.index;
        return a < b;
    });
    for (int k = 0; k < n;) {
        int parent = el[order[k]].parent;
        int end = k;
        int current = 0, bottom = 0;
        for (; end < n && el[order[end]].parent == parent; end++) {
            const velk_ui_element &e = el[order[end]];
            if (end == k) {
                current = 0;
                bottom = e.y1;
            } else if (e.y0 + e.y1 < 2 * bottom) {
                // A box stays on the line while its centre is above the line's bottom so far.
                // After 10..20 a box 14..24 has the sum 38, below 40, and joins, moving the bottom
                // to 24; then 22..30 has 52, not below 48, and starts a new line.
                bottom = std::max(bottom, static_cast<int>(e.y1));
            } else {
                current++;
                bottom = e.y1;
            }
            line[order[end]] = current;
        }
        std::sort(order + k, order + end, [&](int a, int b) {
            if (line[a] != line[b])
                return line[a] < line[b];
            if (el[a].x0 != el[b].x0)
                return el[a].x0 < el[b].x0;
            if (el[a].index != el[b].index)
                return el[a].index < el[b].index;
            return a < b;
        });
        if (parent >= 0) {
            el[parent].first_child = static_cast<std::int16_t>(order[k]);
            for (int j = k; j + 1 < end; j++)
                el[order[j]].next_sibling = static_cast<std::int16_t>(order[j + 1]);
        }
        k = end;
    }
}

} // namespace

void velk_ui_record(velk_ui_element *elements, int capacity, int *count)
{
    if (!elements || !count) {
        g_elements = nullptr;
        g_capacity = 0;
        g_count = nullptr;
        return;
    }
    g_elements = elements;
    g_capacity = std::max(capacity, 0);
    g_count = count;
    *count = 0;
    g_role[0] = 0;
    g_role_flags = g_role_size = 0;
}

void velk_ui_set_clip(int top, int bottom)
{
    g_clip_top = top;
    g_clip_bottom = bottom;
}

void velk_ui_set_clip_x(int left, int right)
{
    g_clip_left = left;
    g_clip_right = right;
}

void velk_ui_set_role(const char *role, const char *text, int flags, int size)
{
    bool has_text = text && text[0];
    std::snprintf(g_role, sizeof g_role, "%s", role ? role : has_text ? "row" : "");
    std::size_t n = strlen(g_role);
    // The suffix is cut when the key is full. Role "row" with text "Volume" gives "row.Volume",
    // and velk_ui_link later groups by the part before the dot.
    if (has_text && n < VELK_UI_ROLE - 1)
        std::snprintf(g_role + n, VELK_UI_ROLE - n, ".%s", text);
    g_role_flags = static_cast<std::uint8_t>(flags);
    g_role_size = static_cast<std::uint8_t>(size);
}

int velk_ui_add(velk_ui_kind kind, const char *role, int index, int x0, int y0, int x1, int y1, int value, int aux,
                const char *text)
{
    if (kind <= VELK_UI_TARGET) {
        int size = kind == VELK_UI_MARK && role && role[0] ? SIZE_FIXED : 0;
        record(kind, role, index, x0, y0, x1, y1, value, aux, text, 0, size);
    }
    return drawn(kind);
}

int velk_ui_plate(const char *role, int index, int x0, int y0, int x1, int y1, int flags, int size)
{
    record(VELK_UI_PLATE, role, index, x0, y0, x1, y1, 0, 0, nullptr, flags, size);
    return drawn(VELK_UI_PLATE);
}

int velk_ui_link(velk_ui_element *elements, int *count, int capacity)
{
    // Links are stored as 16-bit indexes, hence the limit of 32767 elements.
    if (!elements || !count || *count < 0 || *count > capacity || capacity > 32767)
        return -1;
    int n = *count;
    // One extra entry keeps the allocations from being empty when capacity is 0.
    std::size_t room = static_cast<std::size_t>(capacity) + 1;
    bool *boxed = static_cast<bool *>(velk_calloc(room, sizeof(bool)));
    int *group_of = static_cast<int *>(velk_calloc(room, sizeof(int)));
    int *order = static_cast<int *>(velk_calloc(room, sizeof(int)));
    int *line = static_cast<int *>(velk_calloc(room, sizeof(int)));
    linker k{elements, n, n, capacity, boxed, -1, -1};
    // A failed allocation and an array without a free slot both end as root -1. The page group
    // alone needs one slot, so 10 elements in a capacity of 10 cannot be linked.
    int root = boxed && group_of && order && line ? k.add_group("page", -1, -1) : -1;
    bool ok = root >= 0;
    velk_ui_element *el = elements;

    // Each element but the targets joins the group of its row or role prefix.
    for (int i = 0; ok && i < n; i++) {
        velk_ui_element &e = el[i];
        if (e.kind == VELK_UI_TARGET)
            continue;
        int g = root;
        const char *dot = strchr(e.role, '.');
        // A row index wins over the role. With neither an index nor a dot in the role, the element
        // belongs directly to the page.
        if (e.index >= 0) {
            g = k.group("row", e.index);
        } else if (dot) {
            char prefix[VELK_UI_ROLE];
            std::snprintf(prefix, sizeof prefix, "%.*s", static_cast<int>(dot - e.role), e.role);
            g = k.group(prefix, -1);
        }
        if (g < 0) {
            ok = false;
            break;
        }
        k.last = g;
        group_of[i] = g;
        if (has_box(e))
            widen(el[g], &boxed[g], e);
    }
    if (ok) {
        // Running backwards passes a row's box to the list before the list's box goes to the page.
        // With the page at 10, the list at 11 and a row at 12, the order is 12 into 11, then 11
        // into 10.
        for (int g = k.total - 1; g > root; g--)
            if (boxed[g])
                widen(el[el[g].parent], &boxed[el[g].parent], el[g]);
        // Targets join the smallest group under their centre.
        for (int i = 0; i < n; i++) {
            const velk_ui_element &e = el[i];
            if (e.kind != VELK_UI_TARGET)
                continue;
            int cx = (e.x0 + e.x1) / 2, cy = (e.y0 + e.y1) / 2;
            int best = root;
            for (int g = root + 1; g < k.total; g++) {
                if (!boxed[g] || !holds(el[g], cx, cy))
                    continue;
                // The list is only a fallback: any other group under the centre replaces it, even
                // a larger one.
                if (g == k.list) {
                    if (best == root)
                        best = g;
                } else if (best == root || best == k.list || area(el[g]) < area(el[best])) {
                    best = g;
                }
            }
            group_of[i] = best;
        }
        // Needs group_of settled for the targets too, since only plates of the same group are
        // considered.
        for (int i = 0; i < n; i++) {
            int p = enclosing_plate(el, n, group_of, i);
            el[i].parent = static_cast<std::int16_t>(p >= 0 ? p : group_of[i]);
        }
        order_children(el, k.total, root, order, line);
        *count = k.total;
    }
    velk_free(boxed);
    velk_free(group_of);
    velk_free(order);
    velk_free(line);
    // On failure the count keeps its old value, though slots behind the recorded elements may
    // already have been overwritten.
    return ok ? root : -1;
}

void velk_ui_key(const velk_ui_element *elements, int id, char *buf, std::size_t size)
{
    if (!buf || size == 0)
        return;
    buf[0] = 0;
    if (!elements || id < 0)
        return;
    // The root's key is its bare role, and so is that of any element before linking, when parents
    // are still -1.
    if (elements[id].parent < 0) {
        std::snprintf(buf, size, "%s", elements[id].role);
        return;
    }
    int levels[KEY_LEVELS];
    int depth = 0;
    // The root has no parent and ends the climb, so "page" does not appear in longer paths.
    for (int cur = id; cur >= 0 && elements[cur].parent >= 0 && depth < KEY_LEVELS; cur = elements[cur].parent)
        levels[depth++] = cur;
    std::size_t at = 0;
    for (int d = depth - 1; d >= 0 && at < size; d--) {
        const velk_ui_element &e = elements[levels[d]];
        const char *sep = d == depth - 1 ? "" : "/";
        int w;
        if (e.kind == VELK_UI_GROUP) {
            w = e.index >= 0 ? std::snprintf(buf + at, size - at, "%srow%d", sep, e.index)
                             : std::snprintf(buf + at, size - at, "%s%s", sep, e.role);
        } else {
            // Siblings of the same kind and role are told apart by their place in reading order:
            // of three alike, the second ends in [1]. A single one gets no number.
            int same = 0, position = 0;
            for (int c = elements[e.parent].first_child; c >= 0; c = elements[c].next_sibling) {
                if (elements[c].kind != e.kind || strcmp(elements[c].role, e.role) != 0)
                    continue;
                if (c == levels[d])
                    position = same;
                same++;
            }
            const char *kind = e.kind < 6 ? g_kinds[e.kind] : "";
            w = same > 1 ? std::snprintf(buf + at, size - at, "%s%s:%s[%d]", sep, kind, e.role, position)
                         : std::snprintf(buf + at, size - at, "%s%s:%s", sep, kind, e.role);
        }
        if (w < 0)
            return;
        // snprintf returns the length it wanted to write, so after a cut at reaches size or more
        // and the loop ends.
        at += static_cast<std::size_t>(w);
    }
}
