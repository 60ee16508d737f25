// Lights: the lit-colour arithmetic in its plain, squared and soft forms against
// values worked by hand, the node matrix, lights from a stage's sets, and the
// light animation's blends, tier and flicker retargets and prop toggles.
#include <gtest/gtest.h>

#include <cstring>

#include "model/light.h"
#include "model/model_fixture.h"
#include "util/fixed.h"

namespace {

// Light 0 along +z, the colour matrix passing each intensity to its channel.
velk_light along_z(std::uint8_t bk)
{
    velk_light l{};
    l.l[0][2] = 4096;
    for (int c = 0; c < 3; c++) {
        l.lcm[c][c] = 4096;
        l.bk[c] = bk;
    }
    return l;
}

struct ncd_case {
    const char *what;
    int n[3];
    std::uint8_t bk;
    std::int16_t lcm00;
    int squarings;
    std::uint8_t colour[3];
    std::uint8_t plain[3], squared[3], soft[3];
};

TEST(Light, LitColoursFollowTheConsoleArithmetic)
{
    // Worked from the operation: i = min(d >> 12, 0x7FFF) (0 when d < 0);
    // s = (LCM x i + BK x 65536) >> 12 clamped to 0..0x7FFF; out = min(s x colour >> 12, 255).
    const ncd_case cases[] = {
        {"facing the light", {0, 0, 4096}, 0, 4096, 1, {200, 100, 50}, {200, 0, 0}, {200, 0, 0}, {200, 6, 3}},
        // i = 2896; squared once 8386816 >> 12 = 2047; soft h = 3496,
        // h^2 >> 12 = 2983, squared once 2172.
        {"at 45 degrees", {0, 2896, 2896}, 0, 4096, 1, {200, 100, 50}, {141, 0, 0}, {99, 0, 0}, {106, 6, 3}},
        // Back colour alone: 4080 x colour >> 12; the soft form's h is 0
        // facing away, and lights 1 and 2 (no direction, d = 0) give it
        // (2048^2 >> 12) = 1024 in green and blue.
        {"facing away, back colour 255", {0, 0, -4096}, 255, 4096, 0, {200, 100, 50}, {199, 99, 49}, {199, 99, 49},
         {199, 124, 62}},
        {"facing away, no back colour", {0, 0, -4096}, 0, 4096, 0, {200, 100, 50}, {0, 0, 0}, {0, 0, 0}, {0, 25, 12}},
        {"side-on", {4096, 0, 0}, 0, 4096, 0, {200, 100, 50}, {0, 0, 0}, {0, 0, 0}, {50, 25, 12}},
        // A negative weight darkens below the back colour and clamps at 0; the
        // soft form keeps the plain intensity for it.
        {"negative weight", {0, 0, 4096}, 128, -4096, 0, {200, 100, 50}, {0, 50, 25}, {0, 50, 25}, {0, 75, 37}},
        // Saturation: s = 8176 gives 509, kept to 255.
        {"saturating", {0, 0, 4096}, 255, 4096, 0, {255, 255, 255}, {255, 254, 254}, {255, 254, 254},
         {255, 255, 255}},
    };
    for (const ncd_case &c : cases) {
        SCOPED_TRACE(c.what);
        velk_light l = along_z(c.bk);
        l.lcm[0][0] = c.lcm00;
        std::uint8_t out[3];
        velk_light_ncd(&l, &l, c.n[0], c.n[1], c.n[2], c.colour, out);
        EXPECT_EQ(std::vector<int>(out, out + 3), std::vector<int>(c.plain, c.plain + 3));
        velk_light_ncd_sqr(&l, &l, c.n[0], c.n[1], c.n[2], c.squarings, c.colour, out);
        EXPECT_EQ(std::vector<int>(out, out + 3), std::vector<int>(c.squared, c.squared + 3));
        velk_light_ncd_soft(&l, &l, c.n[0], c.n[1], c.n[2], c.squarings, c.colour, out);
        EXPECT_EQ(std::vector<int>(out, out + 3), std::vector<int>(c.soft, c.soft + 3));
    }
}

TEST(Light, SquaringSaturatesAndTheTwoLightsPlayTheirParts)
{
    // An intensity of 4096 squared stays 4096; 0x7FFF squared saturates at
    // 0x7FFF: with a weight of 128, s = 128 x 0x7FFF >> 12 = 1023 and the
    // channel (1023 x 255) >> 12 = 63 however often it is squared.
    velk_light l = along_z(0);
    const std::uint8_t white[3] = {255, 255, 255};
    std::uint8_t out[3];
    velk_light_ncd_sqr(&l, &l, 0, 0, 4096, 5, white, out);
    EXPECT_EQ(out[0], 255);
    l.l[0][2] = 32767;
    l.lcm[0][0] = 128;
    for (int times : {0, 1, 3}) {
        velk_light_ncd_sqr(&l, &l, 0, 0, 32767, times, white, out);
        EXPECT_EQ(out[0], 63) << times;
    }
    // The direction light gives L, the colour light LCM and BK.
    velk_light dir{};
    dir.l[1][0] = 4096; // light 1 along +x
    velk_light col{};
    col.lcm[2][1] = 2048; // blue takes half of light 1
    col.bk[0] = 64;
    const std::uint8_t grey[3] = {128, 128, 128};
    velk_light_ncd(&dir, &col, 4096, 0, 0, grey, out);
    // red: (64 x 65536) >> 12 = 1024, x 128 >> 12 = 32; blue: 2048 x 128 >> 12 = 64.
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{32, 0, 64}));
}

