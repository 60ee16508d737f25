// The picture and text layers of the title and the main menu: the menu's
// row window and the select geometry on tables of layouts, golden pictures
// of both screens with the sample disc's art and in the template look at
// three view widths (VELK_REBASELINE=1 writes them anew), hit rectangles on
// their buttons, and layout keys of a mod moving the pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec/texture.h"
#include "extract/assets.h"
#include "extract/lang.h"
#include "fe/fe_art.h"
#include "fe/fe_bar.h"
#include "fe/fe_paint.h"
#include "fe/fe_screen.h"
#include "fe/fe_select_local.h"
#include "game/content.h"
#include "script/mod_fixture.h"
#include "script/script.h"
#include "support/golden.h"
#include "support/log_lines.h"
#include "support/run.h"
#include "ui/hit.h"
#include "ui/layout.h"
#include "ui/menu.h"
#include "ui/tpl.h"
#include "util/mem.h"

namespace {

velk_menu_row row_of(int art_word)
{
    velk_menu_row r{};
    r.art_word = static_cast<std::uint8_t>(art_word);
    r.available = 1;
    std::snprintf(r.label, sizeof r.label, "R%d", art_word);
    return r;
}

// A front-end record on the main menu with n picture rows.
velk_fe menu_fe(int n, int cursor, int depth)
{
    velk_fe fe{};
    fe.screen = VELK_FE_MENU;
    fe.row_count = n;
    for (int i = 0; i < n; i++)
        fe.rows[i] = row_of(i % 5);
    fe.cursor = cursor;
    fe.depth = depth;
    return fe;
}

const char *MENU_LAYOUT = R"([menu]
rows_max = 6
row0_y = 80
rows_last = 200
row_pitch = 28
pitch_min = 18
frame = 8 4 24
header_dy = 8
[band]
quarter = 0 14 20
[bar]
h = 24
[select]
rows_shown = 7
row_pitch = 24
row0_y = 8
piece_row = 0 8 22
piece_sep = 0 30 2
piece_bottom = 0 32 8
piece_dy = 0
body_top = 48
list = 176 160
)";

} // namespace

// The row window on the top menu and in submenus above the bar: the window
// follows the cursor, a one-row menu keeps the pitch, a crowded submenu drops
// rows (never below two) and re-centres, the help reserve lifts the rows.
TEST(fe_screen, menu_row_window)
{
    fe_world world(14, 12, MENU_LAYOUT);
    struct row_case {
        int rows, cursor, depth, help;
        int first, count, pitch, row0, bottom;
    } cases[] = {
        // e = 14 + 20 + 8 = 42; top menu: c = 200 - 80 over count - 1.
        {9, 8, 0, 0, 3, 6, 24, 80, 80 + 5 * 24 + 20},
        {9, 0, 0, 0, 0, 6, 24, 80, 200 + 20},
        {1, 0, 0, 0, 0, 1, 28, 80, 80 + 20},
        {4, 2, 0, 0, 0, 4, 28, 80, 80 + 84 + 20},
        // submenu: g = 232; r = -20 + 232 - 42 - 4 = 166; w = (166 + 48) / 5 = 42 -> 28;
        // 166 < 28 x 3 is false, pitch 28; row0 = 42 + 4 + (166 - 84) / 2 = 87.
        {4, 1, 1, 0, 0, 4, 28, 87, 87 + 84 + 20},
        // nine rows: six give w = 214 / 7 = 30 -> 28, 166 < 140 false... 28 x 5 = 140 fits.
        {9, 8, 1, 0, 3, 6, 28, 42 + 4 + (166 - 140) / 2, 59 + 140 + 20},
        // help reserve 40: r = (42 + 8 - 112 - 40 - 24 + 257) / 2 = 65, not below 49.
        {5, 0, 0, 40, 0, 5, 28, 65, 65 + 112 + 20},
        // a reserve of 100 pushes r below e + f1 + 3 = 49: row0 49, pitch (4 - 24 - 49 - 100 + 253) / 4.
        {5, 0, 0, 100, 0, 5, 21, 49, 49 + 84 + 20},
    };
    for (const row_case &c : cases) {
        velk_fe_set_help_reserve(c.help);
        const velk_fe fe = menu_fe(c.rows, c.cursor, c.depth);
        int first = -1, count = -1;
        const int pitch = velk_fe_menu_layout(&fe, &first, &count);
        SCOPED_TRACE(testing::Message() << c.rows << " rows, cursor " << c.cursor << ", depth " << c.depth);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(pitch, c.pitch);
        EXPECT_EQ(velk_fe_menu_row0(&fe), c.row0);
        EXPECT_EQ(velk_fe_menu_bottom(&fe), c.bottom);
    }
    velk_fe_set_help_reserve(0);
}

// A submenu whose rows no longer fit above the bar at the smallest pitch
// drops rows one at a time, re-centred on the cursor, never below two.
TEST(fe_screen, crowded_submenu_drops_rows)
{
    fe_world world(14, 12, R"([menu]
rows_max = 12
row0_y = 80
rows_last = 200
row_pitch = 28
pitch_min = 30
frame = 8 4 24
header_dy = 8
[band]
quarter = 0 14 20
[bar]
h = 24
)");
    const velk_fe fe = menu_fe(12, 11, 1);
    int first = -1, count = -1;
    const int pitch = velk_fe_menu_layout(&fe, &first, &count);
    // Pitch 30 never fits 166 pixels before two rows remain.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(pitch, 28);
    const velk_fe top = menu_fe(12, 0, 1);
    velk_fe_menu_layout(&top, &first, &count);
    EXPECT_EQ(first, 0);
}

