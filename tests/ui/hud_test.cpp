// The plain battle HUD: its 5x7 text, faces and key caps, what it draws for
// hand-set battle states (combos, gauge, results, banners left to the art),
// and the score, gauge and combo it shows against the battle record at every
// tick of a recorded battle on the sample disc's content.
#include "ui/hud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/sample_battle.h"
#include "ui/data.h"
#include "ui/hud_support.h"
#include "ui/layout.h"
#include "ui/text_face.h"
#include "ui/tpl.h"
#include "ui/ui_text.h"

namespace {

constexpr std::uint32_t WHITE = 0xFFFFFF, YELLOW = 0xFFFF00;

// A battle record set by hand, shown on the live HUD.
sample_battle::battle_ptr live_battle()
{
    sample_battle::battle_ptr b = sample_battle::new_battle();
    b->running = 1;
    b->intro[0] = b->intro[1] = 5;
    b->ladder.dancers[0] = 0;
    b->ladder.dancers[1] = 1;
    std::snprintf(b->tables.hud_name[0], sizeof b->tables.hud_name[0], "DOVA");
    std::snprintf(b->tables.hud_name[1], sizeof b->tables.hud_name[1], "MIKO");
    return b;
}

struct frame {
    ui_gfx_ptr gfx{velk_gfx_create(512, 256)};
    const std::uint32_t *px = nullptr;

    void draw(const velk_battle *b, const velk_hud_opts *opts)
    {
        hud_frame(gfx.get(), b, opts, nullptr, nullptr);
        px = velk_gfx_pixels(gfx.get());
    }
    int count(int x0, int y0, int x1, int y1, std::uint32_t colour) const
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += (px[y * 512 + x] & 0xFFFFFF) == colour;
        return n;
    }
    // The rows y0..y1 of the picture as they stand.
    std::vector<std::uint32_t> band(int y0, int y1) const { return {px + y0 * 512, px + y1 * 512}; }
};

void fresh()
{
    ui_use_engine_scripts();
    velk_font_text_set_dir(nullptr);
    velk_hud_set_art(nullptr);
    velk_hud_set_font(nullptr);
    velk_icon_scheme console{};
    velk_padicons_set_scheme(&console);
}

} // namespace

TEST(Hud, TextAdvancesSixPixelsAndFacesFallBack)
{
    ui_in_child([] {
        fresh();
        ui_gfx_ptr gfx(velk_gfx_create(64, 16));
        velk_gfx_begin(gfx.get(), 0);
        velk_gfx_end(gfx.get());
        velk_hud_text(gfx.get(), 1, 1, "A\x80~", WHITE);
        const std::uint32_t *px = velk_gfx_pixels(gfx.get());
        EXPECT_EQ(hud_char_at(px, 64, 1, 1, WHITE), 'A');
        EXPECT_EQ(hud_char_at(px, 64, 7, 1, WHITE), '?');
        EXPECT_EQ(hud_char_at(px, 64, 13, 1, WHITE), '~');
        EXPECT_EQ(std::memcmp(velk_hud_glyph5x7('~'), "\x08\x08\x2a\x1c\x08", 5), 0); // the right arrow

        // The console's faces: nothing drawn, 0 answered.
        EXPECT_EQ(velk_hud_face(gfx.get(), 0, 0, 0, 13, 13, VELK_FACE_CROSS, 1), 0);
        // A keyboard side: the key's name on a cap, "?" for none.
        velk_icon_scheme keys{};
        keys.kind = VELK_ICONS_KEYBOARD;
        const char *names[4] = {"W", "D", "S", nullptr};
        velk_hud_set_faces(1, &keys, nullptr, names);
        velk_hud_set_faces(2, &keys, nullptr, names); // no such side
        ui_gfx_ptr caps(velk_gfx_create(64, 32));
        velk_gfx_begin(caps.get(), 0);
        velk_gfx_end(caps.get());
        EXPECT_EQ(velk_hud_face(caps.get(), 1, 0, 0, 32, 16, VELK_FACE_CROSS, 1), 1);
        const std::uint32_t *c = velk_gfx_pixels(caps.get());
        const int cap = velk_hud_keycap(nullptr, 0, 0, "S", 0);
        const int h = velk_lay_i("bar.icon_h", 0);
        EXPECT_EQ(cap, velk_hud_keycap(nullptr, 0, 0, "?", 0));
        EXPECT_EQ(c[((16 - h) / 2) * 64 + (32 - cap) / 2] & 0xFFFFFF, 0xA0A0A0u); // the cap's rim
        EXPECT_EQ(velk_hud_face(caps.get(), 0, 0, 0, 32, 16, VELK_FACE_CROSS, 1), 0);
    });
}