TEST(Light, NodeMatrixRoundsAndSaturates)
{
    const std::int16_t l[3][3] = {{4096, 0, 0}, {32767, 32767, 0}, {-32768, -32768, 0}};
    // A quarter turn about z, then elements of half a 4096th.
    const float quarter[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    std::int16_t out[3][3];
    velk_light_node_matrix(l, quarter, out);
    EXPECT_EQ(out[0][0], 0);
    EXPECT_EQ(out[0][1], -4096);
    EXPECT_EQ(out[1][0], 32767);  // 32767 x 4096 >> 12
    EXPECT_EQ(out[1][1], -32767);
    const float ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    velk_light_node_matrix(l, ones, out);
    EXPECT_EQ(out[1][0], 32767);  // 65534 capped
    EXPECT_EQ(out[2][0], -32768); // below -0x7FFF000
    const float half[9] = {0.5f / 4096, -0.5f / 4096, 0, 0, 0, 0, 0, 0, 0};
    velk_light_node_matrix(l, half, out);
    EXPECT_EQ(out[0][0], 1);  // 0.5 rounds away from zero to 1
    EXPECT_EQ(out[0][1], -1); // and -0.5 to -1
}

// A stage whose light set holds angle-built lights with distinct colours.
velk_stage_rec *lit_stage(const char *code)
{
    velk_stage_rec *s = mdt::add_stage(code);
    s->lights.present = 1;
    for (int k = 0; k < 3; k++) {
        velk_stage_light &sl = s->lights.lights[k];
        sl.lcm[0] = static_cast<std::int16_t>(1000 + k);
        sl.lcm[4] = 4096;
        sl.bk[0] = static_cast<std::uint8_t>(10 * (k + 1));
        sl.e0[1] = static_cast<std::int16_t>(256 * k);
        sl.e2[0] = 512;
    }
    return s;
}

velk_retarget_light bk_light(std::uint8_t r)
{
    velk_retarget_light l{};
    l.bk[0] = r;
    l.lcm[4] = 4096;
    return l;
}

velk_light_retarget entry(int trigger, std::uint32_t blends, int interval, std::uint8_t bk_red, int beat = 0)
{
    velk_light_retarget e{};
    e.trigger = trigger;
    e.blends = blends;
    e.interval = interval;
    for (velk_retarget_light &l : e.lights)
        l = bk_light(bk_red);
    e.light_count = 2;
    e.beat = beat;
    return e;
}

// "NOSET" without a light set; "LIT" whose light2 slot has a direct matrix
// and whose alternative set (back colour 99) is present when asked.
velk_stage_rec *two_stages(bool alt_present)
{
    mdt::content_begin();
    mdt::add_stage("NOSET");
    velk_stage_rec *s = lit_stage("LIT");
    s->lights.lights[1].has_dir = 1;
    for (int i = 0; i < 9; i++)
        s->lights.lights[1].dir[i] = static_cast<std::int16_t>(i + 1);
    s->lights_alt = s->lights;
    s->lights_alt.lights[0].bk[0] = 99;
    s->lights_alt.present = alt_present;
    velk_content_publish();
    return s;
}

TEST(Light, LightsFromAStagesSets)
{
    const velk_stage_rec *s = two_stages(false);
    velk_light l{};
    ASSERT_EQ(velk_light_for_stage_alt("LIT", 0, 0, &l), 1);
    // Rows from the angles: row 0 of A = rot(e0), its negation, row 0 of B = rot(e2).
    velk_gte_matrix a{}, b{};
    velk_rot_matrix_gte(s->lights.lights[0].e0, &a);
    velk_rot_matrix_gte(s->lights.lights[0].e2, &b);
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(l.l[0][j], a.m[0][j]);
        EXPECT_EQ(l.l[1][j], -a.m[0][j]);
        EXPECT_EQ(l.l[2][j], b.m[0][j]);
    }
    EXPECT_EQ(l.bk[0], 10);
    EXPECT_EQ(l.lcm[0][0], 1000);
    // which & 1: slot light2, whose direct matrix is taken as it is.
    ASSERT_EQ(velk_light_for_stage_alt("LIT", 0, 3, &l), 1);
    EXPECT_EQ(l.l[0][0], 1);
    EXPECT_EQ(l.l[2][2], 9);
    // The alternative set only when it is present.
    ASSERT_EQ(velk_light_for_stage_alt("LIT", 1, 0, &l), 1);
    EXPECT_EQ(l.bk[0], 10);
    two_stages(true);
    ASSERT_EQ(velk_light_for_stage_alt("LIT", 1, 0, &l), 1);
    EXPECT_EQ(l.bk[0], 99);
    EXPECT_EQ(velk_light_for_stage_alt("NOSET", 0, 0, &l), 0);
    EXPECT_EQ(velk_light_for_stage_alt(nullptr, 0, 0, &l), 0);
    // A set with a direct matrix in light1 or light2 leaves the animation
    // stopped (its own light still built); a stopped animation does nothing.
    velk_light_anim anim{};
    velk_light_anim_init_alt(&anim, "LIT", 0);
    EXPECT_EQ(anim.state, 0);
    EXPECT_EQ(anim.own_valid, 1);
    EXPECT_EQ(anim.own.bk[0], 30);
    velk_light out[2]{};
    velk_light_anim_frame(&anim, 1, 0, 2, out);
    EXPECT_EQ(out[0].bk[0], 0);
    velk_light_anim_init_alt(&anim, "NOSET", 0);
    EXPECT_EQ(anim.state, 0);
    EXPECT_EQ(anim.own_valid, 0);
}