// The select list's rows above the bar, the end gap and the tap zones.
TEST(fe_screen, select_geometry)
{
    fe_world world(14, 12, MENU_LAYOUT);
    velk_gfx *gfx = velk_gfx_create(640, 256);
    velk_fe_set_bar_room(0);
    EXPECT_EQ(velk_fe_sel_rows_above_bar(gfx), 0);
    EXPECT_EQ(velk_fe_sel_end_gap(gfx), 0);
    struct zone_case {
        int x, y, room, zone;
    } zones[] = {
        {10, 100, 0, 1},  {64 + 175, 100, 0, 1}, {64 + 176, 100, 0, 2}, {64 + 335, 100, 0, 2},
        {64 + 336, 100, 0, 3}, {300, 47, 0, 0},  {300, 240, 0, 2},      {300, 240, 1, 0},
    };
    for (const zone_case &z : zones) {
        velk_fe_set_bar_room(z.room);
        EXPECT_EQ(velk_fe_sel_zone_at(gfx, z.x, z.y), z.zone) << z.x << "," << z.y;
    }
    velk_fe_set_bar_room(1);
    // a = 256 - (0 + 8 + 22 + 0 + 2 + 24) = 200 -> 200 / 24 + 1 = 9, at most 7.
    EXPECT_EQ(velk_fe_sel_rows_above_bar(gfx), 7);
    EXPECT_EQ(velk_fe_sel_end_gap(gfx), 0); // 24 + 256 - 168 - ... = 18 + 24 is not below the pitch
    velk_gfx_set_view(gfx, 640, 120);
    // a = 120 - 56 - origin: rows squeezed; with no room at all one row.
    const int n = velk_fe_sel_rows_above_bar(gfx);
    EXPECT_GE(n, 1);
    EXPECT_LT(n, 7);
    const int gap = velk_fe_sel_end_gap(gfx);
    EXPECT_TRUE(gap >= 0 && gap < 24);
    velk_fe_set_bar_room(0);
    velk_gfx_destroy(gfx);
}

namespace {

// The sample disc's front-end art, with a stand-in sheet for the ASCII font
// the sample disc does not carry (so that the title counts as drawn by art).
struct sample_screens {
    velk_assets *store = nullptr;
    velk_gfx *gfx = nullptr;
    velk_fe_art art{};
    std::uint32_t sheet = 0;

    explicit sample_screens(bool with_art)
    {
        gfx = velk_gfx_create(512, 256);
        velk_lang_set(0);
        if (!with_art)
            return;
        store = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
        EXPECT_NE(store, nullptr);
        velk_fe_art_load(&art, store, gfx);
        velk_texture t{};
        t.width = t.height = 8;
        t.format = VELK_TEXTURE_RGBA;
        t.rgba = static_cast<std::uint8_t *>(velk_calloc(8 * 8, 4));
        sheet = static_cast<std::uint32_t>(velk_gfx_upload_texture(gfx, &t));
        velk_texture_free(&t);
        art.ascii_font.texture = sheet;
    }
    ~sample_screens()
    {
        art.ascii_font.texture = 0;
        velk_fe_art_free(&art, gfx);
        velk_tpl_release(gfx);
        velk_gfx_destroy(gfx);
        if (store)
            velk_assets_close(store);
    }
    int oy() const { return velk_gfx_origin_y(gfx); }
    // One front-end frame of both layers at a view size.
    std::vector<std::uint32_t> frame(const velk_fe *fe, int w, int h)
    {
        velk_gfx_resize(gfx, w, h);
        velk_gfx_set_view(gfx, w, h);
        velk_hit_begin();
        velk_gfx_begin(gfx, 0);
        velk_gfx_flat_begin(gfx);
        velk_fe_draw(fe, &art, gfx);
        velk_fe_draw_text(fe, gfx, velk_fe_screen_art(fe, &art));
        velk_gfx_flat_end(gfx);
        velk_gfx_end(gfx);
        const std::uint32_t *px = velk_gfx_pixels(gfx);
        return std::vector<std::uint32_t>(px, px + static_cast<std::size_t>(w) * h);
    }
};

struct moment {
    const char *name;
    int screen, ticks;
};

// The record at a moment: the title fading in or standing by, the menu's
// intro under way or settled.
velk_fe at_moment(const moment &m)
{
    velk_fe fe{};
    velk_fe_init(&fe, nullptr, 0);
    velk_tpl_set_clock(static_cast<std::uint32_t>(m.ticks));
    if (m.screen == VELK_FE_MENU)
        velk_fe_open_menu(&fe);
    for (int i = 0; i < m.ticks; i++)
        velk_fe_tick(&fe, 0);
    EXPECT_TRUE(m.screen != VELK_FE_MENU || fe.row_count > 0);
    fe.fraction = 0;
    if (m.screen == VELK_FE_TITLE)
        fe.blink_on = 1;
    return fe;
}

} // namespace

