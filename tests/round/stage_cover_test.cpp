// What covers what on the sample stages, from the cameras their rounds use:
// drawn in the console's painter's order (depth sort) every dancer covers
// the same pixels as with a depth buffer, the stage's own faces too, no
// camera sees past the stage into the void below the horizon, and the
// frame's background shows above the walls only where a stage module
// colours it, never bare where that colour is black below a score tier.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "game/battle.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "model/scene_draw.h"
#include "model/scene_render.h"
#include "round/pose.h"
#include "round/round_rig.h"
#include "round/setup.h"
#include "round/stage_fx.h"
#include "support/sample_battle.h"

namespace sb = sample_battle;

namespace {

constexpr int W = 512, H = 256;
constexpr std::uint32_t SKY = 0xFF00FF, GROUND = 0x00FF00;

using picture = std::vector<std::uint32_t>;

picture pixels(round_rig &r)
{
    const std::uint32_t *px = velk_gfx_pixels(r.gfx);
    picture out(px, px + W * H);
    for (std::uint32_t &p : out)
        p &= 0xFFFFFF;
    return out;
}

// The round's scene as the battle draws it, in a depth mode, with or without
// its dancers (and their shadows), over a clear colour.
picture draw(round_rig &r, int mode, bool dancers, std::uint32_t clear = SKY)
{
    velk_gfx_set_depth_mode(r.gfx, mode);
    r.scene->hide_actors = dancers ? 0 : 1;
    velk_gfx_begin(r.gfx, clear);
    velk_scene_render(r.scene, r.gfx);
    velk_gfx_end(r.gfx);
    r.scene->hide_actors = 0;
    return pixels(r);
}

// The stage alone (or nothing) over a ground far below and behind
// everything else in the sort: the pixels where the ground shows are where
// the camera looks down past every face of the stage.
int void_pixels(round_rig &r, bool stage)
{
    velk_gfx_set_depth_mode(r.gfx, VELK_DEPTH_SORT);
    r.scene->hide_actors = 1;
    r.scene->hide_stage = stage ? 0 : 1;
    velk_gfx_begin(r.gfx, SKY);
    velk_scene_render(r.scene, r.gfx);
    constexpr float STEP = 400, FAR = 16000;
    for (float z = -FAR; z < FAR; z += STEP)
        for (float x = -FAR; x < FAR; x += STEP) {
            const float corners[4][2] = {{x, z}, {x + STEP, z}, {x + STEP, z + STEP}, {x, z + STEP}};
            float xs[4], ys[4];
            bool seen = true;
            for (int k = 0; k < 4 && seen; k++) {
                velk_proj_point p{};
                velk_scene_project(r.scene, r.scene->view.matrix, &p, corners[k][0], -4.0f, corners[k][1]);
                seen = !p.behind;
                xs[k] = p.x;
                ys[k] = p.y;
            }
            if (seen)
                velk_gfx_quad(r.gfx, xs, ys, GROUND, 1 << 24, 0);
        }
    velk_gfx_end(r.gfx);
    r.scene->hide_actors = 0;
    r.scene->hide_stage = 0;
    int n = 0;
    for (std::uint32_t p : pixels(r))
        n += p == GROUND;
    return n;
}

// Pixels where the two pictures' dancers (what drawing them changed) differ,
// where the two pictures of the stage alone differ, and where the frame's
// background shows in the stage alone: at all (the picture changes with the
// clear colour; a sky added to it lets it show through), and bare.
struct cover {
    int dancers = 0, dancers_wrong = 0, stage_wrong = 0, background = 0, bare = 0;
};

cover compare(round_rig &r)
{
    const picture with_s = draw(r, VELK_DEPTH_SORT, true), without_s = draw(r, VELK_DEPTH_SORT, false);
    const picture with_b = draw(r, VELK_DEPTH_BUFFER, true), without_b = draw(r, VELK_DEPTH_BUFFER, false);
    const picture over_black = draw(r, VELK_DEPTH_SORT, false, 0);
    cover c;
    for (int i = 0; i < W * H; i++) {
        const bool in_s = with_s[static_cast<std::size_t>(i)] != without_s[static_cast<std::size_t>(i)];
        const bool in_b = with_b[static_cast<std::size_t>(i)] != without_b[static_cast<std::size_t>(i)];
        c.dancers += in_b;
        c.dancers_wrong += in_s != in_b;
        c.stage_wrong += without_s[static_cast<std::size_t>(i)] != without_b[static_cast<std::size_t>(i)];
        const std::uint32_t p = without_s[static_cast<std::size_t>(i)], q = over_black[static_cast<std::size_t>(i)];
        c.background += p != q;
        c.bare += p == SKY && q == 0;
    }
    return c;
}

} // namespace

