// Fuzz target: STR frame assembly and MDEC decoding over any sectors (the
// input padded to whole sectors): frames never overrun their chunks, every
// frame is decoded or counted, and the soundtrack decodes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/fmv.h"
#include "audio/str.h"
#include "util/mem.h"

namespace {

int check_frame(void *user, const std::uint32_t *pixels, int w, int h, std::uint32_t, double seconds, double)
{
    if (!pixels || w <= 0 || h <= 0 || w > VELK_FMV_MAX_SIDE || h > VELK_FMV_MAX_SIDE || seconds < 0)
        abort();
    // Every pixel was written (opaque) and can be read.
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; i++)
        if (!(pixels[i] >> 24))
            abort();
    ++*static_cast<int *>(user);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!size || size > (1u << 22))
        return 0;
    const std::size_t padded = (size + VELK_STR_SECTOR - 1) / VELK_STR_SECTOR * VELK_STR_SECTOR;
    auto *bytes = static_cast<std::uint8_t *>(velk_calloc(padded, 1));
    std::memcpy(bytes, data, size);
    velk_str *s = velk_str_open_owned(bytes, padded);
    if (!s)
        abort();
    velk_str_frame f;
    std::uint32_t frames = 0;
    while (velk_str_next_frame(s, &f)) {
        if (f.first_sector >= velk_str_sector_count(s) || f.size > (velk_str_sector_count(s) + 1) * VELK_STR_CHUNK)
            abort();
        frames++;
    }
    int shown = 0;
    velk_fmv_stats st;
    velk_fmv_play_str(s, check_frame, &shown, &st);
    if (st.frames != frames || static_cast<std::uint32_t>(shown) + st.undecodable < st.frames)
        abort();
    std::uint32_t n = 0, rate = 0;
    velk_free(velk_str_decode_audio(s, &n, &rate));
    if (n != st.audio_frames || rate != st.audio_rate)
        abort();
    velk_str_close(s);
    return 0;
}
