// Panorama: the stage module's settings, and the band lattice worked by hand
// for a camera with a simple point function of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/model_fixture.h"
#include "model/panorama.h"

namespace {

// A pin-hole of focal length 256 centred on (256, 128), y up in the view;
// every view point asked for is recorded.
void pinhole(const std::int32_t v[3], float *x, float *y, void *user)
{
    static_cast<std::vector<std::vector<int>> *>(user)->push_back({v[0], v[1], v[2]});
    *x = 256.0f + static_cast<float>(v[0]) * 256.0f / static_cast<float>(v[2]);
    *y = 128.0f - static_cast<float>(v[1]) * 256.0f / static_cast<float>(v[2]);
}

const std::int16_t LOOK_Z[3][3] = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};

void add_param(velk_stage_rec *s, const char *name, std::vector<int> values)
{
    velk_stage_param &p = s->params[s->param_count++];
    p.module = VELK_STAGE_MODULE_PANORAMA;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.count = static_cast<std::uint8_t>(values.size());
    for (std::size_t i = 0; i < values.size(); i++)
        p.values[i] = values[i];
}

TEST(Panorama, SettingsFromTheStageModule)
{
    mdt::content_begin();
    mdt::add_stage("PLAIN");
    velk_stage_rec *s = mdt::add_stage("PANO");
    s->module_mask = 1u << VELK_STAGE_MODULE_PANORAMA;
    add_param(s, "dist", {7});
    add_param(s, "band", {300, 128});
    add_param(s, "tex", {1, 2, 3});
    add_param(s, "by_index", {5});
    add_param(s, "yaw_window", {1024, 0, 2048});
    velk_stage_rec *two = mdt::add_stage("TWO");
    two->module_mask = 1u << VELK_STAGE_MODULE_PANORAMA;
    add_param(two, "layers", {2});
    add_param(two, "yaw_window", {1024, 0});
    velk_content_publish();

    velk_pano_def d{};
    EXPECT_EQ(velk_pano_def_for("PLAIN", &d), 0);
    EXPECT_EQ(d.layers, 0);
    EXPECT_EQ(d.dist[0], 4);
    EXPECT_EQ(d.dist[1], 3);
    EXPECT_EQ(d.bands[1].yaw_div, 2);
    EXPECT_EQ(d.bands[1].yaw_mask, 511);
    EXPECT_EQ(velk_pano_def_for(nullptr, &d), 0);

    ASSERT_EQ(velk_pano_def_for("PANO", &d), 1);
    EXPECT_EQ(d.layers, 1);
    EXPECT_EQ(d.dist[0], 7);
    EXPECT_EQ(d.dist[1], 3);
    EXPECT_EQ(d.bands[0].scale, 300);
    EXPECT_EQ(d.bands[1].scale, 128);
    EXPECT_EQ(d.bands[0].yaw_div, 2);
    EXPECT_EQ(d.tex_count, 3);
    EXPECT_EQ(d.tex[2], 3);
    EXPECT_EQ(d.by_index, 1);
    EXPECT_EQ(d.after_wall, 0);
    EXPECT_EQ(d.yaw_window_present, 1);
    EXPECT_EQ(d.yaw_window[2], 2048);
    // Two values leave the yaw window off.
    ASSERT_EQ(velk_pano_def_for("TWO", &d), 1);
    EXPECT_EQ(d.layers, 2);
    EXPECT_EQ(d.yaw_window_present, 0);
}

