// Console textures as PNG pairs: indexed textures keep their indices and
// every console colour of their palette rows (libpng reads both pictures);
// direct textures stay one RGBA picture; mismatched pairs are refused.
#include "codec/texture_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "codec/png.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// The record's pointers are raw and get() alone sets them. Copying the struct copies the vectors
// but not the pointers' targets, so call get() on the copy, after the last change to its vectors.
struct owned_texture {
    velk_texture t{};
    bytes indexed, rgba;
    std::vector<std::uint16_t> palette;

    // Points the record at the vectors (the record does not own them here).
    velk_texture *get()
    {
        // An empty vector has to become null, since data() of an empty vector need not be. This is
        // how a test that clears a vector hands the encoder a missing picture.
        t.indexed = indexed.empty() ? nullptr : indexed.data();
        t.rgba = rgba.empty() ? nullptr : rgba.data();
        t.palette = palette.empty() ? nullptr : palette.data();
        return &t;
    }
};

// Builds a valid indexed texture. The given colours fill the palette from its first entry and a
// pattern fills the rest, so a test names just the colours it looks at. Pointers stay null until
// get().
owned_texture indexed_texture(int w, int h, int rows, const std::vector<std::uint16_t> &colours)
{
    owned_texture o;
    o.t.width = w;
    o.t.height = h;
    o.t.format = VELK_TEXTURE_INDEXED;
    o.t.palette_rows = rows;
    // 29 is odd, so the first 256 indices all differ after narrowing to a byte: 3, 32, 61 and so
    // on, with i = 9 giving 264, stored as 8. A swapped or shifted pixel therefore shows.
    for (int i = 0; i < w * h; i++)
        o.indexed.push_back(static_cast<std::uint8_t>(i * 29 + 3));
    o.palette.resize(static_cast<std::size_t>(rows) * VELK_PALETTE_ROW);
    // The filler keeps the low 16 bits of the product after the shift: entry 1 is 2654435761 >> 7
    // = 20737779, stored as 28403. Neighbouring entries differ widely, so a lost or moved palette
    // row is noticed.
    for (std::size_t i = 0; i < o.palette.size(); i++)
        o.palette[i] = i < colours.size() ? colours[i] : static_cast<std::uint16_t>(i * 2654435761u >> 7);
    return o;
}

// Frees the two buffers an encoded pair owns, then clears the record so that no dangling pointer
// is left. For a direct texture the palette passed on is null.
void release(velk_texture_png *p)
{
    velk_free(p->image);
    velk_free(p->palette);
    *p = {};
}

// Compares the raw bytes of the whole record, so a size, format or pointer left behind by a
// refused decode fails the check.
bool zeroed(const velk_texture &t)
{
    velk_texture z{};
    return memcmp(&t, &z, sizeof t) == 0;
}

// Reads a PNG without the project's own decoder, so that an encoder and decoder sharing one
// mistake cannot agree with each other. On failure the result is empty and w and h keep their old
// values.
bytes libpng_read(const unsigned char *file, std::size_t len, png_uint_32 format, png_uint_32 *w, png_uint_32 *h)
{
    png_image img;
    // libpng's simplified API requires a zeroed png_image with its version set before reading
    // begins.
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file, len))
        return {};
    // The format must be set before PNG_IMAGE_SIZE, which works out the bytes from it: a 7 by 5
    // grey picture takes 35, a 256 by 2 RGBA one 2048.
    img.format = format;
    bytes out(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr))
        return {};
    *w = img.width;
    *h = img.height;
    return out;
}

} // namespace

