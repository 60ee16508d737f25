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

