// The round set-up on the sample disc: every stage with every pair of
// dancers loaded and released, restarts in place, costumes, the file list,
// missing stages and the debug stage, the round's texture caches and its sound banks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sfx.h"
#include "codec/flac_oracle.h"
#include "extract/assets.h"
#include "game/battle.h"
#include "round/round_rig.h"
#include "model/scene.h"
#include "round/setup.h"
#include "sampledisc/design.h"
#include "script/host_round.h"
#include "support/log_lines.h"
#include "support/sample_battle.h"
#include "support/temp_dir.h"
#include "util/log.h"
#include "util/mem.h"

namespace sb = sample_battle;

namespace {

// Content is loaded once for the whole suite and shared, so a test that unloads it has to load it
// again before it ends. Rounds are not shared: each test makes its own round_rig.
class SetupRound : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sb::reset_statics();
        ASSERT_EQ(sb::load_disc_content(), 1);
    }
};

TEST_F(SetupRound, EveryStageWithEveryPairLoadsAndReleasesEverything)
{
    round_rig r;
    ASSERT_NE(r.assets, nullptr);
    const int base_mark = velk_assets_mark(r.assets);
    // Offsets 0..13 pair every dancer with every other on both sides, each
    // offset on its own stage (the last two on stages 0 and 1 again).
    for (int k = 0; k < SD_DANCERS; k++) {
        const int stage = k % SD_STAGES;
        for (int d = 0; d < SD_DANCERS; d++) {
            // Offset 0 pairs each dancer with itself. The sum wraps around the roster: with 14
            // dancers, d = 12 at offset 3 meets (12 + 3) % 14 = 1.
            const int other = (d + k) % SD_DANCERS;
            // Nothing is freed between the pairs: each load has to let go of the round before it,
            // and what it forgets shows up in the checks after the loops. Side 0 wears costume 1
            // at odd offsets, side 1 stays in costume 0.
            ASSERT_TRUE(r.versus(d, other, k & 1, 0, stage));
            const int ok = r.load();
            SCOPED_TRACE(std::string(SD_STAGE_CODES[stage]) + " " + SD_DANCER_CODES[d] + " " + SD_DANCER_CODES[other]);
            ASSERT_EQ(ok, 1) << r.setup->error;
            EXPECT_STREQ(r.setup->error, "");
            EXPECT_EQ(r.setup->stage_index, stage);
            EXPECT_EQ(r.scene->stage, &r.setup->stage);
            EXPECT_EQ(r.scene->dancer_count, 2);
            EXPECT_GT(r.scene->dancers[0].mesh.node_count, 0);
            EXPECT_GT(r.scene->dancers[1].mesh.node_count, 0);
            EXPECT_NE(r.scene->dancers[0].body_texture, 0);
            EXPECT_NE(r.scene->dancers[1].body_texture, 0);
            EXPECT_EQ(r.setup->costume_b[0], k & 1);
            ASSERT_GT(r.setup->stage.texture_count, 0);
            for (int t = 0; t < r.setup->stage.texture_count; t++)
                EXPECT_NE(r.setup->stage.texture_ids[t], 0) << t;
            ASSERT_NE(r.setup->sfx, nullptr);
            // The player points at the bank inside the set-up and the battle, below, at the
            // animations inside the scene. None of these is a copy, so they are good only as long
            // as the set-up and the scene are.
            EXPECT_EQ(r.setup->sfx->current, &r.setup->stage_bank);
            EXPECT_TRUE(r.setup->announcer_loaded);
            EXPECT_EQ(r.b->anims[0], &r.scene->dancers[0].anim);
            EXPECT_EQ(r.b->anims[1], &r.scene->dancers[1].anim);
        }
    }
    // Releases what the set-up holds but not the struct itself, which the checks below go on
    // reading.
    velk_setup_free(r.setup);
    EXPECT_EQ(r.live_textures(), std::vector<int>{});
    EXPECT_EQ(velk_assets_mark(r.assets), base_mark);
    EXPECT_EQ(r.scene->stage, nullptr);
    EXPECT_EQ(r.scene->dancers[0].mesh.node_count, 0);
    EXPECT_EQ(r.setup->sfx, nullptr);
    velk_setup_free(r.setup); // a second free finds nothing to release
}

