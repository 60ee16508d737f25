// What the HUD shows and asks: the prompts of every kind of section, the
// steps entered at each step of a move, autoplay's choice at each level,
// the practice screen's answers, the attack hint, and effect sprites and
// rings drawn between two steps.
#include <gtest/gtest.h>

#include <vector>

#include "game/battle_local.h"
#include "support/sample_battle.h"

namespace {

namespace sb = sample_battle;

struct hud : ::testing::Test {
    sb::battle_ptr b = sb::new_battle();

    void SetUp() override
    {
        sb::reset_statics();
        sb::publish_content();
        velk_battle_start(b.get(), nullptr, 9, 2, VELK_DIFFICULTY_NORMAL, 2);
    }
    // Side `side` has played `last` at `level`; `owner` owns the turn.
    void state(int side, int last, int level, int owner = 0, int chain = 0, unsigned flags = 0)
    {
        velk_player_state &p = b->ctx.players[side];
        p.code = static_cast<std::uint16_t>(last);
        p.level = static_cast<std::int16_t>(level);
        p.chain = static_cast<std::int16_t>(chain);
        p.flags = static_cast<std::uint16_t>(flags);
        b->ctx.steps = static_cast<std::uint32_t>(owner) << 2;
    }
    std::vector<int> prompts(int side)
    {
        refresh_hud(b.get(), side);
        std::vector<int> codes;
        for (int i = 0; i < b->prompt_count[side]; i++)
            codes.push_back(b->prompts[side][i].code);
        return codes;
    }
};

using codes = std::vector<int>;

} // namespace

TEST_F(hud, PromptsOfEachSection)
{
    const struct {
        int last, level, owner, chain;
        unsigned flags;
        codes want;
    } CASES[] = {
        {0, 0, 0, 0, 0, {-1}},            // a free section without a last move
        {1, 6, 0, 0, 0, {3, 2}},          // the next tier: its easiest, then the harder one
        {1, 0, 0, 0, 0, {3}},             // too low a level for the harder code
        {4, 6, 0, 0, 0, {8, 7}},
        {22, 6, 0, 0, 0, {29}},           // after tier 7 the top row at the same place
        {28, 6, 0, 0, 0, {35}},
        {29, 6, 0, 0, 0, {-1}},           // after the top row: anything
        {0, 6, 1, 0, 0, {70, 60}},        // the side's own solo: both routes
        {60, 6, 1, 61, VELK_PF_CHAIN, {62}}, // in a chain: its next step
        {63, 6, 1, 63, VELK_PF_CHAIN, {}},   // after the Freeze: nothing
        {1, 6, 2, 0, 0, {}},              // the other side's solo
    };
    for (const auto &c : CASES) {
        state(0, c.last, c.level, c.owner, c.chain, c.flags);
        EXPECT_EQ(prompts(0), c.want) << c.last << " level " << c.level << " owner " << c.owner;
    }
    // Step records: the move's own, the dancer's solo step, the dummy.
    state(0, 1, 6);
    prompts(0);
    EXPECT_EQ(b->prompts[0][1].steps.count, b->tables.move_steps[2].count);
    EXPECT_EQ(std::memcmp(b->prompts[0][1].steps.steps, b->tables.move_steps[2].steps, VELK_STEPS), 0);
    state(0, 60, 6, 1, 61, VELK_PF_CHAIN);
    prompts(0);
    EXPECT_EQ(b->prompts[0][0].steps.count, b->tables.moveset_steps[2][6].count);
    // Practice: the player's side only, one prompt, none while the picker is up.
    b->practice = 1;
    const struct {
        int last, level;
        codes want;
    } PRACTICE[] = {{1, 0, {3}}, {1, 6, {2}}, {22, 0, {29}}, {28, 0, {35}}, {29, 0, {-1}}};
    for (const auto &c : PRACTICE) {
        state(0, c.last, c.level);
        EXPECT_EQ(prompts(0), c.want) << "practice " << c.last;
        EXPECT_EQ(prompts(1), codes{});
    }
    b->picker_shown = 1;
    EXPECT_EQ(prompts(0), codes{});
    // The tutorial's coaching prompts the player only; without rules, nothing.
    b->practice = b->picker_shown = 0;
    b->tutorial = VELK_TUTORIAL_COACHING;
    state(1, 1, 6);
    EXPECT_EQ(prompts(1), codes{});
    b->tutorial = 0;
    b->rules_loaded = 0;
    EXPECT_EQ(prompts(1), codes{});
    b->rules_loaded = 1;
}

