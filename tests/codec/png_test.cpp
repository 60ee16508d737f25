// PNG against libpng, pngcheck and ImageMagick: what we write they read with
// the same pixels, what they write (every filter, split image data, text
// chunks) we read; kinds outside the subset and damaged files are refused.
#include "codec/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/image.h"
#include "codec/oracle_tools.h"
#include "codec/picture_fixture.h"
#include "support/simd_paths.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Gives ImageMagick's name for headerless samples, so a converted file can be compared byte for
// byte with a pixel vector. A count other than 1 or 3 falls through to rgba.
const char *raw_format(int channels)
{
    return channels == 1 ? "gray" : channels == 3 ? "rgb" : "rgba";
}

// Copies the encoder's block into a vector and frees the block, so callers own nothing. An empty
// result means the encoder returned null.
bytes encode(const bytes &px, std::uint32_t w, std::uint32_t h, int channels)
{
    std::size_t n = 0;
    unsigned char *p = velk_png_encode(px.data(), w, h, channels, &n);
    bytes out;
    if (p)
        out.assign(p, p + n);
    velk_free(p);
    return out;
}

// Our decoder's pixels, or empty on failure (then the image must be zeroed).
bytes decode(const bytes &file, std::uint32_t *w = nullptr, std::uint32_t *h = nullptr, int *channels = nullptr)
{
    velk_image img;
    // Filled with junk so that the check on failure proves the decoder zeroed the fields itself; a
    // zeroed struct would pass even if it never touched them.
    memset(&img, 0xAB, sizeof img);
    if (!velk_png_decode(file.data(), file.size(), &img)) {
        EXPECT_TRUE(img.pixels == nullptr && img.width == 0 && img.height == 0 && img.channels == 0);
        return {};
    }
    bytes out(img.pixels, img.pixels + static_cast<std::size_t>(img.width) * img.height * img.channels);
    if (w)
        *w = img.width;
    if (h)
        *h = img.height;
    if (channels)
        *channels = img.channels;
    velk_free(img.pixels);
    return out;
}

// libpng's simplified reader in the file's own channel count.
bytes libpng_read(const bytes &file, int channels)
{
    png_image img;
    memset(&img, 0, sizeof img);
    // libpng refuses the struct unless the version is set before the read begins.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size()))
        return {};
    // Set between the two calls: the first fills in the file's own format, and changing it here
    // asks for 8-bit samples in this layout. PNG_IMAGE_SIZE below depends on it.
    img.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    bytes out(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr))
        return {};
    return out;
}

// What a test asks of libpng_write. The defaults give a plain 8-bit file with libpng free to
// choose among its filters; colour_type has no default, so a caller must set it.
struct libpng_options {
    int colour_type;
    int bit_depth = 8;
    int interlace = PNG_INTERLACE_NONE;
    int filters = PNG_ALL_FILTERS;
    std::size_t idat_size = 0; // split the image data into chunks this big
    bool text = false;
    bool palette = false;      // a PLTE chunk (required for colour type 3)
};

