// The software rasteriser against the console GPU's rules: fill rule, dither,
// blend modes, texel wrapping and palette rows, mask bit, depth and threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "gfx/gfx_fixture.h"
#include "gfx/raster_paths.h"

namespace {

struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

gfx_ptr make(int w, int h) { return gfx_ptr(velk_gfx_create(w, h)); }

int q5(int c) { return (c & 0xF8) | (c >> 5); }

const int DITHER[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// A 16 x 1 texture whose column i has red 8 i (so its column can be read back
// from a pixel), all in palette row 0.
velk_texture_id ramp_texture(velk_gfx *g)
{
    std::vector<std::uint16_t> row(256);
    for (int i = 0; i < 16; i++)
        row[static_cast<std::size_t>(i)] = fx_c15(8 * i + 8, 0, 0);
    velk_texture t = fx_indexed(16, 1, [](int x, int) { return x; }, {row});
    return velk_gfx_upload_texture(g, &t);
}

int column_of(std::uint32_t px) { return static_cast<int>((px >> 16) & 255) / 8 - 1; }

} // namespace

class Raster : public fx_raster_paths {};
FX_BOTH_PATHS(Raster);

// Triangles that tile a rectangle cover every pixel centre inside it exactly
// once: shared edges are never drawn twice and never leave a gap, also where
// edges pass exactly through pixel centres.
TEST_P(Raster, SharedEdgesDrawEveryCentreOnce)
{
    const int W = 48, H = 40, N = 6;
    gfx_ptr g = make(W, H);
    // Grid corners at pixel edges, centres, and odd sixteenths, so that many
    // edges run through pixel centres, horizontal and vertical ones included.
    const float jit[] = {0.0f, 0.5f, -0.5f, 0.25f, 0.0625f, -0.4375f, 1.5f, 0.0f, -1.0f};
    float vx[N + 1][N + 1], vy[N + 1][N + 1];
    for (int j = 0; j <= N; j++)
        for (int i = 0; i <= N; i++) {
            vx[j][i] = static_cast<float>(i * W) / N + (i > 0 && i < N ? jit[(i * 7 + j * 3) % 9] : 0.0f);
            vy[j][i] = static_cast<float>(j * H) / N + (j > 0 && j < N ? jit[(i * 5 + j * 2) % 9] : 0.0f);
        }
    // Rows of cells whose rows are horizontal at every third line.
    for (int i = 0; i <= N; i++)
        vy[3][i] = 20.5f;
    velk_gfx_begin(g.get(), 0);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            velk_poly p = fx_poly({vx[j][i], vy[j][i], vx[j][i + 1], vy[j][i + 1], vx[j + 1][i + 1], vy[j + 1][i + 1],
                                   vx[j + 1][i], vy[j + 1][i]},
                                  0x010101);
            p.blend = VELK_BLEND_ADD;
            if ((i + j) % 2) {
                velk_gfx_submit(g.get(), &p); // a quad: its diagonal is shared inside
            } else {
                velk_poly a = p, b = p;
                a.count = b.count = 3;
                b.x[1] = p.x[2], b.y[1] = p.y[2], b.x[2] = p.x[3], b.y[2] = p.y[3];
                // Clockwise and counter-clockwise corner orders draw the same pixels.
                std::swap(b.x[1], b.x[2]);
                std::swap(b.y[1], b.y[2]);
                velk_gfx_submit(g.get(), &a);
                velk_gfx_submit(g.get(), &b);
            }
        }
    velk_gfx_end(g.get());
    int wrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            wrong += fx_px(g.get(), x, y) != 0x010101;
    EXPECT_EQ(wrong, 0);
}

