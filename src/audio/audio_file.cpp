// FLAC and RIFF WAVE decoding for songs and sounds: the WAVE chunk walk checks
// every chunk against the bytes the file holds before it is read.
#include "audio/audio_file.h"

#include <cstring>

#include <cstdio>

#include "codec/flac_decode.h"
#include "codec/le_bytes.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"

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

// The coding of a WAVE format chunk's body (n bytes): its format tag, or for
// WAVE_FORMAT_EXTENSIBLE the tag its sub-format GUID carries in its first two
// bytes (sox and ffmpeg write 16-bit PCM so for more than two channels, and
// some editors always).
std::uint32_t format_tag(const std::uint8_t *fmt, std::uint64_t n)
{
    const std::uint32_t tag = velk_le16(fmt);
    if (tag == 0xFFFE && n >= 40)
        return velk_le16(fmt + 24);
    return tag;
}

// Where a FLAC stream starts after an ID3v2 tag in front of it (taggers put
// one there; the FLAC format itself has none): the tag's header gives its
// size as four 7-bit bytes, plus a 10-byte footer when flag bit 4 is set.
// 0 when the file does not start with a tag.
std::size_t id3v2_length(const std::uint8_t *p, std::size_t len)
{
    if (len < 10 || memcmp(p, "ID3", 3) != 0 || ((p[6] | p[7] | p[8] | p[9]) & 0x80))
        return 0;
    const std::size_t body = (static_cast<std::size_t>(p[6]) << 21) | (static_cast<std::size_t>(p[7]) << 14) |
                             (static_cast<std::size_t>(p[8]) << 7) | p[9];
    const std::size_t whole = 10 + body + ((p[5] & 0x10) ? 10 : 0);
    return whole <= len ? whole : 0;
}

// The FLAC stream of a file, past an ID3v2 tag in front of it; null when the
// file is no FLAC.
const std::uint8_t *flac_start(const std::uint8_t *p, std::size_t len, std::size_t *rest)
{
    const std::size_t skip = id3v2_length(p, len);
    if (len - skip >= 4 && memcmp(p + skip, "fLaC", 4) == 0) {
        *rest = len - skip;
        return p + skip;
    }
    return nullptr;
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
            if (format_tag(chunk + 8, size) != 1)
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
    std::size_t flac_len = 0;
    if (const std::uint8_t *flac = flac_start(p, len, &flac_len))
        return decode_flac(flac, flac_len, samples, frames, rate);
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

namespace {

constexpr char FIX[] = "export it as 16-bit PCM WAV or FLAC, mono or stereo";

// What a RIFF WAVE's format chunk says it holds, when the game does not read
// it; null for a 16-bit PCM one (or one without its format).
const char *wave_kind(const std::uint8_t *p, std::size_t len, char *buf, std::size_t size)
{
    for (std::uint64_t at = 12; len - at >= 8;) {
        const std::uint8_t *chunk = p + at;
        const std::uint64_t n = velk_le32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0 && n >= 16 && n <= len - at - 8) {
            const std::uint32_t tag = format_tag(chunk + 8, n);
            const std::uint32_t channels = velk_le16(chunk + 10), bits = velk_le16(chunk + 22);
            if (tag == 3)
                std::snprintf(buf, size, "a WAV of %u-bit floating-point samples", bits);
            else if (tag != 1)
                std::snprintf(buf, size, "a WAV of compressed samples (format 0x%04x)", tag);
            else if (bits != 16)
                std::snprintf(buf, size, "a WAV of %u-bit samples", bits);
            else if (channels < 1 || channels > 2)
                std::snprintf(buf, size, "a WAV of %u channels", channels);
            else
                return nullptr;
            return buf;
        }
        const std::uint64_t step = 8 + n + (n & 1);
        if (step > len - at)
            break;
        at += step;
    }
    return nullptr;
}

// What a FLAC's stream information says it holds, when the game does not read it.
const char *flac_kind(const std::uint8_t *p, std::size_t len, char *buf, std::size_t size)
{
    if (len < 8 + 34 || (p[4] & 0x7F) != 0)
        return nullptr;
    const std::uint8_t *info = p + 8;
    const unsigned channels = ((info[12] >> 1) & 7) + 1;
    const unsigned bits = (((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
    if (bits != 16)
        std::snprintf(buf, size, "a FLAC of %u-bit samples", bits);
    else if (channels > 2)
        std::snprintf(buf, size, "a FLAC of %u channels", channels);
    else
        return nullptr;
    return buf;
}

} // namespace

void velk_audio_refusal(const void *bytes, std::size_t len, char *out, std::size_t size)
{
    if (!bytes) {
        std::snprintf(out, size, "cannot be read");
        return;
    }
    const auto *p = static_cast<const std::uint8_t *>(bytes);
    char buf[96];
    const char *kind = nullptr;
    std::size_t flac_len = 0;
    if (const std::uint8_t *flac = flac_start(p, len, &flac_len))
        kind = flac_kind(flac, flac_len, buf, sizeof buf);
    else if (len >= 12 && memcmp(p, "RIFF", 4) == 0 && memcmp(p + 8, "WAVE", 4) == 0)
        kind = wave_kind(p, len, buf, sizeof buf);
    else if (len >= 4 && memcmp(p, "OggS", 4) == 0)
        kind = len >= 37 && memcmp(p + 28, "OpusHead", 8) == 0 ? "an Ogg Opus file" : "an Ogg Vorbis file";
    else if ((len >= 3 && memcmp(p, "ID3", 3) == 0) || (len >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0))
        kind = "an MP3 file";
    if (kind)
        std::snprintf(out, size, "is %s, which is not read: %s", kind, FIX);
    else
        std::snprintf(out, size, "is neither a 16-bit PCM WAV nor a 16-bit FLAC (or it is damaged): %s", FIX);
}

int velk_audio_file_load(const char *path, const char *who, std::int16_t **samples, std::uint32_t *frames,
                         std::uint32_t *rate)
{
    blob b{};
    char why[200];
    if (!path || !blob_read_file(&b, path)) {
        velk_unread_why(path, "sound", why, sizeof why);
        velk_refuse(VELK_LOG_ERROR, who, path ? path : "", 0, "the sound file %s", why);
        return 0;
    }
    int ok = velk_audio_decode(b.data, b.length, samples, frames, rate);
    if (ok && *frames == 0) {
        velk_free(*samples);
        *samples = nullptr;
        ok = 0;
        std::snprintf(why, sizeof why, "holds no samples: %s", FIX);
    } else if (!ok) {
        velk_audio_refusal(b.data, b.length, why, sizeof why);
    }
    if (!ok)
        velk_refuse(VELK_LOG_ERROR, who, path, 0, "%s", why);
    blob_free(&b);
    return ok;
}
