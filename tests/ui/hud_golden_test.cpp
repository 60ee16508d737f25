// Golden pictures of the battle HUD at chosen moments of a story battle the
// player autoplays on the sample disc's content: the intro banner, a beat
// with two prompt rows, an attack's effect sprites and ring, and the results;
// each with the plain layer alone and with the disc's HUD art. VELK_REBASELINE=1
// writes them anew.
#include <gtest/gtest.h>

#include <string>

#include "extract/assets.h"
#include "model/camera.h"
#include "model/scene.h"
#include "sampledisc/manifest_fixture.h"
#include "support/golden.h"
#include "support/sample_battle.h"
#include "ui/hud_support.h"
#include "ui/text_face.h"
#include "util/vecmat.h"

namespace {

enum moment : int { INTRO, PROMPT, ATTACK, RESULTS, MOMENTS };
const char *const NAMES[MOMENTS] = {"intro", "prompt", "attack", "results"};

// Whether the battle is at the moment (the first tick of each that the
// autoplayed battle reaches, a few ticks in).
bool at_moment(const velk_battle *b, int m, int *seen)
{
    bool now = false;
    switch (m) {
    case INTRO:
        now = velk_battle_intro_banner(b, 1) == 3;
        break;
    case PROMPT:
        now = velk_battle_hud_on(b) && b->prompt_count[0] >= 2 && b->ctx.beat % 4 == 0 && velk_beat_sub_tick(&b->clock) < 5 &&
              velk_hud_prompts_shown(b, 0) && b->ctx.players[0].combo >= 2;
        break;
    case ATTACK:
        now = b->fx_count[0] >= 5;
        break;
    default:
        now = b->phase == VELK_PHASE_RESULTS;
        break;
    }
    if (!now)
        return false;
    return ++*seen == (m == PROMPT ? 1 : 8);
}

} // namespace

TEST(HudGolden, AutoplayedStoryBattleInBothLayers)
{
    ui_in_child([] {
        sample_battle::reset_statics();
        sample_battle::publish_content();
        ui_use_engine_scripts();
        velk_font_text_set_dir(nullptr);
        velk_hud_set_font(nullptr);
        velk_icon_scheme console{};
        velk_padicons_set_scheme(&console);
        velk_assets *store = velk_assets_open(sdt::tree().c_str());
        ASSERT_NE(store, nullptr);
        ui_gfx_ptr gfx(velk_gfx_create(512, 256));
        velk_hud_art art;
        ASSERT_TRUE(velk_hud_art_load(&art, store, gfx.get()));
        // A camera that frames both dancers for the effect sprites.
        velk_scene scene;
        velk_scene_init(&scene);
        const velk_camera_desc desc{v3(0, 700, 3200), v3(0, 0, 0), 0};
        velk_camera_build(&scene.view, &scene.camera, &desc);

        sample_battle::battle_ptr b = sample_battle::new_battle();
        ASSERT_TRUE(velk_battle_start(b.get(), nullptr, 11, 1, VELK_DIFFICULTY_NORMAL, -1));
        b->autoplay = VELK_AUTOPLAY_BEST;
        sample_battle::bind_clips(b.get());
        const velk_hud_opts opts = hud_all_on();
        int seen[MOMENTS] = {}, drawn = 0;
        for (int n = 0; n < 20000 && b->phase != VELK_PHASE_OVER && drawn < MOMENTS; n++) {
            velk_battle_tick(b.get());
            for (int m = 0; m < MOMENTS; m++) {
                if (seen[m] < 0 || !at_moment(b.get(), m, &seen[m]))
                    continue;
                seen[m] = -1;
                drawn++;
                for (int layer = 0; layer < 2; layer++) {
                    velk_hud_set_art(layer ? &art : nullptr);
                    hud_frame(gfx.get(), b.get(), &opts, layer ? &art : nullptr, &scene, 0x304058);
                    const std::string name = std::string("hud_") + NAMES[m] + (layer ? "_art" : "_plain");
                    velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/ui/golden/" + name + ".png",
                                     velk_gfx_pixels(gfx.get()), 512, 256);
                }
            }
        }
        EXPECT_EQ(drawn, static_cast<int>(MOMENTS));
        velk_hud_set_art(nullptr);
        velk_hud_art_free(&art, gfx.get());
        velk_scene_free(&scene);
        velk_assets_close(store);
    });
}