TEST(Hud, CombosGaugeAndScoresOnTheLiveHud)
{
    ui_in_child([] {
        fresh();
        sample_battle::battle_ptr b = live_battle();
        const velk_hud_opts opts = hud_all_on();
        frame f;
        // The combo counter: 2 to 7 only, yellow from 5.
        const std::int16_t *combo = velk_layv("hud.combo");
        const int cx = combo[0] + combo[3], cy = combo[1] + combo[4];
        const struct {
            int combo;
            char shown;
            std::uint32_t colour;
        } rows[] = {{1, 0, WHITE}, {2, '2', WHITE}, {4, '4', WHITE}, {5, '5', YELLOW}, {7, '7', YELLOW}, {8, 0, WHITE}};
        for (const auto &r : rows) {
            b->ctx.players[0].combo = static_cast<std::int16_t>(r.combo);
            f.draw(b.get(), &opts);
            EXPECT_EQ(hud_char_at(f.px, 512, cx, cy, r.colour), r.shown) << "combo " << r.combo;
            EXPECT_EQ(hud_char_at(f.px, 512, cx, cy, r.colour == WHITE ? YELLOW : WHITE), '\0');
        }
        // The gauge: the human's meter over 25600 of the width, clamped.
        const int gy = 250;
        for (const auto &[level, fill] : std::vector<std::pair<int, int>>{{25600, 512}, {12800, 256}, {-50, 0}, {40000, 512}}) {
            b->ctx.gauge[0] = level;
            f.draw(b.get(), &opts);
            EXPECT_EQ(f.count(0, gy, 512, gy + 1, YELLOW), fill) << level;
        }
        // The scores: the human's at the right, the other's at the left.
        b->ctx.score[0] = 12345;
        b->ctx.score[1] = -70;
        f.draw(b.get(), &opts);
        EXPECT_EQ(hud_text_left_of(f.px, 512, 496, 8, WHITE), "12345");
        EXPECT_EQ(hud_text_left_of(f.px, 512, 80, 8, WHITE), "-70");
        // The lead bar: the leader's colour on its half, the lead over the
        // higher score, never past the half when a score is negative.
        const std::int16_t *lead = velk_layv("hud.lead_bar");
        const int ly = lead[0], half = lead[1], lh = lead[2];
        const struct {
            int s0, s1, gold, red;
        } leads[] = {{300, 100, 200 * half / 300, 0}, {100, 300, 0, 200 * half / 300}, {100, -100, half, 0},
                     {-900, 20, 0, half},             {-5, -9, 0, 0},                  {50, 50, 0, 0}};
        for (const auto &l : leads) {
            b->ctx.score[0] = l.s0;
            b->ctx.score[1] = l.s1;
            f.draw(b.get(), &opts);
            EXPECT_EQ(f.count(0, ly, 256, ly + lh, 0xFFD040), l.gold * lh) << l.s0 << " vs " << l.s1;
            EXPECT_EQ(f.count(257, ly, 512, ly + lh, 0xFF4040), l.red * lh) << l.s0 << " vs " << l.s1;
            EXPECT_EQ(f.count(0, ly, 512, ly + lh, 0xFFD040) + f.count(0, ly, 512, ly + lh, 0xFF4040),
                      (l.gold + l.red) * lh);
        }
        // Without settings the scores and gauge stay off; hidden HUD, nothing.
        f.draw(b.get(), nullptr);
        EXPECT_EQ(hud_text_left_of(f.px, 512, 496, 8, WHITE), "");
        velk_hud_opts off = opts;
        off.show_hud = 0;
        b->ctx.players[0].combo = 3;
        f.draw(b.get(), &off);
        EXPECT_EQ(f.count(0, 0, 512, 256, WHITE), 0);
    });
}

