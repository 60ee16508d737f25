// Fuzz target of the TIM reader: parse, decode into a texture (every pixel
// and palette colour read back) and the placement, on any bytes.
#include <cstdint>

#include "extract/tim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    velk_tim_info info;
    int parsed = tim_parse(data, size, &info);
    velk_texture tex;
    int decoded = velk_tim_decode(data, size, &tex);
    if (decoded && !parsed)
        __builtin_trap();
    unsigned sum = 0;
    std::size_t pixels = static_cast<std::size_t>(tex.width) * static_cast<std::size_t>(tex.height);
    for (std::size_t i = 0; decoded && i < pixels; i++)
        sum += tex.format == VELK_TEXTURE_RGBA ? tex.rgba[4 * i + 3] : tex.palette[tex.indexed[i]];
    for (std::size_t i = 0; decoded && i < static_cast<std::size_t>(tex.palette_rows) * VELK_PALETTE_ROW; i++)
        sum += tex.palette[i];
    velk_texture_free(&tex);
    std::uint32_t flags;
    std::uint16_t place[4];
    sum += static_cast<unsigned>(velk_tim_place(data, size, &flags, place));
    return static_cast<int>(sum & 0);
}
