// The battle record and its modes: starts and costumes, the results of each
// mode, the continue countdown, the fever finale and its skip, the rules'
// events, the modifiers' hooks, the engine's queries, the weighted story
// order and free play's level, and the round values the script host reads.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "extract/roster.h"
#include "game/battle_local.h"
#include "script/host_round.h"
#include "support/log_lines.h"
#include "support/sample_battle.h"
#include "util/log.h"

namespace {

namespace sb = sample_battle;

struct cue_log {
    std::vector<velk_cue> cues;
    std::vector<std::uint32_t> ticks;
    const velk_battle *b = nullptr;
    int count(int slot, int id) const
    {
        int n = 0;
        for (const velk_cue &c : cues)
            n += c.slot == slot && c.id == id;
        return n;
    }
};

void hear(void *context, const velk_cue *cue)
{
    cue_log *log = static_cast<cue_log *>(context);
    log->cues.push_back(*cue);
    log->ticks.push_back(log->b ? log->b->clock.tick : 0);
}

struct battle : ::testing::Test {
    sb::battle_ptr b = sb::new_battle();
    cue_log log;

    void SetUp() override
    {
        sb::reset_statics();
        sb::publish_content();
        log.b = b.get();
        velk_cue_set_sink(hear, &log);
    }
    void TearDown() override
    {
        velk_cue_set_sink(nullptr, nullptr);
        sb::reset_statics();
    }
    void story(int dancer = 1, int stage = 2)
    {
        velk_battle_start(b.get(), nullptr, 11, dancer, VELK_DIFFICULTY_NORMAL, stage);
        sb::bind_clips(b.get());
    }
    // Ticks until the phase is reached (at most n ticks); the ticks taken.
    int until_phase(int phase, int n = 5000)
    {
        int t = 0;
        while (b->phase != phase && t < n) {
            velk_battle_tick(b.get());
            t++;
        }
        return t;
    }
    // Ticks past the intro into the song.
    void into_song()
    {
        while (b->clock.tick < velk_beat_time(&b->clock, 1))
            velk_battle_tick(b.get());
    }
};

} // namespace

TEST_F(battle, StartsAndCostumes)
{
    // Seeds 0 and 1 both seed the random state with 1.
    std::uint32_t rng[3];
    for (std::uint32_t seed : {0u, 1u, 2u}) {
        velk_battle_start(b.get(), nullptr, seed, 1, VELK_DIFFICULTY_NORMAL, -1);
        rng[seed] = b->ctx.rng;
        EXPECT_EQ(b->human, 0);
        EXPECT_EQ(b->phase, VELK_PHASE_DANCING);
        EXPECT_TRUE(b->running);
        EXPECT_EQ(b->sides[0].clip, VELK_CLIP_IDLE);
        EXPECT_EQ(b->ladder.level, 20);
    }
    EXPECT_EQ(rng[0], rng[1]);
    EXPECT_NE(rng[1], rng[2]);

    // A story start on a given stage meets its owner there; an owner that is
    // the player's mirror dancer wears the other costume.
    velk_battle_start(b.get(), nullptr, 4, 12, VELK_DIFFICULTY_HARD, 0);
    EXPECT_EQ(b->stage, 0);
    EXPECT_EQ(b->ladder.dancers[1], 0);
    EXPECT_EQ(b->ladder.flip[1], 1);
    EXPECT_EQ(b->ladder.level, 50);
    EXPECT_EQ(b->chart, 0);
    velk_battle_set_human_costume(b.get(), 1);
    EXPECT_EQ(b->ladder.flip[0], 1);
    EXPECT_EQ(b->ladder.flip[1], 0);

    const struct {
        int d1, d2, alt1, alt2, flip0, flip1;
    } VERSUS[] = {{2, 3, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 1}, {2, 2, 1, 0, 1, 0}, {2, 2, 1, 1, 1, 1}, {2, 3, 0, 1, 0, 1}};
    for (const auto &v : VERSUS) {
        velk_battle_start_versus(b.get(), nullptr, 7, v.d1, v.d2, v.alt1, v.alt2, 5);
        EXPECT_EQ(b->ladder.flip[0], v.flip0) << v.d1 << v.d2 << v.alt1 << v.alt2;
        EXPECT_EQ(b->ladder.flip[1], v.flip1) << v.d1 << v.d2 << v.alt1 << v.alt2;
        EXPECT_EQ(b->ctx.dancer[1], v.d2);
        EXPECT_EQ(b->stage, 5);
        EXPECT_FALSE(b->sides[1].cpu_side);
    }
    velk_battle_start_free(b.get(), nullptr, 7, 4, 4, VELK_DIFFICULTY_EASY);
    EXPECT_TRUE(b->free);
    EXPECT_EQ(b->stage, 4);
    EXPECT_EQ(b->ladder.flip[1], 1);
    EXPECT_TRUE(b->sides[1].cpu_side);

    velk_battle_start_tutorial(b.get(), nullptr, 7, 5, 8);
    EXPECT_EQ(b->tutorial, VELK_TUTORIAL_COACHING);
    EXPECT_TRUE(b->free);
    EXPECT_EQ(b->stage, 5);
    EXPECT_EQ(b->clock.loop_beats, b->clock.span_beats / 4 * 4);
    EXPECT_EQ(b->ctx.cpu_level, 0);
    EXPECT_EQ(b->tut_fade[0], 128);
    velk_battle_tutorial_duel(b.get());
    EXPECT_EQ(b->tutorial, VELK_TUTORIAL_DUEL);
    EXPECT_EQ(b->clock.loop_beats, 0u);
    velk_battle_restart(b.get());
    EXPECT_EQ(b->tutorial, VELK_TUTORIAL_COACHING);
    EXPECT_NE(b->clock.loop_beats, 0u);

    // The demo: an open dancer against the first of a story order, never itself.
    for (std::uint32_t seed = 1; seed < 13; seed++) {
        velk_battle_start_demo(b.get(), nullptr, seed, static_cast<int>(seed));
        EXPECT_TRUE(b->demo);
        EXPECT_NE(b->ladder.dancers[0], b->ladder.dancers[1]) << seed;
        EXPECT_EQ(b->ladder.dancers[1], b->tables.ladder[seed & 3][0]);
        EXPECT_EQ(b->ctx.cpu_level, 50);
        EXPECT_EQ(b->stage, velk_dancer_stage(b->ladder.dancers[1]));
    }
    velk_battle_set_ai_level(b.get(), 300);
    EXPECT_EQ(b->ladder.level, 99);
}

