// The screen animations by their tick counts from the layout numbers: the
// auto-repeat's timing, each intro until it takes input, the shakes and
// their cues, the select slides at both speeds, the side panels' switch-off
// and the painters' rectangles.
#include "fe/intro.h"

#include <gtest/gtest.h>

#include <vector>

#include "fe/fe_fixture.h"
#include "util/fixed.h"

namespace {

struct intro_case : testing::Test {
    fe_world world;
};

// Ticks until the record reaches `phase`.
template <typename R, typename S> int ticks_to(R *rec, int phase, S step, int cap = 1000)
{
    int n = 0;
    while (rec->phase < phase && n < cap) {
        step(rec);
        n++;
    }
    return n;
}

TEST(dir_repeat, timing)
{
    struct {
        const char *what;
        std::vector<std::uint32_t> pressed, held; // per tick (held repeats its last entry)
        std::vector<int> acts;                    // ticks (from 1) that give the bit
    } cases[] = {
        {"held 40 ticks", {0x20}, {0x20}, {1, 19, 28, 37}},
        {"released and pressed again restarts", {0x20, 0, 0, 0, 0x20}, {0x20, 0x20, 0, 0, 0x20}, {1, 5, 23, 32}},
        {"held without a press first", {0}, {0x20}, {18, 27, 36}},
    };
    for (const auto &c : cases) {
        velk_dir_repeat r{};
        std::vector<int> got;
        for (int tick = 1; tick <= 40; tick++) {
            std::size_t i = static_cast<std::size_t>(tick - 1);
            std::uint32_t p = i < c.pressed.size() ? c.pressed[i] : 0;
            std::uint32_t h = i < c.held.size() ? c.held[i] : c.held.back();
            if (velk_dir_repeat_step(&r, p, h) & 0x20)
                got.push_back(tick);
        }
        EXPECT_EQ(got, c.acts) << c.what;
    }
    // Each direction keeps its own count.
    velk_dir_repeat r{};
    EXPECT_EQ(velk_dir_repeat_step(&r, 0x50, 0x50), 0x50u);
    EXPECT_EQ(velk_dir_repeat_step(&r, 0x80, 0xD0), 0x80u);
}

TEST_F(intro_case, menu_intro_and_outro_lengths)
{
    velk_menu_intro m;
    velk_menu_intro_init(&m, 1);
    auto step = [](velk_menu_intro *r) { velk_menu_intro_step(r, 1); };
    EXPECT_EQ(ticks_to(&m, 1, step), 32);
    EXPECT_EQ(ticks_to(&m, 2, step), 5);
    EXPECT_EQ(m.header, 0);
    EXPECT_EQ(ticks_to(&m, 3, step), 5);
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(ticks_to(&m, 4, step), 8);
    EXPECT_EQ(m.amp, 0);
    // The outro: 48 ticks of waiting and the music trigger on the 49th;
    // rows 0 -> below -10 in 4 ticks (steps 1, 3, 5, 7 at progress 24..96);
    // header 0 -> -64 in 6; fades of 96 and 112 (PAL) past 2047 in 11 and 10.
    m.phase = 5;
    m.outro_count = 0;
    int trigger = 0;
    for (int t = 1; t <= 49; t++) {
        velk_menu_intro_step(&m, 1);
        if (m.music_trigger)
            trigger = t;
    }
    EXPECT_EQ(trigger, 49);
    EXPECT_EQ(ticks_to(&m, 7, step), 4);
    EXPECT_EQ(m.rows, -256);
    EXPECT_EQ(ticks_to(&m, 8, step), 6);
    EXPECT_EQ(m.header, -64);
    EXPECT_EQ(ticks_to(&m, 9, step), 11);
    EXPECT_EQ(m.outro_angle, 2048);
    EXPECT_EQ(ticks_to(&m, 10, step), 10);
    EXPECT_EQ(m.fade, 0);
}

TEST_F(intro_case, select_intro_confirmation_and_cue)
{
    velk_sel_intro s;
    velk_sel_intro_init(&s, 7);
    auto step = [](velk_sel_intro *r) { velk_sel_intro_step(r, 1); };
    EXPECT_EQ(ticks_to(&s, 4, step), FE_SELECT_SETTLE);
    EXPECT_EQ(s.start[1], 48);
    EXPECT_EQ(s.start[5], 48);
    EXPECT_EQ(s.band, 0);

    // The confirmation: the curtain (64 high, 8 a tick) is full on tick 8,
    // which plays the shake cue once; the shake (8 ticks) then a wait until
    // 50 ticks after it began; the noise burst from tick 58; the action is
    // handed over 82 ticks after that.
    velk_sel_confirm(&s);
    std::vector<int> cues;
    int burst = 0, done = 0;
    for (int t = 1; t <= 200 && !done; t++) {
        int before = s.confirm;
        if (velk_sel_confirm_step(&s, 1))
            cues.push_back(t);
        if (before < 3 && s.confirm >= 3)
            burst = t;
        if (s.confirm > 7)
            done = t;
    }
    EXPECT_EQ(cues, std::vector<int>{8});
    EXPECT_EQ(burst, 58);
    EXPECT_EQ(done, burst + 82);
    EXPECT_EQ(s.fill[0], 64);
    EXPECT_EQ(s.confirm_fade, 2048);
}

TEST_F(intro_case, versus_intro_outro_and_cues)
{
    velk_vs_intro v;
    velk_vs_intro_init(&v, 3);
    EXPECT_EQ(v.cells[0], -96);
    EXPECT_EQ(v.cells[13], 96);
    std::vector<int> cues;
    int t = 0;
    while (v.phase < 5 && t < 1000) {
        t++;
        if (velk_vs_intro_step(&v, 1))
            cues.push_back(t);
    }
    EXPECT_EQ(t, FE_VERSUS_SETTLE);
    EXPECT_EQ(cues, std::vector<int>{47}); // the shake's first tick
    for (int k = 0; k < VELK_VS_CELLS; k++)
        EXPECT_EQ(v.cells[k], 0) << k;
    EXPECT_EQ(v.name1_x, 0);
    EXPECT_EQ(v.name2_x, 400);
    EXPECT_EQ(v.stage_y, 160);
    EXPECT_EQ(v.amp, 8);

    // Both players ready: the outro's shake (cue on its first tick), the
    // music trigger when it is over, the battle 82 ticks after that.
    v.phase = 6;
    cues.clear();
    int trigger = 0;
    for (t = 1; v.phase < 13 && t < 1000; t++) {
        if (velk_vs_intro_step(&v, 1))
            cues.push_back(t);
        if (v.music_trigger)
            trigger = t;
    }
    EXPECT_EQ(cues, std::vector<int>{1});
    EXPECT_EQ(trigger, 8);
    EXPECT_EQ(t - 1, trigger + 82);
    EXPECT_EQ(v.cells[0], -150);
    EXPECT_EQ(v.cells[6], 150);
    EXPECT_EQ(v.cells[3], -150);
    EXPECT_EQ(v.cells[10], 150);
    EXPECT_EQ(v.name1_x, -200);
    EXPECT_EQ(v.header, -48);
}

TEST_F(intro_case, slides_at_both_speeds)
{
    // Out to 1024 and in again: 96 a tick takes 11 + 11 steps, 171 takes 6 + 6.
    for (int speed : {96, 171}) {
        velk_sel_slide s;
        velk_sel_slide_init(&s, 3);
        s.speed = static_cast<std::uint16_t>(speed);
        int steps = 0, turned = 0;
        do {
            velk_sel_slide_step(&s, 4, 0);
            steps++;
            if (s.kind == 2 && !turned)
                turned = steps;
        } while (s.kind != 0 && steps < 100);
        int half = speed == 96 ? 11 : 6;
        EXPECT_EQ(turned, half) << speed;
        EXPECT_EQ(steps, 2 * half) << speed;
        EXPECT_EQ(s.row, 4);
    }
    // Placement: on the way out upward the row leaves toward -h; coming in
    // from the bottom it starts at the limit; at rest it is where it is.
    velk_sel_slide s{};
    s.row = 1;
    int y, h;
    velk_sel_slide_place(&s, 40, 20, 200, &y, &h);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(h, 40);
    s.kind = 1;
    s.up = 1;
    s.progress = 1024;
    velk_sel_slide_place(&s, 40, 20, 200, &y, &h);
    EXPECT_EQ(y, -20);
    s.kind = 2;
    s.progress = 0;
    velk_sel_slide_place(&s, 40, 20, 200, &y, &h);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(h, 0);
}

TEST_F(intro_case, side_panels_switch_off_and_on)
{
    velk_sel_intro s;
    velk_sel_intro_init(&s, 1);
    int rect[4], level;
    // A panel that has been on a while collapses into a band, then a line,
    // then goes off; at rest it comes back on (console look: at once).
    velk_sel_side_step(&s, 0, 1, 0, 1);
    EXPECT_EQ(s.panel[0].state, 1);
    std::vector<int> kinds;
    for (int t = 0; t < 40 && s.panel[0].state != 3; t++) {
        velk_sel_side_step(&s, 0, 0, 0, 1);
        if (kinds.empty() || kinds.back() != s.panel[0].kind)
            kinds.push_back(s.panel[0].kind);
        if (s.panel[0].kind == 1) {
            ASSERT_TRUE(velk_sel_side_rect(&s, 0, 160, 100, 10, rect, &level));
            EXPECT_EQ(rect[2], 160);
            EXPECT_GE(rect[1], 10);
        }
    }
    EXPECT_EQ(kinds, (std::vector<int>{1, 2}));
    EXPECT_EQ(s.panel[0].state, 3);
    velk_sel_side_step(&s, 0, 0, 0, 1);
    EXPECT_FALSE(velk_sel_side_rect(&s, 0, 160, 100, 10, rect, &level));
    velk_sel_side_step(&s, 0, 0, 1, 1);
    EXPECT_EQ(s.panel[0].state, 0);
    // Switched off again before it lit up: straight to off.
    velk_sel_side_step(&s, 0, 1, 0, 1);
    EXPECT_EQ(s.panel[0].state, 3);
    // In the enhanced look it stays off for ten idle ticks.
    s.enhanced = 1;
    int idle = 0;
    while (s.panel[0].state == 3 && idle < 50) {
        velk_sel_side_step(&s, 0, 0, 1, 1);
        idle++;
    }
    EXPECT_EQ(idle, 11);
    // On at full output: the whole panel below its top, full level.
    for (int t = 0; t < 40; t++)
        velk_sel_side_step(&s, 0, 0, 1, 1);
    ASSERT_TRUE(velk_sel_side_rect(&s, 0, 160, 100, 10, rect, &level));
    EXPECT_EQ(rect[1], 10);
    EXPECT_EQ(rect[3], 90);
    EXPECT_EQ(level, 128);
}

TEST_F(intro_case, select_noise_rectangles)
{
    velk_sel_intro s;
    velk_sel_intro_init(&s, 1);
    velk_sel_noise n;
    velk_sel_intro_step(&s, 1);
    velk_sel_intro_noise(&s, &n);
    ASSERT_EQ(n.count, 1);
    EXPECT_EQ(n.rects[0][2], 512);
    EXPECT_EQ(n.level, 128 * velk_isin(32) / 4096);
    while (s.phase < 4)
        velk_sel_intro_step(&s, 1);
    velk_sel_intro_noise(&s, &n);
    EXPECT_EQ(n.count, 0);
    EXPECT_EQ(n.level, 128);
    // The switch-off's last line: one pixel high, growing no wider than 512.
    velk_sel_confirm(&s);
    while (s.confirm_last != 6)
        velk_sel_confirm_step(&s, 1);
    velk_sel_intro_noise(&s, &n);
    ASSERT_EQ(n.count, 1);
    EXPECT_EQ(n.rects[0][1], 127);
    EXPECT_EQ(n.rects[0][3], 1);
    EXPECT_LE(n.rects[0][2], 512);
}

} // namespace