TEST(Light, AnimationBlendsColourMatrixAndDirection)
{
    mdt::content_begin();
    velk_stage_rec *s = lit_stage("ANIM");
    s->lights.lights[0].e0[0] = 4000;
    velk_light_retarget e = entry(0, 1 | 2 | 4, 4, 255);
    e.lights[0].e0[0] = 100;
    e.lights[0].lcm[0] = 5096;
    s->retargets[s->retarget_count++] = e;
    velk_content_publish();

    velk_light_anim anim{};
    velk_light_anim_init_alt(&anim, "ANIM", 0);
    ASSERT_EQ(anim.state, 1);
    velk_light out[2]{};
    // Tier 1 applies the tier1 entry; two of four ticks: t = 2048.
    velk_light_anim_frame(&anim, 1, 0, 2, out);
    EXPECT_EQ(out[0].bk[0], (2048 * 10 + 2048 * 255) >> 12);
    EXPECT_EQ(out[0].lcm[0][0], ((1000 * 2048) >> 12) + ((5096 * 2048) >> 12));
    // The angle goes forward through 4096 (a step of 196), by the matrix's t.
    velk_gte_matrix a{};
    const std::int16_t forward[3] = {4000 + 98, 0, 0};
    velk_rot_matrix_gte(forward, &a);
    for (int j = 0; j < 3; j++)
        EXPECT_EQ(out[0].l[0][j], a.m[0][j]);
    // The same tier again applies nothing; the blend ends on the target.
    velk_light_anim_frame(&anim, 1, 0, 2, out);
    EXPECT_EQ(out[0].bk[0], 255);
    EXPECT_EQ(out[0].lcm[0][0], 5096);
    EXPECT_EQ(anim.current[0].e0[0], 100);
    EXPECT_EQ(anim.duration[0][VELK_LIGHT_COLOUR], 0);
    // Light 1 was retargeted too (light count 2), light 2 was not.
    EXPECT_EQ(out[1].bk[0], 255);
    EXPECT_EQ(anim.own.bk[0], 30);
}

