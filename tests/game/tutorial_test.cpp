// The tutorial's coach on the sample disc's content: the whole tutorial played
// through every page to the end of its duel, each page closed by the press it
// asks for, and the coach's rules on pages, the duel and the secret route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/tutorial.h"
#include "support/sample_battle.h"

namespace {

using sample_battle::battle_ptr;

struct coached {
    battle_ptr b;
    velk_tutorial t{};
};

// A tutorial battle of dancer 5 against 8 with the coach started, its
// autoplay on; null without the sample content.
bool start(coached *c, int variant, int dancer = 5, int opponent = 8)
{
    sample_battle::reset_statics();
    if (!sample_battle::load_disc_content())
        return false;
    c->b = sample_battle::new_battle();
    if (!c->b || !velk_battle_start_tutorial(c->b.get(), nullptr, 7, dancer, opponent))
        return false;
    sample_battle::bind_clips(c->b.get());
    c->b->autoplay = VELK_AUTOPLAY_GOOD;
    velk_tutorial_start(&c->t, c->b.get(), variant);
    return true;
}

// The button that answers the open page: confirm, or the face of the move
// the page teaches.
std::uint32_t answer_bits(const coached &c)
{
    if (c.t.wait == VELK_TUTORIAL_WAIT_CONFIRM)
        return 0;
    const int code = c.t.wait == VELK_TUTORIAL_WAIT_ATTACK ? VELK_MOVE_ATTACK : VELK_MOVE_DODGE;
    return velk_tutorial_face_bit(velk_tutorial_face(c.b.get(), code));
}

// Runs the engine's share frame by frame (one tick a frame): the coach's
// frame step, then a battle tick and the coach's tick unless a page shows;
// each page answered `delay` ticks after it opened. The duel starts when the
// coach asks. Pages in the order they opened.
std::vector<int> play(coached *c, int delay, std::uint32_t max_ticks, std::string *log)
{
    std::vector<int> pages;
    velk_battle *b = c->b.get();
    int open_for = 0, last_page = -1;
    for (std::uint32_t n = 0; n < max_ticks && b->phase != VELK_PHASE_OVER; n++) {
        std::uint32_t presses = 0;
        int confirm = 0;
        if (c->t.showing && c->t.opening != -1 && ++open_for >= delay) {
            presses = answer_bits(*c);
            confirm = c->t.wait == VELK_TUTORIAL_WAIT_CONFIRM;
        }
        const int answer = velk_tutorial_frame(&c->t, b, 1, presses, confirm);
        if (answer == VELK_TUTORIAL_DUEL_NOW) {
            velk_battle_tutorial_duel(b);
            velk_tutorial_duel(&c->t, b);
            *log += "duel;";
        }
        if (c->t.showing && c->t.page != last_page) {
            pages.push_back(c->t.page);
            open_for = 0;
        }
        last_page = c->t.showing ? c->t.page : -1;
        if (c->t.showing || b->tut_freeze)
            continue;
        velk_battle_tick(b);
        velk_tutorial_tick(&c->t, b);
        if (c->t.showing) {
            pages.push_back(c->t.page);
            last_page = c->t.page;
            open_for = 0;
            *log += "page " + std::to_string(c->t.page) + " at " + std::to_string(b->clock.tick) + " state " +
                    std::to_string(c->t.state) + ";";
        }
    }
    return pages;
}

// The whole tutorial: pages 0 to 10 in order, each closed by its own press
// (the dodge and the attack by their face buttons), the duel started when
// page 6 closes. The sample disc's tutorial song runs on into the human's
// solo that follows the attack lesson: page 9 opens there with both stocks
// handed back, and page 10 follows it.
TEST(Tutorial, EveryPageToTheEndOfTheDuel)
{
    coached c;
    ASSERT_TRUE(start(&c, 0));
    const std::int64_t early =
        2 * static_cast<std::int64_t>(velk_beat_time(&c.b->clock, 0)) - velk_beat_time(&c.b->clock, 4);
    const std::int64_t first = early < 1 ? 1 : early;
    std::string log;
    const std::vector<int> pages = play(&c, 10, 60000, &log);
    const std::vector<int> want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(pages, want) << log;
    EXPECT_NE(log.find("page 0 at " + std::to_string(first) + " "), std::string::npos)
        << "page 0 opens four beats before beat 0 (or at once): " << log;
    EXPECT_NE(log.find("duel;"), std::string::npos);
    EXPECT_EQ(c.b->tutorial, VELK_TUTORIAL_DUEL);
    EXPECT_EQ(c.b->tut_hud_parts, 2 | 4 | 8);
    EXPECT_EQ(c.t.count, 10);
    EXPECT_EQ(c.t.state, VELK_TUTORIAL_DONE);
    EXPECT_EQ(c.b->tut_release | c.b->tut_hold, 0) << "the hold was released";
    EXPECT_EQ(c.b->tut_attack_off[0] | c.b->tut_attack_off[1], 0) << "both stocks handed back";
    EXPECT_EQ(c.b->tut_saved_attacks[0] & c.b->tut_saved_attacks[1], -1);
    EXPECT_EQ(c.b->tut_freeze, 0);
}

// A page opens over 15 ticks and cannot be answered in its first 8; the
// dodge page ignores confirm and closes only on the dodge's face button,
// which forces the dodge; a negative frame changes no fade and no timer.
TEST(Tutorial, PagesAnswerOnlyWhatTheyAsk)
{
    coached c;
    ASSERT_TRUE(start(&c, 0));
    velk_battle *b = c.b.get();
    while (!c.t.showing && b->clock.tick < 5000) {
        velk_battle_tick(b);
        velk_tutorial_tick(&c.t, b);
    }
    ASSERT_TRUE(c.t.showing);
    EXPECT_EQ(c.t.page, 0);
    EXPECT_EQ(b->tut_freeze, 1);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(velk_tutorial_frame(&c.t, b, 1, 0x100, 1), VELK_TUTORIAL_NOTHING);
    EXPECT_EQ(c.t.opening, 1) << "confirm in the first ticks leaves the page opening";
    b->tut_fade[1] = 40;
    EXPECT_EQ(velk_tutorial_frame(&c.t, b, -3, 0, 1), VELK_TUTORIAL_NOTHING);
    EXPECT_EQ(c.t.timer, 7);
    EXPECT_EQ(b->tut_fade[1], 40);
    EXPECT_EQ(velk_tutorial_frame(&c.t, b, 1, 0, 1), VELK_TUTORIAL_ANSWERED) << "the eighth tick answers";
    EXPECT_EQ(c.t.opening, -1);
    EXPECT_EQ(b->tut_fade[1], 44);
    // Closing counts the timer down; the last page of its chain reports its close.
    EXPECT_EQ(velk_tutorial_frame(&c.t, b, 5, 0, 0), VELK_TUTORIAL_NOTHING);
    EXPECT_EQ(velk_tutorial_frame(&c.t, b, 5, 0, 0), VELK_TUTORIAL_CLOSED);
    EXPECT_FALSE(c.t.showing);
    EXPECT_EQ(b->tut_freeze, 0);

    // The dodge page, opened as the duel's state 10 opens it.
    c.t.state = 10;
    c.t.wake = 0;
    b->tutorial = VELK_TUTORIAL_DUEL;
    velk_tutorial_tick(&c.t, b);
    ASSERT_TRUE(c.t.showing);
    ASSERT_EQ(c.t.page, 7);
    ASSERT_EQ(c.t.wait, VELK_TUTORIAL_WAIT_DODGE);
    velk_tutorial_frame(&c.t, b, 15, 0, 0);
    const int face = velk_tutorial_face(b, VELK_MOVE_DODGE);
    ASSERT_NE(face, 0) << "the dancer has a dodge button";
    const std::uint32_t dodge = velk_tutorial_face_bit(face);
    const std::uint32_t others = 0x004 | 0x002 | 0x100 | 0x001;
    EXPECT_EQ(velk_tutorial_frame(&c.t, b, 1, others & ~dodge, 1), VELK_TUTORIAL_NOTHING);
    EXPECT_EQ(c.t.opening, 0) << "confirm and the other faces leave it open";
    EXPECT_EQ(velk_tutorial_frame(&c.t, b, 1, dodge, 0), VELK_TUTORIAL_ANSWERED);
    EXPECT_EQ(b->ctx.forced[b->human], 1);
    EXPECT_EQ(b->ctx.forced_code[b->human], VELK_MOVE_DODGE);
}

// The duel's first CPU attack waits 4, 5 or 6 bars by the variant: it is
// forced at the confirm that ends bar duel_bars - 1.
TEST(Tutorial, DuelAttackAfterTheVariantsBars)
{
    const struct {
        int variant, bars;
    } rows[] = {{0, 4}, {16, 5}, {32, 6}, {48, 4}, {40, 6}};
    for (const auto &r : rows) {
        coached c;
        ASSERT_TRUE(start(&c, r.variant));
        velk_battle *b = c.b.get();
        velk_battle_tutorial_duel(b);
        velk_tutorial_duel(&c.t, b);
        EXPECT_EQ(c.t.duel_bars, r.bars) << r.variant;
        EXPECT_EQ(b->tut_hold, 1);
        int confirms = 0;
        while (c.t.state == 8 && b->clock.tick < 20000) {
            velk_battle_tick(b);
            velk_tutorial_tick(&c.t, b);
            if (b->ctx.steps & VELK_STEPS_CONFIRM)
                confirms++;
        }
        EXPECT_EQ(c.t.state, 9) << r.variant;
        EXPECT_GE(confirms, r.bars - 1) << r.variant;
        const int o = 1 - b->human;
        EXPECT_EQ(b->ctx.forced[o], 1);
        EXPECT_EQ(b->ctx.forced_code[o], VELK_MOVE_ATTACK);
        EXPECT_EQ(b->tut_attack_off[o], 0);
    }
}

// The secret route: a human solo wholly on the hidden route opens the long
// page (three chained bars or more) or the short one (two), once each, and
// only once the coaching is done.
TEST(Tutorial, SecretRoutePagesOnceEachAfterTheCoaching)
{
    coached c;
    ASSERT_TRUE(start(&c, 0));
    velk_battle *b = c.b.get();
    velk_battle_tutorial_duel(b);
    velk_tutorial_duel(&c.t, b);
    const int h = b->human;
    // A solo of `bars` judged bars, each chained on route 50 or not; then the
    // turn leaves the human. The page the coach opened, -1 none.
    auto solo = [&](int bars, bool chained) {
        b->running = 1;
        b->phase = VELK_PHASE_DANCING;
        for (int i = 0; i < bars; i++) {
            b->ctx.steps = static_cast<std::uint32_t>((h + 1) << 2) | VELK_STEPS_CONFIRM;
            b->ctx.players[h].flags = chained ? (VELK_PF_STEP | VELK_PF_CHAIN) : VELK_PF_STEP;
            b->ctx.players[h].chain = chained ? 51 : 61;
            velk_tutorial_tick(&c.t, b);
        }
        b->ctx.steps = 0;
        b->ctx.players[h].flags = 0;
        velk_tutorial_tick(&c.t, b);
        const int page = c.t.showing ? c.t.page : -1;
        c.t.showing = 0;
        c.t.page = -1;
        b->tut_freeze = 0;
        return page;
    };
    c.t.state = 12; // still coaching the attacks
    c.t.wake = 1 << 30;
    EXPECT_EQ(solo(3, true), -1) << "not before the coaching is done";
    c.t.state = VELK_TUTORIAL_DONE;
    EXPECT_EQ(solo(3, false), -1) << "routes the prompts show are no secret";
    EXPECT_EQ(solo(1, true), -1) << "one chained bar is not enough";
    EXPECT_EQ(solo(2, true), 12);
    EXPECT_EQ(solo(2, true), -1) << "the short page shows once";
    EXPECT_EQ(solo(4, true), 11);
    EXPECT_EQ(solo(3, true), -1) << "the long page shows once";
}

} // namespace
