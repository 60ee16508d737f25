// Pictures for the image codec tests and benchmarks: deterministic
// photo-like content (smooth shading, edges and grain), raw PPM/PGM files for
// the outside tools, and the largest single allocation a call makes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (gcc ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, std::size_t),
                                                          void (*free_hook)(const volatile void *));
#endif

// width x height x channels bytes: gradients, a few discs with hard edges,
// fine stripes and a little noise, so every filter and code length is used.
inline std::vector<std::uint8_t> picture_make(std::uint32_t w, std::uint32_t h, int channels, std::uint32_t seed)
{
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * static_cast<unsigned>(channels));
    std::uint64_t s = seed * 0x9e3779b97f4a7c15ull + 7;
    for (std::uint32_t y = 0; y < h; y++)
        for (std::uint32_t x = 0; x < w; x++) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            int grain = static_cast<int>(s >> 60) - 8;
            double fx = w > 1 ? static_cast<double>(x) / (w - 1) : 0, fy = h > 1 ? static_cast<double>(y) / (h - 1) : 0;
            double dx = fx - 0.35, dy = fy - 0.6;
            bool disc = dx * dx + dy * dy < 0.06;
            bool stripes = x % 7 < 2 && fy > 0.8;
            for (int c = 0; c < channels; c++) {
                double v = 255 * (c == 0 ? fx : c == 1 ? fy : c == 2 ? 1 - fx * fy : 0.5 + 0.5 * std::sin(fx * 9));
                v = 0.5 * v + 0.25 * 255 * (1 + std::sin(fx * 13 + fy * 7 + c));
                if (disc)
                    v = c == 1 ? 240 : 30;
                if (stripes)
                    v = 255 - v;
                int q = static_cast<int>(v) + grain;
                px[(static_cast<std::size_t>(y) * w + x) * channels + c] =
                    static_cast<std::uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
            }
        }
    return px;
}

// A binary PGM (1 channel) or PPM (3 channels) file for cjpeg and friends.
inline bool picture_write_pnm(const std::string &path, const std::vector<std::uint8_t> &px, std::uint32_t w,
                              std::uint32_t h, int channels)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P%d\n%u %u\n255\n", channels == 1 ? 5 : 6, w, h);
    bool ok = std::fwrite(px.data(), 1, px.size(), f) == px.size();
    return std::fclose(f) == 0 && ok;
}

// The pixels of a binary PGM/PPM file (as djpeg writes them); empty when the
// file is not one.
inline std::vector<std::uint8_t> picture_read_pnm(const std::string &path, std::uint32_t *w, std::uint32_t *h,
                                                  int *channels)
{
    std::vector<std::uint8_t> px;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return px;
    int kind = 0;
    unsigned maxval = 0;
    if (std::fscanf(f, "P%d %u %u %u", &kind, w, h, &maxval) == 4 && (kind == 5 || kind == 6) && maxval == 255 &&
        std::fgetc(f) != EOF) {
        *channels = kind == 5 ? 1 : 3;
        px.resize(static_cast<std::size_t>(*w) * *h * static_cast<unsigned>(*channels));
        if (std::fread(px.data(), 1, px.size(), f) != px.size())
            px.clear();
    }
    std::fclose(f);
    return px;
}

// The largest single block fn allocates, through the AddressSanitizer's
// allocation hooks; -1 when the build has no hooks to ask.
namespace picture_alloc {
inline std::size_t largest;
inline bool watching;
#if defined(__SANITIZE_ADDRESS__)
inline void on_malloc(const volatile void *, std::size_t size)
{
    if (watching && size > largest)
        largest = size;
}
inline void on_free(const volatile void *) {}
#endif
} // namespace picture_alloc

template <typename F> long long picture_largest_allocation(F &&fn)
{
#if defined(__SANITIZE_ADDRESS__)
    static const int installed = __sanitizer_install_malloc_and_free_hooks(picture_alloc::on_malloc, picture_alloc::on_free);
    (void)installed;
    picture_alloc::largest = 0;
    picture_alloc::watching = true;
    fn();
    picture_alloc::watching = false;
    return static_cast<long long>(picture_alloc::largest);
#else
    fn();
    return -1;
#endif
}
