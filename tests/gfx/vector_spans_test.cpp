// The vector spans against the plain loops: busy frames of textured polygons
// drawn both ways must match pixel for pixel, in every colour, blend and
// texture-wrapping case the vector spans take on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "gfx/gfx_soft.h"
#include "util/simd.h"

namespace {

struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

struct scene_mode {
    int ps1, dither, width;
};

// Palette rows with transparent entries (0) and semi-transparent ones (bit 15).
std::vector<std::vector<std::uint16_t>> busy_rows()
{
    std::vector<std::uint16_t> a(256), b(256);
    for (int i = 1; i < 256; i++) {
        a[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((i * 2654435761u) >> 17 | (i % 3 == 0 ? 0x8000 : 0));
        b[static_cast<std::size_t>(i)] = i % 7 == 0 ? 0 : static_cast<std::uint16_t>(0x7FFF - i * 91);
    }
    return {a, b};
}

// Textures of power-of-two sides, of other sides, and of fewer than four
// texels.
const int SIDES[][2] = {{32, 32}, {16, 8}, {13, 11}, {5, 3}, {2, 2}, {1, 3}, {64, 1}};

std::vector<std::uint32_t> busy_frame(const scene_mode &m, bool plain)
{
    velk_simd_force(plain ? VELK_SIMD_SCALAR : velk_simd_best());
    gfx_ptr g(velk_gfx_create(m.width, 67));
    velk_gfx_set_ps1_colour(g.get(), m.ps1);
    velk_gfx_set_dither(g.get(), m.dither);
    std::vector<int> ids;
    for (const auto &s : SIDES) {
        velk_texture t = fx_indexed(s[0], s[1], [](int x, int y) { return (x * 37 + y * 11 + 1) & 255; }, busy_rows());
        ids.push_back(velk_gfx_upload_texture(g.get(), &t));
    }
    velk_gfx_begin(g.get(), 0x306090);
    std::uint32_t r = 77;
    auto rnd = [&r](int n) {
        r = r * 1664525u + 1013904223u;
        return static_cast<int>((r >> 9) % static_cast<std::uint32_t>(n));
    };
    const int modes[6] = {0, 1, 2, 3, 5, 4};
    for (int i = 0; i < 400; i++) {
        int k = rnd(static_cast<int>(ids.size()));
        int tw = SIDES[k][0], th = SIDES[k][1];
        velk_poly p = fx_poly({0, 0, 0, 0, 0, 0, 0, 0});
        p.count = 3 + rnd(2);
        float cx = static_cast<float>(rnd(m.width + 40) - 20), cy = static_cast<float>(rnd(107) - 20);
        // Texel coordinates near the texture (one side either way), or far
        // from it, where only a power-of-two side wraps by a mask.
        bool far = rnd(4) == 0;
        for (int c = 0; c < p.count; c++) {
            p.x[c] = cx + static_cast<float>(rnd(400) - 200) / 8.0f;
            p.y[c] = cy + static_cast<float>(rnd(400) - 200) / 8.0f;
            p.u[c] = far ? static_cast<float>(rnd(4000) - 2000) / 7.0f : static_cast<float>(rnd(3 * tw * 8) - tw * 8) / 8.0f;
            p.v[c] = far ? static_cast<float>(rnd(4000) - 2000) / 7.0f : static_cast<float>(rnd(3 * th * 8) - th * 8) / 8.0f;
            bool flat = i % 5 == 0;
            p.r[c] = static_cast<std::uint8_t>(flat ? 128 : rnd(256));
            p.g[c] = static_cast<std::uint8_t>(flat ? 128 : rnd(256));
            p.b[c] = static_cast<std::uint8_t>(flat ? 128 : rnd(256));
        }
        p.texture = ids[static_cast<std::size_t>(k)];
        p.palette_row = rnd(2);
        p.blend = modes[rnd(6)];
        velk_gfx_submit(g.get(), &p);
    }
    velk_gfx_end(g.get());
    std::vector<std::uint32_t> f = fx_frame(g.get());
    velk_simd_force(velk_simd_best());
    return f;
}

} // namespace

TEST(VectorSpans, DrawWhatThePlainLoopsDraw)
{
    if (!soft_vector_spans())
        GTEST_SKIP() << "this CPU has no vector spans";
    // Widths that leave rows of every length modulo eight at the frame's edge.
    const scene_mode cases[] = {{1, 1, 120}, {1, 0, 93}, {0, 0, 101}, {0, 1, 64}};
    for (const scene_mode &m : cases) {
        std::vector<std::uint32_t> vec = busy_frame(m, false), plain = busy_frame(m, true);
        ASSERT_EQ(vec.size(), plain.size());
        std::size_t wrong = 0, first = 0;
        for (std::size_t i = 0; i < vec.size(); i++)
            if (vec[i] != plain[i] && wrong++ == 0)
                first = i;
        EXPECT_EQ(wrong, 0u) << "ps1 " << m.ps1 << " dither " << m.dither << " width " << m.width
                             << ": first difference at " << first % static_cast<std::size_t>(m.width) << ","
                             << first / static_cast<std::size_t>(m.width);
    }
}
