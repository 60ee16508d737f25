// The layout tree against boxes worked out by hand: rows and columns with
// gaps and padding, fill growing and shrinking, alignments, floating anchors,
// shared widths and an array too small.
#include "ui/ui_tree.h"

#include <gtest/gtest.h>

namespace {

// Each test fills a caller-owned node array through velk_ui_tree_begin, then describes nested
// boxes with open, leaf and close calls in tree order, and solves them with velk_ui_tree_run for a
// given root rectangle. Open and leaf return the index of the node they took, and the solved box
// is read back from the array at that index. The results are absolute: the root's origin and the
// parents' padding and offsets are already added in. The run's result is asserted before the boxes
// are compared, because a refused tree leaves nothing worth reading.
velk_ui_box fixed(int w, int h)
{
    velk_ui_box b{};
    // One byte holds both size modes: the low four bits for the width, the next four for the
    // height. Fixed sizes travel in the minimum fields.
    b.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
    b.min_w = static_cast<std::int16_t>(w);
    b.min_h = static_cast<std::int16_t>(h);
    return b;
}

// Leaves the size modes at zero. The tests do that just for roots, whose rectangle comes from
// velk_ui_tree_run; a nested container gets its size set by the caller.
velk_ui_box container(int direction)
{
    velk_ui_box b{};
    b.direction = static_cast<std::uint8_t>(direction);
    return b;
}

struct box4 {
    int x, y, w, h;
};

// EXPECT rather than ASSERT, so a wrong box reports each differing side at once, labelled with
// what.
void expect_box(const velk_ui_node &n, box4 want, const char *what)
{
    EXPECT_EQ(n.x, want.x) << what;
    EXPECT_EQ(n.y, want.y) << what;
    EXPECT_EQ(n.w, want.w) << what;
    EXPECT_EQ(n.h, want.h) << what;
}

} // namespace

TEST(UiTree, RowOfFillChildrenSharesTheRemainderFromTheFirst)
{
    velk_ui_node nodes[8];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 8);
    velk_ui_box row = container(VELK_UI_ROW);
    row.gap = 10;
    velk_ui_open(&t, &row);
    velk_ui_box fill{};
    // With no minimum the three widths start equal, so the split is even. The height is the cross
    // axis, where fill takes the row's full 40.
    fill.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FILL << 4;
    int a = velk_ui_leaf(&t, &fill);
    int b = velk_ui_leaf(&t, &fill);
    int c = velk_ui_leaf(&t, &fill);
    velk_ui_close(&t);
    ASSERT_EQ(velk_ui_tree_run(&t, 0, 0, 300, 40), 1);
    // 300 - 2 gaps = 280 = 3 x 93 + 1: the first child takes the extra pixel.
    expect_box(nodes[a], {0, 0, 94, 40}, "a");
    // Each x is the previous right edge plus the gap: 94 + 10 = 104, then 104 + 93 + 10 = 207. The
    // last box ends at 207 + 93 = 300, so rounding loses no pixel.
    expect_box(nodes[b], {104, 0, 93, 40}, "b");
    expect_box(nodes[c], {207, 0, 93, 40}, "c");
}

TEST(UiTree, FillGrowsTheSmallestLevelFirst)
{
    velk_ui_node nodes[4];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 4);
    velk_ui_box row = container(VELK_UI_ROW);
    velk_ui_open(&t, &row);
    velk_ui_box big{};
    big.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FIXED << 4;
    // The minimum of a fill width is also where its growth starts, which is what makes the two
    // children unequal here.
    big.min_w = 100;
    big.min_h = 10;
    velk_ui_box small = big;
    small.min_w = 60;
    int a = velk_ui_leaf(&t, &big);
    int b = velk_ui_leaf(&t, &small);
    velk_ui_close(&t);
    ASSERT_EQ(velk_ui_tree_run(&t, 5, 7, 210, 10), 1);
    // 50 free: the 60 grows by 40 to meet the 100, then both grow by 5.
    expect_box(nodes[a], {5, 7, 105, 10}, "a");
    // An even split of the 50 free pixels would give 125 and 85 instead. The x is 5 + 105, as the
    // root's origin counts.
    expect_box(nodes[b], {110, 7, 105, 10}, "b");
}