TEST(Panorama, BandLatticeWorkedByHand)
{
    // Looking along +z from the origin at distance 4: the horizon point is
    // (0, 0, 16384), projected to (256, 128); the right point to (320, 128)
    // and the up point to (256, 64). Normalised: u = (4096, 0), v = (0, -4096).
    // yaw = -((1024 + 1536) & 4095) = -2560; scroll (-2560 / 2) & 511 = 256.
    // bx = 256 + 4096 x 256 / 2560 - 0 + 0 = 665; by = 128 + 64 - 256 = -64.
    std::vector<std::vector<int>> asked;
    const std::int32_t origin[3] = {0, 0, 0};
    const velk_pano_form form0{0, 2, 511}, form256{256, 2, 511}, form_div0{0, 0, 511}, form512{512, 2, 511};
    velk_pano_band b{};
    velk_pano_band_build(LOOK_Z, origin, 4, &form0, 511, pinhole, &asked, &b);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], (std::vector<int>{0, 0, 16384}));
    EXPECT_EQ(asked[1], (std::vector<int>{4096, 0, 16384}));
    EXPECT_EQ(asked[2], (std::vector<int>{0, 4096, 16384}));
    EXPECT_EQ(b.yaw, -2560);
    EXPECT_EQ(b.first, -4);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.columns[i].x, static_cast<float>(665 + 409 * (i - 4)));
        EXPECT_EQ(b.columns[i].y, -64.0f);
        EXPECT_EQ(b.columns[i].du, 409.0f);
        EXPECT_EQ(b.columns[i].dv, 0.0f);
        EXPECT_EQ(b.columns[i].mvu, 0.0f);
        EXPECT_EQ(b.columns[i].mvv, 256.0f);
        EXPECT_EQ(b.columns[i].scale, 256);
    }
    float x = 0, y = 0;
    velk_pano_point(&b.columns[4], 128, 256, &x, &y);
    EXPECT_EQ(x, 665.0f + 204.0f); // 128 x 409 / 256 toward zero
    EXPECT_EQ(y, -64.0f + 256.0f);
    velk_pano_point(&b.columns[4], -128, -1, &x, &y);
    EXPECT_EQ(x, 665.0f - 204.0f);
    EXPECT_EQ(y, -64.0f - 1.0f);

    // Band scale 256 gives the lattice of scale 0; a yaw divisor of 0 acts as 2.
    for (const velk_pano_form *f : {&form256, &form_div0}) {
        velk_pano_band other{};
        velk_pano_band_build(LOOK_Z, origin, 4, f, 511, pinhole, &asked, &other);
        EXPECT_EQ(std::memcmp(&other, &b, sizeof b), 0) << f->scale << " " << f->yaw_div;
    }
    // Scale 512: rows twice as tall: vv = -512, by = 128 + 64 - 512.
    velk_pano_band_build(LOOK_Z, origin, 4, &form512, 511, pinhole, &asked, &b);
    EXPECT_EQ(b.columns[0].mvv, 512.0f);
    EXPECT_EQ(b.columns[0].y, -320.0f);
    EXPECT_EQ(b.columns[0].scale, 512);
    velk_pano_point(&b.columns[0], 0, 256, &x, &y);
    EXPECT_EQ(y, -320.0f + 256.0f); // 256 x 512 / 512

    // Looking straight down leaves the horizon direction zero: the centre is
    // the camera translation itself.
    const std::int16_t down[3][3] = {{4096, 0, 0}, {0, 0, 4096}, {0, -4096, 0}};
    const std::int32_t high[3] = {10, 20, 1000};
    asked.clear();
    velk_pano_band_build(down, high, 4, &form0, 511, pinhole, &asked, &b);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], (std::vector<int>{10, 20, 1000}));
}

TEST(Panorama, HalvesInsideTheYawWindow)
{
    velk_pano_def d{};
    velk_pano_band b{};
    b.yaw = -2560;
    EXPECT_EQ(velk_pano_half_visible(&d, &b, 0), 1); // no window: always
    d.yaw_window_present = 1;
    d.yaw_window[0] = 1024; // step
    d.yaw_window[1] = 512;  // offset
    d.yaw_window[2] = 2048; // width
    // yaw + offset - a x step: a = 0 gives -2048 (negative: hidden), a = -3
    // gives 1024, a = -4 gives 2048 (not below the width), a = -2 gives 0.
    const struct {
        int a, visible;
    } cases[] = {{0, 0}, {-2, 1}, {-3, 1}, {-4, 0}, {1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(velk_pano_half_visible(&d, &b, c.a), c.visible) << c.a;
}

} // namespace
