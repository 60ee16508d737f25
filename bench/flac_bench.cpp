// FLAC: our decoder and encoder against libFLAC at level 5 on the same
// audio: decode speed on both encoders' streams, encode speed and size.
#include "bench.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/flac_decode.h"
#include "codec/flac_encode.h"
#include "util/mem.h"

namespace {

// Both encoders are given this rate along with the song made from it, so a change here moves the
// synthesis, the stream headers and the beat length together.
constexpr std::uint32_t RATE = 44100;
// Counts stereo frames, not single samples: 30 s is 1,323,000 frames, or 2,646,000 interleaved
// 16-bit values.
constexpr std::uint32_t FRAMES = RATE * 30;

// Thirty seconds of song-like stereo: a bass line and chords of decaying
// harmonic notes, a noise hi-hat, each panned a little differently.
std::vector<std::int16_t> make_song()
{
    std::vector<std::int16_t> out(2 * static_cast<std::size_t>(FRAMES));
    // The fixed seed makes each call return the same samples, so the decode and encode figures are
    // about the same audio.
    std::uint32_t seed = 12345;
    const double notes[] = {110.0, 130.81, 146.83, 164.81, 196.0, 220.0, 246.94, 261.63};
    const std::uint32_t beat = RATE / 4;
    for (std::uint32_t i = 0; i < FRAMES; i++) {
        double t = static_cast<double>(i) / RATE;
        // A beat is 11,025 frames, so b runs from 0 to 119, and in_beat restarts the decay
        // envelopes at each beat.
        std::uint32_t b = i / beat, in_beat = i % beat;
        double env = std::exp(-3.0 * in_beat / beat);
        double l = 0, r = 0;
        // The bass moves on every second beat and sounds an octave below the table: at b = 2 it
        // plays 130.81 / 2 = 65.4 Hz.
        double bass = notes[(b / 2) % 8] / 2;
        l += 6000 * env * std::sin(2 * M_PI * bass * t);
        r += 5000 * env * std::sin(2 * M_PI * bass * t);
        for (int v = 0; v < 3; v++) {
            // The chord changes every four beats and takes every other table entry, wrapping at 8:
            // at b = 4 the voices use entries 1, 3 and 5, each an octave up.
            double f = notes[(b / 4 + 2 * v) % 8] * 2;
            double s = 0;
            for (int h = 1; h <= 4; h++)
                s += std::sin(2 * M_PI * f * h * t + v) / h;
            // The voices are panned in opposite directions: gains of 1800, 1400 and 1000 on the
            // left against 1000, 1400 and 1800 on the right.
            l += (1800 - 400 * v) * env * s;
            r += (1000 + 400 * v) * env * s;
        }
        // The unsigned product wraps modulo 2^32 by definition. The noise is taken from the upper
        // 16 bits because the low bits of such a sequence repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        double hat = (static_cast<int>(seed >> 16) % 2001 - 1000) * std::exp(-40.0 * in_beat / beat) * ((b & 1) ? 2.0 : 0.6);
        seed = seed * 1664525u + 1013904223u;
        double hiss = static_cast<int>(seed >> 16) % 41 - 20;
        l += hat + hiss;
        r += 0.7 * hat - hiss;
        // Clamping comes before the narrowing cast. The parts add up to less than 17,000 at most,
        // so the limits only matter if the gains are raised.
        out[2 * i] = static_cast<std::int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, l))));
        out[2 * i + 1] = static_cast<std::int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, r))));
    }
    return out;
}

