// A round from a mod's content: an own stage of PNG pictures, a glTF model
// (made by @gltf-transform/core) and WAVE and FLAC sounds; a glTF dancer
// body; and the same content broken, failing with its message.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/flac_oracle.h"
#include "codec/png.h"
#include "extract/assets.h"
#include "extract/mods.h"
#include "game/battle.h"
#include "game/content.h"
#include "round/round_rig.h"
#include "model/gltf_fixture.h"
#include "model/scene.h"
#include "model/scene_render.h"
#include "round/setup.h"
#include "script/content_load.h"
#include "script/custom_stage.h"
#include "support/golden.h"
#include "support/log_lines.h"
#include "support/run.h"
#include "support/sample_battle.h"
#include "support/temp_dir.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace sb = sample_battle;

namespace {

void put(const std::string &path, const void *bytes, std::size_t size)
{
    ASSERT_TRUE(velk_write_file(path.c_str(), bytes, size, 1)) << path;
}

void put_text(const std::string &path, const std::string &text)
{
    put(path, text.data(), text.size());
}

// A small RGBA picture as PNG.
std::vector<std::uint8_t> png_picture(int w, int h)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    // The products wrap at 256, so byte 7 is 259 - 256 = 3. Alpha takes part in the pattern too:
    // the first pixel's is 3 * 37 = 111.
    for (std::size_t i = 0; i < rgba.size(); i++)
        rgba[i] = static_cast<std::uint8_t>(i * 37);
    std::size_t size = 0;
    unsigned char *png = velk_png_encode(rgba.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4,
                                         &size);
    std::vector<std::uint8_t> out(png, png + size);
    velk_free(png);
    return out;
}

// The sample disc's content with a mod of own stages and a glTF dancer.
class SetupMod : public testing::Test {
protected:
    velk_temp_dir dir;
    std::string mod;
    std::unique_ptr<round_rig> rig;
    // These pointers are borrowed from rig as shortcuts. The fixture does not free them, and they
    // must not be used once TearDown has reset rig.
    velk_assets *assets = nullptr;
    velk_gfx *gfx = nullptr;
    velk_scene *scene = nullptr;
    velk_setup *setup = nullptr;
    velk_battle *b = nullptr;

