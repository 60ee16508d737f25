// What the GPU back ends' tests compare against the software rasteriser: the
// rounding-tie nudges, the channel gap, the listed tolerance and the late scene.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gfx/golden_scenes.h"

struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

// Shades, u and v nudged each way before they are rounded (none, then the
// eight signs): a pixel whose value lies on a rounding boundary comes out as
// either neighbour among these, as the software's double arithmetic may go
// either way.
inline std::vector<std::vector<float>> gpu_ties()
{
    constexpr float T = 1.0f / 1024.0f;
    std::vector<std::vector<float>> out = {{0, 0, 0}};
    for (int k = 0; k < 8; k++)
        out.push_back({k & 1 ? T : -T, k & 2 ? T : -T, k & 4 ? T : -T});
    return out;
}

// The largest difference of one channel between two pixels.
inline int channel_gap(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int c = 0; c < 24; c += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> c) & 255) - static_cast<int>((b >> c) & 255)));
    return d;
}

struct area {
    int x0, y0, x1, y1; // frame pixels, x1 and y1 excluded
};

// Where the software frame and the GPU frames (drawn with each of
// gpu_ties()) disagree beyond the listed tolerance: a pixel must equal one of
// the GPU frames, or inside a blend
// area of modes 3 and 5 differ from one by at most 1 a channel (the GPU's
// blend factors 0.25 and 0.5 round where the console's adder drops the bit).
inline std::string differences(const std::vector<std::uint32_t> &soft, const std::vector<std::vector<std::uint32_t>> &gl,
                        int w, const std::vector<area> &blends)
{
    std::string s;
    int bad = 0;
    for (std::size_t i = 0; i < soft.size(); i++) {
        int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
        int slack = 0;
        for (const area &a : blends)
            slack |= x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1;
        int best = 256;
        for (const std::vector<std::uint32_t> &g : gl)
            best = std::min(best, channel_gap(soft[i], g[i]));
        if (best <= slack)
            continue;
        if (bad++ < 12) {
            char line[96];
            snprintf(line, sizeof line, " (%d,%d) soft %06x gl %06x;", x, y, soft[i] & 0xFFFFFF, gl[0][i] & 0xFFFFFF);
            s += line;
        }
    }
    return bad ? std::to_string(bad) + " pixels differ:" + s : s;
}

// What the HUD or the debug line draws after the frame's end: a textured
// sprite, a tile and a rectangle over a scaled view without a flat layer.
inline void late_scene(velk_gfx *g)
{
    velk_gfx_set_ps1_colour(g, 1);
    velk_gfx_set_view(g, 64, 48);
    velk_texture t = checker_texture();
    int id = velk_gfx_upload_texture(g, &t);
    velk_gfx_begin(g, 0x102030);
    velk_poly p = fx_poly({2, 2, 60, 6, 30, 44}, 0x40A0E0, 10);
    p.r[2] = 250;
    velk_gfx_submit(g, &p);
    velk_gfx_end(g);
    velk_poly s = fx_sprite(20.5f, 10.25f, 16, 16, id, 0, 0, 1);
    velk_gfx_submit(g, &s);
    velk_gfx_tile(g, 40, 30, 12, 8, 0xF0C020, 0, VELK_BLEND_ADD);
    velk_gfx_draw_rect(g, 4, 36, 10, 6, 0x20F040);
}

