// DEFLATE against zlib level 6 on the same data: compression speed and size
// (one part, and a large input in parts on the pool) and decoding speed.
#include "bench.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

#include "../tests/codec/deflate_test_data.h"
#include "codec/deflate.h"
#include "codec/inflate.h"
#include "util/mem.h"

namespace {

double mb(std::size_t bytes)
{
    return static_cast<double>(bytes) / 1e6;
}

std::vector<unsigned char> zlib6(const std::vector<unsigned char> &in)
{
    return codec_test_zlib_deflate(in, 6, Z_DEFAULT_STRATEGY, -15);
}

// Inputs of 2 MiB or more are compressed in parts on the pool: their speed
// is given in processor time (all threads against zlib's one), and the
// wall-clock figure with threads separately, labelled as such.
void compress_figures(const char *label, const std::vector<unsigned char> &in, int repeats)
{
    std::size_t our_size = 0, their_size = 0;
    auto ours_run = [&] {
        unsigned char *p = velk_deflate(in.data(), in.size(), &our_size);
        velk_free(p);
    };
    auto theirs_run = [&] { their_size = zlib6(in).size(); };
    bool pooled = in.size() >= (2u << 20);
    double ours = pooled ? velk_bench_cpu_seconds(repeats, ours_run) : velk_bench_seconds(repeats, ours_run);
    double theirs = pooled ? velk_bench_cpu_seconds(repeats, theirs_run) : velk_bench_seconds(repeats, theirs_run);
    char name[96];
    snprintf(name, sizeof name, "%s: compress speed%s", label, pooled ? " (CPU time)" : "");
    velk_bench_report(name, mb(in.size()) / ours, mb(in.size()) / theirs, "MB/s");
    if (pooled) {
        double wall = velk_bench_seconds(repeats, ours_run);
        double wall_theirs = velk_bench_seconds(repeats, theirs_run);
        snprintf(name, sizeof name, "%s: wall clock, ours with threads", label);
        velk_bench_report(name, mb(in.size()) / wall, mb(in.size()) / wall_theirs, "MB/s");
    }
    snprintf(name, sizeof name, "%s: compressed size", label);
    velk_bench_report(name, static_cast<double>(our_size), static_cast<double>(their_size), "bytes");
}

// libdeflate, the fastest DEFLATE decoder players' tools use, as a second
// baseline when its shared library is installed (its C interface, looked up
// at run time: the build does not need its header).
struct libdeflate_api {
    void *lib = nullptr;
    void *(*alloc)() = nullptr;
    int (*decompress)(void *, const void *, std::size_t, void *, std::size_t, std::size_t *) = nullptr;
    void (*release)(void *) = nullptr;
};

const libdeflate_api &libdeflate()
{
    static libdeflate_api api = [] {
        libdeflate_api a;
        a.lib = dlopen("libdeflate.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!a.lib)
            return a;
        a.alloc = reinterpret_cast<void *(*)()>(dlsym(a.lib, "libdeflate_alloc_decompressor"));
        a.decompress = reinterpret_cast<int (*)(void *, const void *, std::size_t, void *, std::size_t, std::size_t *)>(
            dlsym(a.lib, "libdeflate_deflate_decompress"));
        a.release = reinterpret_cast<void (*)(void *)>(dlsym(a.lib, "libdeflate_free_decompressor"));
        if (!a.alloc || !a.decompress || !a.release)
            a.alloc = nullptr;
        return a;
    }();
    return api;
}

void inflate_figure(const char *label, const std::vector<unsigned char> &in, const std::vector<unsigned char> &stream,
                    int repeats)
{
    std::vector<unsigned char> out(in.size());
    std::size_t got = 0;
    double ours = velk_bench_seconds(repeats, [&] {
        velk_inflate(stream.data(), stream.size(), out.data(), out.size(), &got, nullptr);
    });
    bool same = got == in.size() && memcmp(out.data(), in.data(), got) == 0;
    double theirs = velk_bench_seconds(repeats, [&] {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<unsigned char *>(stream.data());
        z.avail_in = static_cast<uInt>(stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
    });
    char name[96];
    snprintf(name, sizeof name, "%s: decode speed%s", label, same ? "" : " (WRONG OUTPUT)");
    velk_bench_report(name, mb(in.size()) / ours, mb(in.size()) / theirs, "MB/s");
    const libdeflate_api &ld = libdeflate();
    if (!ld.alloc) {
        printf("%s: libdeflate.so.0 is not installed, no libdeflate figure\n", label);
        return;
    }
    void *d = ld.alloc();
    double fastest = velk_bench_seconds(repeats, [&] {
        std::size_t n = 0;
        ld.decompress(d, stream.data(), stream.size(), out.data(), out.size(), &n);
    });
    ld.release(d);
    snprintf(name, sizeof name, "%s: decode speed vs libdeflate", label);
    velk_bench_report(name, mb(in.size()) / ours, mb(in.size()) / fastest, "MB/s");
}

// The engine's own sources and scripts as real text (up to 1 MiB), from the
// source tree the program was built from (__FILE__ may be relative to the
// build folder, which gives nothing when run from elsewhere).
std::vector<unsigned char> source_text()
{
    namespace fs = std::filesystem;
    fs::path root = VELK_SOURCE_DIR;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const char *dir : {"src", "tests", "scripts"})
        for (fs::recursive_directory_iterator it(root / dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file())
                files.push_back(it->path());
    std::sort(files.begin(), files.end());
    std::vector<unsigned char> out;
    for (const fs::path &f : files) {
        std::ifstream in(f, std::ios::binary);
        out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (out.size() >= (1u << 20))
            break;
    }
    if (out.size() > (1u << 20))
        out.resize(1u << 20);
    return out;
}

} // namespace

VELK_BENCH(deflate)
{
    std::vector<unsigned char> text = codec_test_text(1u << 20, 1);
    std::vector<unsigned char> mixed = codec_test_mixed(1u << 20, 2);
    std::vector<unsigned char> sources = source_text();
    if (sources.empty()) {
        printf("source text: no sources under %s, no figure\n", VELK_SOURCE_DIR);
    } else {
        char label[64];
        snprintf(label, sizeof label, "source text %zu KiB, one part", sources.size() >> 10);
        compress_figures(label, sources, 5);
    }
    compress_figures("word text 1 MiB, one part", text, 5);
    compress_figures("mixed 1 MiB, one part", mixed, 5);
    std::vector<unsigned char> large = codec_test_mixed(32u << 20, 3);
    compress_figures("mixed 32 MiB, parts on the pool", large, 2);
}

namespace {

// Rows of flat colour runs, three and four bytes a pixel, as pictures give:
// matches a few bytes back.
std::vector<unsigned char> pixel_rows(std::size_t n)
{
    std::vector<unsigned char> out(n);
    std::uint64_t s = 9;
    std::size_t i = 0;
    while (i < n) {
        std::size_t px = 3 + codec_test_next(&s) % 2, run = 4 + codec_test_next(&s) % 200;
        unsigned char colour[4];
        for (unsigned char &c : colour)
            c = static_cast<unsigned char>(codec_test_next(&s));
        for (std::size_t k = 0; k < run * px && i < n; k++)
            out[i++] = colour[k % px];
    }
    return out;
}

} // namespace

VELK_BENCH(inflate)
{
    std::vector<unsigned char> text = codec_test_text(8u << 20, 4);
    std::vector<unsigned char> mixed = codec_test_mixed(8u << 20, 5);
    std::vector<unsigned char> pixels = pixel_rows(8u << 20);
    for (auto [label, in] : {std::pair{"text 8 MiB", &text}, std::pair{"mixed 8 MiB", &mixed},
                             std::pair{"pixel rows 8 MiB", &pixels}}) {
        char name[96];
        snprintf(name, sizeof name, "%s, zlib-6 stream", label);
        inflate_figure(name, *in, zlib6(*in), 5);
        std::size_t n = 0;
        unsigned char *p = velk_deflate(in->data(), in->size(), &n);
        std::vector<unsigned char> our_stream(p, p + n);
        velk_free(p);
        snprintf(name, sizeof name, "%s, our stream", label);
        inflate_figure(name, *in, our_stream, 5);
    }
}
