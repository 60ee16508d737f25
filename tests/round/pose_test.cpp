// Posing the dancers on sample-disc rounds: root pinning and the fallback
// clip, attack steps at half rate (catch-up, restarts, freeze) with their
// outputs on the other side, early clip cues under a sound lag, cue chances,
// eye blinks, and the bodies the attack effects see with the point cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "game/battle.h"
#include "game/battle_local.h"
#include "game/content.h"
#include "game/cue.h"
#include "round/round_rig.h"
#include "model/scene.h"
#include "round/pose.h"
#include "support/log_lines.h"
#include "support/sample_battle.h"
#include "util/log.h"

namespace sb = sample_battle;

namespace {

class Pose : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sb::reset_statics();
        ASSERT_EQ(sb::load_disc_content(), 1);
    }
    void TearDown() override { velk_attack_set_effects(nullptr); }
};

// A scripted effect layer whose frames write what the test asks for.
struct fake_effect {
    int frames[2] = {0, 0};
    int deform = 0, pin = 0, voice = 0;
    std::vector<std::string> voices;
};
fake_effect *g_fake = nullptr;

void fake_frame(velk_attack *a, int n, std::uint32_t *, int, const velk_effect_side *, const velk_effect_side *)
{
    if (n != 2)
        return; // copies stepped ahead
    g_fake->frames[a->side]++;
    a->prop_on = 1;
    a->prop_pos[0] = 100 + a->side;
    a->prop_rot[1] = 4000;
    a->deform1_on = static_cast<std::uint8_t>(g_fake->deform);
    a->deform1_a = 5000;
    a->deform1_b = 3000;
    a->pins[0] = static_cast<std::uint8_t>(g_fake->pin);
    if (g_fake->voice) {
        a->voices[0] = {7 + a->side, 64, 32};
        a->voice_count = 1;
    }
}

int fake_active(velk_attack *)
{
    return 0;
}

void install_fake(fake_effect *f, velk_setup *s)
{
    g_fake = f;
    velk_attack_effects e{};
    e.frame = fake_frame;
    e.active = fake_active;
    velk_attack_set_effects(&e);
    s->attacks[0].scripted = s->attacks[1].scripted = 1;
}

void record_voice(void *user, int slot, int left, int right)
{
    static_cast<fake_effect *>(user)->voices.push_back(std::to_string(slot) + " " + std::to_string(left) + " " +
                                                       std::to_string(right));
}

TEST_F(Pose, RootStandsOnTheBodyPositionAndAnUnknownClipPlaysTheWaitingClip)
{
    round_rig r;
    ASSERT_TRUE(r.versus(0, 1, 0, 0, 0));
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    velk_battle *b = r.b.get();
    for (int i = 0; i < 40; i++)
        velk_battle_tick(b);
    velk_setup_pose_dancers(r.setup, b);
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(side);
        const velk_actor &a = r.scene->dancers[side];
        velk_vec3 root{};
        ASSERT_EQ(velk_scene_node_point(r.scene, side, 0, &root, 0, 0, 0), 1);
        EXPECT_NEAR(root.x, b->sides[side].pos[0], 0.5);
        EXPECT_NEAR(root.y, b->sides[side].pos[1] - a.ground_drop, 0.5);
        EXPECT_NEAR(root.z, b->sides[side].pos[2], 0.5);
        EXPECT_EQ(a.posed_clip, b->sides[side].anim);
    }
    // A clip index past the actor's clips: the waiting clip at frame 0.
    b->sides[1].anim = 127;
    velk_battle_tick(b);
    velk_setup_pose_dancers(r.setup, b);
    EXPECT_EQ(r.scene->dancers[1].posed_clip, VELK_CLIP_FALLBACK);
    EXPECT_EQ(r.scene->dancers[1].posed_frame, 0);
}