TEST_P(Raster, FillRuleAtPixelCentres)
{
    // A square whose sides pass exactly through pixel centres: the top and
    // left sides draw, the bottom and right ones do not.
    gfx_ptr g = make(16, 16);
    velk_gfx_begin(g.get(), 0);
    velk_poly p = fx_poly({2.5f, 2.5f, 6.5f, 2.5f, 6.5f, 6.5f, 2.5f, 6.5f});
    velk_gfx_submit(g.get(), &p);
    // Three corners on one line draw nothing.
    velk_poly line = fx_poly({8, 8, 12, 10, 16, 12});
    velk_gfx_submit(g.get(), &line);
    velk_gfx_end(g.get());
    int drawn = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            bool in = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(fx_px(g.get(), x, y) != 0, in) << x << "," << y;
            drawn += fx_px(g.get(), x, y) != 0;
        }
    EXPECT_EQ(drawn, 16);
}

// The 4 x 4 ordered dither belongs to the screen: the same shaded polygon
// moved by a pixel shows the pattern of its new pixels. Untextured
// single-colour polygons are never dithered.
TEST_P(Raster, DitherIsAnchoredToTheScreen)
{
    for (int shift = 0; shift < 2; shift++) {
        gfx_ptr g = make(16, 8);
        velk_gfx_set_ps1_colour(g.get(), 1);
        velk_gfx_set_dither(g.get(), 1);
        std::vector<std::uint16_t> row(256);
        row[1] = fx_c15(128, 128, 128); // expands to 132
        velk_texture t = fx_indexed(8, 8, [](int, int) { return 1; }, {row});
        int id = velk_gfx_upload_texture(g.get(), &t);
        velk_gfx_begin(g.get(), 0);
        velk_poly s = fx_sprite(static_cast<float>(shift), 0, 8, 4, id);
        velk_gfx_submit(g.get(), &s);
        velk_poly flat = fx_poly({0, 4, 16, 4, 16, 8, 0, 8}, 0x828282); // 130
        velk_gfx_submit(g.get(), &flat);
        velk_gfx_end(g.get());
        for (int y = 0; y < 4; y++)
            for (int x = shift; x < shift + 8; x++) {
                int want = q5(std::clamp(132 + DITHER[y & 3][x & 3], 0, 255));
                EXPECT_EQ(fx_px(g.get(), x, y), static_cast<std::uint32_t>(want * 0x010101)) << x << "," << y;
            }
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(fx_px(g.get(), x, 5), 0x848484u);
    }
}

TEST_P(Raster, ConsoleColourWithoutDither)
{
    // 130 -> 128 | 4 = 132; dither off leaves every position alike.
    gfx_ptr g = make(8, 8);
    velk_gfx_set_ps1_colour(g.get(), 1);
    velk_gfx_set_dither(g.get(), 0);
    velk_gfx_begin(g.get(), 0);
    velk_poly p = fx_poly({0, 0, 8, 0, 8, 8, 0, 8}, 0x828282);
    p.r[2] = 131; // shaded, but dithering is off
    velk_gfx_submit(g.get(), &p);
    velk_gfx_end(g.get());
    EXPECT_EQ(fx_px(g.get(), 0, 0), 0x848484u);
    EXPECT_EQ(fx_px(g.get(), 1, 0), 0x848484u);
}

// B the picture, F the polygon: each mode as the console's GPU computes it,
// on the already quantised F.
TEST_P(Raster, SemiTransparencyModes)
{
    struct blend_case {
        int mode;
        int back, front, want;
    } cases[] = {
        {VELK_BLEND_ADD, 200, 100, 255},    {VELK_BLEND_ADD, 20, 30, 50},      {VELK_BLEND_SUB, 10, 255, 0},
        {VELK_BLEND_SUB, 200, 50, 150},     {VELK_BLEND_QUARTER, 250, 255, 255}, {VELK_BLEND_QUARTER, 100, 41, 110},
        {VELK_BLEND_HALF, 0, 255, 127},     {VELK_BLEND_HALF, 101, 50, 75},    {4, 90, 40, 40},
        {VELK_BLEND_OPAQUE, 90, 40, 40},
    };
    for (const blend_case &c : cases) {
        gfx_ptr g = make(4, 4);
        velk_gfx_begin(g.get(), 0);
        velk_gfx_tile(g.get(), 0, 0, 4, 4, static_cast<std::uint32_t>(c.back) * 0x010101, 10, 0);
        velk_gfx_tile(g.get(), 0, 0, 4, 4, static_cast<std::uint32_t>(c.front) * 0x010000 + 0x20, 5, c.mode);
        velk_gfx_end(g.get());
        std::uint32_t px = velk_gfx_pixels(g.get())[5];
        EXPECT_EQ(px >> 24, 0xFFu);
        EXPECT_EQ(static_cast<int>((px >> 16) & 255), c.want) << "mode " << c.mode << " B " << c.back << " F " << c.front;
    }
}

