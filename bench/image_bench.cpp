// Picture codecs against the libraries players' tools use: PNG decoding and
// encoding against libpng, JPEG decoding against libjpeg-turbo, on the same
// files in the same run.
#include "bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <vector>

#include "../tests/codec/picture_fixture.h"
#include "codec/image.h"
#include "codec/jpeg.h"
#include "codec/png.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t W = 1920, H = 1080;

double megapixels(std::uint32_t w, std::uint32_t h)
{
    return static_cast<double>(w) * h / 1e6;
}

// ---- libpng

void png_append(png_structp png, png_bytep data, png_size_t n)
{
    bytes *out = static_cast<bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

bytes libpng_encode(const bytes &px, std::uint32_t w, std::uint32_t h, int channels)
{
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, info, w, h, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < h; y++)
        png_write_row(png, px.data() + static_cast<std::size_t>(y) * w * channels);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct png_source {
    const bytes *file;
    std::size_t pos;
};

void png_take(png_structp png, png_bytep data, png_size_t n)
{
    png_source *s = static_cast<png_source *>(png_get_io_ptr(png));
    if (n > s->file->size() - s->pos)
        png_error(png, "past the end");
    memcpy(data, s->file->data() + s->pos, n);
    s->pos += n;
}

// Decodes into a new buffer (the caller frees it) with libpng's row reader,
// no conversions asked for: a new picture, as our decoder makes.
std::uint8_t *libpng_decode(const bytes &file)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_source src{&file, 0};
    png_set_read_fn(png, &src, png_take);
    png_read_info(png, info);
    std::uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    std::size_t stride = png_get_rowbytes(png, info);
    std::uint8_t *out = static_cast<std::uint8_t *>(malloc(stride * h));
    for (std::uint32_t y = 0; y < h; y++)
        png_read_row(png, out + y * stride, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    (void)w;
    return out;
}

bool ours_png_decode(const bytes &file, bytes *out)
{
    velk_image img{};
    if (!velk_png_decode(file.data(), file.size(), &img))
        return false;
    out->assign(img.pixels, img.pixels + static_cast<std::size_t>(img.width) * img.height * img.channels);
    velk_free(img.pixels);
    return true;
}

// Our encoder compresses a large picture in parts on the pool, libpng on one
// thread: the speed is compared in processor time, and the wall clock with
// our threads is given apart, labelled as such.
void encode_figures(const char *label, const bytes &px, int channels)
{
    std::size_t our_size = 0;
    bytes theirs_file;
    auto ours_run = [&] { velk_free(velk_png_encode(px.data(), W, H, channels, &our_size)); };
    auto theirs_run = [&] { theirs_file = libpng_encode(px, W, H, channels); };
    double ours = velk_bench_cpu_seconds(3, ours_run);
    double base = velk_bench_cpu_seconds(3, theirs_run);
    char name[96];
    snprintf(name, sizeof name, "%s: encode (CPU time)", label);
    velk_bench_report(name, megapixels(W, H) / ours, megapixels(W, H) / base, "MP/s");
    ours = velk_bench_seconds(3, ours_run);
    base = velk_bench_seconds(3, theirs_run);
    snprintf(name, sizeof name, "%s: encode, wall clock, ours with threads", label);
    velk_bench_report(name, megapixels(W, H) / ours, megapixels(W, H) / base, "MP/s");
    snprintf(name, sizeof name, "%s: file size", label);
    velk_bench_report(name, static_cast<double>(our_size), static_cast<double>(theirs_file.size()), "bytes");
}

// A flat picture as user interfaces are: panels of one colour with borders
// and rows of small glyph-like marks.
bytes flat_picture(int channels)
{
    bytes px(static_cast<std::size_t>(W) * H * static_cast<std::size_t>(channels));
    for (std::uint32_t y = 0; y < H; y++) {
        for (std::uint32_t x = 0; x < W; x++) {
            std::uint32_t panel = (x / 320) + 6 * (y / 270);
            bool border = x % 320 < 3 || y % 270 < 3;
            bool glyph = y % 270 > 40 && y % 270 < 230 && (y % 18) < 12 && x % 320 > 20 && x % 320 < 300 &&
                         ((x * 7 + (y / 18) * 13) % 11) < 5;
            std::uint8_t *p = &px[(static_cast<std::size_t>(y) * W + x) * static_cast<std::size_t>(channels)];
            for (int c = 0; c < channels; c++) {
                std::uint8_t base = static_cast<std::uint8_t>(40 + 30 * ((panel + static_cast<std::uint32_t>(c)) % 5));
                p[c] = c == 3 ? (border ? 255 : 224) : border ? 250 : glyph ? 16 : base;
            }
        }
    }
    return px;
}

void png_figures(const char *label, int channels)
{
    bytes px = picture_make(W, H, channels, 11);
    bytes theirs_file = libpng_encode(px, W, H, channels);
    std::size_t n = 0;
    unsigned char *p = velk_png_encode(px.data(), W, H, channels, &n);
    bytes our_file(p, p + n);
    velk_free(p);

    char name[96];
    for (int which = 0; which < 2; which++) {
        const bytes &file = which ? our_file : theirs_file;
        bytes a;
        bool same = ours_png_decode(file, &a);
        double ours = velk_bench_seconds(5, [&] {
            velk_image img{};
            velk_png_decode(file.data(), file.size(), &img);
            velk_free(img.pixels);
        });
        double base = velk_bench_seconds(5, [&] { free(libpng_decode(file)); });
        std::uint8_t *theirs = libpng_decode(file);
        same = same && memcmp(a.data(), theirs, a.size()) == 0;
        free(theirs);
        snprintf(name, sizeof name, "%s, %s file: decode%s", label, which ? "our" : "libpng's",
                 same ? "" : " (WRONG OUTPUT)");
        velk_bench_report(name, megapixels(W, H) / ours, megapixels(W, H) / base, "MP/s");
    }
    encode_figures(label, px, channels);
}

// ---- libjpeg-turbo

bytes libjpeg_encode(const bytes &px, std::uint32_t w, std::uint32_t h, int quality, int h_samp, int v_samp,
                     bool progressive)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.comp_info[0].h_samp_factor = h_samp;
    c.comp_info[0].v_samp_factor = v_samp;
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        JSAMPROW row = const_cast<JSAMPROW>(px.data() + static_cast<std::size_t>(c.next_scanline) * w * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    bytes out(mem, mem + size);
    free(mem);
    return out;
}

// Decodes into a new RGB buffer (the caller frees it), as our decoder does.
std::uint8_t *libjpeg_decode(const bytes &file)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    std::size_t stride = static_cast<std::size_t>(d.output_width) * 3;
    std::uint8_t *out = static_cast<std::uint8_t *>(malloc(stride * d.output_height));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out + d.output_scanline * stride;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

void jpeg_figure(const char *label, const bytes &px, int quality, int h_samp, int v_samp, bool progressive)
{
    bytes file = libjpeg_encode(px, W, H, quality, h_samp, v_samp, progressive);
    velk_image img{};
    bool ok = velk_jpeg_decode(file.data(), file.size(), &img) == 1;
    std::uint8_t *theirs = libjpeg_decode(file);
    int worst = 0;
    for (std::size_t i = 0; ok && i < static_cast<std::size_t>(W) * H * 3; i++)
        worst = std::max(worst, std::abs(img.pixels[i] - theirs[i]));
    velk_free(img.pixels);
    free(theirs);
    double ours = velk_bench_seconds(7, [&] {
        velk_image im{};
        velk_jpeg_decode(file.data(), file.size(), &im);
        velk_free(im.pixels);
    });
    double base = velk_bench_seconds(7, [&] { free(libjpeg_decode(file)); });
    char name[96];
    snprintf(name, sizeof name, "%s: decode%s", label, ok && worst <= 3 ? "" : " (WRONG OUTPUT)");
    velk_bench_report(name, megapixels(W, H) / ours, megapixels(W, H) / base, "MP/s");
}

} // namespace

VELK_BENCH(png)
{
    png_figures("PNG RGB 1920x1080", 3);
    png_figures("PNG RGBA 1920x1080", 4);
    encode_figures("PNG RGBA 1920x1080 flat (UI-like)", flat_picture(4), 4);
}

VELK_BENCH(jpeg)
{
    bytes px = picture_make(W, H, 3, 5);
    jpeg_figure("JPEG 4:2:0 q85 1920x1080", px, 85, 2, 2, false);
    jpeg_figure("JPEG 4:4:4 q95 1920x1080", px, 95, 1, 1, false);
    jpeg_figure("JPEG 4:2:2 q75 1920x1080", px, 75, 2, 1, false);
    jpeg_figure("JPEG progressive 4:2:0 q85", px, 85, 2, 2, true);
}