// Results in phase 2 without art: a draw in versus, nothing for a lost
// story round with equal scores, "YOU LOSE" when they differ, the winner's
// name and "WINS"; the continue question's word and digit.
TEST(Hud, ResultTextsWithoutArt)
{
    ui_in_child([] {
        fresh();
        sample_battle::battle_ptr b = live_battle();
        b->phase = VELK_PHASE_RESULTS;
        const velk_hud_opts opts = hud_all_on();
        const std::int16_t *lines = velk_layv("hud.banner_y");
        const int banner = lines[0] - lines[3], result = lines[1] - lines[3], count_line = lines[2] - lines[3];
        frame f, want;
        auto expect_text = [&](int y, const char *text, std::uint32_t colour, const char *what) {
            want.gfx.reset(velk_gfx_create(512, 256));
            velk_gfx_begin(want.gfx.get(), 0);
            velk_gfx_end(want.gfx.get());
            if (text)
                velk_tpl_text_centred(want.gfx.get(), 256, y, text, 2, colour, 512 - 16);
            want.px = velk_gfx_pixels(want.gfx.get());
            EXPECT_TRUE(f.band(y, y + 14) == want.band(y, y + 14)) << what;
        };
        b->versus = 1;
        f.draw(b.get(), &opts);
        expect_text(banner, velk_label("hud.draw"), WHITE, "a draw in versus");
        b->versus = 0;
        f.draw(b.get(), &opts);
        expect_text(banner, nullptr, WHITE, "a story round lost with equal scores");
        b->ctx.score[1] = 500;
        f.draw(b.get(), &opts);
        expect_text(banner, velk_label("hud.you_lose"), WHITE, "a lost story round");
        b->ctx.players[0].flags = VELK_PF_WINNER;
        f.draw(b.get(), &opts);
        expect_text(result, "DOVA WINS", WHITE, "the winner");
        b->ctx.players[0].flags = 0;
        b->loss_state = VELK_LOSS_COUNTING;
        b->loss_timer = 499;
        f.draw(b.get(), &opts);
        expect_text(result, velk_label("hud.continue"), YELLOW, "the continue question");
        expect_text(count_line, "9", WHITE, "its countdown");
        expect_text(banner, nullptr, WHITE, "no result words while it asks");
        b->loss_state = VELK_LOSS_ENDING;
        f.draw(b.get(), &opts);
        expect_text(result, velk_label("hud.game_over"), WHITE, "game over");
        // With art ready the art layer has these words.
        velk_hud_art art{};
        art.sheet = 1;
        velk_hud_set_art(&art);
        f.draw(b.get(), &opts);
        expect_text(result, nullptr, WHITE, "game over left to the art");
        // An art without the winner's name word: the plain name goes where
        // the art's wins layout puts it, on the art's result line.
        b->loss_state = VELK_LOSS_NONE;
        b->ctx.players[0].flags = VELK_PF_WINNER;
        f.draw(b.get(), &opts);
        int name_x = 0;
        velk_hud_art_wins_layout(&art, 0, &name_x, nullptr);
        const int name_y = lines[1] + 5;
        want.gfx.reset(velk_gfx_create(512, 256));
        velk_gfx_begin(want.gfx.get(), 0);
        velk_gfx_end(want.gfx.get());
        velk_hud_word(want.gfx.get(), name_x, name_y, "DOVA", WHITE);
        want.px = velk_gfx_pixels(want.gfx.get());
        EXPECT_GT(want.count(0, name_y, 512, name_y + 14, WHITE), 0);
        EXPECT_TRUE(f.band(result, name_y + 14) == want.band(result, name_y + 14)) << "the name beside the art's wins";
    });
}