TEST_F(SetupRound, ARestartReusesTheRoundAndAnyChangeLoadsAnew)
{
    round_rig r;
    ASSERT_TRUE(r.versus(2, 5, 0, 0, 3));
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    // The restart is checked by identity: the same pointers and the same mark, with no folder
    // read, mean that the loaded round was kept and not built again as an equal one.
    velk_archive *models = r.setup->model_archives[0];
    const velk_sfx *sfx = r.setup->sfx;
    const int mark = r.setup->asset_mark;
    // A palette effect paints the dancer; the restart takes it back.
    const int body = r.scene->dancers[0].body_texture;
    std::uint16_t before[16], painted[16], after[16];
    ASSERT_EQ(velk_gfx_texture_clut_row(r.gfx, body, 0, before, 16), 1);
    for (std::uint16_t &c : painted)
        c = 0x7c1f;
    velk_gfx_texture_set_clut_row(r.gfx, body, 0, painted, 16);
    const std::uint64_t reads = velk_assets_folder_reads();
    velk_battle_restart(r.b.get());
    EXPECT_EQ(velk_setup_reset_round(r.setup, r.b.get()), 1);
    EXPECT_EQ(velk_assets_folder_reads(), reads); // no disc read at all
    EXPECT_EQ(r.setup->model_archives[0], models);
    EXPECT_EQ(r.setup->sfx, sfx);
    EXPECT_EQ(r.setup->asset_mark, mark);
    EXPECT_EQ(r.scene->dancers[0].body_texture, body);
    ASSERT_EQ(velk_gfx_texture_clut_row(r.gfx, body, 0, after, 16), 1);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    EXPECT_EQ(r.scene->dancer_count, 2);
    // Only side 1's costume changes: everything is loaded again.
    r.b->ladder.flip[1] = 1;
    // The same call as for the plain restart: velk_setup_reset_round itself finds that the costume
    // no longer matches what is loaded and loads the round anew.
    EXPECT_EQ(velk_setup_reset_round(r.setup, r.b.get()), 1);
    EXPECT_GT(velk_assets_folder_reads(), reads);
    EXPECT_EQ(r.setup->costume_b[1], 1);
    EXPECT_NE(r.scene->dancers[0].body_texture, body);
}

TEST_F(SetupRound, TheHostReadsTheRoundsDancersFromTheSetup)
{
    round_rig r;
    velk_host_round_values v;
    // A set-up without a loaded round and a null battle are both accepted; the dancer codes then
    // come out null.
    velk_host_round_read(r.setup, nullptr, &v);
    EXPECT_TRUE(v.has_setup);
    EXPECT_EQ(v.codes[0], nullptr); // nothing loaded yet
    ASSERT_TRUE(r.versus(4, 9, 1, 0, 6));
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    // Written straight into the scene after the load. That the host reads 321 back shows it takes
    // positions from the scene at the time of the call.
    r.scene->dancer_pos[1][0] = 321.0f;
    velk_host_round_read(r.setup, r.b.get(), &v);
    EXPECT_TRUE(v.has_scene);
    EXPECT_STREQ(v.codes[0], velk_content_character_id(4)->code);
    EXPECT_STREQ(v.codes[1], velk_content_character_id(9)->code);
    EXPECT_TRUE(v.costume_b[0]);
    EXPECT_FALSE(v.costume_b[1]);
    EXPECT_EQ(v.positions[1][0], 321.0f);
    velk_host_round_read(nullptr, r.b.get(), &v);
    EXPECT_FALSE(v.has_setup);
}

TEST_F(SetupRound, TheCostumeOverrideDressesBothSides)
{
    struct row {
        char override_with;
        int battle[2];
        int worn[2];
    };
    // The worn costume by override: 0 leaves the battle's choice, B puts both sides in costume 1,
    // A puts both in costume 0, and another letter such as X acts like A.
    const row rows[] = {{0, {1, 0}, {1, 0}}, {'B', {0, 0}, {1, 1}}, {'A', {1, 1}, {0, 0}}, {'X', {1, 0}, {0, 0}}};
    for (const row &w : rows) {
        round_rig r;
        r.setup->costume_override = w.override_with;
        ASSERT_TRUE(r.versus(1, 4, w.battle[0], w.battle[1], 2));
        char names[12][VELK_SETUP_NAME];
        int ids[2];
        char textures[2][VELK_SETUP_NAME];
        velk_setup_round_files(r.setup, r.b.get(), names, 12, ids, textures);
        ASSERT_EQ(r.load(), 1) << r.setup->error;
        for (int side = 0; side < 2; side++) {
            EXPECT_EQ(r.setup->costume_b[side], w.worn[side]) << w.override_with << side;
            const velk_character_rec *c = velk_content_character_id(ids[side]);
            ASSERT_NE(c, nullptr);
            // Costume textures are indexed by costume first and by side second, so the two sides
            // use different entries even for the same costume.
            EXPECT_STREQ(textures[side], c->costume_textures[w.worn[side]][side]);
            EXPECT_STREQ(r.setup->texture_path[side], textures[side]);
        }
    }
}