// libpng's write callback: the io pointer is the vector given to png_set_write_fn, and the file
// grows there as libpng emits it.
void append_to(png_structp png, png_bytep data, png_size_t n)
{
    bytes *out = static_cast<bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// libpng's full writer: rows of samples as given (16-bit samples big-endian).
bytes libpng_write(const bytes &rows, std::uint32_t w, std::uint32_t h, const libpng_options &o)
{
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so a failed write ends as an empty vector,
    // which the tests assert against.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_to, nullptr);
    png_set_IHDR(png, info, w, h, o.bit_depth, o.colour_type, o.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, o.filters);
    // libpng emits an IDAT chunk when its compression buffer fills, so the buffer's size sets the
    // chunk size. Zero keeps libpng's default.
    if (o.idat_size)
        png_set_compression_buffer_size(png, o.idat_size);
    // Four entries, so palette rows may hold only the indexes 0 to 3.
    png_color colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    if (o.palette)
        png_set_PLTE(png, info, colours, 4);
    char key[] = "Comment", text[] = "written by libpng for the reader test";
    png_text t{};
    // Uncompressed text is stored as tEXt, the chunk type the test counts; compressed text would
    // become zTXt.
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = key;
    t.text = text;
    if (o.text)
        png_set_text(png, info, &t, 1);
    png_write_info(png, info);
    // Adam7 needs seven passes. The full set of rows is handed over again in each pass, and libpng
    // picks out the pixels that belong to it.
    int passes = o.interlace == PNG_INTERLACE_NONE ? 1 : png_set_interlace_handling(png);
    // Taken from the data and not from the width, so it holds for 16-bit samples and for any
    // channel count.
    std::size_t stride = rows.size() / h;
    for (int pass = 0; pass < passes; pass++)
        for (std::uint32_t y = 0; y < h; y++)
            png_write_row(png, rows.data() + y * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Walks the chunks by their lengths without checking CRCs. It starts after the 8-byte signature
// and stops when fewer than 12 bytes, the size of an empty chunk, remain.
int count_chunks(const bytes &file, const char *type)
{
    int n = 0;
    for (std::size_t pos = 8; pos + 12 <= file.size();) {
        std::uint32_t len = static_cast<std::uint32_t>(file[pos]) << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 |
                            file[pos + 3];
        n += memcmp(&file[pos + 4], type, 4) == 0;
        // Length, type and CRC take 12 bytes beside the body: IHDR at 8 with a body of 13 puts the
        // next chunk at 8 + 12 + 13 = 33.
        pos += 12 + len;
    }
    return n;
}

// ---- Hand-made files

bytes be32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// Builds one chunk: length, type, body, CRC. The length counts the body alone, while the CRC
// covers type and body, hence the start at byte 4 and the size plus 4. With bad_crc one bit of the
// CRC is flipped and the rest stays valid.
bytes chunk(const char *type, const bytes &body, bool bad_crc = false)
{
    bytes c = be32(static_cast<std::uint32_t>(body.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), body.begin(), body.end());
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, c.data() + 4, static_cast<uInt>(body.size() + 4)));
    bytes t = be32(bad_crc ? crc ^ 1 : crc);
    c.insert(c.end(), t.begin(), t.end());
    return c;
}

// Makes the 13-byte header body; the two fixed zeros are the compression and filter methods. As a
// chunk it takes 25 bytes, so after the signature the next chunk starts at byte 33. Values are not
// checked, which lets tests ask for illegal ones.
bytes ihdr(std::uint32_t w, std::uint32_t h, int depth = 8, int colour_type = 2, int interlace = 0)
{
    bytes b = be32(w);
    bytes hb = be32(h);
    b.insert(b.end(), hb.begin(), hb.end());
    b.insert(b.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour_type), 0, 0,
                       static_cast<std::uint8_t>(interlace)});
    return chunk("IHDR", b);
}

// compressBound gives the room for the worst case; compress2 then sets n to the real length, and
// the vector is cut to it.
bytes zlib_of(const bytes &raw)
{
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    bytes z(n);
    compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9);
    z.resize(n);
    return z;
}

// Rows of w RGB pixels, each with the given filter byte and zero samples.
bytes filtered_rows(std::uint32_t w, std::uint32_t h, std::uint8_t filter)
{
    bytes raw;
    for (std::uint32_t y = 0; y < h; y++) {
        raw.push_back(filter);
        // These bytes stand as already filtered data, and a reader applies the row's filter to
        // them. Row 1 starts 40, 41, 42. A width of 4 gives 13 bytes a row, so three rows make 39.
        for (std::uint32_t i = 0; i < w * 3; i++)
            raw.push_back(static_cast<std::uint8_t>(y * 40 + i));
    }
    return raw;
}

// Puts the signature before the chunks exactly as listed, with no check of order or completeness,
// so a test can leave out or misplace one.
bytes png_of(std::initializer_list<bytes> chunks)
{
    bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const bytes &c : chunks)
        f.insert(f.end(), c.begin(), c.end());
    return f;
}

} // namespace