// With art whose page is missing, banners and results are the art's while
// stock marks, combos and prompts stay in the plain layer.
TEST(Hud, ArtWithoutItsIconPageLeavesStocksCombosAndPromptsHere)
{
    ui_in_child([] {
        sample_battle::publish_content();
        fresh();
        sample_battle::battle_ptr b = sample_battle::new_battle();
        ASSERT_TRUE(velk_battle_start(b.get(), nullptr, 7, 1, VELK_DIFFICULTY_NORMAL, -1));
        b->autoplay = VELK_AUTOPLAY_BEST;
        sample_battle::bind_clips(b.get());
        const velk_hud_opts opts = hud_all_on();
        velk_hud_art art{};
        art.sheet = 1;
        velk_hud_set_art(&art);
        frame f;
        bool banner = false, prompts = false;
        for (int n = 0; n < 3000 && !(banner && prompts); n++) {
            velk_battle_tick(b.get());
            if (velk_battle_intro_banner(b.get(), 1) != 0 && !banner) {
                banner = true;
                f.draw(b.get(), &opts);
                EXPECT_EQ(f.count(0, 60, 512, 120, YELLOW), 0) << "the banner is the art's";
                velk_hud_set_art(nullptr);
                f.draw(b.get(), &opts);
                EXPECT_GT(f.count(0, 60, 512, 120, YELLOW), 0) << "the plain banner without art";
                velk_hud_set_art(&art);
            }
            if (velk_battle_hud_on(b.get()) && b->prompt_count[0] > 0 && velk_hud_prompts_shown(b.get(), 0) && !prompts) {
                prompts = true;
                b->ctx.players[0].attacks = 3;
                b->ctx.players[0].combo = 4;
                f.draw(b.get(), &opts);
                const std::int16_t *st = velk_layv("hud.stock");
                EXPECT_GT(f.count(st[0], st[2], st[0] + 3 * st[3], st[2] + st[4], 0xC0A000) +
                              f.count(st[0], st[2], st[0] + 3 * st[3], st[2] + st[4], YELLOW),
                          0);
                const std::int16_t *combo = velk_layv("hud.combo");
                EXPECT_EQ(hud_char_at(f.px, 512, combo[0] + combo[3], combo[1] + combo[4], WHITE), '4');
                const std::int16_t *p = velk_layv("hud.prompt");
                EXPECT_GT(f.count(p[4], p[0] + p[5], p[4] + 6 * p[3], p[0] + p[5] + p[7], 0x404040) +
                              f.count(p[4], p[0] + p[5], p[4] + 6 * p[3], p[0] + p[5] + p[7], YELLOW),
                          0);
            }
        }
        EXPECT_TRUE(banner);
        EXPECT_TRUE(prompts);
    });
}