TEST_F(SetupRound, TheFileListKeepsItsOrderAndItsLimit)
{
    round_rig r;
    ASSERT_TRUE(r.versus(0, 3, 0, 1, 2));
    r.b->stage = 40; // a stage past the content's plays stage 0
    char names[12][VELK_SETUP_NAME];
    int ids[2] = {-1, -1};
    char textures[2][VELK_SETUP_NAME];
    const int n = velk_setup_round_files(r.setup, r.b.get(), names, 12, ids, textures);
    const velk_character_rec *d0 = velk_content_character_id(0), *d3 = velk_content_character_id(3);
    ASSERT_TRUE(d0 && d3);
    // The stage comes first, then texture and mesh for each side, then the two common archives: 1
    // + 4 + 2 = 7 names. Side 0 wears costume 0 and side 1 costume 1, hence the [0][0] and [1][1]
    // entries. A stage record without a file name falls back to the path made from the stage's
    // code.
    const std::vector<std::string> want = {
        velk_content_stage(0)->file[0] ? velk_content_stage(0)->file : velk_assets_stage_path(r.assets, "DOVA"),
        d0->costume_textures[0][0], d0->costume_meshes[0][0], d3->costume_textures[1][1], d3->costume_meshes[1][1],
        "DFS1/G_COMM_E.DFS", "DFS1/JOCYUS_E.DFS"};
    ASSERT_EQ(n, static_cast<int>(want.size()));
    for (int i = 0; i < n; i++)
        EXPECT_EQ(names[i], want[i]) << i;
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 3);
    // With room for 3 names the list stops there and returns 3, not the 7 it would need. Null is
    // accepted for the ids and textures.
    EXPECT_EQ(velk_setup_round_files(r.setup, r.b.get(), names, 3, nullptr, nullptr), 3);
    // Once the announcer is loaded its archive is not listed.
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    EXPECT_EQ(r.setup->stage_index, 0);
    EXPECT_EQ(velk_setup_round_files(r.setup, r.b.get(), names, 12, nullptr, nullptr), n - 1);
}

// A negative stage is the opponent's own, which a disc dancer has by its
// code: the set-up names it and the round plays on the engine's debug stage.
TEST_F(SetupRound, AnOpponentsOwnStagePlaysOnTheDebugStage)
{
    const int debug = velk_debug_stage_id();
    ASSERT_GE(debug, 0);
    round_rig r;
    ASSERT_TRUE(r.versus(0, 6, 0, 0, 1));
    r.b->stage = -1;
    const velk_character_rec *c = velk_content_character_id(6);
    ASSERT_NE(c, nullptr);
    const std::uint32_t mark = velk_log_count();
    EXPECT_EQ(r.load(), 1) << r.setup->error;
    EXPECT_EQ(velk_test_logged(mark, std::string("setup: ") + (c->stage_code[0] ? c->stage_code : c->code) +
                                         "; the round plays on the debug stage"),
              1);
    EXPECT_STREQ(r.setup->error, "");
    EXPECT_TRUE(r.setup->on_debug_stage);
    EXPECT_FALSE(r.setup->stage_from_dancer);
    EXPECT_EQ(r.setup->stage_index, debug);
    EXPECT_EQ(r.b->stage, debug);
    EXPECT_EQ(r.scene->stage, &r.setup->stage);
    EXPECT_EQ(r.scene->dancer_count, 2);
}

