// The layout tree: two passes over the caller's node array, sizes from the
// leaves up and positions from the root down, without recursion or memory.
#include "ui/ui_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Turns a flat array of boxes into screen rectangles. Callers begin a tree, nest velk_ui_open and
// velk_ui_close (or use velk_ui_leaf) to append nodes, then call velk_ui_tree_run. Open stores a
// child after its parent, and both passes rest on that order: measure walks backwards so children
// are sized before their parents, and placement walks forwards so a parent's box is final before
// its children use it. Links are array indices, with -1 for none.
const char *const g_size_names[5] = {"", "fixed", "content", "shared", "fill"};

namespace {

constexpr int UNLIMITED = 32767;

int width_kind(const velk_ui_node &n)
{
    return n.size & 15;
}

int height_kind(const velk_ui_node &n)
{
    return n.size >> 4;
}

bool is_row(const velk_ui_node &n)
{
    return n.direction != VELK_UI_COLUMN;
}

std::int16_t &main_size(velk_ui_node &n, bool row)
{
    return row ? n.w : n.h;
}

std::int16_t &cross_size(velk_ui_node &n, bool row)
{
    return row ? n.h : n.w;
}

int main_kind(const velk_ui_node &n, bool row)
{
    return row ? width_kind(n) : height_kind(n);
}

int main_min(const velk_ui_node &n, bool row)
{
    return row ? n.min_w : n.min_h;
}

// The offset of `size` within `room` for an alignment.
int align_offset(int align, int room, int size)
{
    // The centring kinds differ only in rounding: room 10 and size 5 give 2, 3 and 3, while room
    // 11 and size 4 give 3, 4 and 3. An end-aligned size larger than room gives a negative offset,
    // so the content spills over the near edge.
    switch (align) {
    case VELK_UI_ALIGN_CENTRE:
        return (room - size) / 2;
    case VELK_UI_ALIGN_CENTRE_UP:
        return (room + 1 - size) / 2;
    case VELK_UI_ALIGN_CENTRE_WHOLE:
        return room / 2 - size / 2;
    case VELK_UI_ALIGN_END:
        return room - size;
    default:
        return 0;
    }
}

// Main-axis sum (with the gaps) and largest cross size of the flowing children.
void flow_extent(velk_ui_node *nodes, const velk_ui_node &p, int *sum, int *cross)
{
    bool row = is_row(p);
    int total = 0, widest = 0, count = 0;
    for (int c = p.first_child; c >= 0; c = nodes[c].next_sibling) {
        velk_ui_node &k = nodes[c];
        if (k.floating != VELK_UI_FLOW)
            continue;
        total += main_size(k, row);
        widest = std::max(widest, static_cast<int>(cross_size(k, row)));
        count++;
    }
    if (count >= 2)
        total += p.gap * (count - 1);
    *sum = total;
    *cross = widest;
}

// Sizes from the last node to the first; group_w (256 entries) widens the
// shared nodes of each share group on the second pass.
void measure(velk_ui_node *nodes, int count, const int *group_w)
{
    for (int i = count - 1; i >= 0; i--) {
        velk_ui_node &p = nodes[i];
        bool row = is_row(p);
        int sum = 0, cross = 0;
        flow_extent(nodes, p, &sum, &cross);
        // Fill widths are measured like content here, so distribute later starts a fill node from
        // its content size, not from zero.
        int w = width_kind(p) == VELK_UI_SIZE_FIXED
                    ? p.min_w
                    : std::max(static_cast<int>(p.min_w), p.pad_left + p.pad_right + (row ? sum : cross));
        // Two members measured at 40 and 65 both become 65; share 0 belongs to no group and keeps
        // its own width.
        if (group_w && width_kind(p) == VELK_UI_SIZE_SHARED && p.share)
            w = std::max(w, group_w[p.share]);
        int h = height_kind(p) == VELK_UI_SIZE_FIXED
                    ? p.min_h
                    : std::max(static_cast<int>(p.min_h), p.pad_top + p.pad_bottom + (row ? cross : sum));
        p.w = static_cast<std::int16_t>(w);
        p.h = static_cast<std::int16_t>(h);
    }
}

// Grows (free > 0) or shrinks (free < 0) the flowing fill children of p one
// size level a round until free is spent or nothing can shrink; the free
// space left.
int distribute(velk_ui_node *nodes, const velk_ui_node &p, int free)
{
    bool row = is_row(p);
    auto is_fill = [&](const velk_ui_node &k) {
        return k.floating == VELK_UI_FLOW && main_kind(k, row) == VELK_UI_SIZE_FILL;
    };
    // Each round moves only the nodes at one level, the smallest when growing and the largest when
    // shrinking, towards the next level. With fills of 10 and 20 and free 30, the first round
    // lifts 10 to 20 and leaves 20; the second adds 10 to both, ending at 30 and 30.
    while (free != 0) {
        bool grow = free > 0;
        bool any = false;
        int level = 0;
        for (int c = p.first_child; c >= 0; c = nodes[c].next_sibling) {
            velk_ui_node &k = nodes[c];
            int s = main_size(k, row);
            // A node already at its minimum drops out of shrinking; once all have, any stays false
            // and the loop ends with free still negative.
            if (!is_fill(k) || (!grow && s <= main_min(k, row)))
                continue;
            level = !any ? s : grow ? std::min(level, s) : std::max(level, s);
            any = true;
        }
        if (!any)
            break;
        int members = 0, room = UNLIMITED;
        bool has_next = false;
        int next = 0;
        for (int c = p.first_child; c >= 0; c = nodes[c].next_sibling) {
            velk_ui_node &k = nodes[c];
            if (!is_fill(k))
                continue;
            int s = main_size(k, row);
            if (s == level && (grow || s > main_min(k, row))) {
                members++;
                if (!grow)
                    room = std::min(room, s - main_min(k, row));
            } else if (grow ? s > level : s < level) {
                next = !has_next ? s : grow ? std::min(next, s) : std::max(next, s);
                has_next = true;
            }
        }
        int step = has_next ? std::abs(next - level) : UNLIMITED;
        // The member closest to its minimum limits the step, so that none is pushed below its own.
        if (!grow)
            step = std::min(step, room);
        int spare = std::abs(free);
        int extra = 0;
        // Too little is left for a full step, or there is no next level to stop at, so the rest is
        // split: 5 pixels among 2 members give step 2 and extra 1, and the first in sibling order
        // gets 3. This spends all of free, which ends the loop.
        if (step > UNLIMITED - 1 || static_cast<long>(members) * step > spare) {
            step = spare / members;
            extra = spare % members;
        }
        int k_index = 0;
        for (int c = p.first_child; c >= 0; c = nodes[c].next_sibling) {
            velk_ui_node &k = nodes[c];
            if (!is_fill(k))
                continue;
            int s = main_size(k, row);
            if (s != level || (!grow && s <= main_min(k, row)))
                continue;
            int d = step + (k_index++ < extra ? 1 : 0);
            main_size(k, row) = static_cast<std::int16_t>(grow ? s + d : s - d);
            free += grow ? -d : d;
        }
    }
    return free;
}

// Places the children of p (whose own box is final).
void place_children(velk_ui_node *nodes, velk_ui_node &p)
{
    bool row = is_row(p);
    int main = row ? p.w - p.pad_left - p.pad_right : p.h - p.pad_top - p.pad_bottom;
    int cross_inner = row ? p.h - p.pad_top - p.pad_bottom : p.w - p.pad_left - p.pad_right;
    int sum = 0, widest = 0;
    flow_extent(nodes, p, &sum, &widest);
    int free = distribute(nodes, p, main - sum);
    // Once fill children have absorbed the space, free is 0 and used equals main; without any,
    // used is the content sum and the leftover space goes to the alignment.
    int used = main - free;
    int main_align = row ? p.align_x : p.align_y;
    int cross_align = row ? p.align_y : p.align_x;
    int start = (row ? p.x + p.pad_left : p.y + p.pad_top) - p.scroll + align_offset(main_align, main, used);
    int cross_start = row ? p.y + p.pad_top : p.x + p.pad_left;
    const velk_ui_node &root = nodes[0];
    for (int c = p.first_child; c >= 0; c = nodes[c].next_sibling) {
        velk_ui_node &k = nodes[c];
        if (k.floating == VELK_UI_FLOW) {
            if ((row ? height_kind(k) : width_kind(k)) == VELK_UI_SIZE_FILL)
                cross_size(k, row) = static_cast<std::int16_t>(cross_inner);
            int off = align_offset(cross_align, cross_inner, cross_size(k, row));
            int along = start, across = cross_start + off;
            k.x = static_cast<std::int16_t>((row ? along : across) + k.offset_x);
            k.y = static_cast<std::int16_t>((row ? across : along) + k.offset_y);
            // The child's own offset is left out, so nudging one child does not move its siblings;
            // its flowing children do follow, as they are placed from its x and y.
            start += main_size(k, row) + p.gap;
            continue;
        }
        // Floating children are set against the full box of the parent or root: neither padding
        // nor scroll is applied.
        const velk_ui_node &ref = k.floating == VELK_UI_FLOAT_ROOT ? root : p;
        if (width_kind(k) == VELK_UI_SIZE_FILL)
            k.w = ref.w;
        if (height_kind(k) == VELK_UI_SIZE_FILL)
            k.h = ref.h;
        int anchor = std::min(static_cast<int>(k.anchor), 8);
        int column = anchor % 3, line = anchor / 3;
        int dx = column == 2 ? ref.w - k.w : column == 1 ? ref.w / 2 - k.w / 2 : 0;
        int dy = line == 2 ? ref.h - k.h : line == 1 ? ref.h / 2 - k.h / 2 : 0;
        k.x = static_cast<std::int16_t>(ref.x + dx + k.float_x + k.offset_x);
        k.y = static_cast<std::int16_t>(ref.y + dy + k.float_y + k.offset_y);
    }
}

} // namespace

