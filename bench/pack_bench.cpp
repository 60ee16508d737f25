// The asset pack's read throughput (lookup, positioned read, inflate where
// compressed, CRC-32) against a plain pread of the bytes the caller receives.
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
    std::string path;  // the pack
    std::string plain; // the entries' bytes one after another, as a caller receives them
    std::vector<std::string> names;
    std::vector<std::size_t> sizes;
    std::size_t data_bytes = 0;
};

std::string temp_file()
{
    char tmpl[] = "/tmp/velk-bench-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0)
        close(fd);
    return tmpl;
}

// Entries of 4 KiB to 256 KiB, incompressible (stored) or text (deflated).
bench_pack make_pack(bool compressible)
{
    bench_pack b;
    b.path = temp_file();
    b.plain = temp_file();
    FILE *plain = fopen(b.plain.c_str(), "wb");
    velk_pack_writer *w = velk_pack_writer_create(b.path.c_str());
    std::uint64_t s = compressible ? 5 : 6;
    for (int i = 0; i < 400; i++) {
        std::size_t size = 4096u << (codec_test_next(&s) % 7);
        std::vector<unsigned char> data = compressible ? codec_test_text(size, static_cast<std::uint64_t>(i))
                                                       : codec_test_random(size, static_cast<std::uint64_t>(i));
        char name[64];
        snprintf(name, sizeof name, "arc/%03d/%03d.tim", i / 40, i);
        velk_pack_writer_add(w, name, 0, data.data(), data.size(), 1);
        if (plain && fwrite(data.data(), 1, size, plain) != size)
            abort();
        b.names.push_back(name);
        b.sizes.push_back(size);
        b.data_bytes += size;
    }
    velk_pack_writer_finish(w);
    if (plain)
        fclose(plain);
    return b;
}

// Every entry got by name from the pack against a pread of as many bytes as
// the entry holds, from a plain file of the same contents: the figure counts
// the bytes the caller receives on both sides.
void read_figure(const char *figure, const bench_pack &b)
{
    velk_pack *pack = velk_pack_open(b.path.c_str());
    int fd = open(b.plain.c_str(), O_RDONLY);
    if (!pack || fd < 0) {
        printf("%s: the pack or its plain copy did not open\n", figure);
        if (pack)
            velk_pack_close(pack);
        if (fd >= 0)
            close(fd);
        return;
    }
    double ours = velk_bench_seconds(5, [&] {
        for (const std::string &name : b.names) {
            std::size_t n = 0;
            velk_free(velk_pack_get(pack, name.c_str(), &n));
        }
    });
    // The plain side also gets a buffer of its own an entry, as the pack's
    // caller does.
    double plain = velk_bench_seconds(5, [&] {
        off_t at = 0;
        for (std::size_t size : b.sizes) {
            unsigned char *buf = static_cast<unsigned char *>(velk_alloc(size));
            if (!buf || pread(fd, buf, size, at) != static_cast<ssize_t>(size))
                abort();
            velk_free(buf);
            at += static_cast<off_t>(size);
        }
    });
    close(fd);
    velk_pack_close(pack);
    double mb = static_cast<double>(b.data_bytes) / 1e6;
    velk_bench_report(figure, mb / ours, mb / plain, "MB/s");
    remove(b.path.c_str());
    remove(b.plain.c_str());
}

} // namespace

VELK_BENCH(pack_read)
{
    read_figure("pack get, stored entries vs pread", make_pack(false));
    read_figure("pack get, deflated entries vs pread", make_pack(true));
}
