// TIM pictures against ImageMagick's decoding at 4, 8, 16 and 24 bits, the
// palette rows, the alpha of console colours, placements and damaged files.
#include "extract/tim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<std::uint8_t>;

struct clut {
    unsigned width, height;
    std::vector<std::uint16_t> colours;
};

// A TIM with its image block at (320, 8) and its CLUT at (0, 480).
bytes make_tim(unsigned mode, unsigned w16, unsigned h, const bytes &pixels, const clut *c = nullptr)
{
    bytes b;
    velk_test_le32(b, 0x10);
    velk_test_le32(b, mode | (c ? 8u : 0u));
    if (c) {
        velk_test_le32(b, static_cast<std::uint32_t>(12 + 2 * c->colours.size()));
        velk_test_le16(b, 0);
        velk_test_le16(b, 480);
        velk_test_le16(b, c->width);
        velk_test_le16(b, c->height);
        for (std::uint16_t col : c->colours)
            velk_test_le16(b, col);
    }
    velk_test_le32(b, static_cast<std::uint32_t>(12 + pixels.size()));
    velk_test_le16(b, 320);
    velk_test_le16(b, 8);
    velk_test_le16(b, w16);
    velk_test_le16(b, h);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

bytes noise(std::size_t n, std::uint32_t seed)
{
    bytes b(n);
    for (std::uint8_t &v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

std::vector<std::uint16_t> colours(std::size_t n, std::uint32_t seed)
{
    bytes b = noise(2 * n, seed);
    std::vector<std::uint16_t> c(n);
    for (std::size_t i = 0; i < n; i++)
        c[i] = static_cast<std::uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return c;
}

std::uint8_t widen(unsigned v)
{
    return static_cast<std::uint8_t>(v << 3 | v >> 2);
}

// Our decode as 8-bit RGB, indexed pixels through palette row 0.
bytes as_rgb(const velk_texture &t)
{
    bytes rgb;
    for (int i = 0; i < t.width * t.height; i++) {
        if (t.format == VELK_TEXTURE_RGBA) {
            rgb.insert(rgb.end(), t.rgba + 4 * i, t.rgba + 4 * i + 3);
            continue;
        }
        unsigned c = t.palette[t.indexed[i]];
        rgb.push_back(widen(c & 31));
        rgb.push_back(widen(c >> 5 & 31));
        rgb.push_back(widen(c >> 10 & 31));
    }
    return rgb;
}

bytes imagemagick_rgb(const bytes &tim, const velk_temp_dir &tmp)
{
    std::string in = tmp.file("x.tim"), out = tmp.file("x.rgb");
    disc_write(in, tim);
    if (disc_run("convert '" + in + "' -depth 8 'rgb:" + out + "'") != 0)
        return {};
    return disc_read(out);
}

} // namespace

// ImageMagick reads as many CLUT colours as the mode has (16 or 256) from
// one row, so its pictures here have exactly one such row.
TEST(Tim, DecodesAsImageMagickDoes)
{
    velk_temp_dir tmp;
    clut c16{16, 1, colours(16, 7)}, c256{256, 1, colours(256, 8)};
    struct picture {
        const char *name;
        bytes tim;
        int width, height, format;
    };
    const picture cases[] = {
        {"4-bit", make_tim(0, 8, 5, noise(2 * 8 * 5, 1), &c16), 32, 5, VELK_TEXTURE_INDEXED},
        {"8-bit", make_tim(1, 5, 3, noise(2 * 5 * 3, 2), &c256), 10, 3, VELK_TEXTURE_INDEXED},
        {"16-bit", make_tim(2, 7, 4, noise(2 * 7 * 4, 3)), 7, 4, VELK_TEXTURE_RGBA},
        {"24-bit", make_tim(3, 9, 3, noise(2 * 9 * 3, 5)), 6, 3, VELK_TEXTURE_RGBA},
        {"24-bit, rows padded", make_tim(3, 4, 3, noise(2 * 4 * 3, 6)), 2, 3, VELK_TEXTURE_RGBA},
    };
    for (const picture &p : cases) {
        SCOPED_TRACE(p.name);
        velk_texture t;
        ASSERT_EQ(velk_tim_decode(p.tim.data(), p.tim.size(), &t), 1);
        EXPECT_EQ(t.width, p.width);
        EXPECT_EQ(t.height, p.height);
        EXPECT_EQ(t.format, p.format);
        EXPECT_EQ(t.id, 0);
        bytes want = imagemagick_rgb(p.tim, tmp);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(3 * p.width * p.height));
        EXPECT_EQ(as_rgb(t), want);
        velk_texture_free(&t);
        EXPECT_EQ(t.rgba, nullptr);
        EXPECT_EQ(t.width, 0);
    }
    velk_texture_free(nullptr);
}

TEST(Tim, DirectAlphaAndNibbleOrder)
{
    bytes px;
    for (unsigned c : {0x0000u, 0x8000u, 0x7FFFu, 0x0001u})
        velk_test_le16(px, c);
    bytes tim = make_tim(2, 4, 1, px);
    velk_texture t;
    ASSERT_EQ(velk_tim_decode(tim.data(), tim.size(), &t), 1);
    const std::uint8_t want[16] = {0, 0, 0, 0, 0, 0, 0, 254, 255, 255, 255, 255, 8, 0, 0, 255};
    EXPECT_EQ(bytes(t.rgba, t.rgba + 16), bytes(want, want + 16));
    velk_texture_free(&t);

    clut c{16, 1, colours(16, 9)};
    tim = make_tim(0, 1, 1, {0x21, 0x43}, &c);
    ASSERT_EQ(velk_tim_decode(tim.data(), tim.size(), &t), 1);
    EXPECT_EQ(bytes(t.indexed, t.indexed + 4), (bytes{1, 2, 3, 4}));
    velk_texture_free(&t);
}

// Every CLUT row becomes a palette row of 256 colours: narrow rows are
// padded with colour 0, rows wider than 256 keep their first 256.
TEST(Tim, PaletteRows)
{
    struct shape {
        unsigned width, height;
    };
    for (shape s : {shape{16, 4}, shape{300, 2}, shape{256, 1}}) {
        SCOPED_TRACE(s.width);
        clut c{s.width, s.height, colours(s.width * s.height, s.width)};
        bytes tim = make_tim(1, 1, 1, {0, 1}, &c);
        velk_texture t;
        ASSERT_EQ(velk_tim_decode(tim.data(), tim.size(), &t), 1);
        ASSERT_EQ(t.palette_rows, static_cast<int>(s.height));
        for (unsigned r = 0; r < s.height; r++)
            for (unsigned i = 0; i < 256; i++)
                ASSERT_EQ(t.palette[r * 256 + i], i < s.width ? c.colours[r * s.width + i] : 0) << r << " " << i;
        velk_texture_free(&t);
    }
}

TEST(Tim, Placement)
{
    clut c{16, 1, colours(16, 3)};
    bytes tim = make_tim(0, 4, 2, noise(16, 1), &c);
    std::uint32_t flags = 0;
    std::uint16_t place[4] = {};
    ASSERT_EQ(velk_tim_place(tim.data(), tim.size(), &flags, place), 1);
    EXPECT_EQ(flags, 8u);
    EXPECT_EQ(place[0], 320);
    EXPECT_EQ(place[1], 8);
    EXPECT_EQ(place[2], 4);
    EXPECT_EQ(place[3], 2);
    std::size_t header_end = tim.size() - 16; // just the image block's 12-byte header left
    EXPECT_EQ(velk_tim_place(tim.data(), header_end, &flags, place), 1);
    EXPECT_EQ(velk_tim_place(tim.data(), header_end - 1, &flags, place), 0);
}

// Damaged files decode to nothing and read nothing past their bytes (every
// cut of a good file is tried; the sanitizers watch the reads).
TEST(Tim, DamagedFilesAreRefused)
{
    clut c16{16, 1, colours(16, 1)}, empty{0, 1, {}};
    std::vector<bytes> bad;
    bad.push_back(make_tim(1, 2, 2, noise(8, 1)));               // 8-bit without a CLUT
    bad.push_back(make_tim(0, 2, 2, noise(8, 1), &empty));       // a CLUT without colours
    bad.push_back(make_tim(3, 1, 2, noise(4, 1)));               // 24-bit, no whole pixel a row
    bad.push_back(make_tim(2, 0, 2, {}));                        // no width
    bytes past = make_tim(0, 1, 1, {0, 0}, &c16);
    past[8] = 0xF0; // the CLUT block length points past the end
    past[9] = 0xFF;
    past[10] = 0xFF;
    bad.push_back(past);
    bytes hostile = make_tim(0, 1, 1, {0, 0}, &c16);
    hostile[16] = hostile[17] = hostile[18] = hostile[19] = 0xFF; // 65535 x 65535 colours
    bad.push_back(hostile);
    bytes huge = make_tim(2, 1, 1, {0, 0});
    huge[16] = huge[17] = huge[18] = huge[19] = 0xFF;            // 65535 x 65535 pixels
    bad.push_back(huge);
    for (const bytes &b : bad) {
        velk_texture t;
        t.width = 99;
        EXPECT_EQ(velk_tim_decode(b.data(), b.size(), &t), 0);
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(t.palette, nullptr);
    }

    const bytes good[] = {make_tim(0, 2, 2, noise(8, 2), &c16), make_tim(2, 2, 2, noise(8, 3)),
                          make_tim(3, 3, 1, noise(6, 4))};
    for (const bytes &g : good) {
        for (std::size_t cut = 0; cut < g.size(); cut++) {
            bytes part(g.begin(), g.begin() + static_cast<long>(cut)); // its own allocation: overreads show
            velk_texture t;
            velk_tim_info info;
            EXPECT_EQ(tim_parse(part.data(), part.size(), &info), 0) << cut;
            EXPECT_EQ(velk_tim_decode(part.data(), part.size(), &t), 0) << cut;
            std::uint16_t place[4];
            velk_tim_place(part.data(), part.size(), nullptr, place);
        }
    }
}
