// Pad icons: game-button bits to icon buttons under rebinds, the scheme
// resolved from the settings' brand and the pad, pads matched to layouts by
// pads.vdat's rules, and icon pictures (one load a file, three levels with
// one-bit alpha, the level chosen by the on-screen size).
#include "ui/padicons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/png.h"
#include "codec/texture.h"
#include "gfx/gfx.h"
#include "gfx/gfx_local.h"
#include "ui/ui_support.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

velk_pad_desc pad(const char *type, int vendor, int product, int south, const char *name)
{
    velk_pad_desc p{};
    std::snprintf(p.type_name, sizeof p.type_name, "%s", type);
    p.vendor = static_cast<std::uint16_t>(vendor);
    p.product = static_cast<std::uint16_t>(product);
    p.south = south;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

velk_icon_prefs prefs(const char *brand, const char *layout = "")
{
    velk_icon_prefs p{};
    std::snprintf(p.brand, sizeof p.brand, "%s", brand);
    std::snprintf(p.layout, sizeof p.layout, "%s", layout);
    return p;
}

// A PNG of RGBA pixels written into the engine folder.
void put_png(ui_engine_fixture &fx, const std::string &relative, int w, int h, const std::vector<std::uint8_t> &rgba)
{
    std::size_t n = 0;
    unsigned char *png = velk_png_encode(rgba.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4, &n);
    ASSERT_NE(png, nullptr);
    fx.put(relative, std::string(reinterpret_cast<const char *>(png), n));
    velk_free(png);
}

const char *const ICONS = R"(
[brand]
key = "shapes"

[brand]
key = "empty"

[layout]
key = "one"
brand = "shapes"
bottom = "dot.png" "Dot" "D"
right = "broken.png"

[layout]
key = "two"
brand = "shapes"
name = "Second"
right = "broken.png" "Right"

[layout]
key = "lost"
brand = "nobody"
)";

const char *const PADS = R"(
[default]
layout = "one"

[pad]
vendor = 0x1234
product = 0x0001 0x0002
layout = "two"

[pad]
vendor = 0x5678
not_product = 0x0009
layout = "two"

[pad]
name = "Arcade"
layout = "missing"

[pad]
name = "arcade"
type = "standard"
layout = "two"
)";

} // namespace

TEST(PadIcons, GameButtonBitsToIconButtons)
{
    // The default rebind: square west, circle east, triangle north.
    EXPECT_EQ(velk_padicons_button_of(0x100, nullptr), VELK_ICON_BOTTOM);
    EXPECT_EQ(velk_padicons_button_of(0x2, nullptr), VELK_ICON_RIGHT);
    EXPECT_EQ(velk_padicons_button_of(0x1, nullptr), VELK_ICON_LEFT);
    EXPECT_EQ(velk_padicons_button_of(0x4, nullptr), VELK_ICON_TOP);
    const struct {
        std::uint32_t bit;
        int button;
    } others[] = {{0x8, 4}, {0x1000, 5}, {0x2000, 6}, {0x4000, 7}, {0x8000, 8}, {0x10, 10},
                  {0x20, 11}, {0x40, 12}, {0x80, 13}, {0x80000, -1}, {0x200, -1}, {0, -1}};
    for (const auto &o : others)
        EXPECT_EQ(velk_padicons_button_of(o.bit, nullptr), o.button) << std::hex << o.bit;
    // Square on the south face: cross takes the next free face.
    const std::int32_t square_south[3] = {0x100, 0x200, 0x800};
    EXPECT_EQ(velk_padicons_button_of(0x1, square_south), VELK_ICON_BOTTOM);
    EXPECT_EQ(velk_padicons_button_of(0x100, square_south), VELK_ICON_LEFT);
    const std::int32_t broken[3] = {0x100, 0x100, 0x42};
    EXPECT_EQ(velk_padicons_button_of(0x4, broken), -1);
    EXPECT_EQ(velk_padicons_button_of(0x100, broken), VELK_ICON_RIGHT);
}

