// Outside checks for the FLAC tests: the flac and metaflac tools, libFLAC's
// own view of a stream's frames, WAV files, test signals and a frame builder.
#pragma once

#include <FLAC/stream_decoder.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/run.h"

namespace flac_oracle {

using bytes = std::vector<std::uint8_t>;
using pcm16 = std::vector<std::int16_t>;

// ---- files and tools -------------------------------------------------------

inline bool write_file(const std::string &path, const void *data, std::size_t len)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, len, f) == len;
    return fclose(f) == 0 && ok;
}

inline bytes read_file(const std::string &path)
{
    bytes out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    fclose(f);
    return out;
}

// Runs a shell command; its exit status, -1 when it could not run.
inline int run(const std::string &cmd)
{
    int st = std::system(cmd.c_str());
    return st == -1 ? -1 : WEXITSTATUS(st);
}

// Standard output of a command as bytes; status receives its exit status.
inline bytes capture(const std::string &cmd, int *status)
{
    const std::string out = velk_test_run(cmd, status);
    return bytes(out.begin(), out.end());
}

// A 16-bit PCM WAV file.
inline bool write_wav(const std::string &path, const pcm16 &samples, int channels, std::uint32_t rate)
{
    std::uint32_t data_len = static_cast<std::uint32_t>(samples.size() * 2);
    bytes h;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint32_t v) {
        h.push_back(static_cast<std::uint8_t>(v));
        h.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto tag = [&](const char *t) {
        for (int i = 0; i < 4; i++)
            h.push_back(static_cast<std::uint8_t>(t[i]));
    };
    tag("RIFF");
    u32(36 + data_len);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(static_cast<std::uint32_t>(channels));
    u32(rate);
    u32(rate * static_cast<std::uint32_t>(channels) * 2);
    u16(static_cast<std::uint32_t>(channels) * 2);
    u16(16);
    tag("data");
    u32(data_len);
    for (std::int16_t s : samples)
        u16(static_cast<std::uint16_t>(s));
    return write_file(path, h.data(), h.size());
}

// What `flac -d` makes of a file, as raw little-endian samples.
inline pcm16 flac_tool_decode(const std::string &path, int *status)
{
    bytes raw = capture("flac -s -d -c --force-raw-format --endian=little --sign=signed '" + path + "'", status);
    pcm16 out(raw.size() / 2);
    for (std::size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<std::int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return out;
}

// ---- libFLAC's view of a stream --------------------------------------------

struct subframe_info {
    int type;            // FLAC__SUBFRAME_TYPE_*
    unsigned order;      // fixed or LPC order
    unsigned wasted;     // wasted bits
    int partition_order; // -1 without a residual
};

struct frame_info {
    unsigned blocksize;
    int assignment; // FLAC__CHANNEL_ASSIGNMENT_*
    std::vector<subframe_info> sub;
};

struct inspection {
    bool ok;
    unsigned channels, bps, rate;
    std::uint64_t total;
    std::vector<frame_info> frames;
    pcm16 pcm;
};

struct inspect_state {
    const bytes *data;
    std::size_t at;
    inspection *out;
};

inline FLAC__StreamDecoderReadStatus inspect_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *n,
                                                  void *user)
{
    inspect_state *st = static_cast<inspect_state *>(user);
    std::size_t left = st->data->size() - st->at;
    if (left == 0) {
        *n = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    if (*n > left)
        *n = left;
    std::copy(st->data->begin() + static_cast<std::ptrdiff_t>(st->at),
              st->data->begin() + static_cast<std::ptrdiff_t>(st->at + *n), buffer);
    st->at += *n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

inline FLAC__StreamDecoderWriteStatus inspect_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                    const FLAC__int32 *const buffer[], void *user)
{
    inspection *out = static_cast<inspect_state *>(user)->out;
    frame_info fi{frame->header.blocksize, static_cast<int>(frame->header.channel_assignment), {}};
    for (unsigned c = 0; c < frame->header.channels; c++) {
        const FLAC__Subframe &s = frame->subframes[c];
        subframe_info si{static_cast<int>(s.type), 0, s.wasted_bits, -1};
        if (s.type == FLAC__SUBFRAME_TYPE_FIXED) {
            si.order = s.data.fixed.order;
            si.partition_order = static_cast<int>(s.data.fixed.entropy_coding_method.data.partitioned_rice.order);
        } else if (s.type == FLAC__SUBFRAME_TYPE_LPC) {
            si.order = s.data.lpc.order;
            si.partition_order = static_cast<int>(s.data.lpc.entropy_coding_method.data.partitioned_rice.order);
        }
        fi.sub.push_back(si);
    }
    out->frames.push_back(fi);
    for (unsigned i = 0; i < frame->header.blocksize; i++)
        for (unsigned c = 0; c < frame->header.channels; c++)
            out->pcm.push_back(static_cast<std::int16_t>(buffer[c][i]));
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

inline void inspect_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *m, void *user)
{
    inspection *out = static_cast<inspect_state *>(user)->out;
    if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
        out->channels = m->data.stream_info.channels;
        out->bps = m->data.stream_info.bits_per_sample;
        out->rate = m->data.stream_info.sample_rate;
        out->total = m->data.stream_info.total_samples;
    }
}