void velk_ui_tree_begin(velk_ui_tree *tree, velk_ui_node *nodes, int capacity)
{
    *tree = velk_ui_tree{};
    tree->nodes = nodes;
    // A null array gets capacity 0, so the first open overflows instead of writing through it.
    tree->capacity = nodes ? std::max(capacity, 0) : 0;
    tree->parent = -1;
}

int velk_ui_open(velk_ui_tree *tree, const velk_ui_box *box)
{
    // Links are int16_t, so indices stop at 32766 whatever the capacity. The first refusal is
    // final: later opens fail too, and each is counted so that its close does not pop a real
    // parent.
    if (tree->overflowed || tree->count >= tree->capacity || tree->count >= 32767) {
        tree->overflowed = 1;
        tree->overflow_depth++;
        return -1;
    }
    int i = tree->count++;
    velk_ui_node &n = tree->nodes[i];
    n = box ? *box : velk_ui_node{};
    n.parent = static_cast<std::int16_t>(tree->parent);
    n.first_child = n.next_sibling = n.last_child = -1;
    if (tree->parent >= 0) {
        velk_ui_node &p = tree->nodes[tree->parent];
        if (p.last_child >= 0)
            tree->nodes[p.last_child].next_sibling = static_cast<std::int16_t>(i);
        else
            p.first_child = static_cast<std::int16_t>(i);
        p.last_child = static_cast<std::int16_t>(i);
    }
    tree->parent = i;
    return i;
}