// Each sample stage's story round, autoplayed from the first tick to the
// results, with every camera the round moves through (its opening and
// settling cuts, the follow camera leaning to the leader, the cuts at each
// turn, the winner's shot): at every new cut and every 48 ticks the frame
// is drawn in the painter's order and with a depth buffer, with and without
// its dancers. Where the dancers show must agree; the stage's own faces may
// differ only along the edges where two of them meet; and the ground far
// below the stage shows nowhere but through such seams. Above the walls
// the background (the clear colour) shows on the stages whose modules colour
// it by the score tier, from a good share of the round's cameras, or the
// tier could not be seen; a panorama's stage shows its horizon there; on
// every other stage the hall is closed and a camera sees at most a seam's
// worth of the background. Where the stage's colour is black below its tier
// (clear_tier), the background shows only through a sky added to it: bare,
// a player would see black above the walls until the tier is reached.
TEST(StageCover, EveryCameraOfARoundSeesTheDancersInFrontOfTheStage)
{
    sb::reset_statics();
    ASSERT_EQ(sb::load_disc_content(), 1);
    for (int stage = 0; stage < 12; stage++) {
        round_rig r;
        ASSERT_EQ(velk_battle_start(r.b.get(), r.assets, 4242, 2, VELK_DIFFICULTY_NORMAL, stage), 1);
        ASSERT_EQ(r.load(), 1) << r.setup->error;
        velk_battle *b = r.b.get();
        b->autoplay = VELK_AUTOPLAY_GOOD;
        const velk_stage_rec *rec = velk_content_stage(r.b->stage);
        ASSERT_NE(rec, nullptr);
        const bool coloured = (rec->module_mask & (1u << 1 | 1u << 2)) != 0; // clear_fade, clear_tier
        const bool panorama = (rec->module_mask & 1u) != 0;
        velk_stage_fx fx;
        velk_stage_fx_init(&fx);
        const bool black_below_tier = velk_stage_fx_clear(&fx, r.b->stage, 0) == 0;
        int mode = -1, checked = 0, open_views = 0;
        for (int n = 0; n < 4000 && b->phase < VELK_PHASE_OVER; n++) {
            velk_battle_tick(b);
            velk_setup_pose_dancers(r.setup, b);
            velk_setup_step_camera(r.setup, 1);
            const bool cut = r.setup->camdir.mode != mode;
            mode = r.setup->camdir.mode;
            if (b->clock.tick % 48 != 0 && !cut)
                continue;
            if (checked++ == 0) {
                EXPECT_GT(void_pixels(r, false), 1000) << "the ground shows without the stage";
            }
            const cover c = compare(r);
            const int gone = void_pixels(r, true);
            const velk_camera_desc &cam = r.setup->camera;
            char where[160];
            std::snprintf(where, sizeof where, "stage %d tick %u eye %.0f %.0f %.0f target %.0f %.0f %.0f", stage,
                          b->clock.tick, cam.eye.x, cam.eye.y, cam.eye.z, cam.target.x, cam.target.y, cam.target.z);
            EXPECT_LE(c.dancers_wrong, 20 + c.dancers / 100) << where << ": of " << c.dancers << " dancers' pixels";
            EXPECT_LE(c.stage_wrong, 800) << where;
            EXPECT_LE(gone, 300) << where;
            if (!coloured && !panorama) {
                EXPECT_LE(c.background, 600) << where << ": the background above the walls";
            }
            if (!panorama && black_below_tier) {
                EXPECT_LE(c.bare, 600) << where << ": black above the walls below the tier";
            }
            open_views += c.background > 2000;
        }
        EXPECT_GT(checked, 20) << "stage " << stage;
        if (coloured) {
            EXPECT_GE(open_views * 3, checked) << "stage " << stage << ": views that show the tier's colour";
        }
    }
}