TEST_F(Pose, AttacksStepAtHalfRateCatchUpAtMost64StepsAndResynchronise)
{
    round_rig r;
    ASSERT_TRUE(r.versus(2, 3, 0, 0, 1));
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    velk_battle *b = r.b.get();
    struct row {
        std::int32_t attack_tick;
        std::uint32_t tick;
        int freeze;
        int steps;
    } rows[] = {
        {10, 15, 0, 2},      // two steps to tick 14
        {100, 90, 0, 0},     // a restart to an earlier tick: no steps
        {0, 300, 0, 64},     // 150 steps behind: 64 and a jump
        {0, 10, 1, 0},       // frozen: no steps
        {20, 21, 0, 0},      // already at the even tick
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.tick);
        fake_effect f;
        install_fake(&f, r.setup);
        r.setup->attack_tick = c.attack_tick;
        r.scene->freeze = static_cast<std::uint8_t>(c.freeze);
        b->clock.tick = c.tick;
        velk_setup_pose_dancers(r.setup, b);
        EXPECT_EQ(f.frames[0], c.steps);
        EXPECT_EQ(f.frames[1], c.steps);
        EXPECT_EQ(r.setup->attack_tick, static_cast<std::int32_t>(c.tick & ~1u));
    }
    r.scene->freeze = 0;
}

TEST_F(Pose, AttackOutputsActOnTheOtherSideOrOnItselfUnderSelfTarget)
{
    for (int self : {0, 1}) {
        SCOPED_TRACE(self);
        round_rig r;
        ASSERT_TRUE(r.versus(4, 5, 0, 0, 2));
        ASSERT_EQ(r.load(), 1) << r.setup->error;
        velk_battle *b = r.b.get();
        fake_effect f;
        f.deform = 1;
        f.pin = 1;
        f.voice = 1;
        install_fake(&f, r.setup);
        r.setup->voice = record_voice;
        r.setup->voice_user = &f;
        b->ctx.self_attack = static_cast<std::uint8_t>(self);
        r.setup->attack_tick = static_cast<std::int32_t>(b->clock.tick & ~1u) - 2;
        velk_setup_pose_dancers(r.setup, b);
        ASSERT_EQ(f.frames[0], 1);
        for (int side = 0; side < 2; side++) {
            const velk_actor &a = r.scene->dancers[side];
            EXPECT_EQ(a.prop_on, 1);
            EXPECT_EQ(a.prop_pos[0], 100 + side);
            EXPECT_EQ(a.prop_angle[1], 4000);
            EXPECT_EQ(a.deform_on, 1);
            EXPECT_EQ(a.deform_z, 5000);
            EXPECT_EQ(a.deform_squash, 3000);
            EXPECT_EQ(b->sides[side].roam, INT32_MAX);
        }
        EXPECT_EQ(f.voices, (std::vector<std::string>{"7 64 32", "8 64 32"}));
    }
}

TEST_F(Pose, EarlyCuesFireTheLagAheadAndOnlyOnce)
{
    // The same battle posed every tick with no lag and with a 9-tick lag:
    // the cues played, by tick.
    auto run = [](int lead) {
        round_rig r;
        std::multimap<std::string, long> out;
        if (!r.versus(6, 7, 0, 0, 3) || r.load() != 1)
            return out;
        velk_battle *b = r.b.get();
        r.setup->cue_lead = lead;
        // Clips 11 and 22 carry a sound event half-way: each side loops one.
        for (int side = 0; side < 2; side++) {
            velk_battle_side &s = b->sides[side];
            s.anim = 11 * (side + 1);
            s.start = b->clock.tick;
            s.loop = 1;
            s.natural = 1;
            s.length = clip_ticks(r.scene->dancers[side].anim.clips[s.anim].frames);
            s.blend = s.blend_start = s.cap = 4096;
        }
        velk_cue_set_debug(1);
        for (int i = 0; i < 400; i++) {
            const std::uint32_t mark = velk_log_count();
            b->clock.tick++;
            velk_setup_pose_dancers(r.setup, b);
            for (const std::string &line : velk_test_log_since(mark))
                if (line.rfind("clip cue ", 0) == 0 && line.find("skipped") == std::string::npos)
                    out.emplace(line.substr(0, line.find(':')), static_cast<long>(b->clock.tick));
        }
        velk_cue_set_debug(0);
        return out;
    };
    const auto plain = run(0);
    const auto early = run(9);
    ASSERT_GT(plain.size(), 3u);
    ASSERT_EQ(early.size(), plain.size());
    // Each cue (by name and side) at the same place in its sequence, 9 ticks sooner.
    auto p = plain.begin();
    for (auto e = early.begin(); e != early.end(); ++e, ++p) {
        EXPECT_EQ(e->first, p->first);
        EXPECT_EQ(e->second, p->second - 9) << e->first;
    }
}