TEST(UiTree, OverfullRowShrinksTheLargestAndStopsAtMinimums)
{
    velk_ui_node nodes[4];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 4);
    velk_ui_box row = container(VELK_UI_ROW);
    velk_ui_open(&t, &row);
    // Content widths from padding (80 and 50) above minimums of 20 and 40.
    velk_ui_box a_box{};
    a_box.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FIXED << 4;
    // Padding alone gives an empty leaf its content width. It does not hold when the row is
    // overfull: this box ends 20 wide, less than its own padding.
    a_box.pad_left = 80;
    a_box.min_w = 20;
    a_box.min_h = 8;
    velk_ui_box b_box = a_box;
    b_box.pad_left = 50;
    b_box.min_w = 40;
    int a = velk_ui_leaf(&t, &a_box);
    int b = velk_ui_leaf(&t, &b_box);
    velk_ui_close(&t);
    ASSERT_EQ(velk_ui_tree_run(&t, 0, 0, 50, 8), 1);
    // 80 free short: a 80 -> 50, both 50 -> 40, a 40 -> 20; 10 stay over.
    expect_box(nodes[a], {0, 0, 20, 8}, "a");
    // The box ends at 60, 10 past the row's 50: minimums win over fitting the parent, so a caller
    // must expect overflow.
    expect_box(nodes[b], {20, 0, 40, 8}, "b");
}

TEST(UiTree, ColumnAlignmentsAndGaps)
{
    // The odd height 21 leaves 79 of 100 free, which sets the roundings apart: half of 79 rounded
    // down is 39, rounded up 40, while halving parent and child separately gives 50 - 10 = 40. An
    // even height such as 20 would give 40 for all three.
    struct {
        int align;
        int child_h;
        int want_y;
    } cases[] = {
        {VELK_UI_ALIGN_START, 21, 0},         {VELK_UI_ALIGN_CENTRE, 21, 39}, // 79 / 2
        {VELK_UI_ALIGN_CENTRE_UP, 21, 40},    // 80 / 2
        {VELK_UI_ALIGN_CENTRE_WHOLE, 21, 40}, // 50 - 10
        {VELK_UI_ALIGN_END, 21, 79},
    };
    for (const auto &c : cases) {
        velk_ui_node nodes[4];
        velk_ui_tree t;
        velk_ui_tree_begin(&t, nodes, 4);
        velk_ui_box col = container(VELK_UI_COLUMN);
        col.align_y = static_cast<std::uint8_t>(c.align);
        velk_ui_open(&t, &col);
        velk_ui_box child = fixed(30, c.child_h);
        int k = velk_ui_leaf(&t, &child);
        velk_ui_close(&t);
        ASSERT_EQ(velk_ui_tree_run(&t, 0, 0, 60, 100), 1);
        EXPECT_EQ(nodes[k].y, c.want_y) << "align " << c.align;
    }

    // Two children with a gap at the end of a padded column, centred across.
    velk_ui_node nodes[4];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 4);
    velk_ui_box col = container(VELK_UI_COLUMN);
    // Along the column the alignment moves the children as one block, gap included; across it each
    // child is placed by its own width.
    col.align_y = VELK_UI_ALIGN_END;
    col.align_x = VELK_UI_ALIGN_CENTRE;
    col.gap = 5;
    col.pad_left = 4;
    col.pad_right = 6;
    col.pad_top = 2;
    col.pad_bottom = 3;
    velk_ui_open(&t, &col);
    velk_ui_box one = fixed(20, 10);
    velk_ui_box two = fixed(40, 20);
    int a = velk_ui_leaf(&t, &one);
    int b = velk_ui_leaf(&t, &two);
    velk_ui_close(&t);
    ASSERT_EQ(velk_ui_tree_run(&t, 100, 200, 110, 100), 1);
    // Inner 100 x 95; used 35, so the first child starts 60 down.
    expect_box(nodes[a], {100 + 4 + 40, 200 + 2 + 60, 20, 10}, "a");
    // The first child's 10 and the gap of 5 put this one at 60 + 15 = 75, and 75 + 20 = 95 meets
    // the inner bottom edge. Across, (100 - 40) / 2 = 30, against 40 for the narrower child.
    expect_box(nodes[b], {100 + 4 + 30, 200 + 2 + 75, 40, 20}, "b");
}