// Golden pictures of the title and the main menu at chosen ticks, with the
// sample disc's art and with the art missing, at 512 x 256 and at a wide and
// a narrow window; the menu rows' hit rectangles lie on their drawn rows.
TEST(fe_screen, golden_title_and_menu)
{
    ui_in_child([] {
        ui_use_engine_scripts();
        velk_fe_set_menu_source(velk_script_menu_rows, nullptr);
        velk_font_text_set_dir(nullptr);
        const moment moments[] = {
            {"title_fade", VELK_FE_TITLE, 12}, {"title_wait", VELK_FE_TITLE, 60},
            {"menu_intro", VELK_FE_MENU, 24},   {"menu_wait", VELK_FE_MENU, 80},
        };
        const int widths[] = {512, 720, 448};
        for (int look = 0; look < 2; look++) {
            sample_screens s(look == 0);
            for (const moment &m : moments)
                for (int w : widths) {
                    const velk_fe fe = at_moment(m);
                    const std::vector<std::uint32_t> px = s.frame(&fe, w, 256);
                    const std::string name = std::string(m.name) + (look == 0 ? "_art_" : "_tpl_") + std::to_string(w);
                    velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/fe/golden/" + name + ".png", px.data(), w,
                                     256);
                    // Each menu row's hit rectangle has its row's pixels at its centre:
                    // the frame without the rows differs there.
                    if (m.screen != VELK_FE_MENU)
                        continue;
                    velk_hit_begin();
                    std::vector<int> x0(VELK_FE_ROWS, 1 << 20), x1(VELK_FE_ROWS, -1), y0(VELK_FE_ROWS, 1 << 20),
                        y1(VELK_FE_ROWS, -1);
                    for (int y = 0; y < 256; y++)
                        for (int x = 0; x < w; x++) {
                            velk_hit_kind kind{};
                            int id = -1;
                            if (!velk_hit_find(x, y, &kind, &id) || kind != VELK_HIT_MENU || id < 0 ||
                                id >= VELK_FE_ROWS)
                                continue;
                            x0[id] = std::min(x0[id], x);
                            x1[id] = std::max(x1[id], x);
                            y0[id] = std::min(y0[id], y);
                            y1[id] = std::max(y1[id], y);
                        }
                    velk_fe empty = fe;
                    empty.row_count = 0;
                    const std::vector<std::uint32_t> bare = s.frame(&empty, w, 256);
                    int checked = 0;
                    // The sample disc has no ASCII font: its text rows show nothing.
                    for (int i = 0; i < VELK_FE_ROWS; i++) {
                        if (x1[i] < 0 || (look == 0 && fe.rows[i].art_word > 4))
                            continue;
                        const std::size_t at = static_cast<std::size_t>((y0[i] + y1[i]) / 2) * w + (x0[i] + x1[i]) / 2;
                        EXPECT_NE(px[at], bare[at]) << name << ": row " << i;
                        checked++;
                    }
                    if (std::strcmp(m.name, "menu_wait") == 0) {
                        EXPECT_GE(checked, 5) << name;
                    }
                }
        }
    });
}

namespace {

using fe_screen_mod = ModsFixture;

const char *MOD_BASE = R"([title]
half_x = 0 256
legal = 192 228 0 0 128 16
[menu]
rows_max = 6
row0_y = 80
rows_last = 200
row_pitch = 28
pitch_min = 18
frame = 8 4 24
header_dy = 8
row_e0 = 176 0 0 0 160 20
head_e = 24 2 0 100 128 16
[band]
quarter = 0 14 20
)";

// The smallest x of the polygons drawn from a texture; 1e9 when none.
float left_of(const std::vector<dumped_poly> &polys, std::uint32_t texture)
{
    float x = 1e9f;
    for (const dumped_poly &p : polys)
        if (p.texture == static_cast<int>(texture))
            for (int k = 0; k < p.count; k++)
                x = std::min(x, p.x[k]);
    return x;
}

float top_of(const std::vector<dumped_poly> &polys, std::uint32_t texture)
{
    float y = 1e9f;
    for (const dumped_poly &p : polys)
        if (p.texture == static_cast<int>(texture))
            for (int k = 0; k < p.count; k++)
                y = std::min(y, p.y[k]);
    return y;
}

} // namespace