TEST_F(hud, StepsEnteredAtEachStepOfAMove)
{
    sb::bind_clips(b.get());
    // To the first judging, then the player follows the first prompt of the
    // next bar (move 3, after move 1) step by step.
    b->autoplay = VELK_AUTOPLAY_LOW; // enters move 1 at the first judging
    while (!(b->ctx.steps & VELK_STEPS_CONFIRM))
        velk_battle_tick(b.get());
    b->autoplay = VELK_AUTOPLAY_OFF;
    const int code = b->prompts[0][0].code;
    const velk_step_list steps = b->prompts[0][0].steps;
    ASSERT_EQ(code, 3);
    ASSERT_GE(steps.count, 2);
    std::vector<int> seen = {velk_battle_steps_entered(b.get(), 0, 0)};
    const std::uint32_t confirm = velk_beat_next_confirm(&b->clock);
    for (std::uint32_t t = b->clock.tick + 1; t < confirm; t++) {
        // Each step pressed for two ticks, four ticks apart, the last on the beat.
        const std::int64_t k = (static_cast<std::int64_t>(t) - (confirm - 5) + 4 * (steps.count - 1));
        b->pad = k >= 0 && k % 4 < 2 && k / 4 < steps.count ? sb::step_bits(steps.steps[k / 4]) : 0;
        velk_battle_tick(b.get());
        const int n = velk_battle_steps_entered(b.get(), 0, 0);
        if (n != seen.back())
            seen.push_back(n);
    }
    std::vector<int> want;
    for (int i = 0; i < steps.count; i++)
        want.push_back(i); // never the whole move: at most its count - 1
    EXPECT_EQ(seen, want);
    EXPECT_EQ(velk_battle_steps_entered(b.get(), 0, 3), 0);
    EXPECT_EQ(velk_battle_steps_entered(b.get(), 2, 0), 0);
    // The judging takes the move.
    b->pad = 0;
    velk_battle_tick(b.get());
    ASSERT_TRUE(b->ctx.steps & VELK_STEPS_CONFIRM);
    EXPECT_EQ(b->ctx.players[0].code, code);
}

TEST_F(hud, AutoplayChoosesByLevel)
{
    // Free section after move 1: prompts 3 (easier) and 2.
    const struct {
        int owner;
        unsigned flags;
        int last;
        int low, good, best;
    } CASES[] = {
        {0, 0, 1, 3, 2, 2},
        {0, 0, 0, 1, 1, 1},                      // the dummy prompt enters move 1
        {0, VELK_PF_INCOMING, 1, 170, 170, 170}, // an incoming attack is dodged
        {2, 0, 1, -1, -1, -1},                   // the other side's solo
        {1, 0, 0, 70, 60, 60},                   // the solo's start: route values (60 the richest)
        {1, VELK_PF_CHAIN, 60, 62, 62, 62},      // in a chain: its prompt
    };
    for (const auto &c : CASES) {
        const int *levels[3] = {&c.low, &c.good, &c.best};
        for (int l = 0; l < 3; l++) {
            state(0, c.last, 6, c.owner, c.last == 60 ? 61 : 0, c.flags);
            b->ctx.beats_left = 8;
            refresh_hud(b.get(), 0);
            b->autoplay = l + 1;
            EXPECT_EQ(autoplay_move(b.get(), 0), *levels[l]) << "last " << c.last << " level " << l + 1;
        }
    }
    // Route values by the steps that fit the solo: with fewer than 8 beats
    // only the first steps count, so the hidden route 50 wins where its first
    // step scores most; with 16 all four do.
    velk_move_row(&set)[VELK_MOVESET_ROWS] = b->tables.moveset[2];
    for (int k = 0; k < VELK_MOVESET_ROWS; k++)
        set[k].score = 100;
    set[0].score = 300; // route 50's first step
    set[5].score = 900; // route 60's second step
    set[11].score = 700; // route 70's fourth step
    const struct {
        int left;
        int low, good, best;
    } SOLOS[] = {{4, 60, 60, 50}, {8, 70, 60, 60}, {16, 70, 60, 60}, {12, 70, 60, 60}};
    for (const auto &c : SOLOS) {
        const int *levels[3] = {&c.low, &c.good, &c.best};
        for (int l = 0; l < 3; l++) {
            state(0, 0, 6, 1);
            b->ctx.beats_left = c.left;
            b->autoplay = l + 1;
            EXPECT_EQ(autoplay_move(b.get(), 0), *levels[l]) << c.left << " beats, level " << l + 1;
        }
    }
    set[8].score = 1500; // route 70's first step
    state(0, 0, 6, 1);
    b->ctx.beats_left = 4;
    b->autoplay = VELK_AUTOPLAY_BEST;
    EXPECT_EQ(autoplay_move(b.get(), 0), 70);
    b->ladder.dancers[0] = 70; // no moveset of its own
    EXPECT_EQ(autoplay_move(b.get(), 0), 70);
}

