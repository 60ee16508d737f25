// The small pictures read back from the renderer's polygon dump: the credits
// pictures' fades on each edition, credits lines with their emblems, the boot
// logos and their fade, the pause window's geometry and hit rectangles, and
// the manual's dancer cards.
#include "fe/fe_small.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/texture.h"
#include "extract/lang.h"
#include "extract/region.h"
#include "fe/fe.h"
#include "fe/fe_art.h"
#include "fe/fe_draw.h"
#include "fe/fe_paint.h"
#include "fe/pause.h"
#include "gfx/gfx.h"
#include "ui/hit.h"
#include "ui/text_fixture.h"
#include "util/mem.h"

namespace {

const char *SMALL_LAYOUT = R"([logo]
half_x = 0 256

[credits]
picture = 96 40 320 176

[pause]
window = 80 12 60
rows = 20 90
cursor = 88 14 6
hit = -2 18
prompt = 16
no_pad = 90 150 212 140 232
ja = 130 252 136 240 200
)";

struct small_case : testing::Test, fe_paint {
    velk_fe_art art{};
    small_case() : fe_paint(SMALL_LAYOUT) {}
    void SetUp() override
    {
        velk_region_set(VELK_REGION_PAL);
        velk_lang_set(0);
        ASSERT_NE(tex, 0u);
    }
    void TearDown() override
    {
        velk_region_set(VELK_REGION_PAL);
        velk_lang_set(0);
        velk_hit_set_cursor_hidden(0);
    }
};