// Encodes pictures of different shapes and channel counts and has libpng, our own decoder and
// ImageMagick return the pixels, while pngcheck judges the file's structure.
TEST(Png, OutsideReadersAcceptWhatWeWrite)
{
    struct size_case {
        std::uint32_t w, h;
        int channels;
    };
    const size_case cases[] = {{1, 1, 1}, {1, 9, 3}, {37, 23, 4}, {64, 40, 3}, {33, 17, 1}, {5, 64, 4}};
    velk_temp_dir tmp;
    for (const size_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.channels);
        bytes px = picture_make(c.w, c.h, c.channels, c.w * 7 + c.h);
        bytes file = encode(px, c.w, c.h, c.channels);
        ASSERT_FALSE(file.empty());
        // Signature, IHDR, one IDAT holding the zlib stream, IEND.
        EXPECT_EQ(count_chunks(file, "IDAT"), 1);
        // Byte 33 is the first after the signature (8) and the IHDR chunk (25), so the IDAT length
        // sits at 33 to 36 and its data starts at 41.
        std::uint32_t idat_len = static_cast<std::uint32_t>(file[33]) << 24 | file[34] << 16 | file[35] << 8 | file[36];
        // 57 is 8 for the signature, 25 for IHDR, 12 around the IDAT data and 12 for IEND; any
        // extra chunk would break the sum.
        EXPECT_EQ(file.size(), 57u + idat_len);

        EXPECT_EQ(libpng_read(file, c.channels), px);
        std::uint32_t w = 0, h = 0;
        int ch = 0;
        EXPECT_EQ(decode(file, &w, &h, &ch), px);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(ch, c.channels);

        std::string path = tmp.file("ours.png"), raw = tmp.file("ours.raw");
        ASSERT_TRUE(oracle::write(path, file.data(), file.size()));
        EXPECT_TRUE(oracle::run("pngcheck -v '" + path + "' >/dev/null"));
        ASSERT_TRUE(oracle::run("convert '" + path + "' -depth 8 " + raw_format(c.channels) + ":'" + raw + "'"));
        EXPECT_EQ(oracle::read(raw), px);
    }
}

// Giving libpng a single filter instead of a set makes it use that one, so a fault in undoing one
// filter shows up under its own trace, for grey, RGB and RGBA alike.
TEST(Png, ReadsEveryFilterLibpngWrites)
{
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
    const int colour_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA};
    const int channels[] = {1, 3, 4};
    for (int t = 0; t < 3; t++)
        for (int filter : filters) {
            SCOPED_TRACE(testing::Message() << "channels " << channels[t] << " filter " << filter);
            bytes px = picture_make(29, 13, channels[t], static_cast<std::uint32_t>(filter + t));
            libpng_options o;
            o.colour_type = colour_types[t];
            o.filters = filter;
            bytes file = libpng_write(px, 29, 13, o);
            ASSERT_FALSE(file.empty());
            EXPECT_EQ(decode(file), px);
        }
}

// The image data is one zlib stream however it is cut into IDAT chunks, so the reader has to carry
// on across chunk borders. Two splits are tried: libpng's small pieces and an uneven one made by
// hand.
TEST(Png, ReadsSplitImageDataAndTextChunks)
{
    bytes px = picture_make(40, 30, 4, 3);
    libpng_options o;
    o.colour_type = PNG_COLOR_TYPE_RGBA;
    o.idat_size = 256;
    o.text = true;
    bytes file = libpng_write(px, 40, 30, o);
    ASSERT_GT(count_chunks(file, "IDAT"), 3);
    ASSERT_EQ(count_chunks(file, "tEXt"), 1);
    EXPECT_EQ(decode(file), px);
    // Our own stream cut unevenly: a first part larger than later ones.
    bytes noise = picture_make(100, 80, 4, 9);
    bytes ours = encode(noise, 100, 80, 4);
    std::uint32_t zlen = static_cast<std::uint32_t>(ours[33]) << 24 | ours[34] << 16 | ours[35] << 8 | ours[36];
    // The cuts below fall at 9000 and 9001, so the stream has to be longer than that.
    ASSERT_GT(zlen, 9000u);
    bytes z(ours.begin() + 41, ours.begin() + 41 + zlen);
    // Bytes 8 to 33 are our own IHDR chunk, reused as it is. The stream follows in parts of 9000
    // bytes, a single byte and the rest, each with a fresh CRC.
    bytes split = png_of({bytes(ours.begin() + 8, ours.begin() + 33), chunk("IDAT", bytes(z.begin(), z.begin() + 9000)),
                          chunk("IDAT", bytes(z.begin() + 9000, z.begin() + 9001)),
                          chunk("IDAT", bytes(z.begin() + 9001, z.end())), chunk("IEND", {})});
    EXPECT_EQ(decode(split), noise);
    // Whatever follows IEND is never read.
    file.insert(file.end(), {0, 0, 0, 1, 'J', 'U', 'N', 'K', 9});
    EXPECT_EQ(decode(file), px);
}