// Texels blend only with their semi-transparency bit; colour 0 is transparent
// and leaves the picture and the depth buffer alone, 0x8000 is black.
TEST_P(Raster, TexelTransparencyAndSemiTransparency)
{
    gfx_ptr g = make(8, 2);
    velk_gfx_set_depth_mode(g.get(), VELK_DEPTH_REFINED);
    std::vector<std::uint16_t> row(256);
    row[1] = 0x0000;
    row[2] = 0x8000;
    row[3] = fx_c15(248, 0, 0, 1);
    row[4] = fx_c15(248, 0, 0, 0);
    velk_texture t = fx_indexed(8, 2, [](int x, int) { return x / 2 + 1; }, {row});
    int id = velk_gfx_upload_texture(g.get(), &t);
    velk_gfx_begin(g.get(), 0x000040);
    velk_poly s = fx_sprite(0, 0, 8, 1, id);
    s.blend = VELK_BLEND_ADD;
    velk_gfx_submit(g.get(), &s);
    velk_poly o = fx_sprite(0, 1, 8, 1, id);
    velk_gfx_submit(g.get(), &o);
    velk_gfx_end(g.get());
    EXPECT_EQ(velk_gfx_pixels(g.get())[0], 0x000040u);          // transparent: untouched, top byte too
    EXPECT_EQ(fx_px(g.get(), 2, 0), 0x000040u);                 // black with stp, added
    EXPECT_EQ(fx_px(g.get(), 4, 0), 0xFF0040u);                 // red with stp, added
    EXPECT_EQ(fx_px(g.get(), 6, 0), 0xFF0000u);                 // red without stp: opaque
    EXPECT_EQ(fx_px(g.get(), 2, 1), 0x000000u);                 // opaque mode: black drawn
}

// u and v wrap with a true modulo: u = -1.5 on a 16-texel-wide texture
// samples column 14; large values wrap the same way.
TEST_P(Raster, TextureCoordinatesWrap)
{
    struct wrap_case {
        float u;
        int column;
    } cases[] = {{-1.5f, 14}, {-0.25f, 15}, {0.0f, 0}, {15.99f, 15}, {16.0f, 0}, {33.5f, 1}, {-16.0f, 0}, {-17.0f, 15}};
    for (const wrap_case &c : cases) {
        gfx_ptr g = make(4, 4);
        int id = ramp_texture(g.get());
        velk_gfx_begin(g.get(), 0);
        velk_poly p = fx_poly({0, 0, 4, 0, 4, 4, 0, 4}, 0x808080);
        p.texture = id;
        for (int i = 0; i < 4; i++)
            p.u[i] = c.u, p.v[i] = -3.0f;
        velk_gfx_submit(g.get(), &p);
        velk_gfx_end(g.get());
        EXPECT_EQ(column_of(fx_px(g.get(), 1, 1)), c.column) << "u " << c.u;
    }
}