// With the engine's icon sets: "letters" (A-bottom and B-bottom layouts)
// and "numbers"; pads with a "B" south button get the B layout.
TEST(PadIcons, SchemesResolvedFromTheBrandThePadAndTouch)
{
    ui_in_child([] {
        ui_use_engine_scripts();
        const int a = 0, b = 1, numbers = 2;
        ASSERT_STREQ(velk_padicons_layout_key(a), "letters_a");
        ASSERT_STREQ(velk_padicons_layout_key(numbers), "numbers");
        const velk_pad_desc south_b = pad("standard", 1, 2, 2, "Some pad");
        const velk_icon_prefs auto_prefs = prefs("auto");
        velk_icon_scheme s = velk_padicons_resolve(&auto_prefs, 1, nullptr);
        EXPECT_EQ(s.kind, VELK_ICONS_KEYBOARD);
        EXPECT_EQ(s.layout, a); // the default layout
        s = velk_padicons_resolve(&auto_prefs, 0, &south_b);
        EXPECT_EQ(s.kind, VELK_ICONS_SET);
        EXPECT_EQ(s.layout, b);
        s = velk_padicons_resolve(&auto_prefs, 1, &south_b); // the keyboard in use shows key caps
        EXPECT_EQ(s.kind, VELK_ICONS_KEYBOARD);
        const velk_icon_prefs original = prefs("original");
        s = velk_padicons_resolve(&original, 0, &south_b);
        EXPECT_EQ(s.kind, VELK_ICONS_CONSOLE);
        EXPECT_EQ(s.layout, b);
        // A brand with layouts: the stored layout when it is the brand's,
        // else the pad's when it is, else the brand's first.
        velk_icon_prefs letters = prefs("letters", "letters_b");
        letters.icons_as_text = 1;
        s = velk_padicons_resolve(&letters, 1, nullptr);
        EXPECT_EQ(s.kind, VELK_ICONS_SET);
        EXPECT_EQ(s.layout, b);
        EXPECT_EQ(s.icons_as_text, 1);
        letters = prefs("letters", "numbers");
        EXPECT_EQ(velk_padicons_resolve(&letters, 0, &south_b).layout, b);
        EXPECT_EQ(velk_padicons_resolve(&letters, 0, nullptr).layout, a);
        const velk_icon_prefs num = prefs("numbers");
        EXPECT_EQ(velk_padicons_resolve(&num, 0, &south_b).layout, numbers);
        // Touch in use: the console's faces, never key caps.
        velk_padicons_set_hand(1, nullptr, 1);
        EXPECT_FALSE(velk_padicons_keyboard_only());
        s = velk_padicons_resolve_now(&auto_prefs);
        EXPECT_EQ(s.kind, VELK_ICONS_CONSOLE);
        EXPECT_EQ(s.layout, -1);
        EXPECT_EQ(s.touch, 1);
        velk_padicons_set_hand(1, nullptr, 0);
        EXPECT_TRUE(velk_padicons_keyboard_only());
        EXPECT_EQ(velk_padicons_resolve_now(&auto_prefs).kind, VELK_ICONS_KEYBOARD);
        velk_padicons_set_hand(0, &south_b, 0);
        EXPECT_EQ(velk_padicons_resolve_now(&auto_prefs).layout, b);
        velk_padicons_set_scheme(&s);
        EXPECT_EQ(velk_padicons_scheme().touch, 1);
        EXPECT_STREQ(velk_padicons_short(a, VELK_ICON_START), "STA");
        EXPECT_STREQ(velk_padicons_text(b, VELK_ICON_BOTTOM), "B");
        EXPECT_STREQ(velk_padicons_text(b, 14), "");
        EXPECT_STREQ(velk_padicons_text(99, 0), "");
    });
}

