// Dancer clips and placement: clip ids through the move table, natural and
// stretched timing, crossfades, pairs, the intro choreography's ticks, the
// pull toward home, and the early-cue walker.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/battle_local.h"
#include "game/early_cues.h"
#include "support/sample_battle.h"

namespace {

namespace sb = sample_battle;

// A clip set of 64 clips of 20 frames; the tests give some clips their own.
struct anim_set {
    velk_anim *a;
    anim_set() : a(static_cast<velk_anim *>(velk_calloc(1, sizeof(velk_anim))))
    {
        a->clip_count = 64;
        for (int i = 0; i < 64; i++) {
            a->clips[i].frames = 20;
            a->clips[i].speed = 1;
        }
    }
    ~anim_set() { velk_free(a); }
    velk_anim_clip &operator[](int i) { return a->clips[i]; }
};

// Clip indices of the sample move table.
constexpr int IDLE = 42, INTRO = 35, PLAIN = 10;

struct side_fixture : ::testing::Test {
    sb::battle_ptr b = sb::new_battle();
    anim_set set0, set1;

    void SetUp() override
    {
        sb::reset_statics();
        sb::publish_content();
    }
    void TearDown() override { velk_region_set(VELK_REGION_PAL); }
    void start(int stage = 1)
    {
        velk_battle_start(b.get(), nullptr, 5, 1, VELK_DIFFICULTY_NORMAL, stage);
        velk_battle_bind_anims(b.get(), set0.a, set1.a);
    }
    velk_battle_side &side(int s) { return b->sides[s]; }
    int even_ticks_to_full(int s)
    {
        int n = 0;
        while (side(s).blend < 4096 && n < 1000) {
            velk_battle_dview_step(b.get(), 1);
            n += !(b->clock.tick & 1);
        }
        return n;
    }
};

} // namespace

TEST_F(side_fixture, ClipIdsMapThroughTheMoveTable)
{
    const struct {
        int clip, current, index;
    } CASES[] = {
        {0, 5, 10},   {0, 60, 46},  {0, 61, 46}, {0, 62, 10}, {14, 63, 50}, {35, 0, 45}, {50, 0, 20}, {62, 0, 25},
        {72, 0, 28},  {53, 0, -1},  {105, 0, 35}, {106, 0, 42}, {124, 0, 40}, {179, 0, 41}, {180, 0, -1},
        {200, 0, 30}, {207, 0, 37}, {208, 0, -1}, {-1, 0, -1}, {36, 0, -1},
    };
    for (const auto &c : CASES)
        EXPECT_EQ(velk_anim_clip_in_context(c.clip, c.current), c.index) << c.clip << " after " << c.current;
    EXPECT_EQ(velk_anim_pair_first(203), 33);
    EXPECT_EQ(velk_anim_pair_second(207), 45);
    EXPECT_EQ(velk_anim_pair_second(106), -1);
    // A clip id that maps to nothing, or past the set, plays clip index 60.
    start();
    velk_battle_dview_move(b.get(), 0, 53, 0, 0);
    EXPECT_EQ(side(0).anim, VELK_CLIP_FALLBACK);
    b->anims[0] = nullptr;
    velk_battle_dview_move(b.get(), 0, 0, 0, 0);
    EXPECT_EQ(side(0).anim, VELK_CLIP_FALLBACK);
    EXPECT_EQ(side(0).length, 1u);
    velk_content_unload();
    EXPECT_EQ(velk_anim_clip_in_context(0, 0), -1);
}

TEST_F(side_fixture, NaturalLengthsByEdition)
{
    set0[IDLE].frames = 30;
    start();
    EXPECT_EQ(side(0).length, 51u); // PAL: ceil(30 x 5 / 3), not the estimate 50
    EXPECT_EQ(clip_ticks_estimate(30), 50);
    velk_region_set(VELK_REGION_NTSC_U);
    velk_battle_bind_anims(b.get(), set0.a, set1.a);
    EXPECT_EQ(side(0).length, 60u);
    EXPECT_EQ(clip_ticks_estimate(30), 60);
}