TEST_F(battle, WithoutRules)
{
    velk_rules_begin();
    velk_content_staging_reset();
    velk_content_publish(); // no rules staged
    const std::uint32_t mark = velk_log_count();
    velk_battle_start(b.get(), nullptr, 3, 2, VELK_DIFFICULTY_NORMAL, -4);
    EXPECT_EQ(velk_test_logged(mark, "battle: the content has no rule tables (rules.vdat); the battle runs without rules"), 1);
    EXPECT_FALSE(b->rules_loaded);
    EXPECT_EQ(b->stage, 0);
    EXPECT_EQ(b->ladder.dancers[1], 0);
    // The default tempo: the song ends at the first judging, a bar in, and
    // the dancers still follow the clock.
    EXPECT_EQ(b->clock.span_beats, 4u);
    until_phase(VELK_PHASE_SONG_OVER, 400);
    EXPECT_EQ(b->phase, VELK_PHASE_SONG_OVER);
    EXPECT_EQ(b->clock.beat, 4u);
    EXPECT_EQ(b->prompt_count[0], 0);
    until_phase(VELK_PHASE_OVER);
    EXPECT_EQ(b->phase, VELK_PHASE_OVER);
    EXPECT_EQ(log.count(23, 0x11) + log.count(23, 0x12), 0); // no result voices
}

