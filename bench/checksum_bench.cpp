// The two checksums against zlib's on the same buffers: one that stays in
// the cache and one that does not.
#include "bench.h"

#include <cstdio>
#include <vector>
#include <zlib.h>

#include "../tests/codec/deflate_test_data.h"
#include "codec/crc.h"

namespace {

template <typename Ours, typename Theirs>
void checksum_figure(const char *figure, const std::vector<unsigned char> &data, int rounds, Ours ours_fn,
                     Theirs theirs_fn)
{
    unsigned ours_value = 0, theirs_value = 0;
    double ours = velk_bench_seconds(7, [&] {
        for (int i = 0; i < rounds; i++)
            ours_value = ours_fn(data);
    });
    double theirs = velk_bench_seconds(7, [&] {
        for (int i = 0; i < rounds; i++)
            theirs_value = theirs_fn(data);
    });
    double mb = static_cast<double>(data.size()) * rounds / 1e6;
    char name[96];
    snprintf(name, sizeof name, "%s%s", figure, ours_value == theirs_value ? "" : " (WRONG VALUE)");
    velk_bench_report(name, mb / ours, mb / theirs, "MB/s");
}

} // namespace

VELK_BENCH(checksum)
{
    std::vector<unsigned char> small = codec_test_random(64u << 10, 1);
    std::vector<unsigned char> large = codec_test_random(64u << 20, 2);
    auto crc = [](const std::vector<unsigned char> &d) { return velk_crc32(0, d.data(), d.size()); };
    auto zcrc = [](const std::vector<unsigned char> &d) {
        return static_cast<unsigned>(crc32(0, d.data(), static_cast<uInt>(d.size())));
    };
    auto adler = [](const std::vector<unsigned char> &d) { return velk_adler32(1, d.data(), d.size()); };
    auto zadler = [](const std::vector<unsigned char> &d) {
        return static_cast<unsigned>(adler32(1, d.data(), static_cast<uInt>(d.size())));
    };
    checksum_figure("CRC-32, 64 KiB (in cache)", small, 1000, crc, zcrc);
    checksum_figure("CRC-32, 64 MiB", large, 2, crc, zcrc);
    checksum_figure("Adler-32, 64 KiB (in cache)", small, 1000, adler, zadler);
    checksum_figure("Adler-32, 64 MiB", large, 2, adler, zadler);
}
