// The sample dancers' scripted attacks in a loaded round: the effect made
// with the round, its requests reaching the attack record, dropped with it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/attack.h"
#include "game/content.h"
#include "round/round_rig.h"
#include "round/pose.h"
#include "round/setup.h"
#include "scene/effect.h"
#include "script/content_load.h"
#include "support/env_scope.h"
#include "support/sample_battle.h"

namespace {

namespace sb = sample_battle;

int dancer_id(const char *code)
{
    for (int i = 0; i < 64; i++) {
        const velk_character_rec *c = velk_content_character_id(i);
        if (c && std::strcmp(c->code, code) == 0)
            return i;
    }
    return -1;
}

TEST(AttackScripts, DovasThrownAttackSquashesTheTargetOnTheBeat)
{
    // The dancers' data files are the engine's own, wherever the test runs.
    env_scope scripts("VELK_ENGINE_SCRIPTS", VELK_SOURCE_DIR "/scripts");
    sb::reset_statics();
    ASSERT_EQ(sb::load_disc_content(), 1);
    const int dova = dancer_id("DOVA"), keso = dancer_id("KESO");
    ASSERT_GE(dova, 0);
    ASSERT_GE(keso, 0);
    EXPECT_STREQ(velk_content_character_id(dova)->attack_effect, "fx.beat_squash");
    velk_effect_layer_install();
    {
        round_rig r;
        ASSERT_TRUE(r.versus(dova, keso, 0, 0, 0));
        ASSERT_EQ(r.load(), 1) << r.setup->error;
        velk_attack *a = &r.setup->attacks[0];
        ASSERT_EQ(a->scripted, 1);
        EXPECT_EQ(r.setup->attacks[1].scripted, 1);
        velk_body_ref refs[2]{};
        velk_effect_side body{}, target{};
        velk_attack_body_of(&body, r.setup, r.b.get(), 0, &refs[0]);
        velk_attack_body_of(&target, r.setup, r.b.get(), 1, &refs[1]);
        ASSERT_GT(target.scale, 0);
        // Launched (the launched flag) on a beat: thrown on the next beat
        // with the throw's sound from Dova's own bank, then squashing on the
        // beat after with the squash's.
        body.flags = 8;
        a->gate = 1;
        velk_attack_frame(a, 2, nullptr, 0, &body, &target);
        EXPECT_EQ(a->cue_count, 0);
        EXPECT_EQ(velk_attack_active(a), 1);
        velk_attack_frame(a, 2, nullptr, 0, &body, &target);
        EXPECT_EQ(std::vector<int>(a->cue_ids, a->cue_ids + a->cue_count), (std::vector<int>{0x1010}));
        EXPECT_EQ(a->deform1_on, 0);
        velk_attack_frame(a, 2, nullptr, 0, &body, &target);
        EXPECT_EQ(std::vector<int>(a->cue_ids, a->cue_ids + a->cue_count), (std::vector<int>{0x1011}));
        EXPECT_EQ(a->deform1_on, 1);
        // The dancer's own amp, decay and rate: a depth factor of 4557 and a
        // height of 3173, the depth in the target's own scale.
        EXPECT_EQ(a->deform1_a, target.scale * 4557 / 4096);
        EXPECT_EQ(a->deform1_b, 3173);
        EXPECT_EQ(velk_attack_active(a), 1);
        velk_setup_free(r.setup);
        EXPECT_EQ(a->scripted, 0);
        EXPECT_EQ(velk_attack_active(a), 0);
    }
    velk_attack_set_effects(nullptr);
    velk_content_set_api_installers(nullptr, nullptr, nullptr);
}

} // namespace
