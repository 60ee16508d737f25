// The loading page: the announcer's calls on a table of dancer pairs, when
// the page is done in each look, the two loading archives' pictures and the
// executable's stage word, and the picture page and the template look drawn
// by the software renderer.
#include "fe/loading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "extract/assets.h"
#include "extract/region.h"
#include "fe/fe_fixture.h"
#include "gfx/gfx.h"
#include "sampledisc/dfs_writer.h"
#include "sampledisc/tim_writer.h"
#include "support/exe_image.h"
#include "ui/layout.h"
#include "ui/text_face.h"

namespace {

struct loading_case : testing::Test {
    fe_world world;
    velk_loading_page page{};
};

TEST_F(loading_case, announcer_calls)
{
    world.content(14, 12, [](velk_content *c) {
        c->dancers[6].announce[0] = 0; // no name cue
        c->dancers[7].announce_p2 = 1; // announced second with its second call
    });
    struct {
        const char *what;
        int d1, d2;
        std::vector<int> playing; // the voice's state at each call
        std::vector<int> cues;
    } cases[] = {
        {"the first call does not wait", 3, 5, {1, 1, 0, 1, 0, 0, 0}, {103, -1, 8432, -1, 105, -1, -1}},
        {"the same dancer: player two's call", 4, 4, {0, 0, 0, 0}, {104, 8432, 204, -1}},
        {"announce_p2 set", 3, 7, {0, 0, 0, 0}, {103, 8432, 207, -1}},
        {"no name cue: no versus call", 6, 3, {0, 0}, {-1, -1}},
        {"player two without a cue", 3, 6, {0, 0, 0, 0}, {103, 8432, -1, -1}},
        {"past the roster", 70, 3, {0}, {-1}},
        {"an empty slot", 30, 3, {0}, {-1}},
    };
    for (const auto &c : cases) {
        velk_loading_page_open(&page, nullptr, nullptr, "", "", c.d1, c.d2, 0);
        EXPECT_FALSE(velk_loading_page_done(&page)) << c.what;
        std::vector<int> got;
        for (int p : c.playing)
            got.push_back(velk_loading_page_announce(&page, p));
        EXPECT_EQ(got, c.cues) << c.what;
        EXPECT_TRUE(velk_loading_page_done(&page)) << c.what;
    }
    // The engine marks the page announced when a call cannot play.
    velk_loading_page_open(&page, nullptr, nullptr, "", "", 3, 5, 0);
    velk_loading_page_announce(&page, 0);
    page.announce_step = 4;
    EXPECT_TRUE(velk_loading_page_done(&page));
    EXPECT_EQ(velk_loading_page_announce(nullptr, 0), -1);
    EXPECT_TRUE(velk_loading_page_done(nullptr));
}

TEST_F(loading_case, done_in_each_look)
{
    velk_loading_page_open_plain(&page);
    EXPECT_TRUE(velk_loading_page_done(&page));
    EXPECT_EQ(page.stage, -1);
    EXPECT_EQ(velk_loading_page_announce(&page, 0), -1);
    // The template look: at once without a hold, else two seconds of ticks.
    for (int edition : {VELK_REGION_PAL, VELK_REGION_NTSC_U}) {
        velk_region_set(edition);
        velk_loading_page_open(&page, nullptr, nullptr, "", "", 3, 5, 0);
        velk_loading_page_template(&page, 0);
        EXPECT_TRUE(velk_loading_page_done(&page));
        velk_loading_page_template(&page, 1);
        int ticks = 0;
        while (!velk_loading_page_done(&page) && ticks < 1000) {
            page.hold--;
            ticks++;
        }
        EXPECT_EQ(ticks, edition == VELK_REGION_PAL ? 100 : 120);
    }
    velk_loading_page_close(&page, nullptr);
    EXPECT_TRUE(velk_loading_page_done(&page));
}

// A 16-bit TIM of w x h in two colours: the left half and the right half.
sd_bytes tim(int w, int h, std::uint16_t left, std::uint16_t right)
{
    std::vector<std::uint16_t> px(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[static_cast<std::size_t>(y * w + x)] = x < w / 2 ? left : right;
    sd_tim t{16, w, h, nullptr, px.data(), nullptr, 0, 0, 0, 0, 0, 0};
    return sd_tim_build(&t);
}

struct loading_disc : loading_case {
    std::string folder;
    velk_assets *store = nullptr;
    velk_gfx *gfx = velk_gfx_create(512, 256);
    std::uint16_t red = sd_rgb15(255, 0, 0), green = sd_rgb15(0, 255, 0), blue = sd_rgb15(0, 0, 255);
    void SetUp() override
    {
        folder = world.scratch.path + "/disc";
        auto write = [&](const char *name, const sd_bytes &b) {
            ui_write(folder, name, std::string(b.begin(), b.end()));
        };
        write("LOAD1.DFS", sd_dfs_build({tim(32, 24, red, red), tim(16, 8, blue, blue), tim(8, 8, green, green)}));
        write("LOAD2.DFS", sd_dfs_build({tim(32, 24, green, blue), tim(16, 8, red, red)}));
        exe_image exe(0x50000);
        exe.u32(0x80055824, 0x80040000);
        exe.text(0x80040000, "STAGE");
        exe.u8(0x80059B84, 20);
        exe.u8(0x80059B8C, 30);
        write(velk_region_exe_name(VELK_REGION_PAL), sd_bytes(exe.bytes.begin(), exe.bytes.end()));
        store = velk_assets_open(folder.c_str());
        ASSERT_NE(store, nullptr);
    }
    void TearDown() override
    {
        velk_loading_page_close(&page, gfx);
        velk_gfx_destroy(gfx);
        velk_assets_close(store);
    }
    std::uint32_t pixel(int x, int y) { return velk_gfx_pixels(gfx)[y * velk_gfx_pixel_width(gfx) + x]; }
};

bool near(std::uint32_t rgb, std::uint32_t want)
{
    for (int shift : {0, 8, 16}) {
        int a = static_cast<int>(rgb >> shift & 255), b = static_cast<int>(want >> shift & 255);
        if (a - b > 12 || b - a > 12)
            return false;
    }
    return true;
}

TEST_F(loading_disc, pictures_stage_word_and_drawing)
{
    ASSERT_TRUE(velk_loading_page_open(&page, store, gfx, "LOAD1.DFS", "LOAD2.DFS", 1, 2, 4));
    EXPECT_NE(page.art1, 0);
    EXPECT_NE(page.art2, 0);
    EXPECT_NE(page.name1, 0);
    EXPECT_NE(page.label_centre, 0);
    EXPECT_EQ(page.label_bottom, 0); // archive 2 has no entry 2
    EXPECT_EQ(page.art_size[0], 32);
    EXPECT_EQ(page.art_size[3], 24);
    EXPECT_EQ(page.name_size[1], 16);
    EXPECT_STREQ(page.stage_word, "STAGE");
    EXPECT_EQ(page.word_column, 20);
    EXPECT_EQ(page.number_column, 30);

    velk_gfx_begin(gfx, 0x404040);
    velk_loading_page_draw(&page, gfx, nullptr);
    velk_gfx_end(gfx);
    // Player one's picture from its x; player two's mirrored, up to its right edge.
    const int x1 = velk_lay_i("loading.art1", 0) + 4, x2 = velk_lay_i("loading.art2", 0);
    EXPECT_TRUE(near(pixel(x1, 60), 0xFF0000)) << std::hex << pixel(x1, 60);
    EXPECT_TRUE(near(pixel(x2 - 30, 60), 0x0000FF)) << std::hex << pixel(x2 - 30, 60);
    EXPECT_TRUE(near(pixel(x2 - 2, 60), 0x00FF00)) << std::hex << pixel(x2 - 2, 60);
    EXPECT_TRUE(near(pixel(384, 212), 0x0000FF)) << std::hex << pixel(384, 212);    // player one's plate
    EXPECT_TRUE(near(pixel(300, 20), 0x000000)) << std::hex << pixel(300, 20);      // a bar
    std::uint32_t dark = pixel(10, 44), light = pixel(500, 44);
    EXPECT_LT(dark & 255, light & 255); // the shaded strip: black on the left

    // A word that would not fit before column 58 is dropped.
    velk_loading_page_close(&page, gfx);
    exe_image exe(0x50000);
    exe.u32(0x80055824, 0x80040000);
    exe.text(0x80040000, "STAGE");
    exe.u8(0x80059B84, 20);
    exe.u8(0x80059B8C, 59);
    ui_write(folder, velk_region_exe_name(VELK_REGION_PAL), std::string(exe.bytes.begin(), exe.bytes.end()));
    velk_assets *again = velk_assets_open(folder.c_str());
    EXPECT_TRUE(velk_loading_page_open(&page, again, gfx, "LOAD1.DFS", "", 1, 2, 4));
    EXPECT_STREQ(page.stage_word, "");
    EXPECT_EQ(page.art2, 0);
    velk_loading_page_close(&page, gfx);
    velk_assets_close(again);
    EXPECT_FALSE(velk_loading_page_open(&page, store, gfx, "NONE.DFS", "", 1, 2, 4));
}

TEST_F(loading_disc, template_look_without_a_face)
{
    ui_in_child([&] {
        unsetenv("VELK_FONTS");
        velk_font_text_set_dir(nullptr);
        velk_loading_page_open(&page, store, gfx, "", "", 1, 2, 4);
        velk_loading_page_template(&page, 1);
        velk_gfx_begin(gfx, 0);
        velk_loading_page_draw(&page, gfx, nullptr);
        velk_gfx_end(gfx);
        velk_loading_page_draw_text(&page, gfx);
        // Player one's name in yellow from the margin, player two's in red
        // up to the right margin, in the 5x7 template font.
        int yellow = 0, red_right = 0;
        for (int y = 64; y < 64 + 24; y++)
            for (int x = 0; x < 256; x++)
                yellow += near(pixel(x, y), 0xFFD600);
        for (int y = 184; y < 184 + 24; y++)
            for (int x = 256; x < 512; x++)
                red_right += near(pixel(x, y), 0xFF3030);
        EXPECT_GT(yellow, 50);
        EXPECT_GT(red_right, 50);
    });
}

} // namespace