// Has ImageMagick write a grey, an RGB and an RGBA file, forced by options or by the output
// prefix, since it would otherwise choose the kind from the picture's content.
TEST(Png, ReadsWhatImageMagickWrites)
{
    struct im_case {
        const char *options;
        const char *prefix; // the output kind, before the file name
        int channels;
    };
    const im_case cases[] = {
        {"-colorspace Gray -define png:color-type=0 -define png:bit-depth=8", "", 1},
        {"-alpha off", "PNG24:", 3},
        {"-alpha set -channel A -evaluate set 60% +channel", "PNG32:", 4},
    };
    velk_temp_dir tmp;
    for (const im_case &c : cases) {
        SCOPED_TRACE(c.prefix);
        std::string path = tmp.file("im.png"), raw = tmp.file("im.raw");
        ASSERT_TRUE(oracle::run(std::string("convert -size 45x31 -seed 4 plasma:fractal -depth 8 ") + c.options + " " +
                                c.prefix + "'" + path + "'"));
        // The expected pixels are ImageMagick's own reading of the same file, so the test does not
        // depend on what the plasma looks like.
        ASSERT_TRUE(oracle::run("convert '" + path + "' -depth 8 " + raw_format(c.channels) + ":'" + raw + "'"));
        bytes file = oracle::read(path);
        int ch = 0;
        EXPECT_EQ(decode(file, nullptr, nullptr, &ch), oracle::read(raw));
        EXPECT_EQ(ch, c.channels);
    }
}

// Valid files of kinds the decoder does not take must fail to decode and be named by
// velk_png_unread_kind. The later parts check the other side: readable files and data that is no
// PNG get null.
TEST(Png, RefusesKindsOutsideTheSubset)
{
    struct kind {
        const char *name;
        libpng_options o;
        int samples; // per pixel, bytes of each as written
        int sample_bytes;
        const char *said; // what a refusal calls it
    };
    auto opts = [](int colour_type, int depth, int interlace, bool palette) {
        libpng_options o;
        o.colour_type = colour_type;
        o.bit_depth = depth;
        o.interlace = interlace;
        o.palette = palette;
        return o;
    };
    const kind kinds[] = {
        {"16-bit RGB", opts(PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, false), 3, 2, "a PNG of 16-bit samples"},
        {"interlaced RGB", opts(PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, false), 3, 1, "an interlaced PNG"},
        {"palette", opts(PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, true), 1, 1, "a PNG of palette colours"},
        {"grey with alpha", opts(PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, false), 2, 1,
         "a grey PNG with alpha"},
    };
    for (const kind &k : kinds) {
        SCOPED_TRACE(k.name);
        bytes rows(static_cast<std::size_t>(16) * 8 * k.samples * k.sample_bytes);
        // Palette samples are indexes and must stay below the four colours libpng_write supplies,
        // hence i % 4; the other kinds take any byte.
        for (std::size_t i = 0; i < rows.size(); i++)
            rows[i] = static_cast<std::uint8_t>(k.o.colour_type == PNG_COLOR_TYPE_PALETTE ? i % 4 : i * 7);
        bytes file = libpng_write(rows, 16, 8, k.o);
        ASSERT_FALSE(file.empty());
        EXPECT_FALSE(libpng_read(file, 3).empty()); // a valid file, only outside the subset
        EXPECT_TRUE(decode(file).empty());
        // A null answer is shown as "(none)", so a kind that goes unnamed fails with readable
        // text.
        const char *said = velk_png_unread_kind(file.data(), file.size());
        EXPECT_STREQ(said ? said : "(none)", k.said);
    }
    // What the reader reads, and what is no PNG at all, is not named.
    const bytes rgb = libpng_write(bytes(16 * 8 * 3, 9), 16, 8, opts(PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, false));
    EXPECT_EQ(velk_png_unread_kind(rgb.data(), rgb.size()), nullptr);
    // A suggested palette (PLTE) beside true colours is legal and unused by
    // the pixels: RGB and RGBA files carrying one read as without it.
    for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        const int samples = type == PNG_COLOR_TYPE_RGB ? 3 : 4;
        bytes rows(static_cast<std::size_t>(16) * 8 * samples);
        for (std::size_t i = 0; i < rows.size(); i++)
            rows[i] = static_cast<std::uint8_t>(i * 7);
        const bytes file = libpng_write(rows, 16, 8, opts(type, 8, PNG_INTERLACE_NONE, true));
        EXPECT_EQ(velk_png_unread_kind(file.data(), file.size()), nullptr);
        EXPECT_EQ(decode(file), rows) << "colour type " << type;
    }
    // A PLTE in a grey PNG breaks the format and is still refused.
    const bytes grey = libpng_write(bytes(16 * 8, 9), 16, 8, opts(PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, false));
    // The first 33 bytes are the signature and IHDR. The PLTE goes right after them and ahead of
    // the image data, its legal place in a colour file, so the refusal cannot be due to chunk
    // order.
    bytes grey_plte(grey.begin(), grey.begin() + 33);
    const bytes plte = chunk("PLTE", {0, 0, 0});
    grey_plte.insert(grey_plte.end(), plte.begin(), plte.end());
    grey_plte.insert(grey_plte.end(), grey.begin() + 33, grey.end());
    EXPECT_TRUE(decode(grey_plte).empty());
    EXPECT_EQ(velk_png_unread_kind("GIF89a", 6), nullptr);
    EXPECT_EQ(velk_png_unread_kind(nullptr, 0), nullptr);
}