TEST_F(battle, ModesJudgeTheirResults)
{
    // Versus: a tie goes to the side that is not the human's, and with equal
    // scores the round is a draw.
    velk_battle_start_versus(b.get(), nullptr, 7, 2, 3, 0, 0, 5);
    sb::bind_clips(b.get());
    into_song();
    b->ctx.score[0] = b->ctx.score[1] = 400;
    velk_battle_force_end(b.get(), 1);
    b->ctx.score[0] = b->ctx.score[1] = 400;
    until_phase(VELK_PHASE_RESULTS, 10);
    EXPECT_TRUE(b->ctx.players[1].flags & VELK_PF_WINNER);
    EXPECT_FALSE(b->ctx.players[0].flags & VELK_PF_WINNER);
    EXPECT_TRUE(b->draw);
    EXPECT_EQ(b->music_fade, 70);
    EXPECT_GE(b->sides[0].clip, VELK_CLIP_LOSE);
    EXPECT_GE(b->sides[1].clip, VELK_CLIP_LOSE);
    until_phase(VELK_PHASE_OVER);
    EXPECT_EQ(b->outcome, 0);

    // Different scores: the winner's win voice, a win and a lose clip.
    velk_battle_start_versus(b.get(), nullptr, 7, 2, 3, 0, 0, 5);
    sb::bind_clips(b.get());
    into_song();
    velk_battle_force_end(b.get(), 0);
    until_phase(VELK_PHASE_RESULTS, 10);
    EXPECT_EQ(log.count(23, b->tables.win_reaction[3]), 1);
    EXPECT_TRUE(b->sides[1].clip >= VELK_CLIP_WIN && b->sides[1].clip <= VELK_CLIP_WIN + 2);
    EXPECT_TRUE(b->sides[0].clip >= VELK_CLIP_LOSE && b->sides[0].clip <= VELK_CLIP_LOSE + 1);
    EXPECT_EQ(b->music_fade, 50);
    until_phase(VELK_PHASE_OVER);
    EXPECT_EQ(b->outcome, 0); // side 0 did not score more

    // Practice ends as soon as both clips have.
    velk_battle_start_practice(b.get(), nullptr, 3, 4, 1);
    into_song();
    b->phase = VELK_PHASE_SONG_OVER;
    for (velk_battle_side &s : b->sides) {
        s.loop = 0;
        s.length = 1;
    }
    EXPECT_LE(until_phase(VELK_PHASE_OVER, 4), 2);

    // Story: the result voice, the result clips 75 ticks later with voices
    // off, the round's end 60 ticks after the results began.
    story();
    into_song();
    velk_battle_force_end(b.get(), 1);
    EXPECT_EQ(b->ctx.score[0], 999999);
    until_phase(VELK_PHASE_RESULTS, 200);
    ASSERT_EQ(log.count(23, 17), 1);
    const std::uint32_t voice = log.ticks[log.cues.size() - 1];
    EXPECT_EQ(b->clock.tick - voice, 76u);
    EXPECT_TRUE(b->sides[0].clip >= VELK_CLIP_WIN && b->sides[0].clip <= VELK_CLIP_WIN + 2);
    const std::uint32_t results = b->clock.tick;
    until_phase(VELK_PHASE_OVER);
    EXPECT_EQ(b->clock.tick - results, 60u);
    EXPECT_EQ(b->outcome, VELK_OUTCOME_NEXT);
    EXPECT_EQ(b->ladder.round, 1);
    EXPECT_EQ(b->ladder.level, 20 + 999999 / 15000);
    // With voices on the clips wait for the voice to end, then 4 ticks.
    story();
    into_song();
    velk_battle_force_end(b.get(), 0);
    b->voices_on = 1;
    while (!b->result_voice[0])
        velk_battle_tick(b.get());
    const std::uint32_t said = b->clock.tick;
    for (int i = 0; i < 20; i++)
        velk_battle_tick(b.get()); // the voice still plays
    EXPECT_EQ(b->phase, VELK_PHASE_SONG_OVER);
    b->voice_playing = 0;
    velk_battle_tick(b.get());
    EXPECT_EQ(b->phase, VELK_PHASE_RESULTS);
    EXPECT_EQ(log.count(23, 18), 1);
    EXPECT_GE(b->clock.tick - said, 4u);

    // Next round only after a won story round.
    EXPECT_EQ(velk_battle_next_round(b.get()), -1);
    story();
    b->phase = VELK_PHASE_OVER;
    b->outcome = VELK_OUTCOME_NEXT;
    b->ladder.round = 1;
    const int opponent = velk_battle_next_round(b.get());
    EXPECT_EQ(opponent, b->tables.ladder[b->ladder.order][1]);
    EXPECT_EQ(b->rounds, 1);
    EXPECT_EQ(b->phase, VELK_PHASE_DANCING);
    EXPECT_EQ(b->stage, velk_dancer_stage(opponent));
}

