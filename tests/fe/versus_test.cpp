// The versus screen driven by both pads: cursors on the grid, the stage
// chosen by the side that confirms first and handed over when it backs out,
// mirror matches in the other costume, asking to leave, the back hold, the
// outro to the battle, the grid's pages and the pulsing colours.
#include <gtest/gtest.h>

#include "fe/fe_fixture.h"

namespace {

struct versus_case : testing::Test {
    fe_world world;
    velk_fe fe{};
    void SetUp() override
    {
        velk_fe_init(&fe, &world.records, 1);
        velk_fe_open_versus(&fe);
        fe_idle(&fe, FE_VERSUS_SETTLE);
    }
};

struct vs_step {
    const char *what;
    std::uint32_t p1, p2;
    int cell0, cell1, state0, state1, chooser, stage, cue;
};

TEST_F(versus_case, both_players_to_the_battle)
{
    EXPECT_EQ(fe.vs_cursor[0], 1);
    EXPECT_EQ(fe.vs_cursor[1], 2);
    const vs_step steps[] = {
        {"player one moves right", P_RIGHT, 0, 2, 2, 0, 0, -1, 0, VELK_CUE_MOVE},
        {"player one confirms first: the stage is theirs", P_CROSS, 0, 2, 2, 1, 0, 0, 0, VELK_CUE_CONFIRM},
        {"", P_RIGHT, 0, 2, 2, 1, 0, 0, 1, VELK_CUE_MOVE},
        {"player two picks the same dancer", 0, P_CROSS, 2, 2, 1, 2, 0, 1, VELK_CUE_CONFIRM},
        {"player one backs out: player two takes the stage", P_BACK, 0, 2, 2, 0, 1, 1, 1, VELK_CUE_BACK},
        {"player one's pad no longer moves the stage", P_LEFT, 0, 1, 2, 0, 1, 1, 1, VELK_CUE_MOVE},
        {"", 0, P_LEFT, 1, 2, 0, 1, 1, 0, VELK_CUE_MOVE},
        {"", 0, P_CROSS, 1, 2, 0, 2, 1, 0, VELK_CUE_CONFIRM},
        {"back to cell 2", P_RIGHT, 0, 2, 2, 0, 2, 1, 0, VELK_CUE_MOVE},
        {"player one ready too", P_CROSS, 0, 2, 2, 2, 2, 1, 0, VELK_CUE_CONFIRM},
    };
    for (const vs_step &s : steps) {
        fe_tick t = fe_press(&fe, s.p1, s.p2);
        EXPECT_EQ(fe.vs_cursor[0], s.cell0) << s.what;
        EXPECT_EQ(fe.vs_cursor[1], s.cell1) << s.what;
        EXPECT_EQ(fe.vs_state[0], s.state0) << s.what;
        EXPECT_EQ(fe.vs_state[1], s.state1) << s.what;
        EXPECT_EQ(fe.stage_chooser, s.chooser) << s.what;
        EXPECT_EQ(fe.stage_cursor, s.stage) << s.what;
        EXPECT_EQ(t.cue, s.cue) << s.what;
    }
    // The same dancer: the second to confirm takes the other costume (player
    // two took it when it confirmed second; player one, confirming again
    // after backing out, takes the other one back).
    EXPECT_EQ(fe.vs_costume[1], 1);
    EXPECT_EQ(fe.vs_costume[0], 0);
    EXPECT_EQ(fe.vs_dancer[0], 2);
    EXPECT_EQ(fe.vs_dancer[1], 2);
    EXPECT_EQ(fe.vs_stage, 0);
    EXPECT_EQ(fe.vs_intro.phase, 6);
    // The outro: the shake's cue, the music faded as it ends, the battle 82
    // ticks later.
    int fade = 0, ticks = 0;
    velk_fe_action a = VELK_FE_NONE;
    while (!a && ticks < 500) {
        fe_tick t = fe_press(&fe, P_CROSS, P_BACK);
        ticks++;
        a = t.action;
        if (ticks == 1) {
            EXPECT_EQ(t.cue, VELK_CUE_VERSUS_SHAKE);
        }
        if (fe.music_fade && !fade)
            fade = ticks;
    }
    EXPECT_EQ(a, VELK_FE_VERSUS_BATTLE);
    EXPECT_EQ(fade, 8);
    EXPECT_EQ(ticks, fade + 82);
}

TEST_F(versus_case, mirror_pairs_and_pad_two_costume)
{
    // A versus_same pair counts as the same dancer in either order.
    world.write("data/select_order.vdat", "[select: versus_same]\nD03\nD04\n");
    fe.vs_cursor[0] = 4;
    fe.vs_cursor[1] = 3;
    fe_press(&fe, 0, P_CROSS);
    EXPECT_EQ(fe.vs_costume[1], 0);
    fe_press(&fe, P_CROSS);
    EXPECT_EQ(fe.vs_costume[0], 1);

    // Pad 2's select counts only when pressed with its confirm.
    velk_fe_open_versus(&fe);
    fe_idle(&fe, FE_VERSUS_SETTLE);
    fe_press(&fe, 0, P_SELECT);
    fe_press(&fe, 0, P_CROSS);
    EXPECT_EQ(fe.vs_costume[1], 0);
    velk_fe_open_versus(&fe);
    fe_idle(&fe, FE_VERSUS_SETTLE);
    fe_press(&fe, 0, P_CROSS | P_SELECT);
    EXPECT_EQ(fe.vs_costume[1], 1);
    // Two different dancers keep the costumes they asked for.
    fe_press(&fe, P_CROSS);
    EXPECT_EQ(fe.vs_costume[0], 0);
    EXPECT_EQ(fe.vs_costume[1], 1);
}

TEST_F(versus_case, leaving)
{
    // Asking to leave, withdrawing, both asking and a confirm.
    fe_tick t = fe_press(&fe, P_BACK);
    EXPECT_TRUE(fe.quit_ask[0]);
    EXPECT_EQ(t.cue, VELK_CUE_BACK);
    EXPECT_EQ(fe.quit_order[0], 0);
    fe_press(&fe, P_RIGHT); // a side that asked only hears back
    EXPECT_EQ(fe.vs_cursor[0], 1);
    fe_press(&fe, 0, P_BACK);
    EXPECT_EQ(fe.quit_order[1], 1);
    fe_press(&fe, P_BACK);
    EXPECT_FALSE(fe.quit_ask[0]);
    EXPECT_EQ(fe.quit_order[0], 1);
    EXPECT_EQ(fe.quit_order[1], -1);
    fe_press(&fe, P_BACK);
    t = fe_press(&fe, 0, P_CROSS);
    EXPECT_TRUE(fe.vs_intro.leave);
    EXPECT_EQ(t.cue, VELK_CUE_LEAVE);
    EXPECT_EQ(fe.music_fade, 80);
    fe_idle(&fe, 32);
    EXPECT_EQ(fe.screen, VELK_FE_MENU);

    // Back held for 100 ticks.
    velk_fe_open_versus(&fe);
    fe_idle(&fe, FE_VERSUS_SETTLE);
    fe.held[0] = P_BACK;
    for (int i = 1; i < 100; i++) {
        fe_press(&fe);
        ASSERT_FALSE(fe.vs_intro.leave) << i;
    }
    t = fe_press(&fe);
    EXPECT_TRUE(fe.vs_intro.leave);
    EXPECT_EQ(t.cue, VELK_CUE_LEAVE);

    // Start with select.
    fe.held[0] = 0;
    velk_fe_open_versus(&fe);
    fe_idle(&fe, FE_VERSUS_SETTLE);
    fe_press(&fe, P_START | P_SELECT);
    EXPECT_TRUE(fe.vs_intro.leave);
}

TEST_F(versus_case, grid_pages_locks_and_colours)
{
    // Cell 1 locked: player one starts on the first open cell, player two
    // keeps cell 2; a locked cell is stepped over.
    world.content(20, 12, [](velk_content *c) { c->dancers[1].needs_clear = 0; });
    velk_fe_open_versus(&fe);
    EXPECT_EQ(fe.vs_cursor[0], 0);
    EXPECT_EQ(fe.vs_cursor[1], 2);
    fe_idle(&fe, FE_VERSUS_SETTLE);
    fe_press(&fe, P_RIGHT);
    EXPECT_EQ(fe.vs_cursor[0], 2);
    // Twenty cells: pages of two rows; left from column 0 goes to column 6 of
    // the previous page, skipping cells past the count.
    struct {
        int from;
        std::uint32_t press;
        int to, page;
    } moves[] = {
        {0, P_LEFT, 19, 1},  // page 1's column 6 (cell 20) does not exist
        {6, P_RIGHT, 14, 1},
        {14, P_DOWN, 14, 1}, // the last page has no bottom row
        {16, P_LEFT, 15, 1},
        {3, P_UP, 10, 0},
    };
    for (const auto &m : moves) {
        fe.vs_cursor[0] = m.from;
        fe_press(&fe, m.press);
        EXPECT_EQ(fe.vs_cursor[0], m.to) << m.from;
        EXPECT_EQ(fe.vs_page, m.page) << m.from;
    }

    // The pulses: seven still ticks, then 64 a tick; the shade 128..255 until
    // the side has chosen; the stage frame by its chooser.
    EXPECT_EQ(velk_fe_vs_stage_frame_rgb(&fe), 0x0000FFu);
    fe.vs_cursor[0] = 2;
    fe_press(&fe, P_CROSS);
    EXPECT_EQ(fe.pulse[0], 0);
    EXPECT_EQ(velk_fe_vs_cursor_shade(&fe, 0), 255);
    int low = 255;
    for (int i = 0; i < 40; i++) {
        fe_press(&fe);
        int shade = velk_fe_vs_cursor_shade(&fe, 1);
        low = shade < low ? shade : low;
        EXPECT_GE(shade, 128);
    }
    EXPECT_LE(low, 130);
    std::uint32_t rgb = velk_fe_vs_stage_frame_rgb(&fe);
    EXPECT_EQ(rgb & 0xFF, 0u);
    EXPECT_EQ(rgb >> 16, (rgb >> 8) & 0xFF); // player one: yellow
    fe_press(&fe, P_CROSS);
    EXPECT_EQ(velk_fe_vs_stage_frame_rgb(&fe), 0xFFFF00u);
}

} // namespace