// A sound file is decoded first, and the bad ones are then made from the same parts with one thing
// changed, so a refusal points to that change. The decode helper also checks that a refusal leaves
// the image zeroed.
TEST(Png, RefusesDamagedFiles)
{
    // Holds three rows of 13 bytes: a filter byte of 1 and four RGB pixels.
    const bytes idat = chunk("IDAT", zlib_of(filtered_rows(4, 3, 1)));
    const bytes text = chunk("tEXt", {'k', 0, 'v'});
    const bytes iend = chunk("IEND", {});
    ASSERT_FALSE(decode(png_of({ihdr(4, 3), text, idat, iend})).empty());

    bytes truncated = png_of({ihdr(4, 3), idat, iend});
    // IEND takes 12 bytes; cutting 5 leaves its length and three letters of its type.
    truncated.resize(truncated.size() - 5);
    bytes too_long_chunk = png_of({ihdr(4, 3), idat, iend});
    too_long_chunk[8 + 25 + 3] += 1; // IDAT's length runs into IEND

    struct bad {
        const char *name;
        bytes file;
    };
    // The shared idat always inflates to three rows of width 4, so a header height of 4 makes it a
    // row short and a height of 2 a row too many.
    const bad cases[] = {
        {"wrong CRC on an ancillary chunk", png_of({ihdr(4, 3), chunk("tEXt", {'k', 0, 'v'}, true), idat, iend})},
        {"wrong CRC on IDAT", png_of({ihdr(4, 3), chunk("IDAT", zlib_of(filtered_rows(4, 3, 1)), true), iend})},
        {"no IEND", png_of({ihdr(4, 3), idat})},
        {"cut inside IEND", truncated},
        {"chunk longer than the file", too_long_chunk},
        {"no IHDR", png_of({text, idat, iend})},
        {"no image data", png_of({ihdr(4, 3), iend})},
        {"unknown critical chunk", png_of({ihdr(4, 3), chunk("ABCD", {1, 2}), idat, iend})},
        {"filter type 5", png_of({ihdr(4, 3), chunk("IDAT", zlib_of(filtered_rows(4, 3, 5))), iend})},
        {"a row short", png_of({ihdr(4, 4), idat, iend})},
        {"a row too many", png_of({ihdr(4, 2), idat, iend})},
        {"IHDR of 12 bytes", png_of({chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 3, 8, 2, 0, 0}), idat, iend})},
        {"colour type 1", png_of({ihdr(4, 3, 8, 1), idat, iend})},
        {"width 65537", png_of({ihdr(65537, 3), idat, iend})},
        {"height 0", png_of({ihdr(4, 0), idat, iend})},
        {"bad signature", [&] {
             bytes f = png_of({ihdr(4, 3), idat, iend});
             f[1] = 'p';
             return f;
         }()},
        {"shorter than 20 bytes", bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0}},
    };
    for (const bad &b : cases) {
        SCOPED_TRACE(b.name);
        EXPECT_TRUE(decode(b.file).empty());
    }
    velk_image img{};
    // The stated length of 100 is long enough for a header, so only the null pointer can be the
    // ground for refusal.
    EXPECT_EQ(velk_png_decode(nullptr, 100, &img), 0);
    EXPECT_EQ(velk_png_decode(cases[0].file.data(), cases[0].file.size(), nullptr), 0);
}