TEST_F(side_fixture, SoftAndHardCrossfades)
{
    start();
    const struct {
        int before, clip;
        int blend, even_ticks;
    } CASES[] = {
        {3, VELK_CLIP_IDLE, 512, 56}, // the idle clip always fades in softly
        {3, 0, 512, 56},              // clip 0 after an index of 2 or more
        {100, 0, 1024, 12},           // clip 0 after index 0 (clip 100): hard
        {100, 1, 1024, 12},
        {3, 7, 1024, 12},
    };
    for (const auto &c : CASES) {
        velk_battle_dview_move(b.get(), 0, c.before, 0, 0);
        velk_battle_dview_move(b.get(), 0, c.clip, 200, 0);
        EXPECT_EQ(side(0).blend, c.blend) << c.clip << " after " << c.before;
        EXPECT_EQ(even_ticks_to_full(0), c.even_ticks) << c.clip << " after " << c.before;
    }
}

TEST_F(side_fixture, PairsQueueTheirSecondClip)
{
    set0[30].frames = 40; // pair 200's first clip
    set0[38].frames = 60; // its second: 100 ticks, longer than the pair's 40
    start();
    velk_battle_dview_step(b.get(), 1); // an odd tick
    velk_battle_dview_move(b.get(), 0, 200, 40, 0);
    EXPECT_EQ(side(0).anim, 30);
    EXPECT_EQ(side(0).queued, 38);
    EXPECT_EQ(side(0).queue_delay, 1);
    const std::uint32_t started = b->clock.tick;
    velk_battle_dview_step(b.get(), 1);
    EXPECT_EQ(side(0).anim, 38); // the first even tick after the start
    EXPECT_EQ(side(0).start, started + 1);
    EXPECT_EQ(side(0).queued, -1);
    EXPECT_EQ(side(0).length, 101u); // 60 frames at natural speed on PAL
}

TEST_F(side_fixture, StretchedClipsFollowTheirKeys)
{
    velk_anim_clip &c = set0[PLAIN];
    c.frames = 41;
    c.list[0] = 4; // four keys over the length: frames 10, 20, 30 and the last
    c.list[1] = 10;
    c.list[2] = 20;
    c.list[3] = 30;
    start();
    velk_battle_dview_move(b.get(), 0, 0, 80, 0);
    const std::uint32_t t0 = b->clock.tick;
    const struct {
        std::uint32_t at;
        int frame;
    } KEYS[] = {{0, 0}, {10, 5}, {20, 10}, {40, 20}, {50, 25}, {60, 30}, {70, 35}, {79, 39}, {90, 39}};
    for (const auto &k : KEYS) {
        while (b->clock.tick < t0 + k.at)
            velk_battle_dview_step(b.get(), 1);
        EXPECT_EQ(velk_battle_dancer_keyframe(b.get(), 0), k.frame) << k.at;
    }
    EXPECT_TRUE(side(0).finished);
    // A zero key is skipped: the frame runs straight from key 1 to key 3.
    c.list[2] = 0;
    velk_battle_dview_move(b.get(), 0, 0, 80, 0);
    const std::uint32_t t1 = b->clock.tick;
    while (b->clock.tick < t1 + 40)
        velk_battle_dview_step(b.get(), 1);
    EXPECT_EQ(velk_battle_dancer_keyframe(b.get(), 0), 20);
    EXPECT_NEAR(velk_battle_clip_frame(b.get(), 0, b->clock.tick + 10, nullptr, nullptr), 25, 1e-3);
}

