// Hit rectangles: the swap at the frame's end, the 64-entry cap, the clip
// band, layering by order and by insertion, the prompt filter, row steps.
#include "ui/hit.h"

#include <gtest/gtest.h>

#include "ui/ui_record.h"

namespace {

// Both lists emptied, no prompt, no band.
void fresh()
{
    velk_hit_set_under_prompt(0);
    // One call only moves the leftovers of an earlier test into the list that lookups read. The
    // second puts the now empty list in their place, so no rectangle leaks from test to test.
    velk_hit_begin();
    velk_hit_begin();
}

struct found {
    int hit;
    int kind;
    int id;
};

found at(int x, int y)
{
    // The id starts at a value no test registers. On a miss the result is fixed at -1 and -99,
    // whatever the lookup left in its outputs.
    velk_hit_kind kind = VELK_HIT_NONE;
    int id = -99;
    int hit = velk_hit_find(x, y, &kind, &id);
    return {hit, hit ? static_cast<int>(kind) : -1, hit ? id : -99};
}

// A negative kind stands for an expected miss, and then the id must be passed as -99 to match what
// at() returns.
void expect_at(int x, int y, int kind, int id)
{
    found f = at(x, y);
    EXPECT_EQ(f.hit, kind >= 0 ? 1 : 0) << x << "," << y;
    EXPECT_EQ(f.kind, kind) << x << "," << y;
    EXPECT_EQ(f.id, id) << x << "," << y;
}

} // namespace

TEST(Hit, LookupsSeeTheFrameJustFinished)
{
    fresh();
    // The last four numbers are x0, y0, x1 and y1, so this covers x 10 to 49 and y 10 to 19.
    velk_hit_add(VELK_HIT_MENU, 3, 10, 10, 50, 20);
    expect_at(20, 15, -1, -99); // still being drawn
    velk_hit_begin();
    velk_hit_add(VELK_HIT_TAB, 1, 10, 10, 50, 20); // the next frame's
    expect_at(20, 15, VELK_HIT_MENU, 3);
    // x1 and y1 lie outside.
    expect_at(50, 15, -1, -99);
    expect_at(20, 20, -1, -99);
    expect_at(10, 10, VELK_HIT_MENU, 3);
    velk_hit_begin();
    expect_at(20, 15, VELK_HIT_TAB, 1);
    velk_hit_drop();
    velk_hit_begin();
    expect_at(20, 15, -1, -99);
}

TEST(Hit, SixtyFourAFrameEachRecordedAsATarget)
{
    fresh();
    // There is more room than the 65 additions need, so a count of 64 comes from the hit list's
    // own cap and not from a full record buffer.
    velk_ui_element el[80];
    int count = 0;
    velk_ui_record(el, 80, &count);
    for (int i = 0; i < 65; i++)
        velk_hit_add(VELK_HIT_LIST, i, i * 4, 0, i * 4 + 4, 10);
    // Detaches the recorder from the local array and counter before they go out of scope.
    velk_ui_record(nullptr, 0, nullptr);
    // The mark equals the number of entries held, and the refused 65th does not raise it.
    EXPECT_EQ(velk_hit_mark(), VELK_HIT_MAX);
    ASSERT_EQ(count, 64);
    EXPECT_EQ(el[5].kind, VELK_UI_TARGET);
    EXPECT_STREQ(el[5].role, "hit.list");
    EXPECT_EQ(el[5].value, VELK_HIT_LIST);
    EXPECT_EQ(el[5].aux, 5);
    EXPECT_EQ(el[5].index, -1);
    velk_hit_begin();
    expect_at(0, 5, VELK_HIT_LIST, 0);
    // Strips are 4 wide: x 253 falls in strip 63 (252 to 255), while 257 would be in the refused
    // strip 64.
    expect_at(63 * 4 + 1, 5, VELK_HIT_LIST, 63);
    expect_at(64 * 4 + 1, 5, -1, -99);
}

