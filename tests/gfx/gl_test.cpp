// The OpenGL back end against the software rasteriser: the golden scenes read
// back from OpenGL 3.3 core, ES 3.0 and ES 2.0 (on Xvfb and through EGL) equal
// the software frames, with no KHR_debug message from the driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>

#include "gfx/gfx_fixture.h"
#include "gfx/gl_fixture.h"
#include "gfx/golden_scenes.h"
#include "support/log_lines.h"

namespace {

struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;
struct gl_deleter {
    void operator()(velk_gl *g) const { velk_gl_destroy(g); }
};
using gl_ptr = std::unique_ptr<velk_gl, gl_deleter>;

using scene_fn = std::function<void(velk_gfx *)>;

std::vector<std::uint32_t> soft_frame(int w, int h, const scene_fn &scene)
{
    gfx_ptr g(velk_gfx_create(w, h));
    scene(g.get());
    return fx_frame(g.get());
}

std::vector<std::uint32_t> gl_frame(velk_gl *gl, int w, int h, const scene_fn &scene)
{
    gfx_ptr g(velk_gfx_create(w, h));
    velk_gfx_attach_gl(g.get(), gl);
    scene(g.get());
    std::vector<std::uint32_t> out = fx_frame(g.get());
    velk_gfx_attach_gl(g.get(), nullptr);
    return out;
}

struct area {
    int x0, y0, x1, y1; // frame pixels, x1 and y1 excluded
};

// Shades, u and v nudged each way before they are rounded: a pixel whose
// value lies on a rounding boundary comes out as either neighbour among these,
// as the software's double arithmetic may have gone either way.
std::vector<std::vector<float>> ties()
{
    constexpr float T = 1.0f / 1024.0f;
    std::vector<std::vector<float>> out = {{0, 0, 0}};
    for (int k = 0; k < 8; k++)
        out.push_back({k & 1 ? T : -T, k & 2 ? T : -T, k & 4 ? T : -T});
    return out;
}

int channel_gap(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int c = 0; c < 24; c += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> c) & 255) - static_cast<int>((b >> c) & 255)));
    return d;
}

// Where the software frame and the OpenGL frames disagree beyond the listed
// tolerance: a pixel must equal one of the OpenGL frames, or inside a blend
// area of modes 3 and 5 differ from one by at most 1 a channel (OpenGL's
// blend factors 0.25 and 0.5 round where the console's adder drops the bit).
std::string differences(const std::vector<std::uint32_t> &soft, const std::vector<std::vector<std::uint32_t>> &gl,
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
void late_scene(velk_gfx *g)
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

class GlBackEnd : public testing::TestWithParam<gl_way> {};

TEST_P(GlBackEnd, GoldenScenesEqualSoftware)
{
    gl_context ctx(GetParam(), 128, 96);
    VELK_NEED_GL(ctx);
    char err[256];
    gl_ptr gl(velk_gl_create(velk_platform_gl_getproc, 128, 96, err, sizeof err));
    ASSERT_NE(gl, nullptr) << err;
    const struct {
        const char *name;
        scene_fn fn;
        std::vector<area> blends; // the polygons blended in modes 3 and 5
    } scenes[] = {
        {"console", console_scene, {{76, 72, 96, 92}, {100, 72, 120, 92}, {106, 4, 114, 44}, {116, 4, 124, 44}}},
        {"depth_buffer", depth_scene, {{50, 40, 78, 56}}},
        {"flat_baked", flat_scene, {{80, 40, 120, 80}}},
        {"late", late_scene, {}},
    };
    std::uint32_t mark = velk_log_count();
    for (const auto &sc : scenes) {
        std::vector<std::uint32_t> soft = soft_frame(128, 96, sc.fn);
        std::vector<std::vector<std::uint32_t>> hard;
        for (const std::vector<float> &t : ties()) {
            velk_gl_test_tie(gl.get(), t[0], t[1], t[2]);
            hard.push_back(gl_frame(gl.get(), 128, 96, sc.fn));
        }
        velk_gl_test_tie(gl.get(), 0, 0, 0);
        EXPECT_EQ(differences(soft, hard, 128, sc.blends), "") << sc.name;
    }
    // Late polygons reach the picture on OpenGL too: none is dropped.
    EXPECT_EQ(velk_test_logged(mark, "submitted after the frame's end is dropped"), 0);
    EXPECT_NO_GL_DEBUG();
}

INSTANTIATE_TEST_SUITE_P(Ways, GlBackEnd, testing::ValuesIn(gl_ways()),
                         [](const testing::TestParamInfo<gl_way> &i) { return gl_way_name(i.param); });

} // namespace