TEST(UiTree, ContentSizesNestedRowsAndCrossFill)
{
    velk_ui_node nodes[8];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 8);
    velk_ui_box col = container(VELK_UI_COLUMN);
    col.gap = 4;
    velk_ui_open(&t, &col);
    velk_ui_box row = container(VELK_UI_ROW);
    row.size = VELK_UI_SIZE_CONTENT | VELK_UI_SIZE_CONTENT << 4;
    row.pad_left = row.pad_right = 3;
    row.gap = 2;
    int r = velk_ui_open(&t, &row);
    velk_ui_box icon = fixed(16, 16);
    velk_ui_box tall = fixed(10, 24);
    int i1 = velk_ui_leaf(&t, &icon);
    int i2 = velk_ui_leaf(&t, &tall);
    // Closing the row makes the column the parent again, so the bar below lands under the row and
    // not inside it.
    velk_ui_close(&t);
    velk_ui_box bar{};
    bar.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FIXED << 4; // full width across the column
    bar.min_h = 6;
    int f = velk_ui_leaf(&t, &bar);
    velk_ui_close(&t);
    ASSERT_EQ(velk_ui_tree_run(&t, 0, 0, 200, 100), 1);
    // Along the row the widths, gap and padding add up to 34; across it the height is the tallest
    // child's 24, not the sum.
    expect_box(nodes[r], {0, 0, 3 + 16 + 2 + 10 + 3, 24}, "row");
    expect_box(nodes[i1], {3, 0, 16, 16}, "icon");
    expect_box(nodes[i2], {21, 0, 10, 24}, "tall");
    // The y is the row's 24 plus the column's gap of 4. Fill across the column takes all 200,
    // whatever the row's width.
    expect_box(nodes[f], {0, 28, 200, 6}, "bar");
}

TEST(UiTree, FloatingAnchorsToParentOrRoot)
{
    velk_ui_node nodes[8];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 8);
    velk_ui_box root = container(VELK_UI_ROW);
    velk_ui_open(&t, &root);
    velk_ui_box panel = fixed(200, 100);
    panel.offset_x = 50;
    panel.offset_y = 30;
    velk_ui_open(&t, &panel);
    velk_ui_box corner = fixed(20, 10);
    corner.floating = VELK_UI_FLOAT_PARENT;
    // The anchors used here fit a three by three grid counted along its rows from 0: 4 is the
    // centre, 8 the bottom right, and 6 starts the bottom row.
    corner.anchor = 8;
    int in_panel = velk_ui_leaf(&t, &corner);
    // The box is changed and used again after its first leaf, so the earlier node must not follow
    // the change: in_panel is still expected at the panel's corner.
    corner.floating = VELK_UI_FLOAT_ROOT;
    int in_root = velk_ui_leaf(&t, &corner);
    velk_ui_box middle = fixed(21, 11);
    middle.floating = VELK_UI_FLOAT_PARENT;
    middle.anchor = 4;
    middle.float_x = 3;
    middle.float_y = -2;
    int centred = velk_ui_leaf(&t, &middle);
    velk_ui_box stretch{};
    stretch.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FIXED << 4;
    stretch.min_h = 5;
    stretch.floating = VELK_UI_FLOAT_PARENT;
    stretch.anchor = 6;
    int bottom = velk_ui_leaf(&t, &stretch);
    velk_ui_close(&t);
    velk_ui_close(&t);
    ASSERT_EQ(velk_ui_tree_run(&t, 0, 0, 512, 256), 1);
    // Nodes are numbered in the order they are opened, so the panel follows the root's 0. Its
    // offset also carries its floating children along.
    expect_box(nodes[1], {50, 30, 200, 100}, "panel");
    expect_box(nodes[in_panel], {230, 120, 20, 10}, "parent bottom right");
    // Opened inside the panel but measured from the root: 512 - 20 and 256 - 10, with no trace of
    // the panel's offset.
    expect_box(nodes[in_root], {492, 246, 20, 10}, "root bottom right");
    // The halves are taken separately, 100 - 10 = 90; halving the free 179 would give 89. The
    // float offsets are added last, for 143 and 73.
    expect_box(nodes[centred], {50 + 100 - 10 + 3, 30 + 50 - 5 - 2, 21, 11}, "centre");
    expect_box(nodes[bottom], {50, 125, 200, 5}, "bottom fill");
}