TEST_F(battle, ContinueCountdownAfterAStoryLoss)
{
    const struct {
        std::uint32_t press_at; // even ticks into the countdown, 0 never
        std::uint32_t bits;
        int outcome;
        int cues;    // countdown cues heard
        int timer;   // the timer once the count ends: decided, or 100 more to wait
    } CASES[] = {
        {0, 0, VELK_OUTCOME_LOST, 10, 100}, // 450, 400, ..., 0
        {60, 0x8, VELK_OUTCOME_CONTINUE, 1, 438}, // start continues at the next even tick
        {60, 0x100, VELK_OUTCOME_LOST, 9, 100},   // cross takes 50 off
    };
    for (const auto &c : CASES) {
        story();
        into_song();
        velk_battle_force_end(b.get(), 0);
        while (b->loss_state != VELK_LOSS_COUNTING && b->phase != VELK_PHASE_OVER)
            velk_battle_tick(b.get());
        EXPECT_EQ(b->loss_timer, 499);
        const std::size_t heard = log.cues.size();
        std::uint32_t evens = 0;
        int ended_at = 0;
        while (b->loss_state == VELK_LOSS_COUNTING) {
            b->pad = c.press_at && evens == c.press_at ? c.bits : 0;
            velk_battle_tick(b.get());
            evens += !(b->clock.tick & 1);
            ended_at = b->loss_timer;
        }
        int cues = 0;
        for (std::size_t i = heard; i < log.cues.size(); i++)
            cues += log.cues[i].id == 14;
        EXPECT_EQ(cues, c.cues) << c.bits;
        EXPECT_EQ(ended_at, c.timer) << c.bits;
        if (!c.press_at) {
            EXPECT_EQ(evens, 500u); // 499 down through 0 to -1
        }
        until_phase(VELK_PHASE_OVER);
        EXPECT_EQ(b->outcome, c.outcome) << c.bits;
    }
}

TEST_F(battle, TheQuestionInPlaceOfTheCountdown)
{
    for (int yes : {1, 0}) {
        story();
        into_song();
        b->no_loss_countdown = 1;
        velk_battle_force_end(b.get(), 0);
        while (b->loss_state == VELK_LOSS_NONE)
            velk_battle_tick(b.get());
        EXPECT_EQ(b->loss_state, VELK_LOSS_ASKING);
        velk_battle_loss_answer(b.get(), yes);
        EXPECT_EQ(b->loss_state, yes ? VELK_LOSS_DECIDED : VELK_LOSS_ENDING);
        const int ticks = until_phase(VELK_PHASE_OVER);
        EXPECT_EQ(b->outcome, yes ? VELK_OUTCOME_CONTINUE : VELK_OUTCOME_LOST);
        if (!yes) {
            EXPECT_GE(ticks, 200); // 100 even ticks of waiting
        }
    }
}