    // The order matters: the whole mod is written first, then VELK_MODS is pointed at it, then the
    // rig is made, and last the content is built with the rig's assets. A file written after
    // velk_content_ensure would come too late for the definitions read there. When an assertion
    // here fails, googletest skips the test body but still runs TearDown.
    void SetUp() override
    {
        mod = dir.file("mods/rounds");
        put_text(mod + "/mod.vdat", "[mod]\nname = rounds\n");
        // The sample content's two dancers without a stage of their own.
        put_text(mod + "/data/dancers/vexa.vdat", "[dancer]\nstage = DOVA\nmirror_as = DOVA\n");
        put_text(mod + "/data/dancers/molo.vdat", "[dancer]\nstage = GEMI\n");
        const std::vector<std::uint8_t> stage = gft::fixture("stage.glb"), body = gft::fixture("skinned.glb");
        put(mod + "/stages/own/stage.glb", stage.data(), stage.size());
        put(mod + "/data/dancers/glt/body.glb", body.data(), body.size());
        // Both stage pictures are 8 x 4, a size the model's own 4 x 2 picture does not share, so a
        // test can tell from the size which one sits in a slot.
        const std::vector<std::uint8_t> pic = png_picture(8, 4);
        put(mod + "/stages/own/a.png", pic.data(), pic.size());
        put(mod + "/stages/own/b.png", pic.data(), pic.size());
        put_text(mod + "/stages/own/broken.png", "not a picture");
        // A picture whose colours are coded as RGB, which the decoder does not read.
        std::string ppm = "P6 8 4 255\n";
        for (int i = 0; i < 8 * 4 * 3; i++)
            ppm += static_cast<char>(i * 7);
        put_text(dir.file("rgb.ppm"), ppm);
        int made = -1;
        velk_test_run("cjpeg -rgb -outfile '" + mod + "/stages/own/rgb.jpg' '" + dir.file("rgb.ppm") + "'", &made);
        ASSERT_EQ(made, 0) << "cjpeg is needed";
        std::vector<std::int16_t> tone(400);
        // A ramp of 40 samples repeated ten times, from 0 * 800 - 16000 = -16000 up to 39 * 800 -
        // 16000 = 15200, which fits 16 bits.
        for (std::size_t i = 0; i < tone.size(); i++)
            tone[i] = static_cast<std::int16_t>((i % 40) * 800 - 16000);
        ASSERT_TRUE(flac_oracle::write_wav(mod + "/stages/own/hit.wav", tone, 1, 22050));
        int status = -1;
        // Encoded from hit.wav, which therefore has to be written first. FLAC is lossless, so the
        // decoded clip can later be compared with the WAVE clip byte by byte.
        velk_test_run("flac --silent --force -o " + mod + "/stages/own/clap.flac " + mod + "/stages/own/hit.wav",
                      &status);
        ASSERT_EQ(status, 0) << "the flac encoder is needed";
        put_text(mod + "/stages/own/chart.vdat",
                 "[chart]\nbeats = 100\nbpm = 120\n[sections: turn beats name]\nfree 4 -\n");
        put_text(mod + "/stages/bad/chart.vdat",
                 "[chart]\nbeats = 100\nbpm = 120\n[sections: turn beats name]\nfree 4 -\n");
        put_text(mod + "/stages/bad/stage.glb", "glTF but not really");
        put_text(mod + "/custom_stages.lua",
                 "return {\n"
                 "  OWNS = { name = 'Own', data = 'stages/own/chart.vdat', mesh = 'stages/own/stage.glb',\n"
                 "    unit = 100, images = {'stages/own/a.png', 'stages/own/broken.png', 'stages/own/b.png',\n"
                 "      'stages/own/rgb.jpg', 'stages/own/nothere.png'},\n"
                 "    sounds = {{cue = 300, file = 'stages/own/hit.wav', volume = 90},\n"
                 "              {cue = 301, file = 'stages/own/clap.flac'},\n"
                 "              {cue = 302, file = 'stages/own/missing.wav'}} },\n"
                 "  BADS = { name = 'Bad', data = 'stages/bad/chart.vdat', mesh = 'stages/bad/stage.glb' },\n"
                 "  DEBUG = { name = 'Debug', data = 'stages/own/chart.vdat', mesh = 'stages/own/stage.glb' },\n"
                 "  GEOS = { name = 'Geometry', data = 'stages/own/chart.vdat', images = {'stages/own/a.png'},\n"
                 "    geometry = function(velk) return {\n"
                 "      nodes = { {}, { parent = 1, t = {0, 0, -1800}, r = {0, 512, 0}, points = { {0, 900, 0} } } },\n"
                 "      faces = {\n"
                 "        { {-3000, 0, -3000}, {3000, 0, -3000}, {3000, 0, 3000}, {-3000, 0, 3000},\n"
                 "          colours = { {40, 40, 90}, {40, 90, 40}, {90, 40, 40}, {90, 90, 90} }, floor = true },\n"
                 "        { {-600, 0, 0}, {600, 0, 0}, {600, 1600, 0}, {-600, 1600, 0}, node = 2, image = 1,\n"
                 "          uv = { {0, 1}, {1, 1}, {1, 0}, {0, 0} }, double = true },\n"
                 "        { {-600, 1600, 0}, {600, 1600, 0}, {0, 2200, 0}, node = 2, rgb = {250, 200, 40},\n"
                 "          normal = {0, 0, 1}, double = true },\n"
                 "      } } end },\n"
                 "}\n");
        put_text(mod + "/data/roster.vdat", "[dancers: code base]\nGLTD DOVA\nGLTB DOVA\n");
        // Slot 7 asks for an animation the model lacks: the dancer still loads, and the log line
        // the test looks for calls that slot F.
        put_text(mod + "/data/dancers/gltd.vdat",
                 "[dancer]\nmodel = glt/body.glb\nskinning = smooth\n"
                 "[clips: slot animation]\nWAIT WAIT\n5 clip05_reach\n7 no_such_clip\n"
                 "[sounds: cue file volume]\n700 glt/hit.wav 80\n");
        ASSERT_TRUE(flac_oracle::write_wav(mod + "/data/dancers/glt/hit.wav", tone, 1, 22050));
        put_text(mod + "/data/dancers/glt/broken.glb", "glTF");
        put_text(mod + "/data/dancers/gltb.vdat", "[dancer]\nmodel = glt/broken.glb\n");

        sb::reset_statics();
        // The variable names the folder that holds the mods, not the mod itself. It is set before
        // velk_modfiles_reset and the rig so that no lookup after the reset works from an older
        // value.
        setenv("VELK_MODS", dir.file("mods").c_str(), 1);
        velk_modfiles_reset();
        rig = std::make_unique<round_rig>();
        assets = rig->assets;
        gfx = rig->gfx;
        scene = rig->scene;
        setup = rig->setup;
        b = rig->b.get();
        ASSERT_NE(assets, nullptr);
        const std::string engine = std::string(velk_exe_dir("")) + "../scripts";
        ASSERT_EQ(velk_content_ensure(assets, engine.c_str(), dir.file("content").c_str()), 1);
    }
    void TearDown() override
    {
        // The rig goes first, while the mod is still in place. The variable is then removed before
        // the mod files are reset, so the reset leaves nothing pointing at a folder that is about
        // to be deleted.
        rig.reset();
        unsetenv("VELK_MODS");
        velk_modfiles_reset();
        // The next test's content is the plain sample content again.
        velk_content_unload();
        // Content belongs to the process, not to the fixture: the accessors take no handle.
        // Leaving it unloaded would break a later test that expects it.
        ASSERT_EQ(sb::load_disc_content(), 1);
    }

