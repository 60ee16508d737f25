// Attack sprites on a sample-disc round: the effect's quads drawn as they
// are at the attack step, moved toward the copy stepped ahead by the drawing
// fraction, and kept in place when the sprite's attributes change.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/battle.h"
#include "round/round_rig.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "round/attack_draw.h"
#include "round/pose.h"
#include "support/sample_battle.h"

namespace sb = sample_battle;

namespace {

// An effect whose frames count ticks in prop_pos[0] and whose one quad
// stands at x = 100 + 10 x that count; prop_pos[1] is its palette row.
void frame(velk_attack *a, int n, std::uint32_t *, int, const velk_effect_side *, const velk_effect_side *)
{
    a->prop_pos[0] += n;
}
int active(velk_attack *)
{
    return 1;
}
int copy(velk_attack *, const velk_attack *)
{
    return 1;
}
int draw(velk_attack *a, const velk_attack_art *, velk_attack_project_fn, velk_attack_project_fn, void *,
         velk_attack_quad *quads, int capacity)
{
    if (capacity < 1 || a->side != 0)
        return 0;
    velk_attack_quad q{};
    const std::int16_t x = static_cast<std::int16_t>(100 + 10 * a->prop_pos[0]);
    const std::int16_t xs[4] = {x, static_cast<std::int16_t>(x + 8), x, static_cast<std::int16_t>(x + 8)};
    const std::int16_t ys[4] = {50, 50, 58, 58};
    for (int k = 0; k < 4; k++) {
        q.x[k] = xs[k];
        q.y[k] = ys[k];
        q.shade[k] = 128;
    }
    q.clut = static_cast<std::uint8_t>(a->prop_pos[1]);
    q.semi = -1;
    q.depth = 400;
    quads[0] = q;
    return 1;
}

// The polygon dump's lines of one drawing of the attacks.
std::vector<std::string> attack_dump(round_rig &r)
{
    std::FILE *f = std::tmpfile();
    velk_gfx_begin(r.gfx, 0);
    velk_gfx_poly_dump = f;
    velk_setup_draw_attacks(r.setup, r.gfx, r.b.get());
    velk_gfx_poly_dump = nullptr;
    velk_gfx_end(r.gfx);
    std::rewind(f);
    std::vector<std::string> lines;
    char line[512];
    while (std::fgets(line, sizeof line, f))
        lines.emplace_back(line);
    std::fclose(f);
    return lines;
}

// The first corner's x of every polygon submitted while drawing the attacks.
std::vector<float> drawn_x(round_rig &r)
{
    std::vector<float> xs;
    for (const std::string &line : attack_dump(r)) {
        unsigned tex = 0, row = 0;
        int blend = 0, count = 0;
        float x = 0;
        if (std::sscanf(line.c_str(), "P %u %u %d %d %f", &tex, &row, &blend, &count, &x) == 5)
            xs.push_back(x - static_cast<float>(velk_gfx_origin_x(r.gfx)));
    }
    return xs;
}

TEST(AttackSprites, QuadsMoveTowardTheStepAheadUnlessTheirLookChanges)
{
    sb::reset_statics();
    ASSERT_EQ(sb::load_disc_content(), 1);
    struct row {
        float sub_tick;
        int new_row; // the palette row the ahead copy's frame sets (-1 keeps it)
        float x;     // expected first corner
    } rows[] = {
        {0.0f, -1, 120.0f},  // f = 0: as the attack step gave it
        {0.5f, -1, 125.0f},  // half-way to the copy one tick ahead
        {0.5f, 3, 120.0f},   // the sprite changes its look: drawn where it is
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.sub_tick);
        round_rig r;
        ASSERT_TRUE(r.versus(0, 1, 0, 0, 0));
        ASSERT_EQ(r.load(), 1) << r.setup->error;
        velk_attack_effects e{};
        e.frame = frame;
        e.active = active;
        e.copy = copy;
        e.draw = draw;
        if (c.new_row >= 0)
            e.frame = [](velk_attack *a, int n, std::uint32_t *, int, const velk_effect_side *,
                         const velk_effect_side *) {
                a->prop_pos[0] += n;
                if (n == 1)
                    a->prop_pos[1] = 3; // only the copy stepped one tick ahead
            };
        velk_attack_set_effects(&e);
        r.setup->attacks[0].scripted = r.setup->attacks[1].scripted = 1;
        ASSERT_NE(r.setup->attack_texture[0], 0);
        velk_battle *b = r.b.get();
        r.scene->smooth = 1;
        b->sub_tick = 0.0f;
        r.setup->attack_tick = static_cast<std::int32_t>(b->clock.tick & ~1u) - 2;
        velk_setup_pose_dancers(r.setup, b); // one step: count 2, the copy 3
        ASSERT_EQ(r.setup->attacks[0].prop_pos[0], 2);
        b->sub_tick = c.sub_tick;
        const std::vector<float> xs = drawn_x(r);
        ASSERT_EQ(xs.size(), 1u);
        EXPECT_FLOAT_EQ(xs[0], c.x);
        velk_attack_set_effects(nullptr);
    }
}

