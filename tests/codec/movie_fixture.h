// A small STR movie made with the sample disc's writers for the packed-movie
// tests: moving pictures as MDEC frames with a stereo XA soundtrack.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/sector_ecc.h"
#include "sampledisc/mdec_writer.h"
#include "sampledisc/str_writer.h"

namespace movie_fixture {

using bytes = std::vector<std::uint8_t>;

inline bytes picture(int w, int h, int t)
{
    bytes rgb(static_cast<std::size_t>(w) * h * 3);
    unsigned noise = 12345u + static_cast<unsigned>(t) * 7919u;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            std::uint8_t *p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            // Fine detail (a hashed texture) keeps the frames several chunks long.
            const double v = std::sin((x + 2 * t) * 0.2) * std::cos((y - t) * 0.15);
            noise = noise * 1664525u + 1013904223u;
            const unsigned hash = noise;
            p[0] = static_cast<std::uint8_t>(100 + 60 * v + (hash >> 26));
            p[1] = static_cast<std::uint8_t>(((x * 3 + y * 2 + 5 * t) & 0x7F) + ((hash >> 16) & 127));
            p[2] = static_cast<std::uint8_t>((x < w / 2 ? 40 : 150) + ((hash >> 8) & 63));
        }
    return rgb;
}

inline bytes frame(int w, int h, int t, std::uint16_t q = 1)
{
    const bytes rgb = picture(w, h, t);
    bytes f(static_cast<std::size_t>(w) * h * 8 + 1024);
    f.resize(sd_mdec_encode_rgb(rgb.data(), w, h, q, f.data(), f.size()));
    return f;
}

// count frames of w x h with (optionally) sound interleaved after every
// seven video sectors.
inline bytes movie(int count, int w, int h, bool sound)
{
    std::vector<bytes> frames;
    std::vector<sd_str_frame> list;
    for (int t = 0; t < count; t++)
        frames.push_back(frame(w, h, t));
    for (const bytes &f : frames)
        list.push_back({f.data(), f.size()});
    std::vector<std::int16_t> pcm;
    if (sound) {
        pcm.resize(2 * 37800 / 4);
        for (std::size_t i = 0; i < pcm.size(); i++)
            pcm[i] = static_cast<std::int16_t>(7000 * std::sin(i * (i & 1 ? 0.031 : 0.047)));
    }
    sd_str_writer s;
    sd_str_init(&s, 1000);
    bytes out;
    if (sd_str_movie(&s, list.data(), list.size(), w, h, sound ? pcm.data() : nullptr, pcm.size() / 2))
        out.assign(s.sectors, s.sectors + s.count * SD_SECTOR);
    sd_str_free(&s);
    return out;
}

// The sectors as a streamed unpack leaves them: EDC and ECC not recomputed.
inline bytes without_checks(bytes v)
{
    for (std::size_t i = 0; i + SD_SECTOR <= v.size(); i += SD_SECTOR) {
        std::uint8_t *s = &v[i];
        if (s[15] != 2)
            continue;
        if (s[18] & 0x20)
            std::memset(s + VELK_SECTOR_FORM2_EDC, 0, 4);
        else
            std::memset(s + VELK_SECTOR_FORM1_EDC, 0, SD_SECTOR - VELK_SECTOR_FORM1_EDC);
    }
    return v;
}

} // namespace movie_fixture