TEST(TexturePng, IndexedTextureRoundTrips)
{
    owned_texture src = indexed_texture(7, 5, 2, {0x0000, 0x8000, 0x7FFF, 0xFFFF, 0x001F, 0x83E0, 0x7C00, 0x4210});
    velk_texture_png pair;
    ASSERT_EQ(velk_texture_encode(src.get(), &pair), 1);
    ASSERT_NE(pair.palette, nullptr);

    // libpng sees an 8-bit grey index picture and a 256-wide RGBA palette.
    png_uint_32 w = 0, h = 0;
    EXPECT_EQ(libpng_read(pair.image, pair.image_length, PNG_FORMAT_GRAY, &w, &h), src.indexed);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(h, 5u);
    bytes pal = libpng_read(pair.palette, pair.palette_length, PNG_FORMAT_RGBA, &w, &h);
    ASSERT_EQ(w, 256u);
    ASSERT_EQ(h, 2u);
    // Bit 15 becomes alpha 0xFE instead of 255, which keeps 0x7FFF and 0xFFFF apart on the way
    // back; 0x0000 alone gets alpha 0. Five bits widen as (16 << 3) | (16 >> 2) = 132, and 31
    // gives 255.
    const bytes first_colours = {0, 0, 0, 0,          // 0: transparent
                                 0, 0, 0, 0xFE,       // 0x8000: black, semi-transparent
                                 255, 255, 255, 255,  // 0x7FFF: white
                                 255, 255, 255, 0xFE, // 0xFFFF
                                 255, 0, 0, 255,      // 0x001F: red in the low bits
                                 0, 255, 0, 0xFE,     // 0x83E0
                                 0, 0, 255, 255,      // 0x7C00
                                 132, 132, 132, 255}; // 0x4210: 16 of 31 widens to 132
    EXPECT_EQ(bytes(pal.begin(), pal.begin() + 32), first_colours);

    velk_texture back;
    ASSERT_EQ(velk_texture_decode(pair.image, pair.image_length, pair.palette, pair.palette_length, &back), 1);
    EXPECT_EQ(back.format, VELK_TEXTURE_INDEXED);
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.rgba, nullptr);
    // 35 indices are 7 by 5 pixels; the 512 palette entries below are two rows of 256.
    EXPECT_EQ(bytes(back.indexed, back.indexed + 35), src.indexed);
    ASSERT_EQ(back.palette_rows, 2);
    EXPECT_EQ(std::vector<std::uint16_t>(back.palette, back.palette + 512), src.palette);
    // The decoded texture and the encoded pair are separate allocations with separate release
    // calls.
    velk_texture_free(&back);
    release(&pair);
}

TEST(TexturePng, EveryConsoleColourSurvives)
{
    // 65536 values fill 256 rows of 256 exactly, so no filler is used. Getting them all back
    // proves that no two console colours share one RGBA value.
    std::vector<std::uint16_t> all(65536);
    for (std::size_t i = 0; i < all.size(); i++)
        all[i] = static_cast<std::uint16_t>(i);
    owned_texture src = indexed_texture(3, 2, 256, all);
    velk_texture_png pair;
    ASSERT_EQ(velk_texture_encode(src.get(), &pair), 1);
    velk_texture back;
    ASSERT_EQ(velk_texture_decode(pair.image, pair.image_length, pair.palette, pair.palette_length, &back), 1);
    ASSERT_EQ(back.palette_rows, 256);
    EXPECT_EQ(std::vector<std::uint16_t>(back.palette, back.palette + 65536), all);
    velk_texture_free(&back);
    release(&pair);
}

TEST(TexturePng, DirectTextureIsOneRgbaPicture)
{
    owned_texture src;
    src.t.width = 4;
    src.t.height = 3;
    src.t.format = VELK_TEXTURE_RGBA;
    // 48 bytes are 4 by 3 pixels of 4 channels. The alpha bytes are arbitrary (the first is 3 * 11
    // = 33), so a direct picture must keep alphas that no palette colour would produce.
    for (int i = 0; i < 48; i++)
        src.rgba.push_back(static_cast<std::uint8_t>(i * 11));
    velk_texture_png pair;
    ASSERT_EQ(velk_texture_encode(src.get(), &pair), 1);
    // A null palette of length 0 marks the pair as direct, and the decoder below is given the
    // same.
    EXPECT_EQ(pair.palette, nullptr);
    EXPECT_EQ(pair.palette_length, 0u);
    velk_texture back;
    ASSERT_EQ(velk_texture_decode(pair.image, pair.image_length, nullptr, 0, &back), 1);
    EXPECT_EQ(back.format, VELK_TEXTURE_RGBA);
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.indexed, nullptr);
    EXPECT_EQ(back.palette, nullptr);
    EXPECT_EQ(bytes(back.rgba, back.rgba + 48), src.rgba);

    // The first picture of a pair must be an index picture.
    owned_texture indexed = indexed_texture(2, 2, 1, {});
    velk_texture_png ipair;
    ASSERT_EQ(velk_texture_encode(indexed.get(), &ipair), 1);
    velk_texture bad;
    // Filled with a non-zero pattern so that zeroed() holds only if the refused decode clears the
    // record itself.
    memset(&bad, 0x5A, sizeof bad);
    EXPECT_EQ(velk_texture_decode(pair.image, pair.image_length, ipair.palette, ipair.palette_length, &bad), 0);
    EXPECT_TRUE(zeroed(bad));
    // An index picture without its palette is not a direct texture.
    EXPECT_EQ(velk_texture_decode(ipair.image, ipair.image_length, nullptr, 0, &bad), 0);
    EXPECT_TRUE(zeroed(bad));
    velk_texture_free(&back);
    release(&pair);
    release(&ipair);
}