TEST(PadIcons, PadsMatchTheirRulesInOrder)
{
    ui_in_child([] {
        ui_engine_fixture fx;
        fx.put("assets/icons/icons.vdat", ICONS);
        fx.put("assets/icons/pads.vdat", PADS);
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_padicons_brands(), 2);
        EXPECT_EQ(velk_padicons_brand_find("empty"), 1);
        EXPECT_EQ(velk_padicons_brand_find(nullptr), -1);
        EXPECT_STREQ(velk_padicons_brand_name(1), "empty"); // the key stands in
        EXPECT_STREQ(velk_padicons_brand_key(5), "");
        EXPECT_EQ(velk_padicons_layouts(0), 2);
        EXPECT_EQ(velk_padicons_layout_at(0, 1), 1);
        EXPECT_EQ(velk_padicons_layout_at(1, 0), -1);
        EXPECT_STREQ(velk_padicons_layout_name(1), "Second");
        EXPECT_EQ(ui_log_lines(mark, "pad icons: layout lost: no brand nobody"), 1);
        // Texts default to the button's key, short texts to the text.
        EXPECT_STREQ(velk_padicons_text(1, VELK_ICON_L1), "l1");
        EXPECT_STREQ(velk_padicons_short(1, VELK_ICON_RIGHT), "Right");
        const struct {
            velk_pad_desc pad;
            int layout;
        } rows[] = {
            {pad("standard", 0x1234, 0x0002, 1, "P"), 1},
            {pad("standard", 0x1234, 0x0003, 1, "P"), 0}, // product not listed: the default
            {pad("standard", 0x5678, 0x0004, 1, "P"), 1},
            {pad("standard", 0x5678, 0x0009, 1, "P"), 0}, // excluded product
            {pad("standard", 0x0001, 0x0001, 1, "My ARCADE stick"), 1}, // a layout that is missing goes on
            {pad("other", 0x0001, 0x0001, 1, "My ARCADE stick"), 0},
        };
        for (const auto &r : rows) {
            EXPECT_EQ(velk_padicons_layout_for_pad(&r.pad), r.layout) << r.pad.vendor << " " << r.pad.product << " " << r.pad.name;
            EXPECT_EQ(velk_padicons_layout_for_pad(&r.pad), r.layout); // the cached answer
        }
        // Brand "empty" has no layouts: the pad's layout, as "auto" gives it.
        const velk_icon_prefs empty = prefs("empty");
        const velk_pad_desc p = rows[0].pad;
        EXPECT_EQ(velk_padicons_resolve(&empty, 0, &p).kind, VELK_ICONS_SET);
        EXPECT_EQ(velk_padicons_resolve(&empty, 0, &p).layout, 1);
    });
}