void velk_ui_close(velk_ui_tree *tree)
{
    // Refused opens lie innermost, so their closes come first; only then do closes step back
    // through the stored parents. A close with nothing open does nothing.
    if (tree->overflow_depth > 0) {
        tree->overflow_depth--;
        return;
    }
    if (tree->parent >= 0)
        tree->parent = tree->nodes[tree->parent].parent;
}

int velk_ui_leaf(velk_ui_tree *tree, const velk_ui_box *box)
{
    int i = velk_ui_open(tree, box);
    velk_ui_close(tree);
    return i;
}

int velk_ui_tree_run(velk_ui_tree *tree, int x, int y, int w, int h)
{
    if (tree->count < 1 || tree->overflowed)
        return 0;
    velk_ui_node *nodes = tree->nodes;
    int count = tree->count;
    measure(nodes, count, nullptr);
    int group_w[256] = {};
    bool shared = false;
    for (int i = 0; i < count; i++) {
        const velk_ui_node &n = nodes[i];
        if (n.share && width_kind(n) == VELK_UI_SIZE_SHARED) {
            group_w[n.share] = std::max(group_w[n.share], static_cast<int>(n.w));
            shared = true;
        }
    }
    // Widening a shared node can change the content size of its ancestors, so the whole tree is
    // measured again rather than just the group.
    if (shared)
        measure(nodes, count, group_w);
    velk_ui_node &root = nodes[0];
    root.x = static_cast<std::int16_t>(x + root.offset_x);
    root.y = static_cast<std::int16_t>(y + root.offset_y);
    root.w = static_cast<std::int16_t>(w);
    root.h = static_cast<std::int16_t>(h);
    for (int i = 0; i < count; i++)
        if (nodes[i].first_child >= 0)
            place_children(nodes, nodes[i]);
    return 1;
}

int velk_ui_size_of(const char *name)
{
    if (!name)
        return 0;
    // The index in the table is returned as the velk_ui_size value, so the two orders must match.
    for (int k = 1; k < 5; k++)
        if (strcmp(name, g_size_names[k]) == 0)
            return k;
    return 0;
}