TEST_F(SetupRound, TheStagesBankKeepsItsAlwaysGroupsAndOnePickedGroupARound)
{
    round_rig r;
    const velk_stage_rec *rec = velk_content_stage(0);
    ASSERT_TRUE(rec && rec->sounds.ok);
    // The loop below picks by round % 2, which holds for a stage with exactly two groups to pick
    // from.
    ASSERT_EQ(rec->sounds.pick_count, 2);
    velk_sound_bank all{};
    ASSERT_EQ(velk_archive_sounds(velk_assets_archive(r.assets, velk_assets_stage_path(r.assets, "DOVA")),
                                  rec->sounds.entry, &all),
              1);
    // Four rounds go through both groups twice: rounds 0 and 2 take pick[0], rounds 1 and 3 take
    // pick[1].
    for (int round = 0; round < 4; round++) {
        ASSERT_TRUE(r.versus(1, 2, 0, 0, 0));
        r.b->rounds = round;
        ASSERT_EQ(r.load(), 1) << r.setup->error;
        const int picked = rec->sounds.pick[round % 2];
        std::vector<int> want, got;
        for (int i = 0; i < all.cue_count; i++)
            if (all.cues[i].bank == picked || all.cues[i].bank == rec->sounds.always[0])
                want.push_back(all.cues[i].id);
        for (int i = 0; i < r.setup->stage_bank.cue_count; i++)
            got.push_back(r.setup->stage_bank.cues[i].id);
        EXPECT_EQ(got, want) << round;
        EXPECT_LT(got.size(), static_cast<std::size_t>(all.cue_count));
    }
    velk_sound_bank_free(&all);
}

TEST_F(SetupRound, LightsAndShadowsFollowTheStageAndTheSwitches)
{
    round_rig r;
    ASSERT_TRUE(r.versus(1, 2, 0, 0, 0));
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    EXPECT_EQ(r.scene->shadows_on, 1); // the stage's shadows: all
    EXPECT_EQ(r.scene->shadow_dir[0], 0);
    EXPECT_EQ(r.scene->shadow_dir[1], 4096);
    EXPECT_EQ(r.scene->lit, 1);
    velk_light want{};
    ASSERT_EQ(velk_light_for_stage_alt("DOVA", r.b->sides[0].cpu_side, 1, &want), 1);
    EXPECT_EQ(std::memcmp(&r.scene->lights[1], &want, sizeof want), 0);
    EXPECT_EQ(r.scene->dancers[0].posed_clip, VELK_CLIP_FALLBACK);
    // Unlit: no light sets, yet the light animation starts.
    setenv("VELK_UNLIT", "1", 1);
    // Cleared first, so the code DOVA found afterwards must have been set by this reset and not by
    // the load before.
    r.setup->light_anim = velk_light_anim{};
    EXPECT_EQ(velk_setup_reset_round(r.setup, r.b.get()), 1);
    // Removed right after the call, since the environment is shared by the whole process and later
    // rounds would come out unlit.
    unsetenv("VELK_UNLIT");
    EXPECT_EQ(r.scene->lit, 0);
    EXPECT_EQ(r.scene->stage_light_on, 0);
    const velk_light none{};
    EXPECT_EQ(std::memcmp(&r.scene->lights[0], &none, sizeof none), 0);
    EXPECT_STREQ(r.setup->light_anim.code, "DOVA");
    // Without content the stage still loads, with no planar shadows.
    velk_content_unload();
    // The load returns 0, yet stage_loaded is set: a failed load can leave the stage in place.
    EXPECT_EQ(r.load(), 0);
    EXPECT_TRUE(r.setup->stage_loaded);
    EXPECT_EQ(r.scene->shadows_on, 0);
    EXPECT_EQ(r.scene->shadow_dir[1], 4096);
    ASSERT_EQ(sb::load_disc_content(), 1);
}