TEST(TexturePng, RefusesIncompleteTexturesAndMismatchedPictures)
{
    owned_texture good = indexed_texture(4, 4, 1, {});
    struct encode_case {
        const char *name;
        void (*spoil)(owned_texture *);
    };
    // Each case spoils one thing in a texture that is otherwise valid, so the refusal can have no
    // other cause. "no palette" leaves palette_rows at 1, and "direct without pixels" changes the
    // format while rgba stays empty.
    const encode_case cases[] = {
        {"zero width", [](owned_texture *o) { o->t.width = 0; }},
        {"negative height", [](owned_texture *o) { o->t.height = -1; }},
        {"no indices", [](owned_texture *o) { o->indexed.clear(); }},
        {"no palette", [](owned_texture *o) { o->palette.clear(); }},
        {"no palette rows", [](owned_texture *o) { o->t.palette_rows = 0; }},
        {"direct without pixels", [](owned_texture *o) { o->t.format = VELK_TEXTURE_RGBA; }},
    };
    for (const encode_case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the damage from adding up. get() has to follow spoil(),
        // or a cleared vector would still be pointed at.
        owned_texture t = good;
        c.spoil(&t);
        velk_texture_png pair;
        // The pattern shows that a refused encode resets the pair, so a caller finds no stale
        // pointer to free.
        memset(&pair, 0x5A, sizeof pair);
        EXPECT_EQ(velk_texture_encode(t.get(), &pair), 0);
        EXPECT_TRUE(pair.image == nullptr && pair.palette == nullptr && pair.image_length == 0 &&
                    pair.palette_length == 0);
    }
    velk_texture_png pair;
    EXPECT_EQ(velk_texture_encode(nullptr, &pair), 0);

    // Palette pictures that are not 256-wide RGBA.
    velk_texture_png ok;
    ASSERT_EQ(velk_texture_encode(good.get(), &ok), 1);
    // Each picture breaks one rule: the grey one is 256 wide but has one channel (512 bytes), the
    // narrow one is RGBA but 255 wide (1020 bytes).
    bytes grey(256 * 2, 7), narrow(255 * 4, 7);
    std::size_t n1 = 0, n2 = 0;
    unsigned char *grey_pal = velk_png_encode(grey.data(), 256, 2, 1, &n1);
    unsigned char *narrow_pal = velk_png_encode(narrow.data(), 255, 1, 4, &n2);
    velk_texture t;
    EXPECT_EQ(velk_texture_decode(ok.image, ok.image_length, grey_pal, n1, &t), 0);
    EXPECT_TRUE(zeroed(t));
    EXPECT_EQ(velk_texture_decode(ok.image, ok.image_length, narrow_pal, n2, &t), 0);
    // Cut files: the palette lacks its last byte, then the image stops 2 bytes after the 8-byte
    // PNG signature.
    EXPECT_EQ(velk_texture_decode(ok.image, ok.image_length, ok.palette, ok.palette_length - 1, &t), 0);
    EXPECT_EQ(velk_texture_decode(ok.image, 10, ok.palette, ok.palette_length, &t), 0);
    EXPECT_TRUE(zeroed(t));
    velk_free(grey_pal);
    velk_free(narrow_pal);
    release(&ok);
}
