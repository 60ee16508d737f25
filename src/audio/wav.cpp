// The WAVE writer: "RIFF"/"WAVE" with a 16-byte PCM format chunk (two
// channels, 16 bits) and one data chunk, all little-endian.
#include "audio/wav.h"

#include <cerrno>
#include <cstdio>

#include "util/blob.h"

namespace {

void put16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t *p, std::uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

} // namespace

int velk_wav_write(const char *path, const std::int16_t *samples, std::uint32_t frames, std::uint32_t rate)
{
    // A null samples pointer is accepted when frames is 0, which gives a file of just the 44-byte
    // header.
    if (!path || (frames && !samples)) {
        errno = EINVAL;
        return 0;
    }
    // The RIFF size 36 + 4 * frames and the byte rate 4 * rate must both fit 32 bits. The largest
    // frame count let through is 1073741814, for a RIFF size of 4294967292.
    if (frames > (0xFFFFFFFFu - 36) / 4 || rate > 0xFFFFFFFFu / 4) {
        errno = EFBIG;
        return 0;
    }
    std::uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(h + 4, 36 + 4 * frames);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 2);
    put32(h + 24, rate);
    put32(h + 28, 4 * rate);
    put16(h + 32, 4);
    put16(h + 34, 16);
    h[36] = 'd';
    h[37] = 'a';
    h[38] = 't';
    h[39] = 'a';
    put32(h + 40, 4 * frames);

    char tmp[1200];
    FILE *f = velk_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f)
        return 0;
    bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
    std::uint8_t buf[8192];
    const std::uint64_t total = 2ull * frames;
    for (std::uint64_t i = 0; ok && i < total;) {
        std::size_t n = 0;
        // Samples go out in blocks of up to 4096, stored low byte first by put16, so the file does
        // not depend on the host's byte order.
        for (; n < sizeof buf / 2 && i < total; n++, i++)
            put16(buf + 2 * n, static_cast<std::uint16_t>(samples[i]));
        ok = fwrite(buf, 2, n, f) == n;
    }
    return velk_atomic_close(f, tmp, path, ok);
}