TEST_F(SetupRound, TextureCachesKeepFourAndTheArchiveCacheOutlivesTheRound)
{
    round_rig r;
    ASSERT_TRUE(r.versus(0, 1, 0, 0, 0));
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    const int tims = r.setup->stage.texture_count;
    ASSERT_GE(tims, 2);
    // Pictures with the palettes of others (or their own) compose; four fill
    // the cache and a fifth pair is refused.
    int made = 0;
    for (int i = 0; i < tims && made < 4; i++)
        for (int j = 0; j < tims && made < 4; j++)
            if (velk_setup_composed_texture(r.setup, i, j))
                made++;
    ASSERT_EQ(made, 4);
    EXPECT_EQ(velk_setup_composed_texture(r.setup, r.setup->composed[0].first, r.setup->composed[0].second),
              r.setup->composed[0].id);
    const velk_setup_composed last = r.setup->composed[3];
    // The next pair in the loops' order, which was not tried yet and so cannot be in the cache.
    // With four pictures, (0, 3) is followed by (1, 0); after the last pair of all there is none
    // and the check is skipped.
    const int next_second = (last.second + 1) % tims;
    const int next_first = next_second == 0 ? last.first + 1 : last.first;
    if (next_first < tims) {
        EXPECT_EQ(velk_setup_composed_texture(r.setup, next_first, next_second), 0);
    }
    EXPECT_EQ(velk_setup_composed_texture(r.setup, -1, 0), 0);
    // Archive pictures are uploaded once and survive the next round.
    const int sheet = velk_setup_archive_texture(r.setup, "DFS1/G_COMM_E.DFS", 2);
    ASSERT_NE(sheet, 0);
    EXPECT_EQ(velk_setup_archive_texture(r.setup, "DFS1/G_COMM_E.DFS", 2), sheet);
    EXPECT_EQ(velk_setup_archive_texture(r.setup, "DFS1/G_COMM_E.DFS", 99), 0);
    const std::string long_name(48, 'A');
    EXPECT_EQ(velk_setup_archive_texture(r.setup, long_name.c_str(), 0), 0);
    const int common = velk_setup_common_texture(r.setup);
    ASSERT_NE(common, 0);
    ASSERT_TRUE(r.versus(2, 3, 0, 0, 4));
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    EXPECT_EQ(velk_setup_archive_texture(r.setup, "DFS1/G_COMM_E.DFS", 2), sheet);
    EXPECT_NE(velk_gfx_texture(r.gfx, sheet), nullptr);
    EXPECT_EQ(velk_setup_common_texture(r.setup), common);
    for (const velk_setup_composed &c : r.setup->composed)
        EXPECT_EQ(c.id, 0); // composed pictures went with the stage
}

TEST_F(SetupRound, TheCommonSheetTakesThePaletteRows)
{
    round_rig r;
    const int id = velk_setup_common_texture(r.setup);
    ASSERT_NE(id, 0);
    velk_archive *a = velk_assets_archive(r.assets, "DFS1/G_COMM_E.DFS");
    std::size_t size = 0;
    const unsigned char *pal = velk_archive_raw(a, 4, &size);
    ASSERT_TRUE(pal && size > 20);
    // The row count is a 16-bit number, low byte first, at bytes 18 and 19; the colours start at
    // byte 20. The size check above keeps this read inside the entry.
    const int rows = pal[18] | pal[19] << 8;
    ASSERT_GE(rows, 1);
    const velk_texture *t = velk_gfx_texture(r.gfx, id);
    ASSERT_NE(t, nullptr);
    ASSERT_GE(t->palette_rows, rows);
    // The file packs 16 colours of two bytes to a row, while the texture's rows are
    // VELK_PALETTE_ROW apart. Colour 2 of row 1 is the file's colour 16 + 2 = 18, at bytes 20 + 36
    // = 56 and 57.
    for (int row = 0; row < rows; row++)
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(t->palette[row * VELK_PALETTE_ROW + i], pal[20 + (row * 16 + i) * 2] | pal[21 + (row * 16 + i) * 2] << 8);
}

