// Golden pictures: a few small scenes drawn by the software rasteriser and
// compared pixel for pixel with PNGs in tests/gfx/golden/. Run with
// VELK_REBASELINE=1 to write the pictures anew after a deliberate change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <png.h>

#include "gfx/gfx_fixture.h"
#include "gfx/golden_scenes.h"
#include "gfx/raster_paths.h"
#include "support/golden.h"

namespace {

struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

std::string golden_path(const char *name) { return std::string(VELK_TEST_SOURCE_DIR) + "/gfx/golden/" + name + ".png"; }

// Compares w x h 0x00RRGGBB pixels with the named golden picture.
void check_golden(const char *name, const std::uint32_t *pixels, int w, int h)
{
    velk_test_golden(golden_path(name), pixels, w, h);
}

} // namespace

class Golden : public fx_raster_paths {};
FX_BOTH_PATHS(Golden);

TEST_P(Golden, ConsoleColourScene)
{
    gfx_ptr g(velk_gfx_create(128, 96));
    console_scene(g.get());
    check_golden("console", velk_gfx_pixels(g.get()), 128, 96);
}

TEST_P(Golden, DepthBufferScene)
{
    gfx_ptr g(velk_gfx_create(128, 96));
    depth_scene(g.get());
    check_golden("depth_buffer", velk_gfx_pixels(g.get()), 128, 96);
}

TEST_P(Golden, FlatLayerScene)
{
    gfx_ptr g(velk_gfx_create(128, 96));
    flat_scene(g.get());
    int w = 0, h = 0;
    const std::uint32_t *pic = velk_gfx_present_pixels(g.get(), &w, &h);
    ASSERT_EQ(w, 256);
    check_golden("flat_layer", pic, w, h);
    check_golden("flat_baked", velk_gfx_pixels(g.get()), 128, 96);
}