// An effect that sounds on the steps whose gate holds a beat (cue 0x1234)
// and answers every attack event with cue 0x999; its state lives in the
// record, so a byte copy is its copy.
void beat_frame(velk_attack *a, int, std::uint32_t *, int, const velk_effect_side *, const velk_effect_side *)
{
    if (a->gate & VELK_STEPS_BEAT) {
        a->cue_ids[0] = 0x1234;
        a->cue_slots[0] = -1;
        a->cue_count = 1;
    }
}

int strike_event(velk_attack *, const velk_attack_art *, int, int, const std::int32_t *, const std::int32_t *, int,
                 int, const velk_effect_side *, const velk_effect_side *, std::uint32_t *)
{
    return 0x999;
}

int copy_state(velk_attack *, const velk_attack *)
{
    return 1;
}

// What the round asked the engine to play: cue, side, the tick it is meant
// for and the clock's tick when asked.
struct asked {
    int id, side;
    double tick;
    std::uint32_t at;
};

int record_sound(void *user, velk_sfx *, const velk_setup_sound *s)
{
    auto *out = static_cast<std::pair<const velk_battle *, std::vector<asked>> *>(user);
    if (std::string(s->what) == "attack")
        out->second.push_back({s->id, s->side, s->tick, out->first->clock.tick});
    return 1;
}