TEST_F(battle, TheFeverFinale)
{
    // 50000 points and level 6 at the end of a won story round: due, and
    // waiting for the result clips to end.
    auto fever_due = [&] {
        story();
        into_song();
        velk_battle_force_end(b.get(), 1);
        b->ctx.players[0].level = 6;
        until_phase(VELK_PHASE_RESULTS, 200);
        velk_battle_tick(b.get());
        EXPECT_TRUE(b->fever_hold);
    };
    fever_due();
    EXPECT_TRUE(velk_battle_in_finale(b.get()));
    while (b->finale == 0)
        velk_battle_tick(b.get());
    EXPECT_EQ(b->music_request, 14);
    EXPECT_EQ(b->finale, 2);
    const std::uint32_t began = b->clock.tick;
    while (b->finale < 4)
        velk_battle_tick(b.get());
    EXPECT_EQ(b->clock.tick - began, 93u); // 93 ticks from state 1 on PAL
    EXPECT_TRUE(b->sides[0].clip == VELK_CLIP_FEVER || b->sides[0].clip == VELK_CLIP_FEVER + 1);
    EXPECT_EQ(b->sides[0].length, 745u);
    EXPECT_EQ(b->sides[0].fever_clips, 1);
    EXPECT_TRUE(b->fever_clip_on);
    while (b->finale < 5)
        velk_battle_tick(b.get());
    EXPECT_EQ(b->music_fade, 80);
    for (int i = 0; i < 30; i++)
        velk_battle_tick(b.get());
    EXPECT_EQ(b->phase, VELK_PHASE_RESULTS); // waits for the music
    b->music_ended = 1;
    velk_battle_tick(b.get());
    EXPECT_EQ(b->phase, VELK_PHASE_OVER);
    EXPECT_GT(b->fever_ticks, 745);

    // A skip press in story play: state 7, the fade to black over 25 ticks.
    fever_due();
    EXPECT_EQ(velk_battle_skip_fade(b.get()), 0);
    b->pad = 0x100;
    velk_battle_tick(b.get());
    EXPECT_EQ(b->finale, 7);
    EXPECT_FALSE(b->fever_hold);
    EXPECT_EQ(b->music_request, -1);
    EXPECT_EQ(b->music_fade, 12);
    EXPECT_EQ(velk_battle_skip_fade(b.get()), 0); // (1/25)^3 x 255 rounds to 0
    std::vector<int> fade;
    while (b->phase == VELK_PHASE_RESULTS) {
        velk_battle_tick(b.get());
        fade.push_back(velk_battle_skip_fade(b.get()));
    }
    EXPECT_EQ(fade.size(), 25u);
    EXPECT_EQ(fade.back(), 255);
    b->finale_count = 23;
    b->finale = 7;
    EXPECT_EQ(velk_battle_skip_fade(b.get()), 226); // x = 24/25
    b->finale_count = 24;
    EXPECT_EQ(velk_battle_skip_fade(b.get()), 255);

    // Never in versus, nor with the fever skipped by the settings.
    for (int mode : {0, 1}) {
        if (mode)
            velk_battle_start_versus(b.get(), nullptr, 7, 2, 3, 0, 0, 5);
        else
            story();
        b->fever_skip = mode == 0;
        into_song();
        velk_battle_force_end(b.get(), 1);
        b->ctx.players[0].level = 6;
        until_phase(VELK_PHASE_OVER);
        EXPECT_EQ(b->finale, 0) << mode;
        EXPECT_FALSE(b->fever_clip_on);
    }
}

TEST_F(battle, RulesEventsOfATick)
{
    story();
    into_song();
    while (b->clock.beat % 4 != 0 || (b->clock.tick & 1))
        velk_battle_tick(b.get());
    velk_battle_ctx *ctx = &b->ctx;
    velk_ctx_event(ctx, VELK_EVENT_VOICE, 0, 0x111);
    velk_ctx_event(ctx, VELK_EVENT_VOICE, 1, 0x222); // only the last is kept
    velk_ctx_event(ctx, VELK_EVENT_EFFECT, 1, VELK_FX_FLASH);
    velk_ctx_event(ctx, VELK_EVENT_COMBO_CUE, 0, 0);
    velk_ctx_event(ctx, VELK_EVENT_DANCER_VOICE, 0, 0);
    velk_ctx_event(ctx, VELK_EVENT_TURN_CROWD, 1, 1);
    velk_ctx_event(ctx, 9, 0, 0);
    velk_battle_tick(b.get());
    EXPECT_EQ(ctx->event_count, 0);
    EXPECT_EQ(b->pending_voice, 0x222);
    EXPECT_EQ(b->fx[1].kind, VELK_FX_FLASH);
    EXPECT_EQ(log.count(-1, 15), 1);
    const velk_character_rec *d = velk_content_character_id(b->ladder.dancers[0]);
    int special = 0;
    for (const velk_cue &c : log.cues)
        special += c.id >= d->special_voice.first && c.id < d->special_voice.first + d->special_voice.count;
    EXPECT_EQ(special, 1);
    EXPECT_EQ(b->crowd.mode, VELK_AMBIENCE_RISE);
    EXPECT_EQ(b->crowd.target, 20);
    // The effect steps on even ticks, with its copy a step ahead.
    velk_battle_tick(b.get());
    EXPECT_EQ(b->fx_count[1], 1);
    EXPECT_EQ(b->fx_ahead_count[1], 1);
    EXPECT_EQ(b->fx_tick, static_cast<std::int32_t>(b->clock.tick));
    // The voice waits for the third beat of a bar.
    while (b->clock.beat % 4 != 2)
        velk_battle_tick(b.get());
    EXPECT_EQ(log.count(23, 0x222), 1);
    EXPECT_EQ(b->pending_voice, 0xFFFF);
}

