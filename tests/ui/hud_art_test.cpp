// The HUD art: loaded from the sample disc (cells equal to the disc's design,
// name words, letters cut from the sheet's words, the pages under their
// palettes), the executable's cells by language and on the Japanese edition,
// and the pieces and banners drawn as quads.
#include "ui/hud_art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/texture.h"
#include "extract/assets.h"
#include "extract/exe.h"
#include "extract/lang.h"
#include "extract/region.h"
#include "gfx/gfx_local.h"
#include "sampledisc/design_hud.h"
#include "sampledisc/manifest_fixture.h"
#include "support/exe_image.h"
#include "support/sample_battle.h"
#include "ui/hud.h"
#include "ui/hud_support.h"
#include "ui/layout.h"

namespace {

bool same(const velk_hud_cell &c, const sd_hud_cell &d)
{
    return c.u == d.u && c.v == d.v && c.w == d.w && c.h == d.h;
}

// The quads of a texture submitted since the frame began.
std::vector<velk_poly> quads_of(velk_gfx *gfx, std::uint32_t texture)
{
    std::vector<velk_poly> out;
    for (int i = 0; i < gfx->poly_count; i++)
        if (gfx->polys[i].p.texture == static_cast<std::int32_t>(texture))
            out.push_back(gfx->polys[i].p);
    return out;
}

} // namespace

TEST(HudArt, LoadedFromTheSampleDisc)
{
    ui_in_child([] {
        sample_battle::publish_content();
        ui_use_engine_scripts();
        velk_assets *store = velk_assets_open(sdt::tree().c_str());
        ASSERT_NE(store, nullptr);
        ui_gfx_ptr gfx(velk_gfx_create(512, 256));
        velk_hud_art art;
        ASSERT_TRUE(velk_hud_art_load(&art, store, gfx.get()));
        EXPECT_TRUE(velk_hud_art_ready(&art));
        const sd_hud_sheet_cells &d = sd_hud_cells();
        EXPECT_TRUE(same(art.draw, d.draw));
        EXPECT_TRUE(same(art.game_over, d.game_over));
        EXPECT_TRUE(same(art.you_lose, d.you_lose));
        EXPECT_TRUE(same(art.ready, d.ready));
        EXPECT_TRUE(same(art.go, d.go));
        EXPECT_TRUE(same(art.wins, d.wins));
        EXPECT_TRUE(same(art.stage, d.stage));
        for (int k = 0; k < 7; k++)
            EXPECT_TRUE(same(art.combo[k], d.combo[k])) << k;
        EXPECT_EQ(art.cont_u, d.cont.u);
        EXPECT_EQ(art.cont_row, d.cont_row);
        EXPECT_EQ(art.round_row, d.round_row);
        EXPECT_EQ(art.digit_row2, 0);
        for (int k = 0; k < 10; k++) {
            EXPECT_EQ(art.cont_digit_u[k], d.cont_digit_u[k]);
            EXPECT_EQ(art.round_w[k], d.round_digit_w[k]);
        }
        EXPECT_EQ(std::vector<std::uint8_t>(art.stock_frames, art.stock_frames + 4),
                  std::vector<std::uint8_t>(d.stock_frames, d.stock_frames + 4));
        // The pages under three palettes and the no-controller picture.
        EXPECT_NE(art.icon_page, 0u);
        EXPECT_NE(art.word_page, 0u);
        EXPECT_NE(art.fx_page, 0u);
        EXPECT_EQ(art.no_pad_w, 96);
        EXPECT_EQ(art.no_pad_h, 48);
        int rows = 0;
        const std::vector<std::uint16_t> icons = sd_hud_palette(0, &rows);
        const velk_texture *page = velk_gfx_texture(gfx.get(), static_cast<velk_texture_id>(art.icon_page));
        ASSERT_NE(page, nullptr);
        for (int r = 0; r < rows; r++)
            for (int i = 0; i < 16; i++)
                ASSERT_EQ(page->palette[r * VELK_PALETTE_ROW + i], icons[static_cast<std::size_t>(16 * r + i)]) << r;
        // Every disc dancer's name word, none past the executable's 14.
        for (int i = 0; i < SD_DANCERS; i++) {
            int u, v, width;
            sd_name_word_cell(i, &u, &v, &width);
            EXPECT_EQ(velk_hud_art_name_width(&art, i), width) << i;
            EXPECT_EQ(art.names[i].u, u);
        }
        EXPECT_EQ(velk_hud_art_name_width(&art, 14), 0);
        EXPECT_EQ(velk_hud_art_name_width(&art, 64), 0);
        // Letters cut from the eight words: every letter they hold, cut with
        // two columns of margin; F is in none.
        for (const char *c = "ACDEGILMNORSTUVWY"; *c; c++)
            EXPECT_NE(art.letters[*c - 'A'].width, 0) << *c;
        for (const char *c = "BFHJKPQXZ"; *c; c++)
            EXPECT_EQ(art.letters[*c - 'A'].width, 0) << *c;
        EXPECT_EQ(art.letters['S' - 'A'].row, d.stage.v); // first met in STAGE
        EXPECT_EQ(art.letters['S' - 'A'].x, d.stage.u);   // its first column, kept inside the word
        EXPECT_EQ(art.letters['I' - 'A'].width, 6);       // I's body is a plain stem 3 wide
        EXPECT_EQ(velk_hud_art_spell_width(&art, "FINAL STAGE"), -1);
        EXPECT_EQ(velk_hud_art_spell_width(&art, "GO"), art.letters['G' - 'A'].width + art.letters['O' - 'A'].width - 2);
        EXPECT_EQ(velk_hud_art_spell_width(&art, "A A"), 2 * art.letters[0].width + 12);

        // The front end's own copies of the pages.
        EXPECT_NE(velk_hud_art_icon_page(store, gfx.get()), 0u);
        EXPECT_NE(velk_hud_art_fx_page(store, gfx.get()), 0u);
        velk_hud_art_free(&art, gfx.get());
        EXPECT_FALSE(velk_hud_art_ready(&art));
        EXPECT_EQ(art.icon_page, 0u);
        velk_assets_close(store);
    });
}