TEST_P(Raster, SpritesStepOneTexelAPixelAcrossTheWrap)
{
    // A 1:1 sprite whose left edge is at u = 13 runs 13, 14, 15, 0, 1, ...
    gfx_ptr g = make(8, 2);
    int id = ramp_texture(g.get());
    velk_gfx_begin(g.get(), 0);
    velk_poly s = fx_sprite(0, 0, 8, 2, id, 13.0f, 0);
    velk_gfx_submit(g.get(), &s);
    velk_gfx_end(g.get());
    const int want[8] = {13, 14, 15, 0, 1, 2, 3, 4};
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(column_of(fx_px(g.get(), x, 1)), want[x]) << x;
}

TEST_P(Raster, PaletteRows)
{
    gfx_ptr g = make(6, 2);
    std::vector<std::uint16_t> r0(256), r1(256);
    r0[7] = fx_c15(248, 0, 0);
    r1[7] = fx_c15(0, 248, 0);
    velk_texture t = fx_indexed(4, 4, [](int, int) { return 7; }, {r0, r1});
    int id = velk_gfx_upload_texture(g.get(), &t);
    velk_gfx_begin(g.get(), 0x123456);
    for (int row = 0; row < 3; row++) {
        velk_poly s = fx_sprite(static_cast<float>(2 * row), 0, 2, 2, id, 0, 0, row);
        velk_gfx_submit(g.get(), &s);
    }
    velk_gfx_end(g.get());
    EXPECT_EQ(fx_px(g.get(), 0, 0), 0xFF0000u);
    EXPECT_EQ(fx_px(g.get(), 2, 0), 0x00FF00u);
    EXPECT_EQ(fx_px(g.get(), 4, 0), 0x123456u); // row 2 of two: nothing
}

TEST_P(Raster, DirectTexturesAndShading)
{
    gfx_ptr g = make(4, 1);
    velk_texture t = fx_direct(4, 1, [](int x, int) {
        const std::uint32_t px[4] = {0x00FFFFFF, 0xFE808080, 0xFF808080, 0xFF406080};
        return px[x];
    });
    int id = velk_gfx_upload_texture(g.get(), &t);
    velk_gfx_begin(g.get(), 0x101010);
    velk_poly s = fx_sprite(0, 0, 4, 1, id);
    s.blend = VELK_BLEND_ADD;
    for (int i = 0; i < 4; i++)
        s.r[i] = 255; // red doubled: 128 x 255 >> 7 = 255
    velk_gfx_submit(g.get(), &s);
    velk_gfx_end(g.get());
    EXPECT_EQ(fx_px(g.get(), 0, 0), 0x101010u);              // alpha 0: transparent
    EXPECT_EQ(fx_px(g.get(), 1, 0), 0xFF9090u);              // alpha 254: added
    EXPECT_EQ(fx_px(g.get(), 2, 0), 0xFF8080u);              // opaque
    EXPECT_EQ(fx_px(g.get(), 3, 0), (0x7Fu << 16) | 0x6080u); // 64 x 255 >> 7 = 127
}

// Perspective-correct when every corner has w > 0: halfway across the screen
// a polygon whose far side is four times as far shows u nearer the near side.
TEST_P(Raster, PerspectiveCorrectTexturing)
{
    gfx_ptr g = make(16, 4);
    std::vector<std::uint16_t> row(256);
    for (int i = 0; i < 16; i++)
        row[static_cast<std::size_t>(i)] = fx_c15(8 * i + 8, 0, 0);
    velk_texture t = fx_indexed(16, 1, [](int x, int) { return x; }, {row});
    int id = velk_gfx_upload_texture(g.get(), &t);
    for (int persp = 0; persp < 2; persp++) {
        velk_gfx_begin(g.get(), 0);
        velk_poly p = fx_sprite(0, 0, 16, 4, id);
        p.u[1] = p.u[2] = 16.0f;
        for (int i = 0; i < 4; i++)
            p.w[i] = persp ? (i == 1 || i == 2 ? 4.0f : 1.0f) : 0.0f;
        velk_gfx_submit(g.get(), &p);
        velk_gfx_end(g.get());
        // Pixel 8's centre is at s = 8.5 / 16 of the way; u = 16 s / (s + 4 (1 - s)) with 1/w weights.
        double s = 8.5 / 16.0;
        int want = persp ? static_cast<int>(std::floor(16.0 * (s / 4.0) / ((1 - s) + s / 4.0))) : 8;
        EXPECT_EQ(column_of(fx_px(g.get(), 8, 2)), want) << "perspective " << persp;
    }
}