TEST_F(small_case, credits_pictures_fade)
{
    art.credit_pics[0] = art.credit_pics[1] = art.credit_pics[11] = tex;
    struct {
        int edition, frame;
        int grey; // -1 nothing drawn
    } cases[] = {
        {VELK_REGION_PAL, 25, 64},     {VELK_REGION_PAL, 0, 0},         {VELK_REGION_PAL, 100, 128},
        {VELK_REGION_PAL, 525, 64},    {VELK_REGION_PAL, 575, 64},      {VELK_REGION_PAL, 6600, -1},
        {VELK_REGION_PAL, 2 * 550, -1}, {VELK_REGION_PAL, 11 * 550 + 10, 25}, {VELK_REGION_NTSC_U, 30, 64},
        {VELK_REGION_NTSC_U, 630, 64}, {VELK_REGION_NTSC_U, 559, 128},
    };
    for (const auto &c : cases) {
        velk_region_set(c.edition);
        auto got = draw([&] { velk_fe_draw_credit_picture(&art, gfx, c.frame); });
        if (c.grey < 0) {
            EXPECT_TRUE(got.empty()) << c.frame;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.frame;
        EXPECT_EQ(got[0].colour[0], static_cast<unsigned>(c.grey * 0x010101)) << c.edition << " " << c.frame;
        EXPECT_FLOAT_EQ(got[0].x[0], 96);
        EXPECT_FLOAT_EQ(got[0].x[1], 416);
        EXPECT_FLOAT_EQ(got[0].y[2], 216);
        EXPECT_FLOAT_EQ(got[0].u[1], 320);
        EXPECT_EQ(got[0].depth, VELK_FE_DEPTH_PICTURE);
    }
}

TEST_F(small_case, credits_lines)
{
    world.content(14, 12, [](velk_content *c) {
        c->frontend.credit_glyphs['W' - 32] = {10, 20, 9, 12};
        c->frontend.credit_glyphs['M' - 32] = {30, 20, 8, 12};
        c->frontend.credit_glyphs['A' - 32] = {40, 20, 7, 12};
        c->frontend.credit_emblem_offsets[1] = {-3, 4};
    });
    art.credit_font = tex;
    art.credit_emblems[1] = tex;
    art.credit_emblem_w[1] = 24;
    art.credit_emblem_h[1] = 16;
    // "W" and "M" move the pen one pixel further; a space has no glyph;
    // character 178 is emblem 1 at its offsets.
    const char text[] = {'W', 'M', 'A', ' ', static_cast<char>(178), 'A', static_cast<char>(177), 'A', 0};
    auto got = draw([&] { velk_fe_draw_credit_text(&art, gfx, 100, text, 30.4f); });
    std::vector<float> xs, ws;
    for (const auto &p : got) {
        xs.push_back(p.x[0]);
        ws.push_back(p.x[1] - p.x[0]);
        EXPECT_FLOAT_EQ(p.y[0], p.texture == static_cast<int>(tex) && p.x[1] - p.x[0] == 24 ? 34 : 30);
    }
    EXPECT_EQ(xs, (std::vector<float>{100, 111, 122, 139, 152, 172}));
    EXPECT_EQ(ws, (std::vector<float>{9, 8, 7, 24, 7, 7}));
}

TEST_F(small_case, logos)
{
    art.logos[2] = art.logos[3] = tex;
    art.logo_h[2] = 200;
    art.logo_h[3] = 256;
    auto got = draw([&] { velk_fe_draw_logo(&art, gfx, 1, 64); });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FLOAT_EQ(got[0].x[0], 0);
    EXPECT_FLOAT_EQ(got[0].v[2], 200);
    EXPECT_FLOAT_EQ(got[0].y[2], 256);
    EXPECT_FLOAT_EQ(got[1].x[0], 256);
    EXPECT_EQ(got[1].depth, VELK_FE_DEPTH_PICTURE);
    EXPECT_EQ(got[2].blend, VELK_BLEND_SUB);
    EXPECT_EQ(got[2].colour[0], 0x404040u);
    EXPECT_FLOAT_EQ(got[2].x[1], 512);
    EXPECT_EQ(got[2].depth, VELK_FE_DEPTH);
    EXPECT_EQ(draw([&] { velk_fe_draw_logo(&art, gfx, 1, 0); }).size(), 2u);
    EXPECT_TRUE(draw([&] { velk_fe_draw_logo(&art, gfx, 0, 0); }).empty()); // halves missing
    EXPECT_TRUE(draw([&] { velk_fe_draw_logo(&art, gfx, 5, 200); }).empty());
}

TEST_F(small_case, wait_box_noise_moves)
{
    art.menu_noise = tex;
    struct {
        int width, frame;
        float x0, x1, u, v;
        int row;
    } cases[] = {
        {512, 3, 0, 18, 110, 17, 1},   // u (111 & 0x7E), v -111 mod 128
        {512, 4, 0, 108, 20, 108, 0},
        {640, 3, 0, 82, 46, 17, 1},    // from x 0: u less the picture's left
    };
    for (const auto &c : cases) {
        velk_gfx_resize(gfx, c.width, 256);
        auto got = draw([&] { velk_fe_draw_wait(&art, gfx, nullptr, c.frame, nullptr); });
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[0].texture, 0);
        EXPECT_FLOAT_EQ(got[0].x[1], static_cast<float>(c.width));
        EXPECT_EQ(got[1].texture, static_cast<int>(tex));
        EXPECT_FLOAT_EQ(got[1].x[0], c.x0) << c.width << " " << c.frame;
        EXPECT_FLOAT_EQ(got[1].x[1], c.x1) << c.width << " " << c.frame;
        EXPECT_FLOAT_EQ(got[1].u[0], c.u) << c.width << " " << c.frame;
        EXPECT_FLOAT_EQ(got[1].v[0], c.v) << c.width << " " << c.frame;
        EXPECT_EQ(got[1].row, c.row);
    }
}

// The pause window's tiles (window, then cursor) and hit rectangles.
struct pause_seen {
    float wx0, wy0, wx1, wy1;
    int cursor_tiles;
    float cx0, cy0, cx1;
    std::vector<velk_hit> hits;
};