// hud_page with three entries: the effect page takes the icon palette; with
// two no page loads; a palette entry that is no palette keeps the page's own.
TEST(HudArt, PagePalettesFromTheArtKey)
{
    ui_in_child([] {
        sample_battle::publish_content();
        velk_assets *store = velk_assets_open(sdt::tree().c_str());
        ASSERT_NE(store, nullptr);
        ui_gfx_ptr gfx(velk_gfx_create(512, 256));
        auto load = [&](const char *page) {
            ui_engine_fixture fx;
            fx.put("assets/art/intl.vdat", std::string("[art]\nhud_sheet = \"DFS1/HUD_E.DFS\" 0\nhud_page = ") + page + "\n");
            velk_hud_art art;
            EXPECT_TRUE(velk_hud_art_load(&art, store, gfx.get()));
            return art;
        };
        auto row0 = [&](std::uint32_t id) {
            const velk_texture *t = velk_gfx_texture(gfx.get(), static_cast<velk_texture_id>(id));
            return t ? std::vector<std::uint16_t>(t->palette, t->palette + 16) : std::vector<std::uint16_t>();
        };
        velk_hud_art art = load("\"DFS1/HUD_E.DFS\" 1 2 3");
        EXPECT_NE(art.fx_page, 0u);
        EXPECT_EQ(row0(art.fx_page), row0(art.icon_page));
        EXPECT_NE(row0(art.word_page), row0(art.icon_page));
        art = load("\"DFS1/HUD_E.DFS\" 1 2");
        EXPECT_EQ(art.icon_page, 0u);
        EXPECT_EQ(art.fx_page, 0u);
        EXPECT_TRUE(velk_hud_art_ready(&art)); // the sheet alone makes it ready
        art = load("\"DFS1/G_COMM_E.DFS\" 1 0 0");
        velk_archive *comm = velk_assets_archive(store, "DFS1/G_COMM_E.DFS");
        velk_texture own{};
        ASSERT_TRUE(velk_archive_texture(comm, 1, &own));
        EXPECT_EQ(row0(art.icon_page), std::vector<std::uint16_t>(own.palette, own.palette + 16));
        velk_texture_free(&own);
        velk_assets_close(store);
    });
}