// The mask byte: a masked polygon draws only where no masked polygon drew
// this frame; unmasked polygons ignore it.
TEST_P(Raster, MaskBit)
{
    gfx_ptr g = make(8, 1);
    velk_gfx_begin(g.get(), 0);
    velk_poly a = fx_poly({0, 0, 4, 0, 4, 1, 0, 1}, 0x0000FF, 30);
    a.mask = 1;
    velk_poly b = fx_poly({2, 0, 8, 0, 8, 1, 2, 1}, 0x00FF00, 20);
    b.mask = 1;
    velk_poly c = fx_poly({6, 0, 8, 0, 8, 1, 6, 1}, 0xFF0000, 10);
    velk_gfx_submit(g.get(), &a);
    velk_gfx_submit(g.get(), &b);
    velk_gfx_submit(g.get(), &c);
    velk_gfx_end(g.get());
    const std::uint32_t want[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF00, 0xFF00, 0xFF0000, 0xFF0000};
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(fx_px(g.get(), x, 0), want[x]) << x;
}

namespace {

// Two crossing bars: A from depth 10 (left) to 50 (right), B the other way;
// which one shows at a column tells the order the mode produced.
void crossing_bars(velk_gfx *g, int a_refined, int b_refined)
{
    velk_poly a = fx_poly({0, 0, 16, 0, 16, 4, 0, 4}, 0x0000FF);
    velk_poly b = fx_poly({0, 0, 16, 0, 16, 4, 0, 4}, 0x00FF00);
    const int da[4] = {10, 50, 50, 10}, db[4] = {50, 10, 10, 50};
    for (int i = 0; i < 4; i++)
        a.depth[i] = da[i], b.depth[i] = db[i];
    a.refined = static_cast<std::uint8_t>(a_refined);
    b.refined = static_cast<std::uint8_t>(b_refined);
    b.depth[0] += 4; // B's mean is farther: painter's order draws A last
    velk_gfx_submit(g, &a);
    velk_gfx_submit(g, &b);
}

} // namespace

TEST_P(Raster, SortOrderInEveryDepthMode)
{
    struct mode_case {
        int mode, a_refined, b_refined;
        std::uint32_t left, right;
    } cases[] = {
        {VELK_DEPTH_SORT, 0, 0, 0xFF, 0xFF},          // painter's order: A (nearer mean) on top
        {VELK_DEPTH_BUFFER, 0, 0, 0xFF, 0xFF00},      // per pixel: the nearer bar at each side
        {VELK_DEPTH_REFINED, 1, 1, 0xFF, 0xFF00},     // both refined: tested among themselves
        {VELK_DEPTH_REFINED, 0, 1, 0xFF, 0xFF},       // A unrefined clears the cells it covers
        {VELK_DEPTH_SCENE, 1, 1, 0xFF, 0xFF00},       // without a GPU it is the refined mode
    };
    for (const mode_case &c : cases) {
        gfx_ptr g = make(16, 4);
        velk_gfx_set_depth_mode(g.get(), c.mode);
        velk_gfx_begin(g.get(), 0);
        crossing_bars(g.get(), c.a_refined, c.b_refined);
        velk_gfx_end(g.get());
        EXPECT_EQ(fx_px(g.get(), 1, 2), c.left) << "mode " << c.mode;
        EXPECT_EQ(fx_px(g.get(), 14, 2), c.right) << "mode " << c.mode;
    }
}