TEST(Hit, ClipBandCutsAndDropsUntilTheFrameEnds)
{
    fresh();
    velk_ui_element el[8];
    int count = 0;
    velk_ui_record(el, 8, &count);
    velk_hit_set_clip_y(40, 200);
    velk_hit_add(VELK_HIT_LIST, 1, 0, 0, 100, 40);    // above the band
    velk_hit_add(VELK_HIT_LIST, 2, 0, 200, 100, 260); // below it
    velk_hit_add(VELK_HIT_LIST, 3, 0, 30, 100, 50);   // straddles the top
    velk_hit_add(VELK_HIT_LIST, 4, 0, 190, 100, 230); // straddles the bottom
    velk_hit_add(VELK_HIT_LIST, 5, 0, 100, 100, 100); // empty
    velk_ui_record(nullptr, 0, nullptr);
    // Only ids 3 and 4 are recorded, already cut: 30 to 50 becomes 40 to 50, and 190 to 230
    // becomes 190 to 200.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(el[0].y0, 40);
    EXPECT_EQ(el[0].y1, 50);
    EXPECT_EQ(el[1].y1, 200);
    velk_hit_begin(); // also switches the band off
    velk_hit_add(VELK_HIT_MENU, 6, 0, 0, 100, 10);
    // Row 35 was inside id 3 as passed in, but the band cut it away.
    expect_at(50, 35, -1, -99);
    expect_at(50, 45, VELK_HIT_LIST, 3);
    expect_at(50, 195, VELK_HIT_LIST, 4);
    expect_at(50, 205, -1, -99);
    velk_hit_begin();
    expect_at(50, 5, VELK_HIT_MENU, 6);
    velk_hit_set_clip_y(50, 50); // top >= bottom: no band
    velk_hit_add(VELK_HIT_MENU, 7, 0, 0, 100, 10);
    velk_hit_begin();
    expect_at(50, 5, VELK_HIT_MENU, 7);
}

TEST(Hit, LaterRectanglesWinAndInsertedOnesLieBeneath)
{
    fresh();
    velk_hit_add(VELK_HIT_LIST, 0, 0, 0, 200, 20);
    int mark = velk_hit_mark();
    velk_hit_add(VELK_HIT_OPTION, 256 * 2, 100, 0, 150, 20);
    velk_hit_add(VELK_HIT_SLIDER, 1, 150, 0, 200, 20);
    // The mark is 1, taken after the first row, so this goes in at index 1: over that row but
    // under the option and slider added since.
    velk_hit_insert(mark, VELK_HIT_LIST, 1, 0, 0, 200, 20);
    velk_hit_add(VELK_HIT_PAD, 8, 0, 0, 20, 20); // on top of everything
    velk_hit_insert(-1, VELK_HIT_TAB, 9, 190, 0, 200, 20); // bad mark: last
    velk_hit_begin();
    expect_at(5, 5, VELK_HIT_PAD, 8);
    expect_at(50, 5, VELK_HIT_LIST, 1); // the inserted row over the earlier one
    expect_at(120, 5, VELK_HIT_OPTION, 512);
    expect_at(160, 5, VELK_HIT_SLIDER, 1);
    expect_at(195, 5, VELK_HIT_TAB, 9);
}