    // Stage indices double as the ids passed to velk_battle_start_versus. A code that is not found
    // gives -1, which the tests' ASSERT_GE checks catch before it is used as an id.
    static int stage_of(const char *code)
    {
        for (int i = 0; i < velk_content_stage_count(); i++)
            if (std::strcmp(velk_stage_code(i), code) == 0)
                return i;
        return -1;
    }
    // Goes through the whole id range and not a count of dancers, so an id may have no record; the
    // null check skips those.
    static int dancer_of(const char *code)
    {
        for (int i = 0; i < VELK_CONTENT_DANCERS; i++) {
            const velk_character_rec *c = velk_content_character_id(i);
            if (c && std::strcmp(c->code, code) == 0)
                return i;
        }
        return -1;
    }
};

TEST_F(SetupMod, AnOwnStageLoadsItsPicturesModelAndSounds)
{
    const int own = stage_of("OWNS");
    ASSERT_GE(own, VELK_CONTENT_DISC_STAGES);
    ASSERT_TRUE(velk_content_stage(own)->own);
    ASSERT_EQ(velk_battle_start_versus(b, assets, 3, 0, 1, 0, 0, own), 1);
    // Taken before the load so that velk_test_logged counts the lines of this load alone.
    // Expecting exactly 1 also catches a message logged twice.
    const std::uint32_t mark = velk_log_count();
    // Three pictures and one sound of this stage cannot be loaded, and the round still loads: each
    // is logged and left out.
    ASSERT_EQ(velk_setup_load_round(setup, b), 1) << setup->error;
    EXPECT_EQ(setup->stage_index, own);
    EXPECT_EQ(setup->stage.archive, nullptr);
    EXPECT_EQ(setup->stage_tims, 0);
    EXPECT_EQ(velk_test_logged(mark, "stage OWNS: " + mod + "/stages/own/broken.png: is not a readable PNG or JPEG"), 1);
    EXPECT_EQ(velk_test_logged(mark, "stage OWNS: " + mod +
                                         "/stages/own/rgb.jpg: is an RGB-coded JPEG, which is not read: save it as a "
                                         "baseline JPEG"),
              1);
    // A picture that is not there is said at the line that names it.
    EXPECT_EQ(velk_test_logged(mark, "stage OWNS: " + mod + "/custom_stages.lua:4: the image stages/own/nothere.png is "
                                     "missing (looked for " + mod + "/stages/own/nothere.png)"),
              1);
    // Two pictures of the definition, then the model's own picture.
    ASSERT_EQ(setup->stage.texture_count, 3);
    const velk_texture *first = velk_gfx_texture(gfx, setup->stage.texture_ids[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 8);
    EXPECT_EQ(first->height, 4);
    const velk_texture *model_picture = velk_gfx_texture(gfx, setup->stage.texture_ids[2]);
    ASSERT_NE(model_picture, nullptr);
    EXPECT_EQ(model_picture->width, 4);
    EXPECT_EQ(model_picture->height, 2);
    EXPECT_EQ(setup->stage.mesh.gltf, 1);
    EXPECT_GT(setup->stage.mesh.tri_count, 0);
    // The floor's texture coordinates span its 4 x 2 picture in texels, as a
    // dancer's do: (1, 1) in the file is the picture's far corner (4, 2).
    float umax = 0.0f, vmax = 0.0f;
    // Both maxima start at 0, so the checks below also fail if no triangle uses the model's
    // picture.
    for (int t = 0; t < setup->stage.mesh.tri_count; t++)
        if (setup->stage.mesh.tris[t].texture_slot == 2)
            for (int c = 0; c < 3; c++) {
                umax = std::max(umax, setup->stage.mesh.tris[t].u[c]);
                vmax = std::max(vmax, setup->stage.mesh.tris[t].v[c]);
            }
    EXPECT_EQ(umax, 4.0f);
    EXPECT_EQ(vmax, 2.0f);
    EXPECT_EQ(scene->stage, &setup->stage);
    // The WAVE and FLAC files hold the same samples; the missing file is skipped.
    EXPECT_EQ(velk_test_logged(mark, "stage OWNS: " + mod + "/stages/own/missing.wav: the sound file is missing"), 1);
    ASSERT_EQ(setup->stage_bank.cue_count, 2);
    EXPECT_EQ(setup->stage_bank.cues[0].id, 300);
    EXPECT_EQ(setup->stage_bank.cues[0].volume, 90);
    EXPECT_EQ(setup->stage_bank.cues[1].id, 301);
    const velk_sound_clip &wav = setup->stage_bank.clips[0], &flac = setup->stage_bank.clips[1];
    ASSERT_EQ(wav.frames, 400);
    ASSERT_EQ(flac.frames, 400);
    EXPECT_EQ(std::memcmp(wav.pcm, flac.pcm, 400 * sizeof(std::int16_t)), 0);
    EXPECT_EQ(flac.rate, 22050);
}

TEST_F(SetupMod, ABrokenStageModelFallsBackToTheDebugStage)
{
    const int bad = stage_of("BADS"), debug = velk_debug_stage_id();
    ASSERT_GE(bad, 0);
    ASSERT_GE(debug, 0);
    ASSERT_STREQ(velk_stage_code(debug), "DEBUG");
    ASSERT_EQ(velk_battle_start_versus(b, assets, 3, 0, 1, 0, 0, bad), 1);
    const std::uint32_t mark = velk_log_count();
    EXPECT_EQ(velk_setup_load_round(setup, b), 1) << setup->error;
    // The text ends before the reader's own reason, so the test does not hang on how that reason
    // is worded.
    EXPECT_EQ(velk_test_logged(mark, "custom stage BADS: " + mod + "/stages/bad/stage.glb: "), 1);
    EXPECT_EQ(velk_test_logged(mark, "setup: STAGE BADS DOES NOT LOAD; the round plays on the debug stage"), 1);
    EXPECT_STREQ(setup->error, "");
    EXPECT_TRUE(setup->on_debug_stage);
    EXPECT_EQ(setup->stage_index, debug);
    // The battle is moved to the debug stage as well, so battle and set-up agree on the stage when
    // the round restarts below.
    EXPECT_EQ(b->stage, debug);
    EXPECT_EQ(scene->stage, &setup->stage);
    EXPECT_EQ(setup->stage.mesh.gltf, 1);
    EXPECT_EQ(scene->dancer_count, 2);
    // A restart finds the debug stage loaded and resets in place.
    const std::uint64_t reads = velk_assets_folder_reads();
    EXPECT_EQ(velk_setup_reset_round(setup, b), 1);
    EXPECT_EQ(velk_assets_folder_reads(), reads);
}

// A stage whose model comes from its geometry function: a coloured floor, a
// textured panel turned on its own node and a lit gable, drawn by the
// scene like any stage's mesh.
TEST_F(SetupMod, AGeometryFunctionBuildsTheStagesModel)
{
    const int geo = stage_of("GEOS");
    ASSERT_GE(geo, VELK_CONTENT_DISC_STAGES);
    ASSERT_EQ(velk_battle_start_versus(b, assets, 3, 0, 1, 0, 0, geo), 1);
    ASSERT_EQ(velk_setup_load_round(setup, b), 1) << setup->error;
    EXPECT_FALSE(setup->on_debug_stage);
    EXPECT_EQ(setup->stage_index, geo);
    const velk_mesh &m = setup->stage.mesh;
    ASSERT_EQ(m.node_count, 2);
    // Two quads of two triangles each and one single triangle: 2 + 2 + 1 = 5. The floor takes
    // triangles 0 and 1, so the panel starts at 2.
    EXPECT_EQ(m.tri_count, 5);
    EXPECT_EQ(m.shade_count, 3);
    EXPECT_EQ(m.tris[2].texture_slot, 0); // the definition's picture
    // The panel's second corner has u = 1 in the definition; times the picture's width of 8 that
    // is 8 texels.
    EXPECT_EQ(m.tris[2].u[1], 8.0f);
    EXPECT_EQ(m.tris[0].flags, 1);
    std::int16_t point[1][4];
    // Node 1 here is the definition's second node, counted from 0, and it has one point; the
    // buffer has room for just that one.
    EXPECT_EQ(velk_mesh_points(&m, 1, point, 1), 1);
    // The camera is stepped before drawing, as the golden picture depends on the view it sets up.
    // The scene is rendered between begin and end, and the pixels are read after the end.
    velk_setup_step_camera(setup, 1);
    velk_gfx_begin(gfx, 0x101820);
    velk_scene_render(scene, gfx);
    velk_gfx_end(gfx);
    velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/round/golden/custom_geometry.png", velk_gfx_pixels(gfx), 512,
                     256);
}