TEST_F(battle, ModifierHooksAndTheClearedShortcut)
{
    velk_mods mods;
    velk_mods_default(&mods);
    mods.player_start = 1;
    velk_battle_set_mods(&mods);
    story();
    velk_battle_tick(b.get());
    EXPECT_EQ(b->ctx.gauge[0], b->tables.level_thresh[6]);
    EXPECT_TRUE(b->mods_started);
    velk_battle_start_versus(b.get(), nullptr, 7, 2, 3, 0, 0, 5);
    velk_battle_tick(b.get());
    EXPECT_EQ(b->ctx.gauge[0], 0);
    velk_battle_set_mods(nullptr);

    // A save that cleared every dancer wins a story round with L2 and select.
    velk_records records{};
    for (int i = 0; i < VELK_ROSTER_SIZE; i++)
        records.cleared[i] = 1;
    velk_battle_set_records(&records);
    story();
    into_song();
    b->pad = 0x8000;
    velk_battle_tick(b.get());
    EXPECT_EQ(b->phase, VELK_PHASE_DANCING);
    b->pad = 0x8000 | 0x1000;
    velk_battle_tick(b.get());
    EXPECT_EQ(b->phase, VELK_PHASE_OVER);
    EXPECT_EQ(b->outcome, VELK_OUTCOME_NEXT);
    EXPECT_TRUE(b->ctx.players[0].flags & VELK_PF_WINNER);
    // Not in free play.
    velk_battle_start_free(b.get(), nullptr, 7, 4, 7, VELK_DIFFICULTY_NORMAL);
    into_song();
    b->pad = 0x8000;
    velk_battle_tick(b.get());
    b->pad = 0x8000 | 0x1000;
    velk_battle_tick(b.get());
    EXPECT_EQ(b->phase, VELK_PHASE_DANCING);
}

TEST_F(battle, EngineQueries)
{
    story();
    into_song();
    const double hz = velk_region_vblank_hz();
    for (int gap : {5, 6, 40}) {
        const double seconds = (b->clock.tick - b->first_beat_wait + gap + 0.5) / hz;
        EXPECT_EQ(velk_battle_music_behind(b.get(), seconds), gap < 6 ? 0 : gap) << gap;
    }
    EXPECT_EQ(velk_battle_music_behind(b.get(), 0), 0);
    EXPECT_EQ(velk_battle_music_behind(nullptr, 9), 0);
    EXPECT_TRUE(velk_battle_hud_on(b.get()));
    EXPECT_EQ(velk_battle_skip_fade(b.get()), 0);
    EXPECT_FALSE(velk_battle_in_finale(nullptr));

    // Force end in phase 2 only changes the scores.
    velk_battle_force_end(b.get(), 1);
    until_phase(VELK_PHASE_RESULTS, 200);
    const std::uint32_t start = b->sides[0].start;
    velk_battle_force_end(b.get(), 0);
    EXPECT_EQ(b->ctx.score[0], 0);
    EXPECT_EQ(b->ctx.score[1], 999999);
    EXPECT_EQ(b->phase, VELK_PHASE_RESULTS);
    EXPECT_EQ(b->sides[0].start, start);
    EXPECT_EQ(velk_battle_music_behind(b.get(), 100), 0);

    // An own order at the first round takes the first opponent and its stage.
    story();
    const int order[3] = {7, 8, 9}, stages[3] = {3, -1, -1};
    velk_battle_set_order(b.get(), order, stages, 3);
    EXPECT_EQ(b->ladder.dancers[1], 7);
    EXPECT_EQ(b->stage, 3);
    EXPECT_EQ(b->chart, 3);
    velk_battle_set_stage(b.get(), 9);
    EXPECT_EQ(b->chart, 9);
    velk_battle_set_alt_song(1);
    velk_battle_set_stage(b.get(), 9);
    EXPECT_EQ(b->chart, 21);
    EXPECT_EQ(velk_battle_alt_song(), 1);
}

