// VAG ADPCM as the console's sound chip decodes it (shift clamp, rounded
// prediction, clamped history) and the VAB header tables that describe samples.
#include "extract/vag.h"

#include <cmath>
#include <cstring>

#include "codec/le_bytes.h"

namespace {

constexpr std::size_t VAG_BLOCK = 16;
constexpr int VAG_BLOCK_SAMPLES = 28;

const int FILTERS[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// Walks the whole blocks before the end block, decoding into out when given.
std::uint32_t walk(const std::uint8_t *p, std::size_t size, std::int16_t *out, std::uint32_t capacity,
                   std::int32_t *loop)
{
    std::uint64_t total = 0;
    std::int64_t candidate = -1;
    bool loop_end = false;
    int s1 = 0, s2 = 0;
    for (std::size_t at = 0; p && size - at >= VAG_BLOCK; at += VAG_BLOCK) {
        const std::uint8_t *blk = p + at;
        std::uint8_t flags = blk[1];
        if (flags == VAG_FLAGS_END)
            break;
        if (flags & VAG_FLAG_LOOP_START)
            candidate = static_cast<std::int64_t>(total);
        if (flags == VAG_FLAGS_LOOP_END)
            loop_end = true;
        if (out) {
            int shift = blk[0] & 15;
            if (shift > 12)
                shift = 9;
            int f0, f1;
            vag_filter(blk[0] >> 4 & 7, &f0, &f1);
            for (int n = 0; n < VAG_BLOCK_SAMPLES; n++) {
                int nibble = (blk[2 + n / 2] >> (4 * (n & 1))) & 15;
                int s = static_cast<std::int16_t>(nibble << 12) >> shift;
                s += (s1 * f0 + s2 * f1 + 32) >> 6;
                s = s < -32768 ? -32768 : s > 32767 ? 32767 : s;
                s2 = s1;
                s1 = s;
                if (total + n < capacity)
                    out[total + n] = static_cast<std::int16_t>(s);
            }
        }
        total += VAG_BLOCK_SAMPLES;
    }
    if (loop) {
        if (!loop_end)
            *loop = -1;
        else if (candidate >= 0 && static_cast<std::uint64_t>(candidate) < total)
            *loop = static_cast<std::int32_t>(candidate);
        else
            *loop = 0;
    }
    return static_cast<std::uint32_t>(total);
}

} // namespace

void vag_filter(unsigned filter, int *f0, int *f1)
{
    if (filter > 4)
        filter = 0;
    *f0 = FILTERS[filter][0];
    *f1 = FILTERS[filter][1];
}

std::uint32_t vag_measure(const void *bytes, std::size_t size, std::int32_t *loop)
{
    return walk(static_cast<const std::uint8_t *>(bytes), size, nullptr, 0, loop);
}

std::uint32_t vag_decode_loop(const void *bytes, std::size_t size, std::int16_t *out, std::uint32_t capacity,
                              std::int32_t *loop)
{
    if (!out)
        capacity = 0;
    std::uint32_t n = walk(static_cast<const std::uint8_t *>(bytes), size, out, capacity, loop);
    return n < capacity ? n : capacity;
}

int vab_parse(const void *bytes, std::size_t size, std::size_t offset, velk_vab *vab)
{
    *vab = velk_vab{};
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    if (!p || offset > size || size - offset < 26 || memcmp(p + offset, "pBAV", 4) != 0)
        return 0;
    std::uint16_t ps = velk_le16(p + offset + 18);
    std::uint64_t size_table = static_cast<std::uint64_t>(offset) + VAB_TONES_AT +
                               static_cast<std::uint64_t>(ps) * VAB_TONES_PER_PROGRAM * VAB_TONE_SIZE;
    if (size_table > size || size - size_table < 512 || size_table + 512 > UINT32_MAX)
        return 0;
    vab->ps = ps;
    vab->vs = velk_le16(p + offset + 22);
    vab->header = static_cast<std::uint32_t>(offset);
    vab->tone_table = static_cast<std::uint32_t>(offset + VAB_TONES_AT);
    vab->size_table = static_cast<std::uint32_t>(size_table);
    return 1;
}

std::uint32_t vab_vag_size(const void *bytes, std::size_t size, const velk_vab *vab, unsigned i)
{
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    std::uint64_t at = static_cast<std::uint64_t>(vab->size_table) + 2ull * i;
    if (!p || i >= 256 || at > size || size - at < 2)
        return 0;
    return static_cast<std::uint32_t>(velk_le16(p + at)) * 8;
}

int vab_center_note(const void *bytes, std::size_t size, const velk_vab *vab, unsigned i)
{
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    std::uint32_t tones = static_cast<std::uint32_t>(vab->ps) * VAB_TONES_PER_PROGRAM;
    for (std::uint32_t t = 0; p && t < tones; t++) {
        std::uint64_t at = static_cast<std::uint64_t>(vab->tone_table) + static_cast<std::uint64_t>(t) * VAB_TONE_SIZE;
        if (at > size || size - at < VAB_TONE_SIZE)
            continue;
        int vag = static_cast<std::int16_t>(velk_le16(p + at + 22));
        if (vag > 0 && static_cast<unsigned>(vag) == i)
            return p[at + 4];
    }
    return VAB_NO_TONE_NOTE;
}

std::uint32_t vab_vag_rate(int note)
{
    return static_cast<std::uint32_t>(std::pow(2.0, (60 - note) / 12.0) * 44100.0 + 0.5);
}