TEST_F(small_case, pause_window)
{
    auto look = [&](const velk_pause_menu &m) {
        pause_seen s{};
        velk_hit_begin();
        auto got = draw([&] { velk_pause_draw(&m, gfx, nullptr); });
        velk_hit_begin();
        EXPECT_GE(got.size(), 1u);
        if (got.empty())
            return s;
        s.wx0 = got[0].x[0];
        s.wy0 = got[0].y[0];
        s.wx1 = got[0].x[1];
        s.wy1 = got[0].y[2];
        // A question hides what stands behind it; the other windows darken it.
        EXPECT_EQ(got[0].blend, m.question ? VELK_BLEND_OPAQUE : VELK_BLEND_SUB);
        EXPECT_EQ(got[0].colour[0], m.question ? 0x000000u : 0xc4c4c4u);
        s.cursor_tiles = static_cast<int>(got.size()) - 1;
        if (got.size() > 1) {
            EXPECT_EQ(got[1].blend, VELK_BLEND_HALF);
            EXPECT_EQ(got[1].colour[0], 0x0000ffu);
            s.cx0 = got[1].x[0];
            s.cy0 = got[1].y[0];
            s.cx1 = got[1].x[1];
        }
        for (int y = 0; y < 256; y++) {
            velk_hit_kind kind{};
            int id = -1;
            if (velk_hit_find(200, y, &kind, &id) && kind == VELK_HIT_PAUSE &&
                (s.hits.empty() || s.hits.back().id != id))
                s.hits.push_back(velk_hit{static_cast<std::uint8_t>(kind), 0, static_cast<std::int16_t>(id), 0,
                                          static_cast<std::int16_t>(y), 0, 0, 0});
        }
        return s;
    };
    velk_pause_menu m{};
    m.open = 1;
    m.window[0] = 160;
    m.window[1] = 170;
    m.window[2] = 180;
    std::snprintf(m.word1, sizeof m.word1, "RETRY");
    std::snprintf(m.word2, sizeof m.word2, "QUIT");
    m.cursor = 1;

    // Plain: placed by the menu's window numbers.
    pause_seen plain = look(m);
    EXPECT_FLOAT_EQ(plain.wx0, 148);
    EXPECT_FLOAT_EQ(plain.wx1, 148 + 204);
    EXPECT_FLOAT_EQ(plain.wy0, 80);
    EXPECT_FLOAT_EQ(plain.wy1, 140);
    EXPECT_EQ(plain.cursor_tiles, 1);
    EXPECT_FLOAT_EQ(plain.cx0, 154);
    EXPECT_FLOAT_EQ(plain.cy0, 20 + 88);
    ASSERT_EQ(plain.hits.size(), 2u);
    EXPECT_EQ(plain.hits[0].y0, 0); // from -2, above the picture
    EXPECT_EQ(plain.hits[1].y0, 18);

    // The pad missing: English takes the whole no-pad geometry, French only
    // its height.
    m.no_pad = 1;
    pause_seen english = look(m);
    EXPECT_FLOAT_EQ(english.wx0, 140);
    EXPECT_FLOAT_EQ(english.wx1, 140 + 232);
    EXPECT_FLOAT_EQ(english.wy1, 80 + 90);
    EXPECT_FLOAT_EQ(english.cx0, 150);
    EXPECT_FLOAT_EQ(english.cx1, 150 + 212);
    velk_lang_set(2);
    pause_seen french = look(m);
    EXPECT_FLOAT_EQ(french.wx0, 148);
    EXPECT_FLOAT_EQ(french.wy1, 80 + 90);
    velk_lang_set(0);
    m.no_pad = 0;

    // The Japanese edition, except for the Dance View pause.
    velk_region_set(VELK_REGION_JA);
    EXPECT_FLOAT_EQ(look(m).wx0, 130);
    m.view = 1;
    EXPECT_FLOAT_EQ(look(m).wx0, 148);
    m.view = 0;
    velk_region_set(VELK_REGION_PAL);

    // A question with three extra lines: three pitches taller than one
    // without, centred, the cursor and hits below the lines and the question.
    m.question = 1;
    m.cursor = 0;
    std::snprintf(m.question_text, sizeof m.question_text, "SURE?");
    pause_seen bare = look(m);
    m.detail_count = 3;
    pause_seen asked = look(m);
    EXPECT_FLOAT_EQ(bare.wy1 - bare.wy0, 16 + 20 * 3);
    EXPECT_FLOAT_EQ(asked.wy1 - asked.wy0, 16 + 20 * 6);
    EXPECT_FLOAT_EQ(asked.wx0, 256 - 102);
    EXPECT_FLOAT_EQ(asked.cy0, 4 * 20 + 88);
    ASSERT_EQ(asked.hits.size(), 2u);
    EXPECT_EQ(asked.hits[0].y0, 4 * 20 - 2);

    // Three rows: three hit rectangles; with the cursor hidden no bar, but
    // the rectangles stay.
    m.question = 0;
    m.detail_count = 0;
    m.question_text[0] = 0;
    m.three_rows = 1;
    std::snprintf(m.word3, sizeof m.word3, "EXIT");
    velk_hit_set_cursor_hidden(1);
    pause_seen three = look(m);
    EXPECT_EQ(three.cursor_tiles, 0);
    EXPECT_EQ(three.hits.size(), 3u);
    m.two_rows = 1;
    const pause_seen two = look(m);
    EXPECT_EQ(two.hits.size(), 2u);
    velk_hit_set_cursor_hidden(0);
    // A heading (the loss prompt's) over two rows: a pitch taller, the
    // rows, the cursor and the hits a pitch lower, the window darkening.
    std::snprintf(m.question_text, sizeof m.question_text, "YOU LOSE");
    const pause_seen headed = look(m);
    EXPECT_FLOAT_EQ(headed.wy1 - headed.wy0, two.wy1 - two.wy0 + 20);
    EXPECT_FLOAT_EQ(headed.cy0, 20 + 88);
    ASSERT_EQ(headed.hits.size(), 2u);
    EXPECT_EQ(headed.hits[1].y0, two.hits[1].y0 + 20);
    m.question_text[0] = 0;
    velk_hit_set_cursor_hidden(1);
    m.open = 0;
    EXPECT_TRUE(draw([&] { velk_pause_draw(&m, gfx, nullptr); }).empty());
}