// Good autoplay throws its attack once a round, on a streak (a combo above
// 3) in a free section with more than 4 beats left, marked thrown when a
// bar's judging takes it; the other levels never throw.
TEST_F(hud, GoodAutoplayThrowsItsAttackOnAStreak)
{
    const struct {
        int combo, attacks, left, owner, tried, good;
    } CASES[] = {
        {4, 2, 8, 0, 0, VELK_MOVE_ATTACK},
        {3, 2, 8, 0, 0, 2}, // no streak yet: the prompt
        {4, 0, 8, 0, 0, 2}, // nothing to throw
        {4, 2, 4, 0, 0, 2}, // too late in the section
        {4, 2, 8, 0, 2, 2}, // thrown this round already
        {4, 2, 8, 0, 1, VELK_MOVE_ATTACK}, // the CPU's own mark is not autoplay's
        {4, 2, 8, 1, 0, 60}, // its own solo
    };
    for (const auto &c : CASES) {
        for (int level : {VELK_AUTOPLAY_LOW, VELK_AUTOPLAY_GOOD, VELK_AUTOPLAY_BEST}) {
            state(0, c.owner ? 0 : 1, 6, c.owner);
            b->ctx.players[0].combo = static_cast<std::int16_t>(c.combo);
            b->ctx.players[0].attacks = static_cast<std::int16_t>(c.attacks);
            b->ctx.attack_tried[0] = c.tried;
            b->ctx.beats_left = c.left;
            refresh_hud(b.get(), 0);
            b->autoplay = level;
            const int got = autoplay_move(b.get(), 0);
            EXPECT_EQ(got == VELK_MOVE_ATTACK, level == VELK_AUTOPLAY_GOOD && c.good == VELK_MOVE_ATTACK)
                << "combo " << c.combo << " attacks " << c.attacks << " left " << c.left << " level " << level;
            if (level == VELK_AUTOPLAY_GOOD) {
                EXPECT_EQ(got, c.good) << "combo " << c.combo << " attacks " << c.attacks << " left " << c.left;
            }
            EXPECT_EQ(b->ctx.attack_tried[0], c.tried) << "marked only by a judging";
        }
    }
    state(0, 1, 6, 0);
    b->ctx.steps |= VELK_STEPS_CONFIRM;
    b->ctx.players[0].combo = 5;
    b->ctx.players[0].attacks = 2;
    b->ctx.attack_tried[0] = 0;
    b->ctx.beats_left = 8;
    b->autoplay = VELK_AUTOPLAY_GOOD;
    EXPECT_EQ(autoplay_move(b.get(), 0), VELK_MOVE_ATTACK);
    EXPECT_NE(b->ctx.attack_tried[0], 0);
    EXPECT_NE(autoplay_move(b.get(), 0), VELK_MOVE_ATTACK);
}