// Depth mode 1: opaque polygons in submission order under the depth test,
// then the blended ones far to near (testing, not writing), then the 2-D
// overlay without the test, even when it was submitted first.
TEST_P(Raster, DepthBufferModeOrder)
{
    gfx_ptr g = make(8, 1);
    velk_gfx_set_depth_mode(g.get(), VELK_DEPTH_BUFFER);
    velk_gfx_begin(g.get(), 0);
    velk_gfx_flat_begin(g.get()); // no flat layer: the 2-D overlay pass
    velk_gfx_tile(g.get(), 6, 0, 2, 1, 0xFFFFFF, 60000, 0);
    velk_gfx_flat_end(g.get());
    velk_gfx_tile(g.get(), 0, 0, 8, 1, 0x000080, 100, 0);               // near, opaque
    velk_gfx_tile(g.get(), 0, 0, 4, 1, 0x800000, 500, 0);               // far, opaque, later: hidden
    velk_gfx_tile(g.get(), 4, 0, 4, 1, 0x002000, 50, VELK_BLEND_ADD);   // nearer blend
    velk_gfx_tile(g.get(), 4, 0, 4, 1, 0x001000, 80, VELK_BLEND_ADD);   // farther blend, drawn first
    velk_gfx_tile(g.get(), 2, 0, 2, 1, 0x400000, 200, VELK_BLEND_ADD);  // behind the opaque: rejected
    velk_gfx_end(g.get());
    EXPECT_EQ(fx_px(g.get(), 0, 0), 0x000080u);
    EXPECT_EQ(fx_px(g.get(), 2, 0), 0x000080u);
    EXPECT_EQ(fx_px(g.get(), 4, 0), 0x003080u);
    EXPECT_EQ(fx_px(g.get(), 7, 0), 0xFFFFFFu);
}

namespace {

// A frame that exercises every path at once: gouraud, textured, sprites,
// blends, perspective, mask and a depth mode; spread over a frame of w x h.
// With `twice` the same frame is drawn two times and the second one kept:
// its begin must leave nothing of the first in the picture, the depth
// buffer or the mask.
std::vector<std::uint32_t> busy_frame(int threads, int mode, int w = 203, int h = 157, bool twice = false)
{
    setenv("VELK_RASTER_THREADS", std::to_string(threads).c_str(), 1);
    gfx_ptr g = make(w, h);
    const float sx = static_cast<float>(w) / 203.0f, sy = static_cast<float>(h) / 157.0f;
    velk_gfx_set_ps1_colour(g.get(), 1);
    velk_gfx_set_dither(g.get(), 1);
    velk_gfx_set_depth_mode(g.get(), mode);
    std::vector<std::uint16_t> r0(256), r1(256);
    for (int i = 0; i < 256; i++) {
        r0[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i == 0 ? 0 : (i * 2654435761u) >> 16);
        r1[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 97 + 5);
    }
    velk_texture t = fx_indexed(37, 29, [](int x, int y) { return (x * 7 + y * 13) & 255; }, {r0, r1});
    int id = velk_gfx_upload_texture(g.get(), &t);
    velk_texture d = fx_direct(16, 16, [](int x, int y) {
        return static_cast<std::uint32_t>(((x + y) % 3 == 0 ? 0xFE : 0xFF) << 24) | static_cast<std::uint32_t>(x * 16 << 16 | y * 16);
    });
    int did = velk_gfx_upload_texture(g.get(), &d);
    for (int pass = twice ? 0 : 1; pass < 2; pass++) {
        velk_gfx_begin(g.get(), 0x102030);
        std::uint32_t s = 12345;
        auto rnd = [&s](int n) {
            s = s * 1103515245u + 12345u;
            return static_cast<int>((s >> 8) % static_cast<std::uint32_t>(n));
        };
        for (int i = 0; i < 200; i++) {
            velk_poly p = fx_poly({0, 0, 0, 0, 0, 0}, 0);
            p.count = 3 + rnd(2);
            for (int k = 0; k < p.count; k++) {
                p.x[k] = (static_cast<float>(rnd(2600)) / 10.0f - 30.0f) * sx;
                p.y[k] = (static_cast<float>(rnd(2000)) / 10.0f - 20.0f) * sy;
                p.u[k] = static_cast<float>(rnd(2000)) / 10.0f - 100.0f;
                p.v[k] = static_cast<float>(rnd(2000)) / 10.0f - 100.0f;
                p.w[k] = i % 5 == 0 ? 1.0f + static_cast<float>(rnd(40)) / 10.0f : 0.0f;
                p.r[k] = static_cast<std::uint8_t>(rnd(256));
                p.g[k] = static_cast<std::uint8_t>(rnd(256));
                p.b[k] = static_cast<std::uint8_t>(rnd(256));
                p.depth[k] = rnd(3000);
            }
            p.texture = i % 3 == 0 ? 0 : i % 3 == 1 ? id : did;
            p.palette_row = rnd(2);
            const int modes[5] = {0, 1, 2, 3, 5};
            p.blend = modes[rnd(5)];
            p.mask = static_cast<std::uint8_t>(rnd(8) == 0);
            p.refined = static_cast<std::uint8_t>(rnd(2));
            velk_gfx_submit(g.get(), &p);
            if (i % 10 == 0) {
                const float x = static_cast<float>(rnd(180)) * sx, y = static_cast<float>(rnd(140)) * sy;
                velk_poly sp = fx_sprite(x, y, 20, 12, id, static_cast<float>(rnd(50)), static_cast<float>(rnd(50)));
                velk_gfx_submit(g.get(), &sp);
            }
        }
        velk_gfx_end(g.get());
    }
    unsetenv("VELK_RASTER_THREADS");
    return fx_frame(g.get());
}

} // namespace