TEST_F(side_fixture, PlacementIsPulledHomePastItsRadius)
{
    const struct {
        int roam_shift;
        std::vector<int> away; // distance from home after each even tick
    } CASES[] = {
        {0, {484, 468, 468, 468}},      // radius 480
        {1, {484, 468, 453, 438}},      // radius 240 while it has its placement value
        {8, {484, 468, 453, 438}},      // radius 1
    };
    for (const auto &c : CASES) {
        start();
        b->dancer_roam = c.roam_shift;
        velk_battle_side &s = side(0);
        EXPECT_EQ(s.home[0], -784);
        EXPECT_EQ(s.roam, 480);
        s.base[0] = s.pos[0] = s.home[0] + 500;
        s.placed = 1;
        s.last_start = s.start;
        s.blend = s.cap = 4096;
        std::vector<int> away;
        for (std::size_t i = 0; i < c.away.size(); i++) {
            velk_battle_dview_step(b.get(), 2);
            away.push_back(s.pos[0] - s.home[0]);
        }
        EXPECT_EQ(away, c.away) << c.roam_shift;
        EXPECT_EQ(s.prev_pos[0] - s.home[0], c.away[c.away.size() - 2]);
    }
}

TEST_F(side_fixture, MarkersAndTheDanceView)
{
    velk_content_get()->dancers[1].couple = {100, 300, 0, 0, 1};
    velk_content_get()->stages[1].world_div = 4;
    start();
    const std::int32_t markers[2][3] = {{-400, 0, 200}, {400, 0, 200}};
    velk_battle_set_markers(b.get(), markers);
    EXPECT_EQ(side(0).home[0], -300); // plus the couple record's marker x
    EXPECT_EQ(side(1).home[0], 500);
    EXPECT_EQ(side(0).roam, 120);     // 480 over the world divisor
    EXPECT_EQ(velk_battle_dancer_div(b.get(), 0), 4);
    velk_battle_fx_start(b.get(), 0, VELK_FX_RING);
    EXPECT_EQ(b->fx[0].companion, 1); // a couple dancer's ring is offset
    EXPECT_EQ(b->fx[0].small, 1);     // by 32 on a stage of markers
    b->markers = 0;
    velk_battle_dview_place(b.get());
    EXPECT_EQ(side(0).pos[0], 300); // side 0 at its dancer's Dance View x
    EXPECT_EQ(side(1).home[0], -300);
    velk_battle_dview_move(b.get(), 0, 3, 0, 1);
    EXPECT_TRUE(side(0).stay_home);
}

namespace {

struct intro_case {
    int poses, frames;
    int wait;       // ticks the first beat waits
    int cue;        // the lead-in cue's tick
    int intro;      // the intro clip's start
    int length;     // its length
    bool natural;
    int plain;      // clip 0's start
};

class Intro : public side_fixture, public testing::WithParamInterface<intro_case> {};

} // namespace

