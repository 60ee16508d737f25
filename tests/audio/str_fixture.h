// Helpers of the movie tests: STR movies of any size and pace made with the
// sample disc's writers, our decode of a stream, ffmpeg's decode of a file
// (psxstr, mdec, adpcm_xa) and the picture distance between the two.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/fmv.h"
#include "audio/str.h"
#include "sampledisc/design.h"
#include "sampledisc/mdec_writer.h"
#include "sampledisc/sector_writer.h"
#include "sampledisc/str_writer.h"
#include "support/disc_fixture.h"
#include "util/mem.h"

namespace strfx {

using bytes = std::vector<std::uint8_t>;
using picture = std::vector<std::uint32_t>;

// count frames of the design's moving picture at w x h, each frame taking
// per_frame sectors (every eighth a stereo sound sector), with the finest
// quantiser whose frames all fit; empty when none fits.
inline bytes paced_movie(int w, int h, int count, int per_frame, bool sound, int hue = 120)
{
    sd_movie mv;
    mv.name = "TEST";
    mv.width = w;
    mv.height = h;
    mv.frames = count;
    mv.hue = hue;
    mv.dancer = -1;
    const std::size_t room = static_cast<std::size_t>(per_frame - (per_frame + 7) / 8) * SD_STR_CHUNK;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    std::vector<bytes> data(static_cast<std::size_t>(count));
    std::vector<sd_str_frame> frames(static_cast<std::size_t>(count));
    int q = 1;
    for (; q < 64; q++) {
        bool fits = true;
        for (int k = 0; k < count && fits; k++) {
            sd_movie_frame(&mv, k, rgb.data());
            bytes &d = data[static_cast<std::size_t>(k)];
            d.assign(room, 0);
            d.resize(sd_mdec_encode_rgb(rgb.data(), w, h, static_cast<std::uint16_t>(q), d.data(), d.size()));
            fits = !d.empty();
        }
        if (fits)
            break;
    }
    if (q == 64)
        return {};
    for (int k = 0; k < count; k++)
        frames[static_cast<std::size_t>(k)] = {data[static_cast<std::size_t>(k)].data(),
                                               data[static_cast<std::size_t>(k)].size()};
    const std::size_t pcm_frames =
        sound ? sd_str_paced_sound_sectors(static_cast<std::size_t>(count), per_frame) * SD_FRAMES_PER_SECTOR : 0;
    const std::vector<std::int16_t> pcm = sd_movie_sound(&mv, pcm_frames);
    sd_str_writer wr;
    sd_str_init(&wr, 0);
    bytes out;
    bool ok = true;
    if (sound) {
        ok = sd_str_movie_paced(&wr, frames.data(), frames.size(), w, h, per_frame, pcm.data(), pcm_frames);
    } else {
        // Without sound every sector of a frame's span is video.
        for (int k = 0; k < count && ok; k++)
            for (int c = 0; c < per_frame && ok; c++)
                ok = sd_str_add_chunk(&wr, frames[static_cast<std::size_t>(k)].data,
                                      frames[static_cast<std::size_t>(k)].size, static_cast<std::uint32_t>(k + 1), w,
                                      h, c, per_frame);
    }
    sd_str_end(&wr);
    if (ok)
        out.assign(wr.sectors, wr.sectors + wr.count * SD_SECTOR);
    sd_str_free(&wr);
    return out;
}

// A copy of the bytes in the engine's allocator, for the openers that take them.
inline std::uint8_t *engine_copy(const bytes &b)
{
    auto *p = static_cast<std::uint8_t *>(velk_alloc(b.empty() ? 1 : b.size()));
    if (!b.empty())
        std::memcpy(p, b.data(), b.size());
    return p;
}

struct decoded {
    std::vector<picture> frames;
    std::vector<double> seconds;
    int width = 0, height = 0;
    velk_fmv_stats stats{};
    std::vector<std::int16_t> pcm;
    std::uint32_t rate = 0;
};

inline int keep_frame(void *user, const std::uint32_t *pixels, int w, int h, std::uint32_t, double seconds, double)
{
    auto *d = static_cast<decoded *>(user);
    d->frames.emplace_back(pixels, pixels + static_cast<std::size_t>(w) * h);
    d->seconds.push_back(seconds);
    d->width = w;
    d->height = h;
    return 1;
}

// Every frame and the soundtrack of a stream, as the player hands them out.
inline decoded decode(velk_str *s)
{
    decoded d;
    velk_fmv_play_str(s, keep_frame, &d, &d.stats);
    std::uint32_t frames = 0;
    std::int16_t *pcm = velk_fmv_audio_str(s, &frames, &d.rate);
    if (pcm)
        d.pcm.assign(pcm, pcm + 2 * static_cast<std::size_t>(frames));
    velk_free(pcm);
    return d;
}

inline decoded decode_bytes(const bytes &movie)
{
    velk_str *s = velk_str_open_owned(engine_copy(movie), movie.size());
    decoded d = decode(s);
    velk_str_close(s);
    return d;
}

struct ffmpeg_out {
    bytes rgb; // every frame back to back, 3 bytes a pixel
    std::vector<std::int16_t> pcm;
    bool ok = false;
};

// ffmpeg's decode of movie files in one run: each file's frames as rgb24,
// and its first sound stream where `sound` says so.
inline std::vector<ffmpeg_out> ffmpeg_decode_all(const std::vector<std::string> &files, const std::string &scratch,
                                                 const std::vector<bool> &sound)
{
    std::vector<ffmpeg_out> out(files.size());
    std::string cmd = "ffmpeg -nostdin -v fatal -y";
    for (const std::string &f : files)
        cmd += " -f psxstr -i '" + f + "'";
    for (std::size_t i = 0; i < files.size(); i++) {
        const std::string n = std::to_string(i);
        cmd += " -map " + n + ":v:0 -f rawvideo -pix_fmt rgb24 '" + scratch + n + ".rgb'";
        if (sound[i])
            cmd += " -map " + n + ":a:0 -f s16le -c:a pcm_s16le '" + scratch + n + ".pcm'";
    }
    if (files.empty() || disc_run(cmd) != 0)
        return out;
    for (std::size_t i = 0; i < files.size(); i++) {
        ffmpeg_out &o = out[i];
        const std::string n = std::to_string(i);
        o.rgb = disc_read(scratch + n + ".rgb");
        if (sound[i]) {
            const bytes raw = disc_read(scratch + n + ".pcm");
            o.pcm.resize(raw.size() / 2);
            for (std::size_t k = 0; k < o.pcm.size(); k++)
                o.pcm[k] = static_cast<std::int16_t>(raw[2 * k] | raw[2 * k + 1] << 8);
        }
        o.ok = true;
    }
    return out;
}

inline ffmpeg_out ffmpeg_decode(const std::string &file, const std::string &scratch, bool sound)
{
    return ffmpeg_decode_all({file}, scratch, {sound})[0];
}

// PSNR (dB) of our picture against ffmpeg's rgb24 frame of the same size.
inline double psnr(const picture &ours, const std::uint8_t *theirs)
{
    double err = 0;
    for (std::size_t i = 0; i < ours.size(); i++)
        for (int c = 0; c < 3; c++) {
            const int a = static_cast<int>((ours[i] >> (16 - 8 * c)) & 0xFF);
            const double e = a - theirs[3 * i + static_cast<std::size_t>(c)];
            err += e * e;
        }
    const double mse = err / (3.0 * static_cast<double>(ours.size()));
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The largest sample difference between two soundtracks of equal length.
inline int max_diff(const std::vector<std::int16_t> &a, const std::vector<std::int16_t> &b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

} // namespace strfx