TEST_F(small_case, dancer_cards)
{
    world.write("data/select_order.vdat", "[select: slots]\nD00\nD01\nD02\n");
    world.content(14, 12, [](velk_content *c) { c->dancers[2].needs_clear = 0; });
    velk_fe fe{};
    velk_fe_init(&fe, &world.records, 0);
    fe.sel_mode = 4; // Dance View: only cleared dancers; the card asks as the story select
    art.portraits[0] = tex;
    art.portrait_w[0] = 64;
    art.portrait_h[0] = 48;
    EXPECT_TRUE(velk_fe_dancer_card_open(&fe, 0));
    EXPECT_FALSE(velk_fe_dancer_card_open(&fe, 2));
    EXPECT_FALSE(velk_fe_dancer_card_open(&fe, -1));
    EXPECT_FALSE(velk_fe_dancer_card_open(&fe, 14));

    // Open: background, four border lines, the portrait scaled to h - 13
    // (37) and cut to the card (w - 2), then the name.
    auto open = draw([&] { velk_fe_draw_dancer_card(&art, gfx, &fe, 0, 10, 20, 40, 50); });
    ASSERT_GE(open.size(), 6u);
    EXPECT_EQ(open[0].colour[0], 0x101018u);
    EXPECT_FLOAT_EQ(open[0].y[2], 20 + 39);
    EXPECT_EQ(open[1].colour[0], 0x405a90u);
    EXPECT_EQ(open[0].depth, 0);
    const dumped_poly &p = open[5];
    EXPECT_EQ(p.texture, static_cast<int>(tex));
    EXPECT_FLOAT_EQ(p.x[0], 11);
    EXPECT_FLOAT_EQ(p.x[1], 49);
    EXPECT_FLOAT_EQ(p.y[0], 21);
    EXPECT_FLOAT_EQ(p.y[2], 58);
    // 38 pixels of 48 / 37 texels: 49 texels from (64 - 49) / 2.
    EXPECT_FLOAT_EQ(p.u[0], 7);
    EXPECT_FLOAT_EQ(p.u[1], 56);
    EXPECT_FLOAT_EQ(p.v[2], 48);
    EXPECT_GT(open.size(), 6u); // the name's letters
    EXPECT_EQ(open[6].colour[0], 0x787878u); // 0xF0F0F0 over the glyph sheet

    // Closed: grey border, no portrait, "?????" in grey.
    auto closed = draw([&] { velk_fe_draw_dancer_card(&art, gfx, &fe, 2, 10, 20, 40, 50); });
    ASSERT_GT(closed.size(), 5u);
    EXPECT_EQ(closed[1].colour[0], 0x282c38u);
    for (std::size_t i = 5; i < closed.size(); i++) {
        EXPECT_NE(closed[i].texture, static_cast<int>(tex));
        EXPECT_EQ(closed[i].colour[0], 0x404040u); // 0x808080 over the glyph sheet
    }
    EXPECT_EQ(velk_fe_paint.depth, VELK_FE_DEPTH);
}

} // namespace