TEST_F(hud, PracticeAnswers)
{
    velk_battle_start_practice(b.get(), nullptr, 3, 4, 9);
    EXPECT_EQ(b->ctx.players[0].level, 6); // clamped to 0..6
    EXPECT_TRUE(velk_practice_select_shown(b.get()));
    const struct {
        int level;
        std::uint32_t bits;
        int answer, after;
    } PICKER[] = {
        {3, 0x40, 31, 2}, {0, 0x40, 0, 0}, {0, 0xC0, 31, 1}, {3, 0xC0, 0, 3}, {6, 0x80, 0, 6}, {2, 0x100, 36, 2},
    };
    for (const auto &c : PICKER) {
        b->picker_confirmed = 0;
        b->ctx.players[0].level = static_cast<std::int16_t>(c.level);
        EXPECT_EQ(velk_battle_practice_input(b.get(), c.bits), c.answer) << c.level << " " << c.bits;
        EXPECT_EQ(b->ctx.players[0].level, c.after);
    }
    EXPECT_FALSE(velk_practice_select_shown(b.get()));
    EXPECT_EQ(velk_battle_practice_input(b.get(), 0x100), 0); // confirmed: no more answers

    b->hits = 7;
    b->attempts = 8;
    b->points = 50000;
    b->bonus = 3;
    EXPECT_EQ(velk_practice_rate(b.get()), 87);
    EXPECT_EQ(velk_practice_total(b.get()), 87); // fewer than 9 attempts: the plain rate
    b->hits = b->attempts = 9;
    EXPECT_EQ(velk_practice_total(b.get()), 100 + 200 + 300);
    b->attempts = 0;
    EXPECT_EQ(velk_practice_rate(b.get()), 0);

    // The playhead over bar 4..8 (beats at the chart's times).
    b->bar_end = 8;
    const std::uint32_t t0 = velk_beat_time(&b->clock, 4), t1 = velk_beat_time(&b->clock, 8);
    b->clock.tick = t0 + (t1 - t0) / 2;
    const int mid = static_cast<int>(((b->clock.tick - t0) * 4096 / (t1 - t0)) * 170 / 4096);
    EXPECT_EQ(velk_practice_playhead_at(b.get(), 0), mid);
    EXPECT_EQ(velk_practice_playhead_at(b.get(), 0.5f),
              static_cast<int>((0.5 + b->clock.tick - t0) / static_cast<double>(t1 - t0) * 170));
    b->bar_end = 0;
    EXPECT_EQ(velk_practice_playhead_at(b.get(), 0), 0); // no length
}

TEST_F(hud, AttackHintsAndFaces)
{
    velk_player_state &p = b->ctx.players[0];
    p.attacks = 2;
    b->ctx.beats_left = 5;
    b->ctx.steps = 0;
    EXPECT_TRUE(velk_battle_attack_ready(b.get(), 0));
    b->ctx.beats_left = 4;
    EXPECT_FALSE(velk_battle_attack_ready(b.get(), 0));
    b->ctx.beats_left = 5;
    for (unsigned bad : {0x01u, 0x80u}) {
        p.flags = static_cast<std::uint16_t>(bad);
        EXPECT_FALSE(velk_battle_attack_ready(b.get(), 0));
    }
    p.flags = 0;
    b->ctx.steps = 1 << 2;
    EXPECT_FALSE(velk_battle_attack_ready(b.get(), 0)); // a solo runs
    b->ctx.steps = 0;
    b->tutorial = VELK_TUTORIAL_DUEL;
    b->tut_attack_off[0] = 1;
    EXPECT_FALSE(velk_battle_attack_ready(b.get(), 0));
    b->tutorial = 0;
    EXPECT_TRUE(velk_battle_attack_button_side(b.get(), 0));
    EXPECT_FALSE(velk_battle_attack_button_side(b.get(), 1));
    b->versus = 1;
    EXPECT_TRUE(velk_battle_attack_button_side(b.get(), 1));
    b->practice = 1;
    EXPECT_FALSE(velk_battle_attack_button_side(b.get(), 0));
    EXPECT_FALSE(velk_battle_attack_ready(b.get(), 0));
    // The face that finishes a code: the lowest bit of its slot's mask
    // (triangle attacks and square dodges in the derived lists).
    EXPECT_EQ(velk_battle_code_face(b.get(), 0, 110), 1);
    EXPECT_EQ(velk_battle_code_face(b.get(), 0, 170), 8);
    EXPECT_EQ(velk_battle_code_face(b.get(), 0, 999), 0);
    b->ladder.dancers[0] = 64;
    EXPECT_EQ(velk_battle_code_face(b.get(), 0, 110), 0);
}