// A mod's layout moves the title's halves and legal line, the menu's word
// pictures, its header piece and its row window; without the mod they are
// back where the engine's layout puts them.
TEST_F(fe_screen_mod, layout_keys_move_the_pieces)
{
    engine_file("data/layout/intl.vdat", MOD_BASE);
    std::string moved = MOD_BASE;
    auto edit = [&](const std::string &from, const std::string &to) { moved.replace(moved.find(from), from.size(), to); };
    edit("half_x = 0 256", "half_x = 8 264");
    edit("legal = 192 228", "legal = 100 200");
    edit("row0_y = 80", "row0_y = 60");
    edit("rows_last = 200", "rows_last = 180");
    edit("row_e0 = 176 0", "row_e0 = 40 6");
    edit("head_e = 24 2", "head_e = 300 2");
    velk_lang_set(0);
    velk_gfx *gfx = velk_gfx_create(512, 256);
    auto texture = [&] {
        velk_texture t{};
        t.width = t.height = 16;
        t.format = VELK_TEXTURE_RGBA;
        t.rgba = static_cast<std::uint8_t *>(velk_calloc(16 * 16, 4));
        const std::uint32_t id = static_cast<std::uint32_t>(velk_gfx_upload_texture(gfx, &t));
        velk_texture_free(&t);
        return id;
    };
    velk_fe_art art{};
    art.title[0] = texture();
    art.title[1] = texture();
    art.title_height = 256;
    art.legal = texture();
    art.ascii_font.texture = texture();
    art.menu_sheet = texture();
    art.menu_panel = texture();
    velk_fe title{};
    title.screen = VELK_FE_TITLE;
    title.title_fade = 1024;
    velk_fe menu = menu_fe(6, 0, 0);
    menu.menu_intro.last_phase = menu.prev_menu_intro.last_phase = 3;
    auto draw = [&](const velk_fe *fe) {
        return text_capture([&] {
            velk_gfx_begin(gfx, 0);
            velk_gfx_flat_begin(gfx);
            velk_fe_draw(fe, &art, gfx);
            velk_gfx_flat_end(gfx);
            velk_gfx_end(gfx);
        });
    };
    struct seen {
        float half0, half1, legal_x, legal_y, word_x, word_y, head_x;
    };
    auto look = [&] {
        const std::vector<dumped_poly> t = draw(&title), m = draw(&menu);
        return seen{left_of(t, art.title[0]), left_of(t, art.title[1]), left_of(t, art.legal), top_of(t, art.legal),
                    left_of(m, art.menu_sheet), top_of(m, art.menu_sheet), 0};
    };
    const seen engine = look();
    EXPECT_EQ(engine.half0, 0);
    EXPECT_EQ(engine.half1, 256);
    EXPECT_EQ(engine.legal_x, 192);
    EXPECT_EQ(engine.legal_y, 228);
    EXPECT_EQ(engine.word_x, 24); // the header piece lies left of the words
    ordered("moved", 1, {{"data/layout/intl.vdat", moved}});
    rescan();
    velk_menu_files_reset();
    const seen mod = look();
    EXPECT_EQ(mod.half0, 8);
    EXPECT_EQ(mod.half1, 264);
    EXPECT_EQ(mod.legal_x, 100);
    EXPECT_EQ(mod.legal_y, 200);
    EXPECT_EQ(mod.word_x, 40);                 // the words now left of the header piece at 300
    EXPECT_EQ(mod.word_y, engine.word_y);      // the header piece on top keeps its line
    const velk_fe &fe = menu;
    EXPECT_EQ(velk_fe_menu_row0(&fe), 60);
    std::filesystem::remove_all(mods + "/moved");
    rescan();
    velk_menu_files_reset();
    const seen back = look();
    EXPECT_EQ(back.half0, 0);
    EXPECT_EQ(back.word_x, 24);
    EXPECT_EQ(velk_fe_menu_row0(&fe), 80);
    velk_gfx_destroy(gfx);
}