// Size limits must be applied from the header alone. The test watches the largest single
// allocation while such files are refused; in builds without the sanitizer hooks the helper gives
// -1 and only the refusal is checked.
TEST(Png, RefusesPicturesOverTheCapBeforeAllocating)
{
    // Headers within the format's 65536 limit whose pixels exceed the cap:
    // the image data is tiny, so any large block would be the pixels.
    const bytes idat = chunk("IDAT", zlib_of(filtered_rows(4, 3, 0)));
    const bytes iend = chunk("IEND", {});
    // The watch sees the pixels of a picture within the cap.
    const bytes fits = png_of({ihdr(4, 3), chunk("IDAT", zlib_of(filtered_rows(4, 3, 0))), iend});
    long long seen = picture_largest_allocation([&] { EXPECT_FALSE(decode(fits).empty()); });
    if (seen >= 0) {
        // 4 x 3 pixels of 3 bytes make 36. This shows the hooks do see allocations; without it the
        // upper limits below would also pass if nothing were recorded.
        EXPECT_GE(seen, 4 * 3 * 3);
    }
    // The first would need 2^34 bytes of pixels. The other two are one column beyond 2^28 bytes:
    // 16385 x 16384 grey is 16384 over, and 8193 x 8192 RGBA is 32768 over.
    const bytes files[] = {
        png_of({ihdr(65536, 65536, 8, 6), idat, iend}),
        png_of({ihdr(16385, 16384, 8, 0), idat, iend}),
        png_of({ihdr(8193, 8192, 8, 6), idat, iend}),
    };
    for (const bytes &f : files) {
        long long largest = picture_largest_allocation([&] { EXPECT_TRUE(decode(f).empty()); });
        if (largest >= 0) {
            // 1 MiB leaves room for small working buffers but lies far below the 256 MiB and more
            // that the pixels would take.
            EXPECT_LT(largest, 1 << 20);
        }
    }
}

// Inflates the encoder's own image data and looks at the filter byte in front of the rows, which a
// decoded picture does not show.
TEST(Png, RowFilterChoice)
{
    // Equal rows (not all zero) are best predicted from above; an all-zero
    // picture keeps filter none throughout (ties keep the earlier filter).
    for (int zero = 0; zero < 2; zero++) {
        bytes px(static_cast<std::size_t>(12) * 9 * 3);
        // A row is 12 x 3 = 36 bytes, so i % 36 repeats the same values, 1, 6 and so on up to 176,
        // in each row.
        for (std::size_t i = 0; i < px.size(); i++)
            px[i] = zero ? 0 : static_cast<std::uint8_t>((i % 36) * 5 + 1);
        bytes file = encode(px, 12, 9, 3);
        ASSERT_FALSE(file.empty());
        std::uint32_t idat_len = static_cast<std::uint32_t>(file[33]) << 24 | file[34] << 16 | file[35] << 8 | file[36];
        bytes raw(9 * (12 * 3 + 1));
        // Goes in as the room available and comes back as the length written, so the comparison
        // below also proves that the stream holds exactly nine rows.
        uLongf n = static_cast<uLongf>(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &n, &file[41], idat_len), Z_OK);
        ASSERT_EQ(n, raw.size());
        // Starts at row 1, the first with a row above it. A row is 37 bytes with its filter byte.
        // For equal rows both Up (2) and Paeth (4) leave only zeros, and the tie goes to the lower
        // number.
        for (int r = 1; r < 9; r++)
            EXPECT_EQ(raw[r * 37], zero ? 0 : 2) << "row " << r;
        if (zero) {
            EXPECT_EQ(raw[0], 0);
        }
        EXPECT_EQ(decode(file), px);
    }
}