TEST_F(battle, WeightedStoryOrderAndFreePlayLevel)
{
    // A custom stage built on stage 3, and a hidden one.
    velk_content *c = velk_content_get();
    for (int i : {12, 13}) {
        velk_stage_rec &s = c->stages[i];
        s.index = i;
        s.base = 3;
        std::snprintf(s.code, sizeof s.code, i == 12 ? "CUST" : "HIDE");
        s.debug = i == 13;
        s.world_div = 1;
    }
    c->stage_count = 14;

    story();
    EXPECT_EQ(velk_battle_weighted_story(b.get(), 12345), 0); // not asked for
    velk_mods mods;
    velk_mods_default(&mods);
    mods.stage_order = 1;
    velk_battle_set_mods(&mods);
    const std::uint32_t mark = velk_log_count();
    const int length = velk_battle_weighted_story(b.get(), 12345);
    ASSERT_GT(length, 0);

    // The same order built by hand from the seed 1 - k x 1640531535.
    float places[VELK_DANCERS], spread = 3, weight = 3;
    velk_ladder_place_weights(&b->tables, places);
    velk_script_story_order(places, &spread, &weight);
    std::uint32_t rng = 1u - 12345u * 1640531535u;
    int order[VELK_LADDER_ROUNDS], venues[VELK_LADDER_ROUNDS];
    ASSERT_EQ(velk_ladder_weighted_order(&b->tables, places, &rng, order, spread), length);
    const int custom = 12;
    velk_ladder_weighted_venues(order, length, &custom, 1, &rng, venues, weight);
    std::string line = "stage order (weighted):";
    for (int i = 0; i < length; i++) {
        EXPECT_EQ(b->ladder.own_dancers[i], order[i]);
        EXPECT_EQ(b->ladder.own_stages[i], venues[i]);
        line += std::string(" ") + g_roster.codes[order[i]] + (venues[i] >= 0 ? std::string("@") + velk_stage_code(venues[i]) : "");
    }
    EXPECT_TRUE(b->ladder.own);
    EXPECT_EQ(b->ladder.dancers[1], order[0]);
    EXPECT_EQ(velk_test_logged(mark, line), 1) << line;
    EXPECT_EQ(line.find("HIDE"), std::string::npos);

    // Free play's CPU level by the curve.
    const struct {
        int curve, stage_order, rounds;
        std::int64_t total;
        int score; // the score a round the estimate uses, -1 the battle's own level
    } CURVES[] = {{0, 0, 0, 0, -1}, {1, 0, 0, 0, 45000}, {2, 0, 0, 0, 45000}, {2, 0, 4, 100000, 25000}, {1, 1, 0, 0, 45000}};
    for (const auto &k : CURVES) {
        mods.free_play_curve = static_cast<std::uint8_t>(k.curve);
        mods.stage_order = static_cast<std::uint8_t>(k.stage_order);
        velk_battle_set_mods(&mods);
        velk_battle_start_free(b.get(), nullptr, 7, 4, 7, VELK_DIFFICULTY_HARD);
        int want = b->ladder.level;
        if (k.score >= 0)
            want = k.stage_order ? velk_ladder_story_level_weighted(&b->tables, 2, 7, k.score, places, 256, spread)
                                 : velk_ladder_story_level(&b->tables, 2, 7, k.score);
        const std::uint32_t at = velk_log_count();
        EXPECT_EQ(velk_battle_free_play_level(b.get(), k.rounds, k.total), want) << k.curve;
        EXPECT_EQ(b->ctx.cpu_level, want);
        char text[64];
        std::snprintf(text, sizeof text, "free play: stage 7, AI counter %d", want);
        EXPECT_EQ(velk_test_logged(at, text), 1) << text;
    }
}

TEST_F(battle, RoundValuesForTheScriptHost)
{
    velk_host_round_values v;
    velk_host_round_read(nullptr, nullptr, &v);
    EXPECT_FALSE(v.has_battle);
    EXPECT_STREQ(v.section_name, "");
    story();
    while (!(b->ctx.steps & VELK_STEPS_CONFIRM) || b->clock.beat < 8)
        velk_battle_tick(b.get());
    b->ctx.score[1] = 321;
    velk_host_round_read(nullptr, b.get(), &v);
    EXPECT_TRUE(v.has_battle);
    EXPECT_FALSE(v.has_setup);
    EXPECT_EQ(v.tick, b->clock.tick);
    EXPECT_EQ(v.gate, b->ctx.steps);
    EXPECT_EQ(v.beat, 8);
    EXPECT_EQ(v.section, 1); // the first row: the free bars after the lead-in
    EXPECT_STREQ(v.section_name, "PART 1");
    EXPECT_EQ(v.section_beat, velk_chart_stream_section_beat(&b->stream, b->chart));
    EXPECT_EQ(v.scores[1], 321);
    EXPECT_EQ(v.ids[1], b->ladder.dancers[1]);
    EXPECT_EQ(v.world_div, 1);
    EXPECT_FALSE(v.practice);
}