// Sends three textures (indexed in an atlas, indexed too wide for one,
// direct), lets two frames pass without them so that the core lets its copies
// go, and checks that what the core reads back from the GPU is what was sent;
// the ids go to `ids`.
inline void gpu_textures_come_back(velk_gfx *g, int ids[3])
{
    velk_texture made[3] = {
        checker_texture(),
        fx_indexed(5000, 3, [](int x, int y) { return (x * 7 + y) & 255; }, {std::vector<std::uint16_t>(256, 0x7FFF)}),
        fx_direct(9, 7, [](int x, int y) { return (x + y) % 3 == 0 ? 0u : ((x * 30u) << 16 | (y * 30u) << 8 | 0xFE000000u); }),
    };
    std::vector<std::vector<std::uint8_t>> want;
    for (int i = 0; i < 3; i++) {
        const velk_texture &t = made[i];
        std::size_t n = static_cast<std::size_t>(t.width) * t.height * (t.format == VELK_TEXTURE_RGBA ? 4 : 1);
        const std::uint8_t *px = t.format == VELK_TEXTURE_RGBA ? t.rgba : t.indexed;
        want.emplace_back(px, px + n);
        ids[i] = velk_gfx_upload_texture(g, &made[i]);
    }
    for (int f = 0; f < 3; f++) { // unused for two frames: the CPU copies go
        velk_gfx_begin(g, 0);
        velk_gfx_end(g);
    }
    for (int i = 0; i < 3; i++) {
        velk_texture *t = velk_gfx_texture(g, ids[i]);
        ASSERT_NE(t, nullptr) << i;
        const std::uint8_t *px = t->format == VELK_TEXTURE_RGBA ? t->rgba : t->indexed;
        EXPECT_EQ(std::vector<std::uint8_t>(px, px + want[static_cast<std::size_t>(i)].size()),
                  want[static_cast<std::size_t>(i)])
            << i;
    }
}

// The previous frame's picture is the last frame drawn, also the first time
// a frame samples it (on a 64 x 64 renderer).
inline void gpu_previous_frame_from_the_first_time(velk_gfx *g)
{
    velk_gfx_begin(g, 0x202020);
    velk_poly p = fx_poly({0, 0, 64, 0, 32, 64}, 0xC03010);
    p.g[2] = 240;
    velk_gfx_submit(g, &p);
    velk_gfx_end(g);
    std::vector<std::uint32_t> first = fx_frame(g);
    velk_gfx_begin(g, 0x000000);
    velk_poly s = fx_sprite(8, 8, 40, 40, VELK_TEXTURE_PREVIOUS, 8, 8);
    velk_gfx_submit(g, &s);
    velk_gfx_end(g);
    std::vector<std::uint32_t> second = fx_frame(g);
    int bad = 0;
    for (int y = 8; y < 48; y++)
        for (int x = 8; x < 48; x++)
            bad += (second[static_cast<std::size_t>(y) * 64 + x] & 0xFFFFFF) !=
                   (first[static_cast<std::size_t>(y) * 64 + x] & 0xFFFFFF);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(second[0] & 0xFFFFFF, 0u);
}

// A 100 x 70 picture of scattered colours (a movie frame).
inline std::vector<std::uint32_t> gpu_test_picture()
{
    std::vector<std::uint32_t> pic(100 * 70);
    for (std::size_t i = 0; i < pic.size(); i++)
        pic[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
    return pic;
}

// The pixels of gpu_test_picture() that a whole read-back and a 64 x 10
// rectangle read at (30, 55) got wrong.
inline int gpu_picture_misses(const std::vector<std::uint32_t> &pic, const std::vector<std::uint32_t> &whole,
                              const std::vector<std::uint32_t> &rect)
{
    int bad = 0;
    for (std::size_t i = 0; i < pic.size(); i++)
        bad += (whole[i] & 0xFFFFFF) != pic[i];
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 64; x++)
            bad += (rect[static_cast<std::size_t>(y) * 64 + x] & 0xFFFFFF) !=
                   pic[static_cast<std::size_t>(55 + y) * 100 + 30 + x];
    return bad;
}

// A 32 x 24 frame (left half red over blue) with a green tile in the corner
// of a 320 x 240 flat layer, for the present's tests.
inline void gpu_present_scene(velk_gfx *g)
{
    velk_gfx_set_flat_layer(g, 320, 240);
    velk_gfx_begin(g, 0x0000FF);
    velk_gfx_tile(g, 0, 0, 16, 24, 0xFF0000, 0, 0);
    velk_gfx_flat_begin(g);
    velk_gfx_tile(g, 28, 20, 4, 4, 0x00FF00, 0, 0);
    velk_gfx_flat_end(g);
    velk_gfx_end(g);
}