TEST(Light, TierTwoEntriesFollowTheBeat)
{
    mdt::content_begin();
    velk_stage_rec *s = lit_stage("TIER");
    s->retargets[0] = entry(2, 1, 2, 111, 32);
    s->retargets[1] = entry(3, 1, 2, 222);
    s->retargets[2] = entry(0, 1, 2, 77);
    s->retarget_count = 3;
    velk_content_publish();

    const struct {
        int tier, beat, bk;
    } cases[] = {{2, 10, 111}, {2, 40, 222}, {2, 32, 222}, {1, 40, 10}, {0, 0, 10}};
    for (const auto &c : cases) {
        velk_light_anim anim{};
        velk_light_anim_init_alt(&anim, "TIER", 0);
        velk_light out[2]{};
        velk_light_anim_frame(&anim, c.tier, c.beat, 2, out);
        EXPECT_EQ(out[0].bk[0], c.bk) << "tier " << c.tier << " beat " << c.beat;
    }
}

TEST(Light, FlickerEntriesTakeTurnsAndPropsToggle)
{
    mdt::content_begin();
    velk_stage_rec *s = lit_stage("FLICK");
    s->retargets[0] = entry(4, 1 | 2, 2, 40);
    s->retargets[1] = entry(5, 1 | 2, 2, 80);
    s->retargets[2] = entry(6, 1, 2, 160);
    s->retarget_count = 3;
    velk_content_publish();

    velk_light_anim anim{};
    velk_light_anim_init_alt(&anim, "FLICK", 0);
    velk_light out[2]{};
    int seen[6];
    for (int &v : seen) {
        velk_light_anim_frame(&anim, 0, 0, 2, out);
        v = out[0].bk[0];
    }
    EXPECT_EQ(std::vector<int>(seen, seen + 6), (std::vector<int>{40, 80, 40, 80, 40, 80}));
    // While light 0's matrix blend runs no flicker entry is applied.
    velk_light_anim_init_alt(&anim, "FLICK", 0);
    velk_light_anim_frame(&anim, 0, 0, 1, out);
    EXPECT_EQ(anim.target[0].bk[0], 40);
    velk_light_anim_frame(&anim, 0, 0, 0, out);
    EXPECT_EQ(anim.target[0].bk[0], 40);
    // A prop entry applies when the prop state changes, either way.
    velk_light_anim_init_alt(&anim, "FLICK", 0);
    velk_light_anim_prop(&anim, 0);
    EXPECT_EQ(anim.target[0].bk[0], 10);
    velk_light_anim_prop(&anim, 1);
    EXPECT_EQ(anim.target[0].bk[0], 160);
    anim.target[0].bk[0] = 1;
    velk_light_anim_prop(&anim, 1);
    EXPECT_EQ(anim.target[0].bk[0], 1);
    velk_light_anim_prop(&anim, 0);
    EXPECT_EQ(anim.target[0].bk[0], 160);
}

} // namespace