// A story battle autoplayed from its start to its end: at every tick the
// score, the other side's score, the gauge and the human's combo counter
// read back from the drawn plain HUD equal the battle record's.
TEST(Hud, ValuesEqualTheBattleRecordAtEveryTick)
{
    ui_in_child([] {
        sample_battle::reset_statics();
        sample_battle::publish_content();
        fresh();
        sample_battle::battle_ptr b = sample_battle::new_battle();
        ASSERT_TRUE(velk_battle_start(b.get(), nullptr, 11, 1, VELK_DIFFICULTY_NORMAL, -1));
        b->autoplay = VELK_AUTOPLAY_BEST;
        sample_battle::bind_clips(b.get());
        const velk_hud_opts opts = hud_all_on();
        const std::int16_t *combo = velk_layv("hud.combo");
        frame f;
        int shown = 0, combos = 0, gauges = 0;
        std::set<int> scores;
        for (int n = 0; n < 20000 && b->phase != VELK_PHASE_OVER; n++) {
            velk_battle_tick(b.get());
            f.draw(b.get(), &opts);
            const std::string tag = "tick " + std::to_string(b->clock.tick);
            if (!velk_battle_hud_on(b.get())) {
                EXPECT_EQ(hud_text_left_of(f.px, 512, 496, 8, WHITE), "") << tag;
                continue;
            }
            shown++;
            ASSERT_EQ(hud_text_left_of(f.px, 512, 496, 8, WHITE), std::to_string(b->ctx.score[0])) << tag;
            ASSERT_EQ(hud_text_left_of(f.px, 512, 80, 8, WHITE), std::to_string(b->ctx.score[1])) << tag;
            const int fill = std::clamp(512 * b->ctx.gauge[0] / VELK_GAUGE_MAX, 0, 512);
            ASSERT_EQ(f.count(0, 250, 512, 251, YELLOW), fill) << tag;
            const int c = b->ctx.players[0].combo;
            const char want = c >= 2 && c <= 7 ? static_cast<char>('0' + c) : '\0';
            const char got = hud_char_at(f.px, 512, combo[0] + combo[3], combo[1] + combo[4], c >= 5 ? YELLOW : WHITE);
            ASSERT_EQ(got, want) << tag << " combo " << c;
            scores.insert(b->ctx.score[0]);
            combos += want != '\0';
            gauges += fill > 0;
        }
        // The battle went somewhere: scores changed, combos and the gauge showed.
        EXPECT_GT(shown, 1000);
        EXPECT_GT(scores.size(), 5u);
        EXPECT_GT(combos, 0);
        EXPECT_GT(gauges, 0);
    });
}

// Every path that draws a translated text in the built-in letters reads it
// through the one decoder: a capital written with its accent's escape (as
// the key texts are) draws as that capital in UTF-8, with its mark, and a
// UTF-8 letter is one character, not a "?" per byte.
TEST(Hud, EveryTextPathDrawsEscapedAndUtf8CapitalsAlike)
{
    ui_in_child([] {
        fresh();
        using draw_fn = void (*)(velk_gfx *, const char *);
        // Dots drawn over the finished frame, or quads drawn in it.
        const struct {
            const char *name;
            draw_fn draw;
            bool in_frame;
        } paths[] = {
            {"hud text", [](velk_gfx *g, const char *t) { velk_hud_text(g, 4, 6, t, WHITE); }, false},
            {"hud word", [](velk_gfx *g, const char *t) { velk_hud_word(g, 4, 6, t, WHITE); }, false},
            {"ui text", [](velk_gfx *g, const char *t) { velk_ui_text(g, 4, 6, t, WHITE); }, true},
        };
        const struct {
            const char *escaped, *utf8, *plain;
        } texts[] = {
            {"E^TRE CHARGE}E", "\xC3\x8ATRE CHARG\xC3\x89" "E", "ETRE CHARGEE"},
            {"GARC|ON A`U~", "GAR\xC3\x87ON \xC3\x80\xC3\x9C", "GARCON AU"},
            {"N{O{", "\xC3\x91\xC3\x95", "NO"},
        };
        auto frame = [](const auto &path, const char *text) {
            ui_gfx_ptr gfx(velk_gfx_create(128, 16));
            velk_gfx_begin(gfx.get(), 0);
            if (path.in_frame)
                path.draw(gfx.get(), text);
            velk_gfx_end(gfx.get());
            if (!path.in_frame)
                path.draw(gfx.get(), text);
            const std::uint32_t *px = velk_gfx_pixels(gfx.get());
            return std::vector<std::uint32_t>(px, px + 128 * 16);
        };
        for (const auto &p : paths)
            for (const auto &t : texts) {
                EXPECT_EQ(frame(p, t.escaped), frame(p, t.utf8)) << p.name << ": " << t.escaped;
                EXPECT_NE(frame(p, t.escaped), frame(p, t.plain)) << p.name << ": " << t.escaped;
            }
        // The 5x7 cells a text takes: "Noch nicht verfügbar" is 20, not 21.
        EXPECT_EQ(velk_hud_text_cells("Noch nicht verf\xC3\xBCgbar"), 20);
        EXPECT_EQ(velk_hud_text_cells("E^TRE"), 4);
        EXPECT_EQ(velk_hud_text_cells("B^"), 2); // no capital takes that mark
    });
}
