// The engine's own debug stage on the sample disc: the content load makes it
// the debug stage and the stage of the dancers without one, a round against
// such a dancer loads on it, plays and draws, and a stage that does not load
// falls back to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/chart_song.h"
#include "extract/mods.h"
#include "extract/region.h"
#include "game/battle.h"
#include "game/chart.h"
#include "game/content.h"
#include "round/round_rig.h"
#include "model/scene.h"
#include "model/scene_render.h"
#include "round/pose.h"
#include "round/setup.h"
#include "script/content_load.h"
#include "support/golden.h"
#include "support/log_lines.h"
#include "support/sample_battle.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace sb = sample_battle;

namespace {

class DebugStage : public testing::Test {
protected:
    velk_temp_dir mods;

    void TearDown() override
    {
        unsetenv("VELK_MODS");
        velk_modfiles_reset();
        // The next test's content is the fixture's sample content again.
        velk_content_unload();
        ASSERT_EQ(sb::load_disc_content(), 1);
    }
    // The sample disc's content as the engine loads it, under the mods
    // folder (empty unless a test writes to it): 1 when loaded.
    int load()
    {
        static velk_temp_dir content;
        sb::reset_statics();
        setenv("VELK_MODS", mods.path.c_str(), 1);
        velk_modfiles_reset();
        velk_assets *disc = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
        const std::string engine = std::string(velk_exe_dir("")) + "../scripts";
        const int loaded = disc ? velk_content_ensure(disc, engine.c_str(), content.path.c_str()) : 0;
        velk_assets_close(disc);
        return loaded;
    }
    static int dancer(const char *code)
    {
        const velk_character_rec *c = velk_content_character(code);
        return c ? c->id : -1;
    }
};

// The sample disc has twelve stages and two dancers without one: the
// engine's DEBUG takes the next slot, flagged as the debug stage, and both
// dancers dance on it; the disc's dancers keep their stages.
TEST_F(DebugStage, TheContentLoadMakesItTheStageOfDancersWithoutOne)
{
    const std::uint32_t mark = velk_log_count();
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(velk_test_logged(mark, "no definition"), 0);
    EXPECT_EQ(velk_test_logged(mark, "content: custom stage"), 0);
    ASSERT_EQ(velk_content_stage_count(), 13);
    const int debug = velk_debug_stage_id();
    ASSERT_EQ(debug, 12);
    const velk_stage_rec *rec = velk_content_stage(debug);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->code, "DEBUG");
    EXPECT_STREQ(rec->name, "Debug");
    EXPECT_EQ(rec->own, 1);
    EXPECT_EQ(rec->base, debug);
    EXPECT_EQ(rec->shadows, VELK_SHADOWS_ALL);
    EXPECT_EQ(rec->lights.present, 1);
    EXPECT_EQ(rec->music[0], -1) << "no disc song is loaded for it";
    for (const char *code : {"VEXA", "MOLO"}) {
        const velk_character_rec *c = velk_content_character(code);
        ASSERT_NE(c, nullptr) << code;
        EXPECT_EQ(c->stage_index, debug) << code;
        EXPECT_EQ(velk_test_logged(mark, std::string(": no stage (") + code +
                                             " is not a stage of this content): it dances on the debug stage"),
                  1)
            << code;
    }
    EXPECT_EQ(velk_test_logged(mark, "a round against it cannot start"), 0);
    EXPECT_EQ(velk_content_character("DOVA")->stage_index, 0);

    // Its chart has turns for both sides and makes a song of its length.
    const velk_content *c = velk_content_get();
    const velk_chart &chart = c->charts[rec->chart];
    int turns[3] = {};
    for (int i = 0; i < chart.section_count; i++)
        turns[(chart.sections[i] >> 8) % 3] += chart.sections[i] & 0xFF;
    EXPECT_GT(turns[1], 0);
    EXPECT_EQ(turns[1], turns[2]);
    velk_chart_header header{};
    velk_chart_header_get(rec->chart, &header);
    std::uint32_t frames = 0;
    std::int16_t *song = velk_chart_song_make(&header, 37800, &frames, velk_region_vblank_hz());
    ASSERT_NE(song, nullptr);
    const double seconds = header.total_ticks / velk_region_vblank_hz();
    EXPECT_GE(frames / 37800.0, seconds);
    velk_free(song);
}