TEST(HudArt, CellsByLanguageAndOnTheJapaneseEdition)
{
    ui_in_child([] {
        exe_image exe(0x50000);
        // Language column L of each 8-byte row holds 10 x row + L.
        for (std::uint32_t row = 0; row < 6; row++)
            for (std::uint32_t l = 0; l < 5; l++) {
                for (std::uint32_t base : {0x80054E30u, 0x80054E70u, 0x80054EA0u, 0x80054F20u, 0x80054F40u})
                    exe.u8(base + 8 * row + l, static_cast<std::uint8_t>(10 * row + l + (base & 0xF0)));
            }
        exe.u8(0x80054E50 + 3, 77);
        velk_region_set(VELK_REGION_PAL);
        velk_lang_set(VELK_LANG_ITALIAN);
        velk_hud_art art{};
        const velk_exe h = exe.handle();
        velk_hud_art_cells(&art, &h);
        EXPECT_EQ(art.draw.u, 0x30 + 3);
        EXPECT_EQ(art.draw.h, 0x30 + 33);
        EXPECT_EQ(art.game_over.w, 77);
        EXPECT_EQ(art.game_over.v, 146);
        EXPECT_EQ(art.ready.v, 0x70 + 3);
        EXPECT_EQ(art.go.w, 0x70 + 53);
        EXPECT_EQ(art.go.h, 17);
        EXPECT_EQ(art.cont_row, 0xA0 + 33);
        EXPECT_EQ(art.wins.w, 0x20 + 23);
        EXPECT_EQ(art.round_row, 0x40 + 43);
        velk_lang_set(VELK_LANG_ENGLISH);
        velk_hud_art_cells(&art, &h);
        EXPECT_EQ(art.draw.u, 0x30);

        // The Japanese edition: each cell byte is the low byte of a word of
        // the code, read at the address itself.
        exe_image ja(0x50000);
        ja.u32(0x800244F8, 0x11112201);
        ja.u32(0x800244FC, 0x11112202);
        ja.u32(0x8002453C, 0x11112233);
        ja.u32(0x80024544, 0x11112211);
        ja.u32(0x80024644, 0x00000090);
        ja.u32(0x80024CB8, 0x00000036);
        ja.u32(0x800252D0, 0x00000048);
        ja.u32(0x80024CC8, 0x00000005);
        ja.u32(0x80024CC4, 0x00000009);
        for (std::uint32_t d = 0; d < 10; d++)
            ja.u8(0x8005124C + d, static_cast<std::uint8_t>(11 * d));
        velk_region_set(VELK_REGION_JA);
        ASSERT_TRUE(velk_edition_get()->japanese_text);
        const velk_exe jh = ja.handle();
        velk_hud_art_cells(&art, &jh);
        EXPECT_EQ(art.draw.u, 1);
        EXPECT_EQ(art.draw.v, 2);
        EXPECT_EQ(art.draw.w, 0x33);
        EXPECT_EQ(art.draw.h, 0x11);
        EXPECT_EQ(art.game_over.u, 0);
        EXPECT_EQ(art.game_over.v, 0x90);
        EXPECT_EQ(art.cont_row, 0x36);
        EXPECT_EQ(art.round_row, 0x48);
        EXPECT_EQ(art.digit_row2, 0x48);
        EXPECT_EQ(art.cont_digit_w[1], 5);
        EXPECT_EQ(art.cont_digit_w[2], 9);
        EXPECT_EQ(art.round_u[7], 77);
        velk_region_set(VELK_REGION_PAL);
    });
}