inline void inspect_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *user)
{
    static_cast<inspect_state *>(user)->out->ok = false;
}

// Decodes a whole stream with libFLAC, keeping every frame's layout.
inline inspection inspect(const bytes &file)
{
    inspection out{};
    out.ok = true;
    inspect_state st{&file, 0, &out};
    FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
    if (!d || FLAC__stream_decoder_init_stream(d, inspect_read, nullptr, nullptr, nullptr, nullptr, inspect_write,
                                               inspect_metadata, inspect_error,
                                               &st) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        out.ok = false;
    } else if (!FLAC__stream_decoder_process_until_end_of_stream(d)) {
        out.ok = false;
    }
    if (d)
        FLAC__stream_decoder_delete(d);
    return out;
}

// ---- test signals ----------------------------------------------------------

struct rng {
    std::uint32_t s;
    std::uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Uniform in -amp..amp.
    int around(int amp) { return static_cast<int>(next() % (2u * static_cast<unsigned>(amp) + 1)) - amp; }
};

inline std::int16_t clip16(double v)
{
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : std::lround(v));
}

// A few harmonics with a slow vibrato and a little noise: music-like audio
// that linear prediction handles well. Channels get different tones.
inline pcm16 tone_mix(std::uint32_t frames, int channels, std::uint32_t seed)
{
    rng r{seed | 1};
    pcm16 out(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    for (std::uint32_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) {
            double t = i / 44100.0, f = 220.0 * (c + 1) * (1 + 0.01 * std::sin(2 * M_PI * 3 * t));
            double v = 7000 * std::sin(2 * M_PI * f * t) + 3000 * std::sin(2 * M_PI * 2.01 * f * t) +
                       1500 * std::sin(2 * M_PI * 3.03 * f * t + c) + r.around(40);
            out[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                clip16(v);
        }
    return out;
}

// Four stereo stretches of `stretch` frames, each made so that one channel
// coding is clearly cheapest. X and Y are unrelated tones with noise; the
// noise decides the cost, since prediction takes the tones nearly for free:
// (X, Y) independent; (X, X + Y) left/side; (X + Y, X) side/right;
// (X + Y/2, X - Y/2) mid/side.
inline pcm16 stereo_modes(std::uint32_t stretch, std::uint32_t seed)
{
    pcm16 tones = tone_mix(4 * stretch, 2, seed);
    rng r{seed * 7 + 3};
    pcm16 out(tones.size());
    for (std::uint32_t i = 0; i < 4 * stretch; i++) {
        int x = tones[2 * i] / 2 + r.around(1000), y = tones[2 * i + 1] / 2 + r.around(1000);
        int l = x, rr = y;
        switch (i / stretch) {
        case 1: rr = x + y; break;
        case 2: l = x + y; rr = x; break;
        case 3: l = x + y / 2; rr = x - y / 2; break;
        default: break;
        }
        out[2 * i] = clip16(l);
        out[2 * i + 1] = clip16(rr);
    }
    return out;
}

inline pcm16 noise(std::uint32_t frames, int channels, int amp, std::uint32_t seed)
{
    rng r{seed | 1};
    pcm16 out(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    for (std::int16_t &s : out)
        s = static_cast<std::int16_t>(r.around(amp));
    return out;
}

// ---- hand-made streams -----------------------------------------------------

// Bitwise reference checksums, independent of the decoder's tables.
inline std::uint8_t ref_crc8(const std::uint8_t *d, std::size_t n)
{
    unsigned c = 0;
    for (std::size_t i = 0; i < n; i++) {
        c ^= d[i];
        for (int b = 0; b < 8; b++)
            c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xff : (c << 1) & 0xff;
    }
    return static_cast<std::uint8_t>(c);
}

inline std::uint16_t ref_crc16(const std::uint8_t *d, std::size_t n)
{
    unsigned c = 0;
    for (std::size_t i = 0; i < n; i++) {
        c ^= static_cast<unsigned>(d[i]) << 8;
        for (int b = 0; b < 8; b++)
            c = (c & 0x8000) ? ((c << 1) ^ 0x8005) & 0xffff : (c << 1) & 0xffff;
    }
    return static_cast<std::uint16_t>(c);
}

// A most-significant-first bit writer over a byte vector.
struct bitbuf {
    bytes out;
    std::uint64_t acc = 0;
    int n = 0;
    void put(std::uint64_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; i--) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++n == 8) {
                out.push_back(static_cast<std::uint8_t>(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void zeros(std::uint64_t count)
    {
        for (; count >= 32; count -= 32)
            put(0, 32);
        put(0, static_cast<int>(count));
    }
    void align()
    {
        if (n)
            put(0, 8 - n);
    }
};

// "fLaC" and a last stream information block.
inline bytes stream_head(int channels, int bps, std::uint32_t total, std::uint32_t rate = 44100)
{
    bitbuf b;
    for (char c : std::string("fLaC"))
        b.put(static_cast<std::uint8_t>(c), 8);
    b.put(0x80, 8);
    b.put(34, 24);
    b.put(4096, 16);
    b.put(4096, 16);
    b.put(0, 48);
    b.put(rate, 20);
    b.put(static_cast<std::uint64_t>(channels - 1), 3);
    b.put(static_cast<std::uint64_t>(bps - 1), 5);
    b.put(total, 36);
    b.put(0, 64);
    b.put(0, 64);
    return b.out;
}

// Header fields of a hand-made frame; size_value and rate_value are written
// when their codes ask for them.
struct frame_fields {
    unsigned bs_code = 7;
    unsigned bs_value = 0; // written as is for codes 6 and 7 (block size - 1)
    unsigned assignment = 0;
    unsigned size_code = 4;
    unsigned rate_code = 0;
    unsigned rate_value = 0;
    bytes number = {0x00};
    unsigned sync = 0xfff8;
};

// A frame with correct CRCs; `subframes` writes the subframes.
inline bytes frame(const frame_fields &f, const std::function<void(bitbuf &)> &subframes)
{
    bitbuf b;
    b.put(f.sync, 16);
    b.put(f.bs_code, 4);
    b.put(f.rate_code, 4);
    b.put(f.assignment, 4);
    b.put(f.size_code, 3);
    b.put(0, 1);
    for (std::uint8_t x : f.number)
        b.put(x, 8);
    if (f.bs_code == 6)
        b.put(f.bs_value, 8);
    else if (f.bs_code == 7)
        b.put(f.bs_value, 16);
    if (f.rate_code == 12)
        b.put(f.rate_value, 8);
    else if (f.rate_code == 13 || f.rate_code == 14)
        b.put(f.rate_value, 16);
    b.put(ref_crc8(b.out.data(), b.out.size()), 8);
    subframes(b);
    b.align();
    b.put(ref_crc16(b.out.data(), b.out.size()), 16);
    return b.out;
}

inline bytes join(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace flac_oracle
