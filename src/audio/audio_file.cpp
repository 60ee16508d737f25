// FLAC and RIFF WAVE decoding for songs and sounds: the WAVE chunk walk checks
// every chunk against the bytes the file holds before it is read.
#include "audio/audio_file.h"

#include <cstring>

#include "codec/flac_decode.h"
#include "codec/le_bytes.h"
#include "util/blob.h"
#include "util/mem.h"

namespace {

// Interleaved stereo from n frames of 1 or 2 channels (16-bit samples at
// `in`, `stride` samples a frame); left takes the first, right the last.
std::int16_t *to_stereo(const std::int16_t *in, std::uint32_t n, int channels)
{
    auto *out = static_cast<std::int16_t *>(velk_alloc(4u * static_cast<std::size_t>(n ? n : 1)));
    if (!out)
        return nullptr;
    for (std::size_t i = 0; i < n; i++) {
        out[2 * i] = in[i * channels];
        out[2 * i + 1] = in[i * channels + channels - 1];
    }
    return out;
}

int decode_flac(const void *bytes, std::size_t len, std::int16_t **samples, std::uint32_t *frames,
                std::uint32_t *rate)
{
    velk_pcm pcm{};
    if (!velk_flac_decode(bytes, len, &pcm))
        return 0;
    std::int16_t *out = pcm.channels == 1 || pcm.channels == 2 ? to_stereo(pcm.samples, pcm.frames, pcm.channels)
                                                               : nullptr;
    velk_free(pcm.samples);
    if (!out)
        return 0;
    *samples = out;
    *frames = pcm.frames;
    *rate = pcm.rate;
    return 1;
}

int decode_wave(const std::uint8_t *p, std::size_t len, std::int16_t **samples, std::uint32_t *frames,
                std::uint32_t *rate)
{
    if (len < 20 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0)
        return 0;
    std::uint32_t channels = 0, hz = 0, bits = 0;
    const std::uint8_t *data = nullptr;
    std::uint64_t data_bytes = 0;
    for (std::uint64_t at = 12; len - at >= 8;) {
        const std::uint8_t *chunk = p + at;
        const std::uint64_t size = velk_le32(chunk + 4);
        const std::uint64_t room = len - at - 8; // bytes after the chunk header
        if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size <= room) {
            if (velk_le16(chunk + 8) != 1)
                return 0; // not PCM
            channels = velk_le16(chunk + 10);
            hz = velk_le32(chunk + 12);
            bits = velk_le16(chunk + 22);
        } else if (memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            data_bytes = size < room ? size : room;
        }
        const std::uint64_t step = 8 + size + (size & 1);
        if (step > len - at)
            break;
        at += step;
    }
    if (!data || bits != 16 || channels < 1 || channels > 2 || hz == 0)
        return 0;
    const std::uint64_t n = data_bytes / (2 * channels);
    if (n > 0x3FFFFFFFu)
        return 0;
    // The samples are read byte-wise: the data chunk may sit at any offset.
    auto *in = static_cast<std::int16_t *>(velk_alloc(static_cast<std::size_t>(n ? n : 1) * 2 * channels));
    if (!in)
        return 0;
    for (std::uint64_t i = 0; i < n * channels; i++)
        in[i] = static_cast<std::int16_t>(velk_le16(data + 2 * i));
    std::int16_t *out = to_stereo(in, static_cast<std::uint32_t>(n), static_cast<int>(channels));
    velk_free(in);
    if (!out)
        return 0;
    *samples = out;
    *frames = static_cast<std::uint32_t>(n);
    *rate = hz;
    return 1;
}

} // namespace

int velk_audio_decode(const void *bytes, std::size_t len, std::int16_t **samples, std::uint32_t *frames,
                      std::uint32_t *rate)
{
    if (!bytes || !samples || !frames || !rate)
        return 0;
    const auto *p = static_cast<const std::uint8_t *>(bytes);
    if (len >= 4 && memcmp(p, "fLaC", 4) == 0)
        return decode_flac(bytes, len, samples, frames, rate);
    return decode_wave(p, len, samples, frames, rate);
}

int velk_audio_file_decode(const char *path, std::int16_t **samples, std::uint32_t *frames, std::uint32_t *rate)
{
    blob b{};
    if (!path || !blob_read_file(&b, path))
        return 0;
    const int ok = velk_audio_decode(b.data, b.length, samples, frames, rate);
    blob_free(&b);
    return ok;
}