TEST_F(SetupMod, AGltfDancerLoadsAndPosesAndABrokenOneFails)
{
    const int glt = dancer_of("GLTD"), broken = dancer_of("GLTB");
    ASSERT_GE(glt, VELK_CONTENT_DISC_DANCERS);
    ASSERT_GE(broken, VELK_CONTENT_DISC_DANCERS);
    ASSERT_EQ(velk_battle_start_versus(b, assets, 3, glt, 2, 0, 0, 1), 1);
    std::uint32_t mark = velk_log_count();
    ASSERT_EQ(velk_setup_load_round(setup, b), 1) << setup->error;
    EXPECT_EQ(velk_test_logged(mark, "[clips] F no_such_clip: the model has no animation named no_such_clip"), 1);
    const velk_actor &a = scene->dancers[0];
    EXPECT_EQ(a.mesh.gltf, 1);
    EXPECT_GT(a.mesh.node_count, 0);
    // The map is as long as the model's node list and sends each node to itself, so nothing is
    // remapped to a disc dancer's skeleton.
    EXPECT_EQ(a.node_map_len, a.mesh.node_count);
    for (int n = 0; n < a.node_map_len; n++)
        EXPECT_EQ(a.node_map[n], n);
    EXPECT_STREQ(setup->model_file[0], "body.glb");
    // Its base's two voice banks fill the side: its own sound file makes none.
    EXPECT_EQ(setup->voice_count[0], 2);
    // Posed at the waiting clip by the round's end, like a disc dancer.
    EXPECT_EQ(a.posed_clip, 60);
    // Its head is a joint of its own rig (three joints: no node 12).
    std::int32_t head[3];
    EXPECT_EQ(velk_setup_head_point(setup, 0, head), 1);
    EXPECT_EQ(a.mesh.head_node, 1);
    // A model that is no glTF fails its side with the file's name.
    ASSERT_EQ(velk_battle_start_versus(b, assets, 3, 2, broken, 0, 0, 1), 1);
    mark = velk_log_count();
    // Unlike a broken stage, a broken dancer has nothing to fall back to: the load returns 0 and
    // the error names the file.
    EXPECT_EQ(velk_setup_load_round(setup, b), 0);
    EXPECT_STREQ(setup->error, "NO DANCER FILE broken.glb");
    EXPECT_EQ(velk_test_logged(mark, "glTF dancer GLTB: " + mod + "/data/dancers/glt/broken.glb: "), 1);
    EXPECT_EQ(scene->dancers[1].texture_count, 0);
    EXPECT_EQ(scene->dancer_count, 1);
}

} // namespace