// libFLAC may deliver the stream in many pieces, so each one is appended to the vector passed as
// client data.
FLAC__StreamEncoderWriteStatus collect(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                       uint32_t, void *user)
{
    std::vector<std::uint8_t> *out = static_cast<std::vector<std::uint8_t> *>(user);
    out->insert(out->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// libFLAC at level 5; its input is widened to 32 bits before the clock starts.
std::vector<std::uint8_t> libflac_encode(const std::vector<FLAC__int32> &wide)
{
    std::vector<std::uint8_t> out;
    FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, RATE);
    FLAC__stream_encoder_set_compression_level(e, 5);
    // With no seek callback the encoder cannot go back to correct its header, so the length given
    // here is the one that stays in the stream.
    FLAC__stream_encoder_set_total_samples_estimate(e, FRAMES);
    if (FLAC__stream_encoder_init_stream(e, collect, nullptr, nullptr, nullptr, &out) ==
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        FLAC__stream_encoder_process_interleaved(e, wide.data(), FRAMES);
        // Finishing encodes the frames that did not fill a whole block; out is complete only after
        // this call.
        FLAC__stream_encoder_finish(e);
    }
    FLAC__stream_encoder_delete(e);
    return out;
}

// The client data shared by both decoder callbacks: feed advances `at` through the input while
// take appends to `out`. It owns neither vector.
struct memory_stream {
    const std::vector<std::uint8_t> *in;
    std::size_t at;
    std::vector<std::int16_t> *out;
};

// On entry *bytes is the room in the buffer, on return the number of bytes supplied; the end is
// reported only by a later call that finds nothing left.
FLAC__StreamDecoderReadStatus feed(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *user)
{
    memory_stream *m = static_cast<memory_stream *>(user);
    std::size_t left = m->in->size() - m->at;
    if (left == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    if (*bytes > left)
        *bytes = left;
    std::memcpy(buffer, m->in->data() + m->at, *bytes);
    m->at += *bytes;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// libFLAC's output made into the same interleaved 16-bit form as ours.
FLAC__StreamDecoderWriteStatus take(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                    const FLAC__int32 *const buffer[], void *user)
{
    std::vector<std::int16_t> *out = static_cast<memory_stream *>(user)->out;
    std::size_t at = out->size(), n = frame->header.blocksize, ch = frame->header.channels;
    out->resize(at + n * ch);
    // The pointer is taken after the resize, which may move the vector's storage.
    std::int16_t *o = out->data() + at;
    for (std::size_t i = 0; i < n; i++)
        for (std::size_t c = 0; c < ch; c++)
            o[i * ch + c] = static_cast<std::int16_t>(buffer[c][i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC refuses to initialise a decoder without an error callback. Damage still shows, because
// decode_figure compares the samples with the song.
void ignore_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *)
{
}

std::vector<std::int16_t> libflac_decode(const std::vector<std::uint8_t> &file)
{
    std::vector<std::int16_t> out;
    // Room for the whole song up front keeps reallocation in take out of the timed runs.
    out.reserve(2 * static_cast<std::size_t>(FRAMES));
    memory_stream m{&file, 0, &out};
    FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
    if (FLAC__stream_decoder_init_stream(d, feed, nullptr, nullptr, nullptr, nullptr, take, nullptr, ignore_error,
                                         &m) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_delete(d);
    return out;
}

// Used for the comparison only, since its copy into a vector would add to the timing. A failed
// decode gives an empty vector, which cannot equal the song.
std::vector<std::int16_t> our_decode(const std::vector<std::uint8_t> &file)
{
    velk_pcm pcm;
    if (!velk_flac_decode(file.data(), file.size(), &pcm))
        return {};
    std::vector<std::int16_t> out(pcm.samples, pcm.samples + static_cast<std::size_t>(pcm.frames) * pcm.channels);
    velk_free(pcm.samples);
    return out;
}

// Speeds are measured in raw PCM, 5.292 MB for the song, so streams of different compressed size
// stay comparable: 0.02 s gives 264.6 MB/s.
const double PCM_MB = 2.0 * 2.0 * FRAMES / 1e6;

void decode_figure(const char *figure, const std::vector<std::uint8_t> &file, const std::vector<std::int16_t> &song)
{
    // Both decoders must return the song sample for sample before anything is timed, so no speed
    // is printed for wrong output.
    if (our_decode(file) != song || libflac_decode(file) != song) {
        printf("%s: the decoders disagree with the input\n", figure);
        return;
    }
    double ours = velk_bench_seconds(7, [&] {
        velk_pcm pcm;
        if (velk_flac_decode(file.data(), file.size(), &pcm))
            velk_free(pcm.samples);
    });
    // This side's time includes creating the decoder and interleaving the output in take.
    double lib = velk_bench_seconds(7, [&] { libflac_decode(file); });
    velk_bench_report(figure, PCM_MB / ours, PCM_MB / lib, "MB/s");
}

} // namespace

VELK_BENCH(flac_decode)
{
    std::vector<std::int16_t> song = make_song();
    std::vector<FLAC__int32> wide(song.begin(), song.end());
    std::size_t len = 0;
    std::uint8_t *ours = velk_flac_encode(song.data(), FRAMES, 2, RATE, &len);
    // The encoder's buffer is copied into a vector so that it can be released before the timing
    // starts.
    std::vector<std::uint8_t> ours_file(ours, ours + len);
    velk_free(ours);
    decode_figure("flac decode, libFLAC -5 stream", libflac_encode(wide), song);
    decode_figure("flac decode, our encoder's stream", ours_file, song);
}

VELK_BENCH(flac_encode)
{
    std::vector<std::int16_t> song = make_song();
    std::vector<FLAC__int32> wide(song.begin(), song.end());
    std::size_t len = 0;
    double ours = velk_bench_seconds(5, [&] {
        std::uint8_t *file = velk_flac_encode(song.data(), FRAMES, 2, RATE, &len);
        velk_free(file);
    });
    std::size_t lib_len = 0;
    // The encoder is created anew in each run, and the stream's size is kept for the size figure
    // below.
    double lib = velk_bench_seconds(3, [&] { lib_len = libflac_encode(wide).size(); });
    velk_bench_report("flac encode vs libFLAC -5", PCM_MB / ours, PCM_MB / lib, "MB/s");
    velk_bench_report("flac encoded size vs libFLAC -5", len / 1024.0, lib_len / 1024.0, "KiB");
}
