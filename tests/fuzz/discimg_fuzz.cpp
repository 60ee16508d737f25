// Fuzz target of the disc image reader: the bytes as an image (through an
// inherited descriptor), or a cue sheet and its image split at the first NUL
// when they start like a sheet; then root-file reads and a whole extraction.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "extract/discimg.h"

namespace {

int remove_one(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void write_all(int fd, const std::uint8_t *p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void exercise(velk_discimg *img, const std::string &dir)
{
    char buf[4096];
    velk_discimg_has_root_file(img, "SYSTEM.CNF");
    velk_discimg_read_root_file(img, "SYSTEM.CNF", buf, sizeof buf);
    FILE *log = fopen("/dev/null", "w");
    velk_discimg_stats st;
    velk_discimg_extract(img, (dir + "/out").c_str(), log, nullptr, nullptr, &st);
    if (log)
        fclose(log);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    char tmpl[] = "/tmp/velk-discimg-fuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        return 0;
    std::string dir = tmpl;
    const void *nul = size ? memchr(data, 0, size) : nullptr;
    bool sheet = nul && size >= 4 && (memcmp(data, "FILE", 4) == 0 || memcmp(data, "TRAC", 4) == 0);
    if (sheet) {
        // The sheet may name only files beside it.
        std::size_t text = static_cast<std::size_t>(static_cast<const std::uint8_t *>(nul) - data);
        if (!memchr(data, '/', text)) {
            std::string cue = dir + "/x.cue", bin = dir + "/x.bin";
            FILE *f = fopen(cue.c_str(), "wb");
            FILE *g = fopen(bin.c_str(), "wb");
            if (f && g) {
                fwrite(data, 1, text, f);
                fwrite(data + text + 1, 1, size - text - 1, g);
            }
            if (f)
                fclose(f);
            if (g)
                fclose(g);
            char reason[256];
            if (velk_discimg *img = velk_discimg_open(cue.c_str(), reason, sizeof reason)) {
                exercise(img, dir);
                velk_discimg_close(img);
            }
        }
    } else {
        int fd = memfd_create("image", 0);
        if (fd >= 0) {
            write_all(fd, data, size);
            std::string path = "fd:" + std::to_string(fd);
            char reason[256];
            if (velk_discimg *img = velk_discimg_open(path.c_str(), reason, sizeof reason)) {
                exercise(img, dir);
                velk_discimg_close(img);
            }
            close(fd);
        }
    }
    nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