// Bands cut the frame into rows; a triangle's pixels never depend on where the cuts fall.
TEST_P(Raster, ThreadCountDoesNotChangeThePicture)
{
    for (int mode : {VELK_DEPTH_SORT, VELK_DEPTH_BUFFER, VELK_DEPTH_REFINED}) {
        std::vector<std::uint32_t> one = busy_frame(1, mode);
        EXPECT_EQ(busy_frame(2, mode), one) << "mode " << mode;
        EXPECT_EQ(busy_frame(8, mode), one) << "mode " << mode;
    }
}

// A frame large enough for the raster threads to clear it, each a share:
// every pixel, depth cell and mask byte of the frame before is cleared, as
// one thread clears them.
TEST_P(Raster, ThreadsClearTheWholeFrameBetweenFrames)
{
    for (int mode : {VELK_DEPTH_SORT, VELK_DEPTH_BUFFER}) {
        std::vector<std::uint32_t> one = busy_frame(1, mode, 643, 421);
        EXPECT_EQ(busy_frame(3, mode, 643, 421, true), one) << "mode " << mode;
        EXPECT_EQ(busy_frame(1, mode, 643, 421, true), one) << "mode " << mode;
    }
}

// Upright 1:1 sprites take a span copier; the same sprites with w = 1 on
// every corner take the general perspective loops. Both draw the same pixels,
// across texture wraps, palette rows, blends, dither and the frame's edges.
TEST_P(Raster, SpriteCopierDrawsWhatTheGeneralLoopsDraw)
{
    std::vector<std::uint32_t> frames[2];
    for (int general = 0; general < 2; general++) {
        gfx_ptr g = make(96, 64);
        velk_gfx_set_ps1_colour(g.get(), 1);
        velk_gfx_set_dither(g.get(), 1);
        std::vector<std::uint16_t> r0(256), r1(256);
        for (int i = 1; i < 256; i++) {
            r0[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 331 + (i % 5 == 0 ? 0x8000 : 0));
            r1[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 97 + 5);
        }
        velk_texture t = fx_indexed(13, 11, [](int x, int y) { return (x * 7 + y * 13) % 40; }, {r0, r1});
        int id = velk_gfx_upload_texture(g.get(), &t);
        velk_gfx_begin(g.get(), 0x204060);
        int k = 0;
        for (int y = -6; y < 64; y += 9)
            for (int x = -7; x < 96; x += 17, k++) {
                velk_poly s = fx_sprite(static_cast<float>(x), static_cast<float>(y), 20, 12, id,
                                        static_cast<float>(k * 5 - 40), static_cast<float>(k * 3 - 20), k % 2);
                const int modes[5] = {0, 1, 2, 3, 5};
                s.blend = modes[k % 5];
                for (int c = 0; c < 4; c++) {
                    s.r[c] = static_cast<std::uint8_t>(100 + k * 7 % 150);
                    s.w[c] = general ? 1.0f : 0.0f;
                }
                velk_gfx_submit(g.get(), &s);
            }
        velk_gfx_end(g.get());
        frames[general] = fx_frame(g.get());
    }
    EXPECT_EQ(frames[0], frames[1]);
}

