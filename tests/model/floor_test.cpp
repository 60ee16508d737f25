// Floor tiles, their quads and colour, the stage's floor parameters, and a
// dancer's shadow switches and hand swaps over content made by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "model/floor.h"
#include "model/model_fixture.h"
#include "model/stage.h"

namespace {

// A 3 x 2 floor of 40-unit tiles from (-100, -50); tile i's texels are
// 10 i .. 10 i + 7, its picture i, its tenth byte 100 + i; tile 5 has none.
void floor_content()
{
    mdt::content_begin();
    mdt::add_stage("FL"); // the first "FL" has no floor
    velk_stage_rec *s = mdt::add_stage("FL");
    velk_stage_floor &f = s->floor;
    f.present = 1;
    f.x0 = -100;
    f.z0 = -50;
    f.step = 40;
    f.cols = 3;
    f.rows = 2;
    f.tim = 7;
    f.rgb[0] = 200;
    f.rgb[1] = 100;
    f.rgb[2] = 50;
    f.normal[2] = 4096;
    for (int i = 0; i < 6; i++) {
        for (int b = 0; b < 8; b++)
            f.uv[i][b] = static_cast<std::uint8_t>(10 * i + b);
        f.clut_row[i] = static_cast<std::uint8_t>(i);
        f.bin[i] = static_cast<std::uint8_t>(100 + i);
    }
    f.clut_row[5] = 255;
    velk_stage_rec *lit = mdt::add_stage("LITFL");
    lit->floor = f;
    lit->floor.ncds = 1;
    velk_content_publish();
}

TEST(Floor, TilesBecomeQuads)
{
    floor_content();
    const velk_floor_tiles *t = velk_floor_tiles_for("FL");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cols, 3);
    EXPECT_EQ(t->picture, 7);
    // Tile 4 lies at column 1, row 1: x = -60, z = -10; corners near-left,
    // near-right, far-left, far-right with texels from bytes 4, 6, 0 and 2.
    velk_floor_quad q{};
    ASSERT_EQ(velk_floor_quad_at(t, 4, nullptr, 20, &q), 1);
    EXPECT_EQ(std::vector<int>(q.x, q.x + 4), (std::vector<int>{-60, -20, -60, -20}));
    EXPECT_EQ(std::vector<int>(q.z, q.z + 4), (std::vector<int>{30, 30, -10, -10}));
    EXPECT_EQ(std::vector<int>(q.u, q.u + 4), (std::vector<int>{44, 46, 40, 42}));
    EXPECT_EQ(std::vector<int>(q.v, q.v + 4), (std::vector<int>{45, 47, 41, 43}));
    EXPECT_EQ(q.texture, 24);
    EXPECT_EQ(q.extra, 104);
    const std::uint8_t own[6] = {9, 8, 7, 6, 5, 4};
    ASSERT_EQ(velk_floor_quad_at(t, 0, own, 20, &q), 1);
    EXPECT_EQ(q.texture, 9);
    EXPECT_EQ(q.x[0], -100);
    EXPECT_EQ(q.z[0], -10);
    // No picture, past the grid, negative, no floor.
    for (int index : {5, 6, -1})
        EXPECT_EQ(velk_floor_quad_at(t, index, nullptr, 0, &q), 0) << index;
    EXPECT_EQ(velk_floor_quad_at(nullptr, 0, nullptr, 0, &q), 0);
    EXPECT_EQ(velk_floor_tiles_for("NONE"), nullptr);
    EXPECT_EQ(velk_floor_tiles_for(nullptr), nullptr);

    int tile = 0, half = 0, picture = 0, zero = 1;
    ASSERT_EQ(velk_stage_floor_params("FL", &tile, &half, &picture, &zero), 1);
    EXPECT_EQ(tile, 40);
    EXPECT_EQ(half, 60); // max(3, 2) x 40 / 2
    EXPECT_EQ(picture, 7);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(velk_stage_floor_params("NONE", &tile, nullptr, nullptr, nullptr), 0);
}