namespace {

std::string source_text(const char *relative)
{
    std::string text;
    FILE *f = std::fopen((std::string(VELK_SOURCE_DIR) + "/scripts/" + relative).c_str(), "rb");
    if (!f)
        return text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

bool covers(const dumped_poly &p, float x, float y)
{
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (int k = 0; k < p.count; k++) {
        x0 = std::min(x0, p.x[k]);
        x1 = std::max(x1, p.x[k]);
        y0 = std::min(y0, p.y[k]);
        y1 = std::max(y1, p.y[k]);
    }
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

} // namespace

namespace {

// The engine's art keys and a select order of the twelve dancers D00..D11.
void select_world(fe_world &world)
{
    world.put("assets/art/intl.vdat", source_text("assets/art/intl.vdat"));
    std::string order = "[select: slots]\n";
    for (int i = 0; i < 12; i++)
        order += "D" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    world.write("data/select_order.vdat", order);
}

} // namespace

// A dancer without its portrait shows the fallback plate, whose corner
// carries the dancer's versus icon (16 high, 24 wide from a 48 x 32 cell;
// the sample art has no cell picture for it: the plate with its code) just
// above the place its corner tag takes.
TEST(fe_screen, fallback_plate_carries_the_dancer_icon)
{
    ui_in_child([] {
        fe_world world(12, 12, source_text("data/layout/intl.vdat").c_str());
        select_world(world);
        velk_font_text_set_dir(nullptr);
        sample_screens s(true);
        velk_fe_art_release_portraits(&s.art, s.gfx);
        for (std::uint32_t &p : s.art.portraits)
            p = 0;
        velk_fe fe{};
        velk_fe_init(&fe, &world.records, 0);
        velk_fe_open_free_play(&fe);
        for (int i = 0; i < 240; i++)
            velk_fe_tick(&fe, 0);
        fe.fraction = 0;
        ASSERT_EQ(fe.screen, VELK_FE_SELECT);
        g_sel_tag_requests[0] = sel_tag_request{};
        const std::vector<dumped_poly> polys = text_capture([&] {
            velk_gfx_begin(s.gfx, 0);
            velk_gfx_flat_begin(s.gfx);
            velk_fe_draw(&fe, &s.art, s.gfx);
            velk_gfx_flat_end(s.gfx);
            velk_gfx_end(s.gfx);
        });
        const sel_tag_request r = g_sel_tag_requests[0];
        ASSERT_TRUE(r.requested);
        // The cell picture, or without one the dark plate with the code.
        int icons = 0;
        for (const dumped_poly &p : polys)
            if (p.x[0] == r.x - 24 && p.x[1] == r.x && p.y[0] == r.y - 11 - 16 && p.y[2] == r.y - 11)
                icons++;
        EXPECT_EQ(icons, 1);
        g_sel_tag_requests[0] = g_sel_tag_requests[1] = sel_tag_request{};
    });
}

// Golden pictures of the select screen on the sample disc's art (free play,
// ten dancers with name pictures and two named in the ASCII font, one
// cleared) during the intro, at stand-by and with the free-play opponent
// being chosen, at three view widths; every hit rectangle's centre lies on
// a picture or fill drawn for its button (not on the noise behind).
TEST(fe_screen, golden_select)
{
    ui_in_child([] {
        fe_world world(12, 12, source_text("data/layout/intl.vdat").c_str());
        select_world(world);
        world.records.cleared[2] = 1;
        velk_font_text_set_dir(nullptr);
        sample_screens s(true);
        struct select_moment {
            const char *name;
            int ticks, right_presses, opponent;
        } moments[] = {{"select_intro", 40, 0, 0}, {"select_wait", 240, 2, 0}, {"select_opponent", 240, 1, 1}};
        for (const select_moment &m : moments)
            for (int w : {512, 720, 448}) {
                velk_fe fe{};
                velk_fe_init(&fe, &world.records, 0);
                velk_fe_open_free_play(&fe);
                for (int i = 0; i < m.ticks; i++)
                    velk_fe_tick(&fe, 0);
                for (int i = 0; i < m.right_presses; i++) {
                    velk_fe_tick(&fe, P_DOWN);
                    for (int k = 0; k < 30; k++)
                        velk_fe_tick(&fe, 0);
                }
                if (m.opponent) {
                    velk_fe_tick(&fe, P_CROSS);
                    for (int k = 0; k < 60; k++)
                        velk_fe_tick(&fe, 0);
                }
                fe.fraction = 0;
                ASSERT_EQ(fe.screen, VELK_FE_SELECT);
                std::vector<std::uint32_t> px;
                const std::vector<dumped_poly> polys = text_capture([&] { px = s.frame(&fe, w, 256); });
                const std::string name = std::string(m.name) + "_art_" + std::to_string(w);
                velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/fe/golden/" + name + ".png", px.data(), w, 256);
                if (m.ticks < 100)
                    continue;
                // Each rectangle (found by its bounds) has a drawn piece at its centre.
                velk_hit_begin();
                std::map<std::pair<int, int>, std::array<int, 4>> rects;
                for (int y = 0; y < 256; y++)
                    for (int x = 0; x < w; x++) {
                        velk_hit_kind kind{};
                        int id = -1;
                        if (!velk_hit_find(x, s.oy() + y, &kind, &id))
                            continue;
                        auto at = rects.try_emplace({kind, id}, std::array<int, 4>{x, y, x, y}).first;
                        at->second = {std::min(at->second[0], x), std::min(at->second[1], y),
                                      std::max(at->second[2], x), std::max(at->second[3], y)};
                    }
                int rows = 0;
                for (const auto &[key, r] : rects) {
                    const float cx = (r[0] + r[2]) / 2.0f + 0.5f, cy = (r[1] + r[3]) / 2.0f + 0.5f;
                    bool on = false;
                    for (const dumped_poly &p : polys)
                        on = on || (p.texture != static_cast<int>(s.art.sel_noise) && covers(p, cx, cy));
                    EXPECT_TRUE(on) << name << ": kind " << key.first << " id " << key.second;
                    rows += key.first == VELK_HIT_SELECT;
                }
                EXPECT_GE(rows, 5) << name;
                EXPECT_EQ(rects.count({VELK_HIT_COSTUME, 0}), 1u) << name;
            }
    });
}

// The select picture's details on the sample disc's art: the stars of cleared
// dancers (the cursor's brighter), the shirt previewing the other costume
// while SELECT is held, and the bar taking room: the frame and the tag move
// up by the frame shift, the list is blanked below the bar and no row's hit
// rectangle reaches under it.
TEST(fe_screen, select_details)
{
    ui_in_child([] {
        fe_world world(12, 12, source_text("data/layout/intl.vdat").c_str());
        world.put("assets/art/intl.vdat", source_text("assets/art/intl.vdat"));
        world.write("data/select_order.vdat", "[select: slots]\nD00\nD01\nD02\nD03\nD04\nD05\nD06\nD07\nD08\nD09\n");
        world.records.cleared[2] = world.records.cleared[5] = 1;
        velk_font_text_set_dir(nullptr);
        sample_screens s(true);
        velk_fe fe{};
        velk_fe_init(&fe, &world.records, 0);
        velk_fe_open_free_play(&fe);
        for (int i = 0; i < 240; i++)
            velk_fe_tick(&fe, 0);
        for (int k = 0; k < 2; k++) {
            velk_fe_tick(&fe, P_DOWN);
            for (int i = 0; i < 30; i++)
                velk_fe_tick(&fe, 0);
        }
        fe.fraction = 0;
        auto draw = [&](const velk_fe *f, int h) {
            return text_capture([&] { s.frame(f, 512, h); });
        };
        auto count = [](const std::vector<dumped_poly> &polys, unsigned colour, int corners) {
            int n = 0;
            for (const dumped_poly &p : polys)
                n += p.count == corners && p.texture == 0 && p.colour[0] == colour;
            return n;
        };
        // Stars: the cursor's cleared dancer bright, the other one dim.
        const std::vector<dumped_poly> plain = draw(&fe, 256);
        EXPECT_EQ(count(plain, 0xFFE060, 3), 10);
        EXPECT_EQ(count(plain, 0xC09830, 3), 10);
        // The shirt: costume A in blue; SELECT held previews B in rose.
        EXPECT_GT(count(plain, 0x60C0FF, 4), 50);
        EXPECT_EQ(count(plain, 0xFF60C0, 4), 0);
        velk_fe held = fe;
        held.held[0] = 0x1000;
        const std::vector<dumped_poly> preview = draw(&held, 256);
        EXPECT_EQ(count(preview, 0x60C0FF, 4), 0);
        EXPECT_GT(count(preview, 0xFF60C0, 4), 50);

        // The bar taking room on a view 40 lines short.
        auto tag_y = [&](const std::vector<dumped_poly> &polys) {
            for (const dumped_poly &p : polys)
                if (p.texture == static_cast<int>(s.art.sel_sheet) && p.row == 4)
                    return p.y[0];
            return -1e9f;
        };
        const float free_tag = tag_y(plain);
        velk_fe_set_bar_room(1);
        const std::vector<dumped_poly> short_view = draw(&fe, 216);
        const int oy = s.oy(), bottom = velk_gfx_view_bottom(s.gfx);
        const int shift = std::max(0, 44 + 168 + 24 + oy + 2 - bottom);
        ASSERT_GT(shift, 0);
        EXPECT_EQ(tag_y(short_view), free_tag + static_cast<float>(oy - shift));
        const int Lb = bottom - 24 - oy;
        bool blank = false;
        for (const dumped_poly &p : short_view)
            blank = blank || (p.texture == 0 && p.colour[0] == 0 && p.x[0] == 176 && p.y[2] == oy + 256 &&
                              p.y[0] <= oy + Lb);
        EXPECT_TRUE(blank);
        velk_hit_begin();
        int rows = 0;
        for (int y = oy; y < oy + 256; y++) {
            velk_hit_kind kind{};
            int id = -1;
            if (velk_hit_find(200, y, &kind, &id) && kind == VELK_HIT_SELECT) {
                rows++;
                EXPECT_LT(y, oy + Lb);
            }
        }
        EXPECT_GT(rows, 0);
        velk_fe_set_bar_room(0);
    });
}

// Golden pictures of the versus screen (with the sample disc's art and in the
// template look) and of the select screen in the template look, at the
// intro, at stand-by and while the stage is chosen, at three view widths;
// each versus cell's hit rectangle has its cell drawn at its centre.
TEST(fe_screen, golden_versus_and_template_select)
{
    ui_in_child([] {
        fe_world world(12, 12, source_text("data/layout/intl.vdat").c_str());
        world.put("assets/art/intl.vdat", source_text("assets/art/intl.vdat"));
        world.put("data/labels.vdat", source_text("data/labels.vdat"));
        world.put("data/text.vdat", source_text("data/text.vdat"));
        // Cells and stages with their pictures; the last two cells named in text.
        std::string order = "[select: slots versus_cells versus_stages]\n";
        for (int i = 0; i < 12; i++) {
            char row[40];
            std::snprintf(row, sizeof row, "D%02d %s S%02d\n", i, i < 10 ? ("D0" + std::to_string(i)).c_str() : "-",
                          i);
            order += row;
        }
        world.write("data/select_order.vdat", order);
        velk_font_text_set_dir(nullptr);
        struct vs_moment {
            const char *name;
            int screen, ticks, stage;
        } moments[] = {{"versus_intro", VELK_FE_VERSUS, 12, 0},
                       {"versus_wait", VELK_FE_VERSUS, 160, 0},
                       {"versus_stage", VELK_FE_VERSUS, 160, 1},
                       {"select_intro", VELK_FE_SELECT, 40, 0},
                       {"select_wait", VELK_FE_SELECT, 240, 0}};
        for (int look = 0; look < 2; look++) {
            sample_screens s(look == 0);
            for (const vs_moment &m : moments) {
                if (m.screen == VELK_FE_SELECT && look == 0)
                    continue; // the select screen's art has its own goldens
                for (int w : {512, 720, 448}) {
                    velk_fe fe{};
                    velk_fe_init(&fe, &world.records, 1);
                    if (m.screen == VELK_FE_VERSUS)
                        velk_fe_open_versus(&fe);
                    else
                        velk_fe_open_free_play(&fe);
                    for (int i = 0; i < m.ticks; i++)
                        velk_fe_tick2(&fe, 0, 0);
                    if (m.stage) {
                        velk_fe_tick2(&fe, P_RIGHT, 0);
                        velk_fe_tick2(&fe, 0, 0);
                        velk_fe_tick2(&fe, P_CROSS, P_CROSS);
                        for (int i = 0; i < 20; i++)
                            velk_fe_tick2(&fe, 0, 0);
                    }
                    fe.fraction = 0;
                    ASSERT_EQ(fe.screen, m.screen) << m.name;
                    std::vector<std::uint32_t> px;
                    const std::vector<dumped_poly> polys = text_capture([&] { px = s.frame(&fe, w, 256); });
                    const std::string name = std::string(m.name) + (look == 0 ? "_art_" : "_tpl_") + std::to_string(w);
                    velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/fe/golden/" + name + ".png", px.data(), w,
                                     256);
                    if (m.screen != VELK_FE_VERSUS || m.ticks < 100)
                        continue;
                    velk_hit_begin();
                    std::map<int, std::array<int, 4>> cells;
                    for (int y = 0; y < 256; y++)
                        for (int x = 0; x < w; x++) {
                            velk_hit_kind kind{};
                            int id = -1;
                            if (!velk_hit_find(x, s.oy() + y, &kind, &id) || kind != VELK_HIT_VERSUS)
                                continue;
                            auto at = cells.try_emplace(id, std::array<int, 4>{x, y, x, y}).first;
                            at->second = {std::min(at->second[0], x), std::min(at->second[1], y),
                                          std::max(at->second[2], x), std::max(at->second[3], y)};
                        }
                    EXPECT_GE(cells.size(), 10u) << name;
                    for (const auto &[id, r] : cells) {
                        const float cx = (r[0] + r[2]) / 2.0f + 0.5f, cy = (r[1] + r[3]) / 2.0f + 0.5f;
                        bool on = false;
                        for (const dumped_poly &p : polys)
                            on = on || (p.texture != static_cast<int>(s.art.vs_noise) && covers(p, cx, cy) &&
                                        (look == 1 || p.texture != 0 || p.colour[0] != 0));
                        EXPECT_TRUE(on) << name << ": cell " << id;
                    }
                }
            }
        }
    });
}

namespace {

// The versus screen choosing among three stages whose codes have custom
// definitions: one with a readable select image, one with a broken one.
struct fe_versus_previews : ModsFixture {
    velk_script *rt = nullptr;
    void SetUp() override
    {
        ModsFixture::SetUp();
        rt = velk_script_create(nullptr, 0);
        ASSERT_NE(rt, nullptr);
        velk_content_set_runtime(rt);
    }
    void TearDown() override
    {
        velk_content_set_runtime(nullptr);
        velk_script_destroy(rt);
        ModsFixture::TearDown();
    }
};

} // namespace

// A stage without a versus picture shows its custom select image stretched
// over the stage box (read once and cached); an unreadable image is logged
// once and the stage is shown by name on black, the line saying what the
// picture is when the decoders refuse its kind (`cjpeg -rgb`'s RGB-coded
// JPEG); releasing the per-screen art frees the cached previews and the
// next frame reads them again.
TEST_F(fe_versus_previews, custom_stage_pictures)
{
    engine_file("data/layout/intl.vdat", "[versus]\nstage = 176 160\nstage_pic = 96 48 -2 49\n");
    engine_file("custom_stages.lua", "return {CUS = {select_image = 'pic.png'}, BAD = {select_image = 'bad.png'},\n"
                                     "  RGB = {select_image = 'rgb.jpg'}}\n");
    engine_file("bad.png", "not a picture");
    const char ppm[] = "P6 2 2 255\n\xff\0\0\0\xff\0\0\0\xff\x80\x80\x80";
    engine_file("rgb.ppm", std::string(ppm, sizeof ppm - 1));
    int made = -1;
    velk_test_run("cjpeg -rgb -outfile '" + engine + "/rgb.jpg' '" + engine + "/rgb.ppm'", &made);
    ASSERT_EQ(made, 0) << "cjpeg is needed";
    {
        const std::uint8_t rgb[4 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,
                                            9,   9, 9, 20, 20, 20, 30, 30, 30, 40, 40, 40};
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = 4;
        img.height = 2;
        img.format = PNG_FORMAT_RGB;
        ASSERT_TRUE(png_image_write_to_file(&img, (engine + "/pic.png").c_str(), 0, rgb, 0, nullptr));
    }
    velk_content_staging_reset();
    velk_content *c = velk_content_staging();
    const char *codes[4] = {"CUS", "BAD", "PLN", "RGB"};
    c->stage_count = 4;
    for (int i = 0; i < 4; i++) {
        velk_stage_rec *st = &c->stages[i];
        st->index = i;
        st->base = -1;
        st->own = 1;
        st->needs_clear = -1;
        std::snprintf(st->code, sizeof st->code, "%s", codes[i]);
        std::snprintf(st->name, sizeof st->name, "Stage %s", codes[i]);
    }
    velk_content_publish();
    velk_lang_set(0);
    ui_gfx_ptr owner(velk_gfx_create(512, 256));
    velk_gfx *gfx = owner.get();
    velk_fe_art art{};
    velk_texture t{};
    t.width = t.height = 8;
    t.format = VELK_TEXTURE_RGBA;
    t.rgba = static_cast<std::uint8_t *>(velk_calloc(8 * 8, 4));
    art.vs_panel = art.vs_sheet = static_cast<std::uint32_t>(velk_gfx_upload_texture(gfx, &t));
    velk_texture_free(&t);
    art.screens_loaded = 1;
    velk_fe fe{};
    fe.screen = VELK_FE_VERSUS;
    fe.stage_chooser = -1;
    fe.vs_intro.last_phase = fe.prev_vs_intro.last_phase = 4;
    fe.vs_intro.stage_y = fe.prev_vs_intro.stage_y = 160;
    fe.fraction = 0;
    auto stage_quads = [&](int index) {
        fe.stage_cursor = index;
        const std::vector<dumped_poly> polys = text_capture([&] {
            velk_gfx_begin(gfx, 0);
            velk_gfx_flat_begin(gfx);
            velk_fe_draw(&fe, &art, gfx);
            velk_gfx_flat_end(gfx);
            velk_gfx_end(gfx);
        });
        std::vector<dumped_poly> out; // quads over the whole stage box
        for (const dumped_poly &p : polys)
            if (p.count == 4 && p.x[0] == 176 && p.y[0] == 160 + velk_gfx_origin_y(gfx) && p.x[1] == 272 &&
                p.y[2] == 208 + velk_gfx_origin_y(gfx))
                out.push_back(p);
        return out;
    };
    ASSERT_EQ(velk_fe_vs_stage_id(0), 0);
    const std::uint32_t mark = velk_log_count();
    std::vector<dumped_poly> cus = stage_quads(0);
    ASSERT_EQ(cus.size(), 1u);
    const int preview = cus[0].texture;
    ASSERT_NE(preview, 0);
    const velk_texture *pic = velk_gfx_texture(gfx, static_cast<velk_texture_id>(preview));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width, 4);
    EXPECT_EQ(cus[0].u[1], 4); // the whole image stretched
    EXPECT_EQ(cus[0].v[2], 2);
    EXPECT_EQ(stage_quads(0)[0].texture, preview); // cached
    for (int frame = 0; frame < 2; frame++) {
        const std::vector<dumped_poly> bad = stage_quads(1);
        ASSERT_EQ(bad.size(), 1u);
        EXPECT_EQ(bad[0].texture, 0); // black under the name
    }
    EXPECT_EQ(velk_test_logged(mark, "stage BAD: select_image: " + engine + "/bad.png: is not a readable PNG or JPEG"), 1);
    ASSERT_EQ(stage_quads(3).size(), 1u);
    EXPECT_EQ(stage_quads(3)[0].texture, 0);
    EXPECT_EQ(velk_test_logged(mark, "stage RGB: select_image: " + engine +
                                         "/rgb.jpg: is an RGB-coded JPEG, which is not read: save it as a baseline "
                                         "JPEG of YCbCr or grey colours, or an 8-bit RGB or RGBA PNG"),
              1);
    velk_fe_art_release_screens(&art, gfx);
    EXPECT_EQ(velk_gfx_texture(gfx, static_cast<velk_texture_id>(preview)), nullptr);
    art.vs_panel = art.vs_sheet = 1;
    EXPECT_EQ(stage_quads(0).size(), 1u); // read again
    art.vs_panel = art.vs_sheet = 0;
    velk_fe_art_free(&art, gfx);
}