TEST(PadIcons, PicturesLoadOnceInThreeLevelsWithOneBitAlpha)
{
    ui_in_child([] {
        ui_engine_fixture fx;
        fx.put("assets/icons/icons.vdat", ICONS);
        fx.put("assets/icons/pads.vdat", PADS);
        // 24 x 24: the left half opaque red with half-transparent pixels
        // (alpha 100) in column 0 and nearly opaque (200) in column 1; the
        // right half transparent blue.
        std::vector<std::uint8_t> px(24 * 24 * 4);
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++) {
                std::uint8_t *p = &px[static_cast<std::size_t>(y * 24 + x) * 4];
                const bool left = x < 12;
                p[0] = left ? 255 : 0;
                p[2] = left ? 0 : 255;
                p[3] = x == 0 ? 100 : x == 1 ? 200 : left ? 255 : 0;
            }
        put_png(fx, "assets/icons/dot.png", 24, 24, px);
        fx.put("assets/icons/broken.png", "not a picture");

        ui_gfx_ptr gfx(velk_gfx_create(512, 256));
        velk_gfx_begin(gfx.get(), 0);
        EXPECT_EQ(velk_padicons_draw(gfx.get(), 0, VELK_ICON_BOTTOM, 0, 10, 10, 12, 0, 128, 0), 18); // 12 x 3/2
        EXPECT_EQ(gfx->poly_count, 0);
        struct level {
            int size, width;
        } const levels[] = {{24, 24}, {12, 12}, {5, 6}};
        for (const level &l : levels) {
            const int before = gfx->poly_count;
            EXPECT_EQ(velk_padicons_draw(gfx.get(), 0, VELK_ICON_BOTTOM, 0, 10, 10, l.size, 7, 96, 1), l.size * 3 / 2);
            ASSERT_EQ(gfx->poly_count, before + 1);
            const velk_poly &q = gfx->polys[before].p;
            EXPECT_EQ(q.depth[0], 7);
            EXPECT_EQ(q.r[0], 96);
            const velk_texture *t = velk_gfx_texture(gfx.get(), q.texture);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->width, l.width) << "size " << l.size;
            // Alpha is one bit on every level.
            for (int i = 0; i < t->width * t->height; i++)
                EXPECT_TRUE(t->rgba[4 * i + 3] == 0 || t->rgba[4 * i + 3] == 255);
            if (l.size == 24) {
                EXPECT_EQ(t->rgba[3], 0);         // alpha 100
                EXPECT_EQ(t->rgba[4 + 3], 255);   // alpha 200
            }
            if (l.size == 12) {
                // The half level's first pixel: red weighted by alpha over a
                // 100 and a 200 column (mean alpha 150 rounds to opaque).
                EXPECT_EQ(t->rgba[0], 255);
                EXPECT_EQ(t->rgba[2], 0);
                EXPECT_EQ(t->rgba[3], 255);
                EXPECT_EQ(t->rgba[4 * 6 + 3], 0); // the transparent half
            }
        }
        // The same picture is uploaded once per level and renderer.
        const int before = gfx->poly_count;
        velk_padicons_draw(gfx.get(), 0, VELK_ICON_BOTTOM, 0, 0, 0, 24, 0, 128, 1);
        velk_padicons_draw(gfx.get(), 0, VELK_ICON_BOTTOM, 0, 0, 0, 24, 0, 128, 1);
        EXPECT_EQ(gfx->polys[before].p.texture, gfx->polys[before + 1].p.texture);
        // broken.png, named by both layouts, is read once and never draws.
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_padicons_draw(gfx.get(), 0, VELK_ICON_RIGHT, 0, 0, 0, 12, 0, 128, 1), 0);
        EXPECT_EQ(velk_padicons_draw(gfx.get(), 1, VELK_ICON_RIGHT, 0, 0, 0, 12, 0, 128, 1), 0);
        EXPECT_EQ(ui_log_lines(mark, "pad icons: broken.png: not an 8-bit RGBA PNG"), 1);
        // Refusals: no symbol above the faces, no picture, bad sizes.
        EXPECT_EQ(velk_padicons_draw(gfx.get(), 0, VELK_ICON_START, 1, 0, 0, 12, 0, 128, 1), 0);
        EXPECT_EQ(velk_padicons_draw(gfx.get(), 0, VELK_ICON_L1, 0, 0, 0, 12, 0, 128, 1), 0);
        EXPECT_EQ(velk_padicons_draw(gfx.get(), 0, VELK_ICON_BOTTOM, 0, 0, 0, 0, 0, 128, 1), 0);
        EXPECT_EQ(velk_padicons_draw(gfx.get(), 5, VELK_ICON_BOTTOM, 0, 0, 0, 12, 0, 128, 1), 0);
        velk_gfx_end(gfx.get());
    });
}

TEST(PadIcons, WithoutIconFilesEveryAnswerIsEmpty)
{
    ui_in_child([] {
        ui_engine_fixture fx;
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_padicons_brands(), 0);
        EXPECT_EQ(ui_log_lines(mark, "pad icons: no assets/icons/icons.vdat"), 1);
        const velk_pad_desc p = pad("standard", 1, 1, 1, "x");
        EXPECT_EQ(velk_padicons_layout_for_pad(&p), -1);
        const velk_icon_prefs a = prefs("auto");
        EXPECT_EQ(velk_padicons_resolve(&a, 0, &p).kind, VELK_ICONS_SET);
        EXPECT_EQ(velk_padicons_resolve(&a, 0, &p).layout, -1);
        EXPECT_EQ(velk_padicons_draw(nullptr, 0, 0, 0, 0, 0, 12, 0, 128, 0), 0);
    });
}
