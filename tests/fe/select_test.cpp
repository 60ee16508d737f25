// The dancer select: the orders from select_order.vdat, each mode's road
// from the first press to its action with the cues on the way, the free-play
// opponent, the tutorial's roulette, costumes, leaving, the Dance View's
// cleared dancers, the list scroll, the pointer and swipes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "fe/fe_fixture.h"

namespace {

struct select_case : testing::Test {
    fe_world world;
    velk_fe fe{};
    void SetUp() override
    {
        velk_fe_init(&fe, &world.records, 0);
        world.write("data/menus/main.vdat", "[menu]\n[row]\naction = ladder\n[row]\naction = practice\n"
                                            "[row]\naction = dance_view\n");
    }
    // Enters the select through the main menu's row (0 ladder, 1 practice,
    // 2 Dance View) and runs its intro until it takes input.
    void enter(int row)
    {
        velk_fe_open_menu(&fe);
        fe_idle(&fe, FE_MENU_SETTLE);
        for (int i = 0; i < row; i++)
            fe_press(&fe, P_DOWN);
        fe_press(&fe, P_CROSS);
        fe_idle(&fe, 131);
        ASSERT_EQ(fe.screen, VELK_FE_SELECT);
        fe_idle(&fe, FE_SELECT_SETTLE);
        fe.music_fade = 0; // the engine takes the menu outro's request
    }
};

TEST_F(select_case, orders)
{
    // Without select_order.vdat: roster order, and every stage with a code.
    EXPECT_EQ(velk_fe_slot_count(), 14);
    EXPECT_EQ(velk_fe_vs_cell_dancer(3), 3);
    EXPECT_EQ(velk_fe_vs_stage_count(), 12);
    EXPECT_EQ(velk_fe_slot_art(0), -1);

    // A listed code is taken once, an unknown one skipped, the rest follow
    // in index order ("-" fills a column that has ended); a debug stage is left out while the disc's stages are
    // there, unless the file lists it.
    world.write("data/select_order.vdat", "[select: slots versus_cells versus_stages versus_same]\n"
                                          "D05 D01 S03 D02\n"
                                          "D05 D00 S99 D04\n"
                                          "XX  D01 S12 -\n"
                                          "D02 -   -   -\n");
    world.content(14, 14, [](velk_content *c) {
        c->stages[13].debug = 1;
        c->stages[12].debug = 0;
    });
    EXPECT_EQ(velk_fe_slot_count(), 14);
    std::vector<int> slots;
    for (int i = 0; i < 4; i++)
        slots.push_back(velk_fe_slot_dancer(i));
    EXPECT_EQ(slots, (std::vector<int>{5, 2, 0, 1}));
    EXPECT_EQ(velk_fe_vs_cell_dancer(0), 1);
    EXPECT_EQ(velk_fe_vs_cell_dancer(1), 0);
    EXPECT_EQ(velk_fe_vs_stage_id(0), 3);
    EXPECT_EQ(velk_fe_vs_stage_id(1), 12);
    EXPECT_EQ(velk_fe_vs_stage_count(), 13); // S13, the debug stage, left out
    EXPECT_EQ(velk_fe_slot_art(0), 0);
    EXPECT_EQ(velk_fe_slot_art(1), 3);
    EXPECT_EQ(velk_fe_slot_art(5), -1);
    EXPECT_EQ(velk_fe_vs_stage_art(1), 2);
    EXPECT_EQ(velk_fe_slot_dancer(-1), 0);
    EXPECT_EQ(velk_fe_slot_dancer(99), 0);
    EXPECT_FALSE(velk_fe_slot_open(&fe, 99));
}

// Each mode from the confirming press: the action and the ticks it takes.
TEST_F(select_case, each_mode_to_its_action)
{
    struct {
        const char *what;
        int row;          // main menu row
        bool switched;    // L1 first: free play / tutorial
        int action;
    } cases[] = {
        {"story", 0, false, VELK_FE_STORY},
        {"free play", 0, true, VELK_FE_FREE},
        {"practice", 1, false, VELK_FE_PRACTICE},
        {"tutorial", 1, true, VELK_FE_TUTORIAL},
        {"Dance View", 2, false, VELK_FE_DANCE_VIEW},
    };
    for (const auto &c : cases) {
        world.records = velk_records{};
        world.records.cleared[3] = 1;
        velk_fe_init(&fe, &world.records, 0);
        enter(c.row);
        if (c.row == 2) {
            EXPECT_EQ(fe.sel_cursor, 3) << "only cleared dancers in the Dance View";
        }
        if (c.switched)
            fe_press(&fe, P_L1);
        int dancer = velk_fe_slot_dancer(fe.sel_cursor);
        fe_tick t = fe_press(&fe, P_CROSS);
        EXPECT_EQ(t.cue, VELK_CUE_CONFIRM) << c.what;
        EXPECT_EQ(t.sfx, 1) << c.what;
        if (c.action == VELK_FE_FREE) {
            EXPECT_EQ(fe.sel_state, 1);
            EXPECT_EQ(fe_press(&fe, P_DOWN).cue, VELK_CUE_MOVE);
            EXPECT_EQ(fe.sel_cursor2, fe.sel_cursor + 1);
            fe_press(&fe, P_CROSS);
        }
        std::vector<int> shake;
        int fade = 0, ticks = 0;
        velk_fe_action a = VELK_FE_NONE;
        while (!a && ticks < 1000) {
            t = fe_press(&fe);
            ticks++;
            a = t.action;
            if (t.cue == 258)
                shake.push_back(ticks);
            if (fe.music_fade && !fade)
                fade = ticks;
        }
        EXPECT_EQ(a, c.action) << c.what;
        EXPECT_EQ(fe.dancer, dancer) << c.what;
        if (c.action == VELK_FE_FREE) {
            EXPECT_EQ(fe.opponent, velk_fe_slot_dancer(fe.sel_cursor + 1));
        }
        if (c.action == VELK_FE_TUTORIAL) {
            EXPECT_NE(fe.opponent, dancer);
            continue; // the roulette runs first (its own test)
        }
        EXPECT_EQ(shake, std::vector<int>{8}) << c.what;
        EXPECT_EQ(fade, 58) << c.what;
        EXPECT_EQ(ticks, 140) << c.what;
        EXPECT_EQ(t.cue, 0) << c.what;
    }
}

TEST_F(select_case, roulette)
{
    int tut[VELK_FE_SLOTS];
    int c = velk_fe_tutorial_slots(tut);
    ASSERT_EQ(c, 12); // dancers 12 and 13 have no home stage
    std::set<int> opponents;
    for (int wait = 0; wait < 24; wait++) {
        velk_fe_init(&fe, &world.records, 0);
        enter(1);
        fe_press(&fe, P_L1);
        fe_idle(&fe, wait);
        for (int i = 0; i < wait % 5; i++)
            fe_press(&fe, P_DOWN);
        int own = velk_fe_slot_dancer(fe.sel_cursor);
        fe_press(&fe, P_CROSS);
        ASSERT_EQ(fe.sel_state, 2);
        int total = fe.roulette_total;
        EXPECT_GE(total, 2 * c);
        EXPECT_LE(total, 3 * c - 1);
        EXPECT_NE(fe.opponent, own);
        opponents.insert(fe.opponent);
        // Each step at most 10 ticks apart and never faster than the last.
        int last = -1, gap = 0, steps = 0, prev_gap = 0;
        while (fe.sel_intro.confirm == 0 && steps <= total) {
            fe_press(&fe);
            gap++;
            if (fe.sel_cursor2 != last && last >= 0) {
                EXPECT_GE(gap, prev_gap);
                EXPECT_LE(gap, 10);
                prev_gap = gap;
                gap = 0;
                steps++;
            }
            last = fe.sel_cursor2;
        }
        EXPECT_EQ(velk_fe_slot_dancer(fe.sel_cursor2), fe.opponent);
    }
    EXPECT_GT(opponents.size(), 3u);

    // A confirm press lands at once.
    velk_fe_init(&fe, &world.records, 0);
    enter(1);
    fe_press(&fe, P_L1);
    fe_press(&fe, P_CROSS);
    fe_press(&fe);
    fe_press(&fe, P_CROSS);
    EXPECT_EQ(velk_fe_slot_dancer(fe.sel_cursor2), fe.opponent);
    EXPECT_EQ(fe.sel_intro.confirm, 1);
}

TEST_F(select_case, costume_back_and_leave)
{
    enter(0);
    // Select held with the confirm: the other costume.
    fe.held[0] = P_SELECT;
    fe_press(&fe, P_CROSS);
    EXPECT_EQ(fe.costume, 1);
    fe.held[0] = 0;

    // Free play's opponent: back returns to choosing with the back cue.
    velk_fe_init(&fe, &world.records, 0);
    velk_fe_open_free_play(&fe);
    fe_idle(&fe, FE_SELECT_SETTLE);
    fe_press(&fe, P_CROSS);
    EXPECT_EQ(fe_press(&fe, P_BACK).cue, VELK_CUE_BACK);
    EXPECT_EQ(fe.sel_state, 0);
    velk_fe_costume_toggle(&fe);
    EXPECT_EQ(fe.costume, 1);

    // Back leaves with cue 36; the menu opens when the fade is complete,
    // 32 ticks later, quietly.
    fe_tick t = fe_press(&fe, P_BACK);
    EXPECT_EQ(t.cue, VELK_CUE_LEAVE);
    EXPECT_TRUE(fe.sel_intro.leave);
    velk_fe_costume_toggle(&fe);
    EXPECT_EQ(fe.costume, 1);
    fe_idle(&fe, 31);
    EXPECT_EQ(fe.screen, VELK_FE_SELECT);
    t = fe_press(&fe);
    EXPECT_EQ(fe.screen, VELK_FE_MENU);
    EXPECT_EQ(t.cue, 0);

    // Start with select held leaves too, fading the music, without a cue.
    enter(0);
    fe.held[0] = P_SELECT;
    t = fe_press(&fe, P_START);
    EXPECT_TRUE(fe.sel_intro.leave);
    EXPECT_EQ(fe.music_fade, 80);
    EXPECT_EQ(t.cue, 0);
}

TEST_F(select_case, slides_and_panels_follow_the_cursor)
{
    enter(0);
    // A move slides the old row out (96 a tick in the console look) and
    // switches player one's panel off; player two's stays on.
    fe_press(&fe, P_DOWN);
    EXPECT_EQ(fe.slide[0].kind, 1);
    EXPECT_EQ(fe.slide[0].progress, 96);
    EXPECT_TRUE(fe.slide_up[0] == 0);
    EXPECT_EQ(fe.sel_intro.panel[0].state, 1);
    EXPECT_EQ(fe.sel_intro.panel[1].state, 0);
    int ticks = 1;
    while (fe.slide[0].kind != 0 && ticks < 100) {
        fe_press(&fe);
        ticks++;
    }
    EXPECT_EQ(ticks, 22);
    EXPECT_EQ(fe.slide[0].row, 1);
    fe_idle(&fe, 40);
    EXPECT_EQ(fe.sel_intro.panel[0].state, 0);
    // The enhanced look slides at 171.
    fe.enhanced = 1;
    fe_press(&fe, P_UP);
    EXPECT_EQ(fe.slide[0].progress, 171);
    EXPECT_TRUE(fe.slide_up[0]);
}

TEST_F(select_case, list_scroll_locks_pointer_and_swipes)
{
    // Dancers 1 and 6 are locked: the first four rows are listed anyway,
    // later locked ones are not; the cursor never rests on a locked slot.
    world.content(10, 12, [](velk_content *c) {
        c->dancers[1].needs_clear = 0;
        c->dancers[6].needs_clear = 0;
    });
    enter(0);
    int rows[VELK_FE_SLOTS];
    int n = velk_fe_sel_rows(&fe, rows);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(velk_fe_sel_row_of(&fe, 1), 1);
    EXPECT_EQ(velk_fe_sel_row_of(&fe, 6), -1);
    std::vector<int> visited;
    for (int i = 0; i < 8; i++) {
        fe_press(&fe, P_DOWN);
        visited.push_back(fe.sel_cursor);
    }
    EXPECT_EQ(visited, (std::vector<int>{2, 3, 4, 5, 7, 8, 9, 0}));
    // The list follows the cursor (on the tick after it moves): slot 9 is
    // row 8, so the top row became 5; the scroll moves 7 pixels a tick
    // toward top x pitch.
    EXPECT_EQ(fe.top_row, 5);
    fe_press(&fe, P_UP); // back to 9; the list follows on the next tick
    EXPECT_EQ(fe.sel_cursor, 9);
    int before = fe.scroll_px;
    fe_press(&fe);
    EXPECT_EQ(fe.top_row, 5);
    EXPECT_EQ(fe.scroll_px, before + 7);
    fe_idle(&fe, 30);
    EXPECT_EQ(fe.scroll_px, 5 * 20);

    // The pointer chooses an open slot (cue 257 from the pointer), not a
    // locked one.
    fe.point_target = 6;
    EXPECT_EQ(fe_press(&fe).cue, 0);
    fe.point_target = 3;
    fe_tick t = fe_press(&fe);
    EXPECT_EQ(fe.sel_cursor, 3);
    EXPECT_EQ(t.cue, VELK_CUE_MOVE);
    EXPECT_TRUE(fe.point_cue);
    EXPECT_TRUE(fe.slide_up[0]);
    // A swipe of two on the left list.
    fe.swipe[0] = 2;
    fe_press(&fe);
    EXPECT_EQ(fe.sel_cursor, 5);
    EXPECT_TRUE(fe.slide_up[0]);
    // The right list's swipe only while free play chooses its opponent.
    fe.swipe[1] = 1;
    fe_press(&fe);
    EXPECT_EQ(fe.sel_cursor2, 0);
}

} // namespace