TEST(Floor, ColourLitOnlyWhenAskedAndGiven)
{
    floor_content();
    velk_light light{};
    light.l[0][2] = 4096;
    light.lcm[0][0] = 2048; // red at half the light
    light.bk[2] = 255;
    std::uint8_t out[3];
    // Unlit: the stored colour whatever the light.
    velk_floor_colour(velk_floor_tiles_for("FL"), &light, out);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{200, 100, 50}));
    // Lit without a light: the stored colour.
    const velk_floor_tiles *lit = velk_floor_tiles_for("LITFL");
    velk_floor_colour(lit, nullptr, out);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{200, 100, 50}));
    // Lit: red 2048 x 200 >> 12 = 100, blue 4080 x 50 >> 12 = 49.
    velk_floor_colour(lit, &light, out);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{100, 0, 49}));
}

TEST(Floor, ShadowSwitchesAndHandSwaps)
{
    mdt::content_begin();
    velk_character_rec *d = mdt::add_dancer(0, "DAN");
    d->shadow_node_count = 3;
    d->shadow_nodes[0] = 4;
    d->shadow_nodes[1] = 9;
    d->shadow_nodes[2] = 12;
    const velk_shadow_write writes[] = {{1, 2, 7}, {4, 2, 8}, {4, 19, 1}, {9, 3, 5}, {9, 20, 1}, {9, 255, 1}};
    for (const velk_shadow_write &w : writes)
        d->shadow_writes[d->shadow_write_count++] = w;
    const velk_hand_swap hands[] = {{3, 10, 11}, {3, 10, 12}, {1, 10, 13}, {4, 14, 15}};
    for (const velk_hand_swap &h : hands)
        d->hand_swaps[d->hand_swap_count++] = h;
    mdt::add_dancer(1, "BARE");
    velk_content_publish();

    int count = 0;
    const std::uint8_t *nodes = velk_shadow_nodes("DAN", &count);
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(nodes[1], 9);
    EXPECT_EQ(velk_shadow_nodes("BARE", &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(velk_shadow_nodes("WHO", nullptr), nullptr);

    // The flags are exactly the 20 of the list: entries naming 20 and past it
    // are ignored (the sanitiser sees any write beyond).
    std::uint8_t *flags = new std::uint8_t[VELK_SHADOW_PIECES]();
    EXPECT_NE(velk_shadow_apply("DAN", 9, flags), nullptr);
    EXPECT_EQ(flags[3], 5);
    // A switch number without entries changes nothing.
    std::uint8_t before[VELK_SHADOW_PIECES];
    std::memcpy(before, flags, sizeof before);
    velk_shadow_apply("DAN", 77, flags);
    EXPECT_EQ(std::memcmp(before, flags, sizeof before), 0);
    // A clip start applies switch 1, then 4.
    EXPECT_NE(velk_shadow_clip_start("DAN", flags), nullptr);
    EXPECT_EQ(flags[2], 8);
    EXPECT_EQ(flags[19], 1);
    EXPECT_EQ(velk_shadow_apply("WHO", 1, flags), nullptr);
    delete[] flags;

    int from = -1, to = -1;
    ASSERT_EQ(velk_hand_swap_lookup("DAN", 3, &from, &to), 1);
    EXPECT_EQ(from, 10);
    EXPECT_EQ(to, 11); // the first entry of the key
    EXPECT_EQ(velk_hand_swap_lookup("DAN", 3, nullptr, nullptr), 1);
    EXPECT_EQ(velk_hand_swap_lookup("DAN", 5, &from, &to), 0);
    EXPECT_EQ(velk_hand_swap_lookup("WHO", 3, &from, &to), 0);
    EXPECT_EQ(velk_hand_default("DAN", 10), 13);
    EXPECT_EQ(velk_hand_default("DAN", 14), 15);
    EXPECT_EQ(velk_hand_default("DAN", 11), -1);
    EXPECT_EQ(velk_hand_default("WHO", 10), -1);
}

} // namespace