TEST_F(hud, EffectsBetweenSteps)
{
    b->fx_count[0] = b->fx_ahead_count[0] = 2;
    velk_fx_sprite &now = b->fx_sprites[0][0], &ahead = b->fx_ahead[0][0];
    now = {};
    now.x = 10;
    now.brightness = 100;
    now.size = 20;
    now.u = 40;
    ahead = now;
    ahead.x = 21;
    ahead.brightness = 0;
    b->fx_sprites[0][1] = now;
    b->fx_ahead[0][1] = ahead;
    b->fx_ahead[0][1].u = 56; // its cell changed: drawn unmoved
    b->fx_tick = static_cast<std::int32_t>(b->clock.tick);
    velk_fx_sprite out;
    EXPECT_EQ(velk_battle_fx_sprite_at(b.get(), 0, 2, &out), 0);
    ASSERT_EQ(velk_battle_fx_sprite_at(b.get(), 0, 0, &out), 1);
    EXPECT_EQ(out.x, 10); // not drawing between ticks
    b->sub_tick = 1.0f;   // half a step
    velk_battle_fx_sprite_at(b.get(), 0, 0, &out);
    EXPECT_EQ(out.x, 16); // 15.5 rounds away from zero
    EXPECT_EQ(out.brightness, 50);
    velk_battle_fx_sprite_at(b.get(), 0, 1, &out);
    EXPECT_EQ(out.x, 10);
    b->fx_ahead_count[0] = 1; // counts differ: drawn as stepped
    velk_battle_fx_sprite_at(b.get(), 0, 0, &out);
    EXPECT_EQ(out.x, 10);

    // The ring: the live ring moves toward the one a step ahead.
    velk_fx_start(&b->fx[0], VELK_FX_RING, b->sides[0].pos, 100, 0, 0, &b->ctx.rng);
    velk_fx_ring_get(&b->fx[0], &b->rings[0]);
    b->rings[1] = b->rings[0];
    b->rings[1].red = 101;
    b->ring_valid[0] = b->ring_valid[1] = 1;
    velk_fx_ring ring;
    ASSERT_EQ(velk_battle_fx_ring_at(b.get(), 0, &ring), 1);
    EXPECT_EQ(ring.red, 51);
    b->fx[0].red = 7; // the live ring moved on: no blending
    velk_battle_fx_ring_at(b.get(), 0, &ring);
    EXPECT_EQ(ring.red, 7);
    EXPECT_EQ(velk_battle_fx_ring_at(b.get(), 1, &ring), 0);
}

TEST_F(hud, PracticeBarFollowsTheClock)
{
    velk_battle_start_practice(b.get(), nullptr, 3, 4, 2);
    sb::bind_clips(b.get());
    // The picker closes by itself at the first beat.
    while (b->clock.tick < velk_beat_time(&b->clock, 0))
        velk_battle_tick(b.get());
    EXPECT_FALSE(b->picker_shown);
    while (b->clock.tick < velk_beat_time(&b->clock, 9))
        velk_battle_tick(b.get());
    EXPECT_EQ(b->bar_end, 12);
    // A face press marks its place in the bar; a direction does not.
    b->pad = 0x10;
    velk_battle_tick(b.get());
    EXPECT_EQ(b->press_at, 0);
    b->pad = 0x100;
    velk_battle_tick(b.get());
    const std::uint32_t t0 = velk_beat_time(&b->clock, 8), t1 = velk_beat_time(&b->clock, 12);
    EXPECT_EQ(b->press_at, static_cast<int>(((b->clock.tick - t0) * 4096 / (t1 - t0)) * 170 / 4096));
    // Past the song's end the bar keeps to one step a tick.
    b->pad = 0;
    const int ticks = 3000;
    for (int i = 0; i < ticks && b->phase != VELK_PHASE_OVER; i++)
        velk_battle_tick(b.get());
    EXPECT_EQ(b->phase, VELK_PHASE_OVER);
    EXPECT_LT(b->bar_end, static_cast<std::int32_t>(b->clock.span_beats) + 4 * ticks);
}