// Every row takes the filter whose bytes have the smallest sum of signed
// magnitudes, the earlier on a tie, and holds that filter's bytes. Widths
// around the encoder's 32-byte steps (short rows, a step and a bit, whole
// steps) and pictures of smooth shades, noise and stripes that tie filters.
TEST(Png, EachRowTakesTheFilterOfLeastMagnitude)
{
    struct picture_case {
        std::uint32_t w, h;
        int channels;
        int kind; // 0 smooth shades, 1 noise, 2 stripes
    };
    // The rows are 1, 30, 33, 148, 256, 65, 160, 291, 33 and 800 bytes long: two are shorter than
    // a 32-byte step, three are whole multiples of it and the others leave a remainder.
    const picture_case cases[] = {
        {1, 5, 1, 1},   {10, 6, 3, 0},  {11, 7, 3, 1},  {37, 9, 4, 0},  {64, 8, 4, 1},
        {65, 5, 1, 2},  {40, 6, 4, 2},  {97, 4, 3, 1},  {33, 12, 1, 0}, {200, 3, 4, 1},
    };
    // PNG's Paeth predictor, written out plainly as a reference: the neighbour nearest to a + b -
    // c, preferring a, then b, then c on ties. For a = 10, b = 20, c = 12 the target is 18, the
    // distances are 8, 2 and 6, and b is taken.
    auto paeth = [](int a, int b, int c) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    for (const picture_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.channels << " kind " << c.kind);
        const std::size_t stride = static_cast<std::size_t>(c.w) * static_cast<unsigned>(c.channels);
        // Kind 0 keeps these pixels; the loop below overwrites them for the other two kinds.
        bytes px = picture_make(c.w, c.h, c.channels, c.w * 31 + c.h);
        std::uint32_t s = c.w * 977 + c.h;
        for (std::size_t i = 0; i < px.size(); i++) {
            // A linear congruential step that wraps at 32 bits, the same on every run. The noise
            // uses bits 23 to 30, because the low bits of such a generator repeat after short
            // periods.
            s = s * 1103515245u + 12345u;
            if (c.kind == 1)
                px[i] = static_cast<std::uint8_t>(s >> 23);
            else if (c.kind == 2)
                px[i] = static_cast<std::uint8_t>(((i / static_cast<unsigned>(c.channels)) % 3) * 100 + (i / stride) % 2);
        }
        bytes file = encode(px, c.w, c.h, c.channels);
        ASSERT_FALSE(file.empty());
        // The filter choice of every path writes the same file.
        for_each_simd_path([&](int) { EXPECT_EQ(encode(px, c.w, c.h, c.channels), file); });
        std::uint32_t idat_len = static_cast<std::uint32_t>(file[33]) << 24 | file[34] << 16 | file[35] << 8 | file[36];
        bytes raw(c.h * (stride + 1));
        uLongf n = static_cast<uLongf>(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &n, &file[41], idat_len), Z_OK);
        ASSERT_EQ(n, raw.size());
        for (std::uint32_t y = 0; y < c.h; y++) {
            bytes rows[5];
            std::uint64_t sums[5] = {};
            for (std::size_t i = 0; i < stride; i++) {
                const int x = px[y * stride + i];
                // Neighbours come from the same channel: a to the left, b above, d above left,
                // with 0 for those outside the picture. Original pixels serve here because a
                // lossless reader has restored exactly these values by the time it needs them.
                const int a = i >= static_cast<unsigned>(c.channels) ? px[y * stride + i - c.channels] : 0;
                const int b = y ? px[(y - 1) * stride + i] : 0;
                const int d = y && i >= static_cast<unsigned>(c.channels) ? px[(y - 1) * stride + i - c.channels] : 0;
                // The average is taken in int, so the sum does not wrap at 256: 250 and 252 give
                // 251.
                const int predicted[5] = {0, a, b, (a + b) / 2, paeth(a, b, d)};
                for (int f = 0; f < 5; f++) {
                    // The difference wraps to a byte and is weighed as a signed value: sample 5
                    // with prediction 10 is stored as 251 and adds 256 - 251 = 5 to the sum.
                    const std::uint8_t v = static_cast<std::uint8_t>(x - predicted[f]);
                    rows[f].push_back(v);
                    sums[f] += v < 128 ? v : 256 - v;
                }
            }
            int best = 0;
            // The strict comparison keeps the earlier filter when sums are equal, the tie rule the
            // encoder is held to.
            for (int f = 1; f < 5; f++)
                if (sums[f] < sums[best])
                    best = f;
            const std::uint8_t *got = &raw[y * (stride + 1)];
            // Stops at the first wrong choice, since the bytes of another filter would differ from
            // rows[best] anyway and only add noise.
            ASSERT_EQ(got[0], best) << "row " << y;
            EXPECT_EQ(bytes(got + 1, got + 1 + stride), rows[best]) << "row " << y;
        }
        EXPECT_EQ(decode(file), px);
    }
}

// Covers zero width, zero height, channel counts of 2, 0 and 5, and null pixels.
TEST(Png, EncoderRefusesBadArguments)
{
    bytes px(64, 9);
    struct arg_case {
        const void *pixels;
        std::uint32_t w, h;
        int channels;
    };
    const arg_case cases[] = {
        {px.data(), 0, 4, 3}, {px.data(), 4, 0, 3}, {px.data(), 4, 4, 2},
        {px.data(), 4, 4, 0}, {px.data(), 4, 4, 5}, {nullptr, 4, 4, 3},
    };
    for (const arg_case &c : cases) {
        // A value the encoder must overwrite: a refusal has to set the size to 0 as well as return
        // null.
        std::size_t n = 77;
        EXPECT_EQ(velk_png_encode(c.pixels, c.w, c.h, c.channels, &n), nullptr);
        EXPECT_EQ(n, 0u);
    }
}