// A round against VEXA on its stage: the stage comes from the engine's own
// files alone, the dancers are posed on it under its cameras, and the
// round plays to its end. The picture is taken in the opening shot.
TEST_F(DebugStage, ARoundAgainstADancerWithoutAStagePlaysOnIt)
{
    ASSERT_EQ(load(), 1);
    const int debug = velk_debug_stage_id(), vexa = dancer("VEXA");
    ASSERT_GE(debug, 0);
    ASSERT_GE(vexa, 0);
    round_rig r;
    ASSERT_TRUE(r.versus(dancer("DOVA"), vexa, 0, 0, velk_content_character("VEXA")->stage_index));
    const std::uint32_t mark = velk_log_count();
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    EXPECT_EQ(velk_test_logged(mark, "stage DEBUG"), 0);
    EXPECT_EQ(r.setup->stage_index, debug);
    EXPECT_FALSE(r.setup->on_debug_stage) << "chosen, not fallen back to";
    EXPECT_EQ(r.setup->stage.archive, nullptr);
    EXPECT_EQ(r.setup->stage.mesh.node_count, 2);
    EXPECT_GT(r.setup->stage.mesh.tri_count, 0);
    EXPECT_EQ(r.setup->custom_camera, 1);
    EXPECT_EQ(r.setup->stage.paths.count, 4);
    EXPECT_EQ(r.scene->stage, &r.setup->stage);
    EXPECT_EQ(r.scene->dancer_count, 2);
    EXPECT_EQ(r.scene->lit, 1);

    velk_battle *b = r.b.get();
    b->autoplay = VELK_AUTOPLAY_BEST;
    bool shot = false;
    int n = 0;
    for (; n < 40000 && b->phase != VELK_PHASE_OVER; n++) {
        velk_battle_tick(b);
        velk_setup_pose_dancers(r.setup, b);
        velk_setup_step_camera(r.setup, 1);
        if (b->clock.tick != 200)
            continue;
        shot = true;
        velk_gfx_begin(r.gfx, 0);
        velk_scene_render(r.scene, r.gfx);
        velk_gfx_end(r.gfx);
        velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/scene/golden/debug_stage.png", velk_gfx_pixels(r.gfx),
                         512, 256);
    }
    EXPECT_TRUE(shot);
    EXPECT_EQ(b->phase, VELK_PHASE_OVER) << "after " << n << " ticks";
}

// A stage whose archive is missing falls back to the debug stage, which a
// restart keeps. A mod's stages/debug/stage.lua that defines nothing leaves
// the content without one: a dancer without a stage cannot be played, and a
// round on an opponent's own stage fails with that stage's name.
TEST_F(DebugStage, AStageThatDoesNotLoadFallsBackToIt)
{
    const std::string mod = mods.file("broken");
    ASSERT_EQ(velk_write_file((mod + "/mod.vdat").c_str(), "[mod]\nname = broken\n", 20, 1), 1);
    const char gone[] = "[stage]\nfile = \"STAGEE/GONE.DFS\"\n";
    ASSERT_EQ(velk_write_file((mod + "/data/stages/dova.vdat").c_str(), gone, std::strlen(gone), 1), 1);
    ASSERT_EQ(load(), 1);
    const int debug = velk_debug_stage_id();
    ASSERT_GE(debug, 0);
    {
        round_rig r;
        ASSERT_TRUE(r.versus(0, 1, 0, 0, 0));
        const std::uint32_t mark = velk_log_count();
        ASSERT_EQ(r.load(), 1) << r.setup->error;
        EXPECT_EQ(velk_test_logged(mark, "setup: NO STAGE FILE STAGEE/GONE.DFS; the round plays on the debug stage"), 1);
        EXPECT_TRUE(r.setup->on_debug_stage);
        EXPECT_EQ(r.setup->stage_index, debug);
        EXPECT_EQ(r.b->stage, debug);
        EXPECT_GT(r.setup->stage.mesh.tri_count, 0);
        EXPECT_EQ(velk_setup_reset_round(r.setup, r.b.get()), 1);
        EXPECT_EQ(r.setup->stage_index, debug);
    }

    const char nothing[] = "return {}\n";
    ASSERT_EQ(velk_write_file((mod + "/stages/debug/stage.lua").c_str(), nothing, std::strlen(nothing), 1), 1);
    const std::uint32_t mark = velk_log_count();
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(velk_test_logged(mark, "custom stages: " + mod + "/stages/debug/stage.lua: no definition"), 1);
    EXPECT_EQ(velk_debug_stage_id(), -1);
    EXPECT_EQ(velk_content_stage_count(), 12);
    EXPECT_EQ(velk_content_character("VEXA")->stage_index, -1);
    EXPECT_EQ(velk_test_logged(mark, ": no stage (VEXA is not a stage of this content): a round against it cannot "
                                     "start"),
              1);
    round_rig r;
    ASSERT_TRUE(r.versus(0, dancer("VEXA"), 0, 0, 1));
    r.b->stage = -1;
    EXPECT_EQ(r.load(), 0);
    EXPECT_STREQ(r.setup->error, "VEXA");
    EXPECT_TRUE(r.setup->stage_from_dancer);
    EXPECT_FALSE(r.setup->stage_loaded);
    EXPECT_EQ(r.scene->stage, nullptr);
    EXPECT_EQ(r.scene->dancer_count, 2); // the dancers still load
}

// A mod's definitions file that fails with an error value that is no
// string: the line names the file, its mod and the value.
TEST_F(DebugStage, AModsFailingDefinitionsAreNamedWithTheirMod)
{
    const std::string mod = mods.file("odd");
    ASSERT_EQ(velk_write_file((mod + "/mod.vdat").c_str(), "[mod]\nname = Oddity\n", 20, 1), 1);
    const char odd[] = "error(setmetatable({}, {__tostring = function() return 'never called' end}))\n";
    ASSERT_EQ(velk_write_file((mod + "/stages/debug/stage.lua").c_str(), odd, std::strlen(odd), 1), 1);
    const std::uint32_t mark = velk_log_count();
    ASSERT_EQ(load(), 1);
    EXPECT_GE(velk_test_logged(mark, "custom stages (mod Oddity): " + mod + "/stages/debug/stage.lua: (error "
                                     "object: table)"),
              1);
    EXPECT_EQ(velk_test_logged(mark, "never called"), 0);
}

} // namespace