// The text layer: nothing over the disc's art but the select screen's
// corner tags (a request without a tag draws nothing and is still cleared);
// the template menu's compact pitch; the template versus pages (9 cells:
// one row and two; 23 cells: the second page holds 9) and no cells at all.
TEST(fe_screen, text_layer)
{
    fe_world world(12, 12, source_text("data/layout/intl.vdat").c_str());
    ui_gfx_ptr gfx(velk_gfx_create(512, 256));
    auto draw = [&](const velk_fe *fe, bool art) {
        return text_capture([&] {
            velk_hit_begin();
            velk_gfx_begin(gfx.get(), 0);
            velk_gfx_flat_begin(gfx.get());
            velk_fe_draw_text(fe, gfx.get(), art);
            velk_gfx_flat_end(gfx.get());
            velk_gfx_end(gfx.get());
            velk_hit_begin();
        });
    };
    auto hits = [&](velk_hit_kind want) {
        std::set<int> ids;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 512; x++) {
                velk_hit_kind kind{};
                int id = -1;
                if (velk_hit_find(x, y, &kind, &id) && kind == want)
                    ids.insert(id);
            }
        return ids;
    };
    velk_fe fe{};
    velk_fe_init(&fe, &world.records, 1);
    for (int screen : {VELK_FE_TITLE, VELK_FE_MENU, VELK_FE_VERSUS}) {
        fe.screen = screen;
        EXPECT_TRUE(draw(&fe, true).empty()) << screen;
    }
    fe.screen = VELK_FE_SELECT;
    g_sel_tag_requests[0] = sel_tag_request{1, 3, 100, 100};
    EXPECT_TRUE(draw(&fe, true).empty());
    EXPECT_EQ(g_sel_tag_requests[0].requested, 0);

    // Six rows take the full pitch, seven the compact one.
    for (int rows : {6, 7}) {
        velk_fe menu = menu_fe(rows, 0, 1);
        draw(&menu, false);
        const std::set<int> ids = hits(VELK_HIT_MENU);
        EXPECT_EQ(static_cast<int>(ids.size()), rows);
        velk_hit_kind kind{};
        int id = -1, first_y = -1, second_y = -1;
        for (int y = 0; y < 256 && second_y < 0; y++)
            if (velk_hit_find(256, y, &kind, &id) && kind == VELK_HIT_MENU) {
                if (id == 0 && first_y < 0)
                    first_y = y;
                if (id == 1)
                    second_y = y;
            }
        EXPECT_EQ(second_y - first_y, rows > 6 ? 22 : 28) << rows;
    }

    struct vs_case {
        int dancers, page;
        std::set<int> cells;
    } cases[] = {
        {9, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {23, 1, {14, 15, 16, 17, 18, 19, 20, 21, 22}},
        {0, 0, {}},
    };
    for (const vs_case &c : cases) {
        world.content(c.dancers, 12);
        velk_fe vs{};
        velk_fe_init(&vs, &world.records, 1);
        velk_fe_open_versus(&vs);
        for (int i = 0; i < 160; i++)
            velk_fe_tick2(&vs, 0, 0);
        vs.vs_page = c.page;
        vs.fraction = 0;
        const std::vector<dumped_poly> polys = draw(&vs, false);
        EXPECT_EQ(hits(VELK_HIT_VERSUS), c.cells) << c.dancers;
        if (c.dancers == 0) {
            int frames = 0; // the heading's band and the two player frames: no cell, no stage box
            for (const dumped_poly &p : polys)
                frames += p.texture == 0 && p.colour[0] == 0x182440;
            EXPECT_EQ(frames, 3);
        }
    }
}