TEST(SetupSounds, FilesBecomeMonoCuesAndBadOnesAreSkipped)
{
    velk_temp_dir dir;
    const std::string stereo = dir.file("stereo.wav"), mono = dir.file("mono.wav"), bad = dir.file("bad.wav");
    const std::string long_name = dir.file("a_sound_file_with_a_name_longer_than_31.wav");
    namespace fo = flac_oracle;
    // Left and right samples alternate, so eight values make four frames. The pairs mix to -5 / 2
    // = -2, 200 / 2 = 100, -2 / 2 = -1 and -65536 / 2 = -32768; the last sum does not fit 16 bits
    // and has to be added in a wider type.
    ASSERT_TRUE(fo::write_wav(stereo, {-3, -2, 100, 100, 5, -7, -32768, -32768}, 2, 22050));
    ASSERT_TRUE(fo::write_wav(mono, {1, 2, 3}, 1, 11025));
    ASSERT_TRUE(fo::write_file(bad, "not a wave", 10));
    ASSERT_TRUE(fo::write_wav(long_name, {9}, 1, 8000));
    // Cues, paths and volumes run in parallel by index. The bad file stands second, so the files
    // after it show whether the others close up.
    const std::uint16_t cues[4] = {40, 41, 42, 43};
    char paths[4][1024];
    const std::string files[4] = {stereo, bad, mono, long_name};
    for (int i = 0; i < 4; i++)
        std::snprintf(paths[i], sizeof paths[i], "%s", files[i].c_str());
    const int volumes[4] = {100, 90, 127, 7};
    velk_sound_bank bank{};
    const std::uint32_t mark = velk_log_count();
    velk_setup_sound_files(&bank, cues, paths, volumes, 4, "MYSTAGE");
    ASSERT_EQ(bank.cue_count, 3);
    ASSERT_EQ(bank.clip_count, 3);
    EXPECT_EQ(velk_test_logged(mark, "MYSTAGE: " + bad + ": is neither a 16-bit PCM WAV nor a 16-bit FLAC (or it is "
                                           "damaged): export it as 16-bit PCM WAV or FLAC, mono or stereo"),
              1);
    const velk_sound_clip &s = bank.clips[0];
    ASSERT_EQ(s.frames, 4);
    const std::int16_t want[4] = {-2, 100, -1, -32768}; // (l + r) / 2 toward zero
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(s.pcm[i], want[i]) << i;
    EXPECT_EQ(s.rate, 22050);
    EXPECT_EQ(s.loop, -1);
    EXPECT_STREQ(s.name, "stereo.wav");
    EXPECT_EQ(bank.clips[1].pcm[2], 3);
    EXPECT_EQ(std::strlen(bank.clips[2].name), 31u);
    EXPECT_EQ(std::strncmp(bank.clips[2].name, "a_sound_file_with_a_name_longer", 31), 0);
    // Entry 1 is the third file: the bad one left no gap, so the clip index is 1 while the id 42
    // and the volume 127 are still the file's own. Its rate is the file's 11025.
    const velk_sound_cue &c = bank.cues[1];
    EXPECT_EQ(c.id, 42);
    EXPECT_EQ(c.clip, 1);
    EXPECT_EQ(c.rate, 11025u);
    EXPECT_EQ(c.volume, 127);
    EXPECT_EQ(c.mix, 0x1F417F);
    EXPECT_EQ(c.tone_pan, 64);
    EXPECT_EQ(c.program_pan, 64);
    velk_sound_bank_free(&bank);
    // Every file failing leaves a bank without cues that a player still takes.
    velk_setup_sound_files(&bank, cues + 1, paths + 1, volumes, 1, "MYSTAGE");
    EXPECT_EQ(bank.cue_count, 0);
    EXPECT_EQ(bank.clip_count, 0);
    velk_sound_bank *banks[1] = {&bank};
    velk_sfx *sfx = velk_sfx_create_banks(banks, nullptr, 1);
    EXPECT_NE(sfx, nullptr);
    // The player goes before the bank it was given a pointer to.
    velk_sfx_destroy(sfx);
    velk_sound_bank_free(&bank);
}

TEST_F(SetupRound, WithoutTheDiscsAnnouncerTheEnginesBankIsBuiltAgainOnReload)
{
    velk_temp_dir empty;
    // A rig on an empty folder, so there is no disc announcer to find. The folder is declared
    // first and so outlives the rig.
    round_rig r(velk_assets_open(empty.path.c_str()));
    const std::uint32_t mark = velk_log_count();
    velk_sound_bank *bank = velk_setup_load_announcer(r.setup);
    ASSERT_NE(bank, nullptr);
    ASSERT_GT(bank->cue_count, 0);
    char line[128];
    std::snprintf(line, sizeof line, "sound: the engine's announcer bank (no JOCYUS bank): %d cues", bank->cue_count);
    EXPECT_EQ(velk_test_logged(mark, line), 1);
    EXPECT_EQ(velk_setup_load_announcer(r.setup), bank); // kept
    // The same pointer comes back though the bank is built anew, so pointers to it held elsewhere
    // stay good. The second log line, one for the load and one for the reload, shows that the
    // build ran again and that the call in between did not.
    EXPECT_EQ(velk_setup_reload_announcer(r.setup), bank);
    EXPECT_EQ(velk_test_logged(mark, line), 2);
    // The sample disc's own announcer bank is taken when it is there.
    round_rig disc;
    velk_sound_bank *own = velk_setup_load_announcer(disc.setup);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(velk_test_logged(mark, line), 2);
    EXPECT_EQ(velk_assets_mark(disc.assets), 0); // its archive is closed again
}

} // namespace