// A grey or RGB picture with a transparent colour (tRNS, PNG's own
// transparency for them, as ImageMagick writes a picture with one clear
// colour) is read as RGBA, that colour clear: it was once read opaque.
TEST(Png, ATransparentColourIsReadAsAlpha)
{
    struct key_case {
        const char *make; // ImageMagick's command, before the file name
        bytes rgba;       // what is read, 4 x 2
    };
    // The clear pixels keep their colour and lose only their alpha: CLEAR_G is still green and
    // CLEAR_K still black.
    const bytes R = {255, 0, 0, 255}, CLEAR_G = {0, 255, 0, 0}, GREY = {127, 127, 127, 255}, CLEAR_K = {0, 0, 0, 0};
    auto row = [](std::initializer_list<bytes> px) {
        bytes out;
        for (const bytes &p : px)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The expected rows run left to right, top row first: the point at 1,0 is the second pixel,
    // and the one at 2,1 is number 1 x 4 + 2 = 6 counted from zero.
    const key_case cases[] = {
        {"convert -size 4x2 xc:red -fill '#00ff00' -draw 'point 1,0' -transparent '#00ff00' PNG24:",
         row({R, CLEAR_G, R, R, R, R, R, R})},
        {"convert -size 4x2 xc:gray50 -fill black -draw 'point 2,1' -transparent black -define png:color-type=0 "
         "-define png:bit-depth=8 ",
         row({GREY, GREY, GREY, GREY, GREY, GREY, CLEAR_K, GREY})},
    };
    velk_temp_dir tmp;
    for (const key_case &c : cases) {
        SCOPED_TRACE(c.make);
        const std::string path = tmp.file("key.png");
        ASSERT_TRUE(oracle::run(std::string(c.make) + "'" + path + "'"));
        const bytes file = oracle::read(path);
        // Makes sure ImageMagick stored the transparency as a tRNS chunk. Had it written an alpha
        // channel, the pixels could match without the case under test being reached.
        ASSERT_NE(std::string(file.begin(), file.end()).find("tRNS"), std::string::npos);
        int ch = 0;
        EXPECT_EQ(decode(file, nullptr, nullptr, &ch), c.rgba);
        EXPECT_EQ(ch, 4);
    }
}

// The command the refusal of an interlaced PNG gives makes a PNG the reader
// reads (it once made a palette PNG, refused in turn).
TEST(Png, TheDeinterlaceCommandGivesAReadablePicture)
{
    velk_temp_dir tmp;
    const std::string it = tmp.file("it.png");
    ASSERT_TRUE(oracle::run("convert -size 16x8 gradient:red-blue -interlace PNG PNG24:'" + it + "'"));
    bytes file = oracle::read(it);
    // The starting file must be refused, or reading it after the command would prove nothing.
    EXPECT_TRUE(decode(file).empty());
    const std::string fix = VELK_PNG_DEINTERLACE;
    // The command is cut out of the message text itself, from "convert " up to the closing
    // bracket, so the test runs what a user would be told to run.
    const std::size_t from = fix.find("convert "), to = fix.find(')', from);
    ASSERT_NE(from, std::string::npos);
    std::string command = fix.substr(from, to - from);
    // Replaces the example name with the quoted temporary path. That path ends in it.png too, so
    // the search resumes past the inserted text and its two quotes; otherwise it would find its
    // own replacement again and never end.
    for (std::size_t at = command.find("it.png"); at != std::string::npos; at = command.find("it.png", at + it.size() + 2))
        command.replace(at, 6, "'" + it + "'");
    // The command leaves the picture as it was, less its interlacing.
    ASSERT_TRUE(oracle::run(command));
    // Read from the same path, as the command's output name was replaced along with its input
    // name.
    file = oracle::read(it);
    int ch = 0;
    const bytes px = decode(file, nullptr, nullptr, &ch);
    // Three channels or more show that the colour survived; the size check below then confirms 16
    // x 8 pixels.
    EXPECT_GE(ch, 3);
    EXPECT_EQ(px.size(), 16u * 8u * static_cast<unsigned>(ch));
}