// Polygons from scripts and mods may carry any numbers: none of them may
// crash, overflow or read outside a texture, and sane polygons still draw.
TEST_P(Raster, WildNumbersDrawSafely)
{
    const float inf = INFINITY, nan = NAN;
    const float wild[] = {nan, inf, -inf, 1e30f, -1e30f, 3e9f, -3e9f, 8388607.5f, 1e-30f, -0.0f, 65535.0f};
    gfx_ptr g = make(64, 48);
    velk_gfx_set_view(g.get(), 32, 24);
    velk_gfx_set_depth_mode(g.get(), VELK_DEPTH_BUFFER);
    int id = ramp_texture(g.get());
    velk_texture d = fx_direct(3, 5, [](int x, int y) { return 0xFE000000u | static_cast<std::uint32_t>(x * 80 + y); });
    int did = velk_gfx_upload_texture(g.get(), &d);
    velk_gfx_set_flat_layer(g.get(), 50, 30);
    for (int flat = 0; flat < 2; flat++) {
        velk_gfx_begin(g.get(), 0);
        if (flat)
            velk_gfx_flat_begin(g.get());
        int n = 0;
        for (float w : wild)
            for (int field = 0; field < 7; field++, n++) {
                velk_poly p = fx_poly({2, 2, 30, 4, 16, 22, 3, 20}, 0x808080, 100);
                p.texture = n % 3 == 0 ? id : n % 3 == 1 ? did : VELK_TEXTURE_PREVIOUS;
                p.palette_row = n % 5 == 0 ? -3 : n % 5 == 1 ? 99 : 0;
                p.blend = n % 7 - 1;
                p.depth_flags = static_cast<std::uint8_t>(n & 1);
                float *f[7] = {&p.x[n % 4], &p.y[n % 4], &p.u[n % 4], &p.v[n % 4], &p.w[n % 4], &p.explicit_depth,
                               &p.x[0]};
                *f[field] = w;
                if (field == 6)
                    p.depth[1] = n % 2 ? INT32_MAX : INT32_MIN;
                velk_gfx_submit(g.get(), &p);
            }
        velk_gfx_set_clip_y(g.get(), -2000000000, 2000000000);
        velk_poly big = fx_poly({-1e9f, 1, 1e9f, 1, 0, 1e9f});
        velk_gfx_submit(g.get(), &big);
        velk_gfx_draw_rect(g.get(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0xFF);
        velk_gfx_draw_rect(g.get(), INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0xFF);
        if (flat)
            velk_gfx_flat_end(g.get());
        velk_poly sane = fx_poly({0, 0, 4, 0, 4, 4, 0, 4}, 0x00FF00, -5);
        velk_gfx_submit(g.get(), &sane);
        velk_gfx_end(g.get());
        EXPECT_EQ(fx_px(g.get(), 1, 1), 0x00FF00u);
    }
}
