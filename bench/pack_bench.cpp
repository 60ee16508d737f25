// The asset pack's read throughput (lookup, positioned read, inflate where
// compressed, CRC-32) against a plain pread of the same byte ranges.
#include "bench.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "../tests/codec/deflate_test_data.h"
#include "codec/pack.h"
#include "codec/pack_writer.h"
#include "util/mem.h"

namespace {

struct bench_pack {
    std::string path;
    std::vector<std::string> names;
    std::size_t data_bytes = 0;
};

// Entries of 4 KiB to 256 KiB, incompressible (stored) or text (deflated).
bench_pack make_pack(bool compressible)
{
    bench_pack b;
    char tmpl[] = "/tmp/velk-bench-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0)
        close(fd);
    b.path = tmpl;
    velk_pack_writer *w = velk_pack_writer_create(b.path.c_str());
    std::uint64_t s = compressible ? 5 : 6;
    for (int i = 0; i < 400; i++) {
        std::size_t size = 4096u << (codec_test_next(&s) % 7);
        std::vector<unsigned char> data = compressible ? codec_test_text(size, static_cast<std::uint64_t>(i))
                                                       : codec_test_random(size, static_cast<std::uint64_t>(i));
        char name[64];
        snprintf(name, sizeof name, "arc/%03d/%03d.tim", i / 40, i);
        velk_pack_writer_add(w, name, 0, data.data(), data.size(), 1);
        b.names.push_back(name);
        b.data_bytes += size;
    }
    velk_pack_writer_finish(w);
    return b;
}

void read_figure(const char *figure, const bench_pack &b)
{
    velk_pack *pack = velk_pack_open(b.path.c_str());
    if (!pack) {
        printf("%s: the pack did not open\n", figure);
        return;
    }
    // The byte ranges the entries occupy, for the plain reads.
    struct range {
        std::uint64_t offset, size;
    };
    std::vector<range> ranges;
    std::size_t stored_bytes = 0;
    {
        FILE *f = fopen(b.path.c_str(), "rb");
        unsigned char h[32];
        if (!f || fread(h, 1, 32, f) != 32)
            return;
        std::uint64_t off = 0, size = 0;
        for (int i = 0; i < 8; i++)
            off |= static_cast<std::uint64_t>(h[16 + i]) << (8 * i);
        for (int i = 0; i < 4; i++)
            size |= static_cast<std::uint64_t>(h[24 + i]) << (8 * i);
        std::vector<unsigned char> t(size);
        fseek(f, static_cast<long>(off), SEEK_SET);
        if (fread(t.data(), 1, size, f) != size)
            return;
        fclose(f);
        auto le = [&](std::size_t at, int n) {
            std::uint64_t v = 0;
            for (int i = n - 1; i >= 0; i--)
                v = v << 8 | t[at + static_cast<std::size_t>(i)];
            return v;
        };
        std::size_t at = 4;
        for (std::uint64_t i = 0; i < le(0, 4); i++) {
            std::size_t n = le(at, 2);
            ranges.push_back({le(at + 2 + n + 4, 8), le(at + 2 + n + 12, 8)});
            stored_bytes += ranges.back().size;
            at += 2 + n + 32;
        }
    }
    double ours = velk_bench_seconds(5, [&] {
        for (const std::string &name : b.names) {
            std::size_t n = 0;
            velk_free(velk_pack_get(pack, name.c_str(), &n));
        }
    });
    int fd = open(b.path.c_str(), O_RDONLY);
    std::vector<unsigned char> buf(256 * 1024 + 16);
    double plain = velk_bench_seconds(5, [&] {
        for (const range &r : ranges)
            if (pread(fd, buf.data(), r.size, static_cast<off_t>(r.offset)) < 0)
                abort();
    });
    close(fd);
    velk_pack_close(pack);
    double mb = static_cast<double>(b.data_bytes) / 1e6;
    velk_bench_report(figure, mb / ours, mb / plain, "MB/s");
    printf("%-40s (%zu bytes of data in %zu stored bytes)\n", "", b.data_bytes, stored_bytes);
    remove(b.path.c_str());
}

} // namespace

VELK_BENCH(pack_read)
{
    read_figure("pack get, stored entries vs pread", make_pack(false));
    read_figure("pack get, deflated entries vs pread", make_pack(true));
}