TEST(HudArt, PiecesBannersAndCountIn)
{
    ui_in_child([] {
        ui_use_engine_scripts();
        ui_gfx_ptr gfx(velk_gfx_create(512, 256));
        velk_gfx_begin(gfx.get(), 0);
        velk_hud_art art{};
        art.sheet = 1;
        art.icon_page = 2;
        art.wins = {0, 0, 50, 17};
        // A prompt row: an arrow code the table does not know (0x30) keeps
        // the previous arrow; triangle and square take no cell.
        const std::int16_t *arrows = velk_layv("hud_art.arrows");
        const std::uint8_t codes[5] = {0x20, 0x30, 0x01, 0x80, 0x08};
        const velk_hud_prompt_info info{1, 1};
        velk_hud_art_prompt_row(&art, gfx.get(), 0, codes, 5, 32, 24, 0, &info);
        const std::vector<velk_poly> q = quads_of(gfx.get(), art.icon_page);
        ASSERT_EQ(q.size(), 3u);
        EXPECT_EQ(q[0].u[0], arrows[1]);
        EXPECT_EQ(q[1].u[0], arrows[1]);
        EXPECT_EQ(q[2].u[0], arrows[3]);
        const int pitch = velk_lay_i("hud.prompt", 3);
        EXPECT_EQ(q[0].x[0], 32 + pitch * 1); // five codes in six cells
        EXPECT_EQ(q[2].x[0], 32 + pitch * 3);
        EXPECT_EQ(q[0].r[0], 48);  // entered, darkened for look 1
        EXPECT_EQ(q[0].palette_row, 1);
        EXPECT_EQ(q[1].r[0], 128);
        EXPECT_EQ(q[1].palette_row, 1); // the arrows' row

        // The wins word follows the name by the gap, directly in Spanish.
        int name_x, wins_x;
        velk_hud_art_wins_layout(&art, 60, &name_x, &wins_x);
        EXPECT_EQ(name_x, 256 - 55);
        EXPECT_EQ(wins_x, name_x + 60 + velk_lay_i("hud_art.wins_gap", 0));
        velk_lang_set(VELK_LANG_SPANISH);
        velk_hud_art_wins_layout(&art, 60, &name_x, &wins_x);
        EXPECT_EQ(wins_x, name_x + 60);
        velk_lang_set(VELK_LANG_ENGLISH);

        // The count-in: a digit of width 0 is not drawn; above 9 neither.
        art.cont_digit_w[3] = 9;
        EXPECT_EQ(velk_hud_art_draw_count(&art, gfx.get(), 3), 1);
        EXPECT_EQ(velk_hud_art_draw_count(&art, gfx.get(), 4), 0);
        EXPECT_EQ(velk_hud_art_draw_count(&art, gfx.get(), 10), 0);
        velk_hud_art none{};
        EXPECT_EQ(velk_hud_art_draw_count(&none, gfx.get(), 3), 0);

        // The stage banner: ladder round 8 shows the digit 9, round 9 the
        // digits 1 and 0, after the stage word and the gap.
        sample_battle::battle_ptr b = sample_battle::new_battle();
        b->running = 1;
        b->intro[0] = 3;
        b->clock = {600, 0, 1000, 100, 4, 0, 0, 0}; // the lead-in at 975: the stage banner's window
        art.stage = {0, 18, 74, 17};
        art.round_row = 72;
        for (int d = 0; d < 10; d++) {
            art.round_u[d] = static_cast<std::uint8_t>(14 * d);
            art.round_w[d] = 14;
        }
        ASSERT_EQ(velk_battle_intro_banner(b.get(), 1), 1);
        for (const auto &[round, digits] : std::vector<std::pair<int, std::vector<int>>>{{8, {9}}, {9, {1, 0}}}) {
            velk_gfx_begin(gfx.get(), 0);
            b->ladder.round = static_cast<std::uint8_t>(round);
            velk_hud_art_draw(&art, gfx.get(), b.get(), nullptr);
            const std::vector<velk_poly> s = quads_of(gfx.get(), art.sheet);
            ASSERT_EQ(s.size(), 1 + digits.size());
            const int width = 74 + velk_lay_i("hud_art.round", 0) + 14 * static_cast<int>(digits.size());
            EXPECT_EQ(s[0].x[0], (512 - width) >> 1);
            for (std::size_t i = 0; i < digits.size(); i++) {
                EXPECT_EQ(s[1 + i].u[0], 14 * digits[i]);
                EXPECT_EQ(s[1 + i].v[0], 72);
                EXPECT_EQ(s[1 + i].y[0], velk_lay_i("hud.banner_y", 0) + velk_lay_i("hud_art.round", 1) + 17);
            }
        }
        // Free play: the single-stage word spelled from cut letters.
        b->free = 1;
        b->ladder.round = 0;
        const char *word = velk_label_raw("hud.single_stage");
        for (const char *c = word; *c; c++)
            if (*c >= 'A' && *c <= 'Z')
                art.letters[*c - 'A'] = {static_cast<std::uint8_t>(10 * (*c - 'A')), 36, 12};
        ASSERT_EQ(velk_battle_intro_banner(b.get(), 1), 2);
        velk_gfx_begin(gfx.get(), 0);
        velk_hud_art_draw(&art, gfx.get(), b.get(), nullptr);
        const std::vector<velk_poly> s = quads_of(gfx.get(), art.sheet);
        int letters = 0;
        for (const char *c = word; *c; c++)
            letters += *c != ' ';
        ASSERT_EQ(static_cast<int>(s.size()), letters);
        const int width = velk_hud_art_spell_width(&art, word);
        EXPECT_EQ(s[0].x[0], (512 - width) / 2);
        EXPECT_EQ(s[1].x[0], s[0].x[0] + 12 - velk_lay_i("hud_art.words", 1));
        EXPECT_EQ(s.back().x[1], (512 - width) / 2 + width);
        velk_gfx_end(gfx.get());
    });
}