// An effect of two quads whose bytes fall by three from the attack step to
// the copy one tick ahead: a gouraud quad (its colours) and a flat one in
// screen coordinates (its shade and screen u, v); the depth falls from 404
// to 401, which the ordering depth's scale (x 1364 >> 12) tells apart at
// 402.5 rounded up.
int falling_draw(velk_attack *a, const velk_attack_art *, velk_attack_project_fn, velk_attack_project_fn, void *,
                 velk_attack_quad *quads, int capacity)
{
    if (capacity < 2 || a->side != 0)
        return 0;
    const int ahead = a->prop_pos[0] > 2 ? 1 : 0;
    for (int i = 0; i < 2; i++) {
        velk_attack_quad q{};
        const std::int16_t xs[4] = {100, 108, 100, 108}, ys[4] = {50, 50, 58, 58};
        for (int k = 0; k < 4; k++) {
            q.x[k] = static_cast<std::int16_t>(xs[k] + 40 * i);
            q.y[k] = ys[k];
            q.shade[k] = static_cast<std::uint8_t>(ahead ? 0 : 3);
            q.rgb[k][0] = static_cast<std::uint8_t>(ahead ? 10 : 13);
            q.rgb[k][1] = static_cast<std::uint8_t>(ahead ? 0 : 3);
            q.rgb[k][2] = static_cast<std::uint8_t>(ahead ? 250 : 253);
            q.su[k] = static_cast<std::int16_t>(ahead ? 0 : 3);
            q.sv[k] = static_cast<std::int16_t>(ahead ? 20 : 23);
        }
        q.gouraud = static_cast<std::uint8_t>(i == 0);
        q.screen_coords = static_cast<std::uint8_t>(i == 1);
        q.semi = -1;
        q.depth = ahead ? 401 : 404;
        quads[i] = q;
    }
    return 2;
}

struct dumped {
    float u, v;
    unsigned colour;
    int depth;
};

// Corner 0 of every polygon submitted while drawing the attacks: texture
// coordinates, colour and ordering depth.
std::vector<dumped> drawn_corners(round_rig &r)
{
    std::vector<dumped> out;
    for (const std::string &line : attack_dump(r)) {
        unsigned tex = 0, row = 0, colour[4] = {};
        int blend = 0, count = 0, depth = 0;
        float x[4], y[4], u[4], v[4];
        if (std::sscanf(line.c_str(), "P %u %u %d %d %f %f %f %f %x %f %f %f %f %x %f %f %f %f %x %f %f %f %f %x %d", &tex,
                        &row, &blend, &count, &x[0], &y[0], &u[0], &v[0], &colour[0], &x[1], &y[1], &u[1], &v[1],
                        &colour[1], &x[2], &y[2], &u[2], &v[2], &colour[2], &x[3], &y[3], &u[3], &v[3], &colour[3],
                        &depth) == 25)
            out.push_back({u[0] - static_cast<float>(velk_gfx_origin_x(r.gfx)), v[0], colour[0], depth});
    }
    return out;
}

// Half-way between the attack step and the copy ahead, each byte is the
// blend rounded once, half away from zero: 3 toward 0 gives 2 (rounding the
// step alone gave 1), and so for colours, screen coordinates and depth.
TEST(AttackSprites, BlendedBytesRoundOnceAtTheResult)
{
    sb::reset_statics();
    ASSERT_EQ(sb::load_disc_content(), 1);
    round_rig r;
    ASSERT_TRUE(r.versus(0, 1, 0, 0, 0));
    ASSERT_EQ(r.load(), 1) << r.setup->error;
    velk_attack_effects e{};
    e.frame = frame;
    e.active = active;
    e.copy = copy;
    e.draw = falling_draw;
    velk_attack_set_effects(&e);
    r.setup->attacks[0].scripted = r.setup->attacks[1].scripted = 1;
    velk_battle *b = r.b.get();
    r.scene->smooth = 1;
    b->sub_tick = 0.0f;
    r.setup->attack_tick = static_cast<std::int32_t>(b->clock.tick & ~1u) - 2;
    velk_setup_pose_dancers(r.setup, b);
    b->sub_tick = 0.5f;
    const std::vector<dumped> corners = drawn_corners(r);
    velk_attack_set_effects(nullptr);
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_EQ(corners[0].colour, 0x0c02fcu) << "gouraud colours 13, 3, 253 half-way to 10, 0, 250";
    EXPECT_EQ(corners[1].colour, 0x020202u) << "the shade 3 half-way to 0";
    EXPECT_FLOAT_EQ(corners[1].u, 2.0f) << "screen u 3 half-way to 0";
    EXPECT_FLOAT_EQ(corners[1].v, 22.0f) << "screen v 23 half-way to 20";
    EXPECT_EQ(corners[0].depth, 403 * 1364 >> 12) << "the depth 404 half-way to 401";
}

} // namespace