TEST(UiTree, SharedWidthsTakeTheGroupsWidest)
{
    velk_ui_node nodes[8];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 8);
    velk_ui_box col = container(VELK_UI_COLUMN);
    col.size = VELK_UI_SIZE_CONTENT | VELK_UI_SIZE_CONTENT << 4;
    velk_ui_open(&t, &col);
    velk_ui_box label = container(VELK_UI_ROW);
    // A shared width is the widest content among the boxes with the same share number. Groups stay
    // apart, so the third box keeps its own 10 beside two of 70.
    label.size = VELK_UI_SIZE_SHARED | VELK_UI_SIZE_CONTENT << 4;
    label.share = 1;
    int a = velk_ui_open(&t, &label);
    velk_ui_box w40 = fixed(40, 8);
    velk_ui_leaf(&t, &w40);
    velk_ui_close(&t);
    int b = velk_ui_open(&t, &label);
    velk_ui_box w70 = fixed(70, 8);
    velk_ui_leaf(&t, &w70);
    velk_ui_close(&t);
    velk_ui_box other = label;
    other.share = 2;
    int c = velk_ui_open(&t, &other);
    velk_ui_box w10 = fixed(10, 8);
    velk_ui_leaf(&t, &w10);
    velk_ui_close(&t);
    velk_ui_close(&t);
    ASSERT_EQ(velk_ui_tree_run(&t, 0, 0, 300, 100), 1);
    EXPECT_EQ(nodes[a].w, 70);
    EXPECT_EQ(nodes[b].w, 70);
    EXPECT_EQ(nodes[c].w, 10);
    EXPECT_EQ(nodes[b].y, 8);
}

TEST(UiTree, ScrollAndOffsetsMoveFlowingChildren)
{
    velk_ui_node nodes[4];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 4);
    velk_ui_box col = container(VELK_UI_COLUMN);
    col.scroll = 15;
    col.offset_x = 7; // the root's own offset moves the given box
    velk_ui_open(&t, &col);
    velk_ui_box row = fixed(50, 20);
    velk_ui_leaf(&t, &row);
    row.offset_x = 4;
    row.offset_y = 1;
    int second = velk_ui_leaf(&t, &row);
    velk_ui_close(&t);
    ASSERT_EQ(velk_ui_tree_run(&t, 0, 100, 50, 60), 1);
    EXPECT_EQ(nodes[0].x, 7);
    // The scroll acts along the column alone: y is 100 - 15 + 20 + 1 = 106, while x has just the
    // root's offset and the child's own.
    expect_box(nodes[second], {7 + 4, 100 - 15 + 20 + 1, 50, 20}, "second");
}

TEST(UiTree, TooSmallArrayRefusesToSolve)
{
    velk_ui_node nodes[2];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 2);
    velk_ui_box b = fixed(10, 10);
    EXPECT_EQ(velk_ui_open(&t, &b), 0);
    EXPECT_EQ(velk_ui_leaf(&t, &b), 1);
    EXPECT_EQ(velk_ui_open(&t, &b), -1);
    EXPECT_EQ(velk_ui_leaf(&t, &b), -1);
    // A failed open still has to be paired with a close. If it were not counted, this close would
    // end the root and leave the parent at -1 one step early.
    velk_ui_close(&t); // the overflowed open
    EXPECT_EQ(t.parent, 0);
    velk_ui_close(&t);
    EXPECT_EQ(t.parent, -1);
    // Every open was closed, yet the tree is refused because nodes were lost; the first two are
    // not laid out as a partial result.
    EXPECT_EQ(velk_ui_tree_run(&t, 0, 0, 100, 100), 0);

    velk_ui_tree empty;
    velk_ui_tree_begin(&empty, nodes, 2);
    // Without a root there is nothing to solve, which also reports 0.
    EXPECT_EQ(velk_ui_tree_run(&empty, 0, 0, 100, 100), 0);
}

TEST(UiTree, SizeNames)
{
    EXPECT_EQ(velk_ui_size_of("fixed"), 1);
    EXPECT_EQ(velk_ui_size_of("content"), 2);
    EXPECT_EQ(velk_ui_size_of("shared"), 3);
    EXPECT_EQ(velk_ui_size_of("fill"), 4);
    EXPECT_EQ(velk_ui_size_of(""), 0);
    // Names match by exact case, and a name that matches nothing gives 0 just as null does.
    EXPECT_EQ(velk_ui_size_of("Fill"), 0);
    EXPECT_EQ(velk_ui_size_of(nullptr), 0);
}