TEST(Hit, UnderAPromptOnlyPauseEntriesAndBarButtonsAnswer)
{
    fresh();
    velk_hit_add(VELK_HIT_LIST, 2, 0, 0, 100, 20);
    velk_hit_add(VELK_HIT_PAUSE, 1, 0, 30, 100, 50);
    velk_hit_add_bar(256, 0, 60, 100, 80);
    velk_hit_add(VELK_HIT_PAD, 8, 0, 90, 100, 110);
    velk_hit_begin();
    // The filter works at lookup time: it is set after the list was finished, and clearing it
    // below brings the same rectangles back.
    velk_hit_set_under_prompt(1);
    EXPECT_EQ(velk_hit_under_prompt(), 1);
    expect_at(50, 10, -1, -99);
    expect_at(50, 40, VELK_HIT_PAUSE, 1);
    // A bar button is found as a pad entry with id 256, yet the plain pad entry with id 8 stays
    // silent, so kind alone does not decide.
    expect_at(50, 70, VELK_HIT_PAD, 256);
    expect_at(50, 100, -1, -99);
    velk_hit_add_drag(30);
    velk_hit_add_wheel(2);
    EXPECT_EQ(velk_hit_take_drag(), 0);
    EXPECT_EQ(velk_hit_take_wheel(), 0);
    velk_hit_set_under_prompt(0);
    expect_at(50, 10, VELK_HIT_LIST, 2);
    expect_at(50, 100, VELK_HIT_PAD, 8);
}

TEST(Hit, DragAndWheelBecomeRowSteps)
{
    fresh();
    // The drag is subtracted from the carry, whole pitches become rows, the wheel is added and the
    // remainder is carried. Drag -10 with carry 15 gives 25, so 1 row and 5 left. Division
    // truncates toward zero: drag 45 gives -2 rows and -5. With a pitch of 0 or less only the
    // wheel makes rows and the whole drag stays in the carry.
    struct {
        int drag, wheel, pitch, carry_in;
        int want, carry_out;
    } cases[] = {
        {-45, 0, 20, 0, 2, 5},   {45, 0, 20, 0, -2, -5}, {-45, 3, 20, 0, 5, 5},
        {-45, 1, 0, 0, 1, 45},   {-10, 0, 20, 15, 1, 5}, {0, -2, 20, 7, -2, 7},
        {-45, 0, -1, 3, 0, 48},
    };
    for (const auto &c : cases) {
        velk_hit_add_drag(c.drag);
        velk_hit_add_wheel(c.wheel);
        int carry = c.carry_in;
        EXPECT_EQ(velk_hit_take_rows(c.pitch, &carry), c.want) << c.drag << " " << c.pitch;
        EXPECT_EQ(carry, c.carry_out) << c.drag << " " << c.pitch;
        // Taking rows uses up both sums, so the next case starts from zero.
        EXPECT_EQ(velk_hit_take_drag(), 0);
        EXPECT_EQ(velk_hit_take_wheel(), 0);
    }
    // Sums nobody takes are dropped at the frame's end.
    velk_hit_add_drag(5);
    velk_hit_add_wheel(1);
    velk_hit_begin();
    EXPECT_EQ(velk_hit_take_drag(), 0);
    EXPECT_EQ(velk_hit_take_wheel(), 0);
}

TEST(Hit, FlagsAndWhetherThePointerMovesTheSelection)
{
    velk_hit_set_cursor_hidden(1);
    velk_hit_set_pointer_owns(1);
    EXPECT_EQ(velk_hit_cursor_hidden(), 1);
    EXPECT_EQ(velk_hit_pointer_owns(), 1);
    velk_hit_set_cursor_hidden(0);
    velk_hit_set_pointer_owns(0);
    EXPECT_EQ(velk_hit_cursor_hidden(), 0);
    EXPECT_EQ(velk_hit_pointer_owns(), 0);
    // These two kinds are refused only for the pair 1, 0; changing either value lets them through.
    for (velk_hit_kind k : {VELK_HIT_SELECT, VELK_HIT_VERSUS}) {
        EXPECT_EQ(velk_hit_points(k, 1, 0), 0);
        EXPECT_EQ(velk_hit_points(k, 1, 1), 1);
        EXPECT_EQ(velk_hit_points(k, 0, 0), 1);
    }
    // The other kinds tried accept the very pair that was refused above.
    EXPECT_EQ(velk_hit_points(VELK_HIT_MENU, 1, 0), 1);
    EXPECT_EQ(velk_hit_points(VELK_HIT_LIST, 1, 0), 1);
}