TEST_P(Intro, ChoreographyTicks)
{
    const intro_case c = GetParam();
    // Beat n at 600 + 25 n: the lead-in point L is 575.
    velk_chart &ch = velk_content_get()->charts[1];
    ch.start_tick = 600;
    ch.total_ticks = 800;
    ch.beats = 32;
    velk_battle_set_intro_poses(c.poses);
    set0[INTRO].frames = static_cast<std::uint16_t>(c.frames);
    set1[INTRO].frames = 12;
    start();
    EXPECT_EQ(b->first_beat_wait, c.wait);
    std::vector<velk_cue> cues;
    velk_cue_set_sink(
        [](void *ctx, const velk_cue *cue) { static_cast<std::vector<velk_cue> *>(ctx)->push_back(*cue); }, &cues);
    int cue_tick = -1, intro_tick = -1, plain_tick = -1, first_banner = -1;
    std::vector<int> banners; // the banner's changes: tick, value
    int banner = 0;
    for (int t = 0; t < 700 + c.wait; t++) {
        velk_battle_tick(b.get());
        const int now = static_cast<int>(b->clock.tick);
        for (const velk_cue &q : cues)
            if (cue_tick < 0 && q.id == 0x3000)
                cue_tick = now;
        if (intro_tick < 0 && side(0).clip == VELK_CLIP_INTRO) {
            intro_tick = now;
            EXPECT_EQ(static_cast<int>(side(0).length), c.length);
            EXPECT_EQ(side(0).natural != 0, c.natural);
        }
        if (plain_tick < 0 && intro_tick >= 0 && side(0).clip == VELK_CLIP_PLAIN) {
            plain_tick = now;
            EXPECT_EQ(side(0).length, 100u); // one bar
        }
        const int v = velk_battle_intro_banner(b.get(), 0);
        if (v != banner) {
            banner = v;
            banners.push_back(now);
            banners.push_back(v);
            if (first_banner < 0)
                first_banner = now;
        }
    }
    velk_cue_set_sink(nullptr, nullptr);
    EXPECT_EQ(cue_tick, c.cue);
    EXPECT_EQ(intro_tick, c.intro);
    EXPECT_EQ(plain_tick, c.plain);
    // The banner: the round-start window (story), the lead-in (475 ticks
    // unscaled before L + 5), the last ticks before the first beat.
    const int lead = 575 + c.wait;
    const int w = c.poses > 0 ? 395 : 475, w235 = c.poses > 0 ? 195 : 235;
    if (c.wait == 0) {
        const std::vector<int> want = {lead - w, 1, lead - w235, 3, lead + 5, 4, 600, 0};
        EXPECT_EQ(banners, want);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Timings, Intro,
    testing::Values(
        // A short intro plays at natural speed from L - W(475).
        intro_case{-1, 30, 0, 100, 100, 51, true, 580},
        intro_case{0, 30, 0, 100, 100, 51, true, 580},
        // NTSC intro timing on a PAL disc: the windows scale by the rates.
        intro_case{1, 30, 0, 180, 180, 51, true, 580},
        // Longer than W(475): it starts L + 5 less its estimate (50 ticks a
        // 30 frames) and ends a tick past it (51 ticks a 30 frames).
        intro_case{-1, 330, 0, 100, 30, 551, true, 584},
        // Longer than the lead-in: the first beat waits for it.
        intro_case{-1, 400, 92, 192, 6, 667, true, 676},
        // The wait stops at 30 seconds: the intro is stretched to fit.
        intro_case{-1, 1300, 1492, 1592, 2, 2070, false, 2074}));

// A stretched clip whose keys run the dance backward for a while (frame 0
// to 12 by tick 20, back to 8 by tick 40, on to the last by tick 60): its cue
// at frame 10 is taken as the dance passes it forward, twice, and never on
// the way back.
TEST_F(side_fixture, EarlyCuesOfAClipRunningBackwardOncePerForwardPass)
{
    velk_anim_clip &idle = set0[IDLE];
    idle.frames = 30;
    idle.list[0] = 3;
    idle.list[1] = 12;
    idle.list[2] = 8;
    idle.events[0] = {2, 10, 0x10a};
    idle.event_count = 1;
    start();
    velk_battle_dview_move(b.get(), 0, VELK_CLIP_IDLE, 60, 0);
    ASSERT_EQ(side(0).loop, 0);
    velk_early_cues st{};
    std::int32_t ids[8];
    int active = 0;
    EXPECT_EQ(velk_early_cues_step(&st, b.get(), 0, 60, ids, nullptr, 8, &active), 0);
    ASSERT_EQ(velk_early_cues_step(&st, b.get(), 0, 60, ids, nullptr, 8, &active), 2);
    EXPECT_EQ(ids[0], 0x10a);
    EXPECT_EQ(ids[1], 0x10a);
    velk_battle_dview_step(b.get(), 30);
    EXPECT_EQ(velk_early_cues_step(&st, b.get(), 0, 60, ids, nullptr, 8, &active), 0);
}

// The events of one kind a clip will pass in a stretch of ticks ahead, with
// their ticks, asked afresh each time (the attacks' sounds are found so):
// the walk is the early cues', from the clock's frame, at most 60 ticks on.
TEST_F(side_fixture, ClipEventsOfAKindAheadWithTheirTicks)
{
    velk_anim_clip &idle = set0[IDLE];
    idle.frames = 30; // looping, 0.6 frames a tick
    idle.events[0] = {2, 5, 0x105};
    idle.events[1] = {VELK_CLIP_EVENT_ATTACK, 2, 7};
    idle.events[2] = {VELK_CLIP_EVENT_ATTACK, 20, 8};
    idle.event_count = 3;
    start();
    const auto now = static_cast<std::int32_t>(b->clock.tick);
    std::int32_t values[8], ticks[8];
    for (int twice = 0; twice < 2; twice++) {
        // Frames 2 (tick 4), 20 (tick 34) and 2 again past the wrap (tick
        // 54); the 60 ticks end before frame 20 comes again.
        ASSERT_EQ(velk_clip_events_ahead(b.get(), 0, VELK_CLIP_EVENT_ATTACK, now, now + 100, values, ticks, 8), 3);
        EXPECT_EQ(std::vector<std::int32_t>(values, values + 3), (std::vector<std::int32_t>{7, 8, 7}));
        EXPECT_EQ(std::vector<std::int32_t>(ticks, ticks + 3), (std::vector<std::int32_t>{now + 4, now + 34, now + 54}));
    }
    // A stretch that starts later, or misses the events; one in the past.
    ASSERT_EQ(velk_clip_events_ahead(b.get(), 0, VELK_CLIP_EVENT_ATTACK, now + 25, now + 40, values, ticks, 8), 1);
    EXPECT_EQ(ticks[0], now + 34);
    EXPECT_EQ(velk_clip_events_ahead(b.get(), 0, VELK_CLIP_EVENT_ATTACK, now + 35, now + 53, values, ticks, 8), 0);
    EXPECT_EQ(velk_clip_events_ahead(b.get(), 0, VELK_CLIP_EVENT_ATTACK, now - 5, now + 60, values, ticks, 8), 0);
    EXPECT_EQ(velk_clip_events_ahead(b.get(), 0, VELK_CLIP_EVENT_CUE, now, now + 60, values, ticks, 1), 1);
    EXPECT_EQ(values[0], 0x105);
}

TEST_F(side_fixture, EarlyCuesAheadOfTheirFrames)
{
    velk_anim_clip &idle = set0[IDLE];
    idle.frames = 30; // looping, 0.6 frames a tick
    idle.events[0] = {2, 5, 0x105};
    idle.events[1] = {1, 6, 0x999}; // not a sound
    idle.events[2] = {2, 20, 0x120};
    idle.event_count = 3;
    start();
    ASSERT_EQ(side(0).anim, IDLE);
    velk_early_cues st{};
    std::int32_t ids[8];
    int active = 7;
    EXPECT_EQ(velk_early_cues_step(&st, b.get(), 0, 0, ids, nullptr, 8, &active), 0);
    EXPECT_EQ(active, 0); // nothing ahead: stays inactive
    EXPECT_EQ(velk_early_cues_step(&st, b.get(), 0, 100, ids, nullptr, 8, &active), 0);
    EXPECT_EQ(active, 1); // the first call only takes the current frame
    // 60 ticks ahead at most: frames 5 (tick 9), 20 (tick 34), and 5 again
    // after the loop wraps (tick 59), each with its tick.
    const std::int32_t now = static_cast<std::int32_t>(b->clock.tick);
    std::int32_t ticks[8];
    ASSERT_EQ(velk_early_cues_step(&st, b.get(), 0, 100, ids, ticks, 8, &active), 3);
    EXPECT_EQ(ids[0], 0x105);
    EXPECT_EQ(ids[1], 0x120);
    EXPECT_EQ(ids[2], 0x105);
    EXPECT_EQ(ticks[0], now + 9);
    EXPECT_EQ(ticks[1], now + 34);
    EXPECT_EQ(ticks[2], now + 59);
    EXPECT_EQ(velk_early_cues_step(&st, b.get(), 0, 100, ids, nullptr, 8, &active), 0);
    // A new start of the same clip begins again from its first frame.
    velk_battle_dview_step(b.get(), 10);
    velk_battle_dview_move(b.get(), 0, VELK_CLIP_IDLE, 0, 0);
    ASSERT_EQ(velk_early_cues_step(&st, b.get(), 0, 10, ids, nullptr, 8, &active), 1);
    EXPECT_EQ(ids[0], 0x105);
    // The clip's last tick takes what lies just past its last frame.
    EXPECT_EQ(velk_early_cues_step(&st, b.get(), 0, 60, ids, nullptr, 8, &active), 1);
    EXPECT_EQ(ids[0], 0x120);
}