// The attacks run ahead of the clock for their sounds: with a lead of 8.4
// ticks every sound of the effect (its beat steps' and its attack events'
// answers) is asked for 9 or more ticks before its tick, once, for the tick
// at which the effect plays it without a lead; the steps and events that
// reach those ticks play them no more.
TEST_F(Pose, AttackSoundsAreFoundTheLeadAheadOnceAtTheirTicks)
{
    auto run = [](double lead) {
        std::pair<const velk_battle *, std::vector<asked>> out;
        round_rig r;
        if (!r.versus(6, 7, 0, 0, 3) || r.load() != 1)
            return out.second;
        velk_battle *b = r.b.get();
        out.first = b;
        velk_attack_effects e{};
        e.frame = beat_frame;
        e.event = strike_event;
        e.copy = copy_state;
        velk_attack_set_effects(&e);
        r.setup->attacks[0].scripted = r.setup->attacks[1].scripted = 1;
        r.setup->sound = record_sound;
        r.setup->sound_user = &out;
        r.setup->cue_lead = lead;
        for (int i = 0; i < 600; i++) {
            // Side 0 loops the attack's clip (its attack event two thirds in).
            velk_battle_side &s = b->sides[0];
            if (i == 200) {
                s.anim = (110 - 100) * 7 % 64;
                s.start = b->clock.tick;
                s.loop = 1;
                s.natural = 1;
                s.length = clip_ticks(r.scene->dancers[0].anim.clips[s.anim].frames);
                s.blend = s.blend_start = s.cap = 4096;
            }
            velk_battle_tick(b);
            velk_setup_pose_dancers(r.setup, b);
        }
        velk_attack_set_effects(nullptr);
        return out.second;
    };
    const std::vector<asked> plain = run(0), early = run(8.4);
    ASSERT_GT(plain.size(), 8u);
    int strikes = 0;
    for (const asked &a : plain) {
        EXPECT_EQ(a.tick, a.at) << "without a lead, at its tick";
        strikes += a.id == 0x999;
    }
    EXPECT_GE(strikes, 2);
    // The same sounds for the same ticks (those the lead reaches past the
    // run's end aside), each asked for once and the lead ahead.
    std::vector<std::string> want, got;
    for (const asked &a : plain)
        want.push_back(std::to_string(a.id) + " " + std::to_string(a.side) + " " + std::to_string(a.tick));
    for (const asked &a : early) {
        EXPECT_GE(a.tick - a.at, 9.0) << a.id << " for tick " << a.tick;
        if (a.tick <= plain.back().tick)
            got.push_back(std::to_string(a.id) + " " + std::to_string(a.side) + " " + std::to_string(a.tick));
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

TEST_F(Pose, ClipCueChancesDrawForEveryRowAndDanceViewSilences)
{
    round_rig r;
    ASSERT_TRUE(r.versus(8, 9, 0, 0, 4));
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    velk_character_rec *c = velk_content_character_id(r.setup->dancer[0]);
    ASSERT_NE(c, nullptr);
    const velk_character_rec saved = *c;
    c->cue_chance_count = 3;
    c->cue_chances[0] = {0x21, 4};
    c->cue_chances[1] = {0x22, 9}; // another cue: not drawn for 0x21
    c->cue_chances[2] = {0x21, 2};
    c->cue_dview_count = 1;
    c->cue_dview_off[0] = 0x30;
    int kept = 0;
    for (std::uint32_t seed = 1; seed < 200; seed++) {
        std::uint32_t rng = seed, model = seed;
        const int a = velk_rand(&model), b = velk_rand(&model);
        const int expect = a % 4 == 0 && b % 2 == 0;
        ASSERT_EQ(velk_setup_clip_cue(r.setup, r.b.get(), 0, nullptr, 0x21, &rng, 0), expect) << seed;
        EXPECT_EQ(rng, model); // both rows drew, whatever the first said
        kept += expect;
    }
    EXPECT_GT(kept, 10);
    EXPECT_LT(kept, 60);
    std::uint32_t rng = 1;
    EXPECT_EQ(velk_setup_clip_cue(r.setup, r.b.get(), 0, nullptr, 0x30, &rng, 0), 1);
    r.setup->dview = 1;
    EXPECT_EQ(velk_setup_clip_cue(r.setup, r.b.get(), 0, nullptr, 0x30, &rng, 0), 0);
    EXPECT_EQ(rng, 1u);
    *c = saved;
}

TEST_F(Pose, BlinksPaintOneTwoOneZeroOnceEachAndOnlyOnChanges)
{
    round_rig r;
    ASSERT_TRUE(r.versus(10, 11, 0, 0, 5));
    velk_character_rec *c = velk_content_character_id(10);
    ASSERT_NE(c, nullptr);
    const velk_character_rec saved = *c;
    // Four rows: each state paints its own column of the own TIM 1 picture
    // into texel (0, 0) of the body picture.
    c->blink_count = 3;
    for (int s = 0; s < 3; s++)
        c->blinks[s] = {static_cast<std::int16_t>(0x65 + s), 1, 0, static_cast<std::int16_t>(s), 0, 1, 1, 0, 0};
    c->blink_b = 0;
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    velk_texture &src = r.setup->pictures[0][1];
    ASSERT_NE(src.indexed, nullptr);
    src.indexed[0] = 10;
    src.indexed[1] = 11;
    src.indexed[2] = 12;
    velk_battle *b = r.b.get();
    auto painted = [&] { return velk_gfx_texture(r.gfx, r.scene->dancers[0].body_texture)->indexed[0]; };
    // A seed whose first draw starts the pair (low byte 0).
    std::uint32_t seed = 0;
    for (;; seed++) {
        std::uint32_t t = seed;
        if ((velk_rand(&t) & 0xFF) == 0)
            break;
    }
    b->ctx.rng = seed;
    r.setup->blinks[0] = velk_setup_blink{};
    r.setup->blinks[1].running = 1; // side 1's pass must not start, only draw
    std::string seen;
    for (int step = 0; step < 5; step++) {
        r.setup->attack_tick = static_cast<std::int32_t>(b->clock.tick & ~1u) - 2;
        velk_setup_pose_dancers(r.setup, b);
        seen += std::to_string(painted() - 10);
    }
    EXPECT_EQ(seen, "12210");
    EXPECT_EQ(r.setup->blinks[0].running, 0);
    // Costume B without blink_b: draws happen, nothing starts.
    r.setup->costume_b[0] = 1;
    r.setup->blinks[0] = velk_setup_blink{};
    b->ctx.rng = seed;
    r.setup->attack_tick = static_cast<std::int32_t>(b->clock.tick & ~1u) - 2;
    velk_setup_pose_dancers(r.setup, b);
    EXPECT_EQ(r.setup->blinks[0].running, 0);
    EXPECT_NE(b->ctx.rng, seed);
    *c = saved;
}

TEST_F(Pose, BodiesDescribeDancersCompanionsAndCachePointsByStep)
{
    round_rig r;
    ASSERT_TRUE(r.versus(12, 13, 0, 0, 6));
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    velk_battle *b = r.b.get();
    velk_setup_pose_dancers(r.setup, b);
    velk_effect_side body{};
    velk_body_ref ref{};
    // No content record for the actor's code: head 12, chest 8 and no attack values.
    char code[8];
    std::memcpy(code, r.scene->dancers[1].code, sizeof code);
    std::snprintf(r.scene->dancers[1].code, sizeof r.scene->dancers[1].code, "ZZZZ");
    const int dancer = r.setup->dancer[1];
    r.setup->dancer[1] = 63;
    EXPECT_EQ(velk_attack_body_of(&body, r.setup, b, 1, &ref), nullptr);
    EXPECT_EQ(body.head, 12);
    EXPECT_EQ(body.chest, 8);
    EXPECT_EQ(body.pair_shift, 0);
    EXPECT_EQ(body.companion_z, 0);
    EXPECT_EQ(body.pos[0], b->sides[1].pos[0]);
    std::memcpy(r.scene->dancers[1].code, code, sizeof code);
    r.setup->dancer[1] = dancer;

    // The point cache: a point never cached is the current one; with two
    // consecutive steps cached an ahead query extrapolates.
    ASSERT_NE(velk_attack_body_of(&body, r.setup, b, 0, &ref), nullptr);
    const std::int16_t off[3] = {0, 0, 0};
    std::int32_t now[3], got[3];
    ASSERT_EQ(body.point(body.context, 3, off, now), 1);
    velk_body_ref ahead = ref;
    ahead.ahead = 1;
    ahead.step = 9001;
    ASSERT_EQ(body.point(&ahead, 3, off, got), 1);
    EXPECT_EQ(std::vector<int>(got, got + 3), std::vector<int>(now, now + 3));
    ref.step = 9000;
    body.point(&ref, 3, off, got);
    r.scene->dancer_pos[0][0] += 40.0f; // the dancer moves 40 units between steps
    ref.step = 9001;
    body.point(&ref, 3, off, now);
    ASSERT_EQ(body.point(&ahead, 3, off, got), 1);
    EXPECT_EQ(got[0], now[0] + 40);
    ahead.no_extrapolate = 1;
    body.point(&ahead, 3, off, got);
    EXPECT_EQ(got[0], now[0]);
    // Out of range and companion references have no hand node.
    EXPECT_EQ(body.hand(body.context, 200), 0);

    // A companion (a stand-in actor) shifted by 100 over a divisor of 4:
    // -25 on side 0, +25 on side 1; none while its dancer holds it.
    velk_stage_rec *st = velk_content_stage(b->stage);
    ASSERT_NE(st, nullptr);
    struct restore {
        velk_stage_rec *st;
        int div;
        ~restore() { st->world_div = div; }
    } keep{st, st->world_div};
    st->world_div = 4;
    b->markers = 1;
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(side);
        if (velk_battle_giant_rule(b, side))
            continue;
        velk_character_rec *c = velk_content_character_id(r.setup->dancer[side]);
        ASSERT_NE(c, nullptr);
        const velk_companion saved = c->companion;
        c->companion.valid = 1;
        c->companion.offset_flag = 0;
        c->companion.shift = 100;
        r.scene->companions[side].mesh.node_count = 1;
        velk_body_ref cref{};
        velk_effect_side comp{};
        EXPECT_EQ(velk_attack_companion_of(r.setup, b, side, &cref, &comp), 1);
        EXPECT_EQ(comp.pos[0] - b->sides[side].pos[0], side ? 25 : -25);
        EXPECT_EQ(comp.home[0] - b->sides[side].home[0], side ? 25 : -25);
        EXPECT_EQ(comp.dancer, -1);
        EXPECT_EQ(cref.companion, 1);
        r.setup->companion_held[side] = 1;
        EXPECT_EQ(velk_attack_companion_of(r.setup, b, side, &cref, &comp), 0);
        r.setup->companion_held[side] = 0;
        r.scene->companions[side].mesh.node_count = 0;
        c->companion = saved;
    }
}

} // namespace
