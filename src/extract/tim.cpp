// TIM pictures: the CLUT block, the image block and the four pixel modes.
// Every size from the file is checked in 64-bit arithmetic before use.
#include "extract/tim.h"

#include <cstring>

#include "codec/le_bytes.h"
#include "util/mem.h"

namespace {

constexpr std::uint32_t TIM_ID = 0x10;
constexpr std::uint32_t TIM_HAS_CLUT = 0x8;

// 16-bit pixels are console colours, widened as the palette colours are.
void decode_16bit(const velk_tim_info &info, velk_texture *tex)
{
    std::uint8_t *out = tex->rgba;
    std::size_t count = static_cast<std::size_t>(tex->width) * static_cast<std::size_t>(tex->height);
    for (std::size_t i = 0; i < count; i++, out += 4)
        velk_colour_to_rgba(static_cast<std::uint16_t>(velk_le16(info.pixels + 2 * i)), out);
}

void decode_24bit(const velk_tim_info &info, velk_texture *tex)
{
    std::size_t row_bytes = 2 * static_cast<std::size_t>(info.width);
    std::uint8_t *out = tex->rgba;
    for (std::int32_t y = 0; y < tex->height; y++) {
        const std::uint8_t *row = info.pixels + row_bytes * static_cast<std::size_t>(y);
        for (std::int32_t x = 0; x < tex->width; x++, out += 4) {
            memcpy(out, row + 3 * static_cast<std::size_t>(x), 3);
            out[3] = VELK_ALPHA_OPAQUE;
        }
    }
}

void decode_indexed(const velk_tim_info &info, velk_texture *tex)
{
    std::size_t count = static_cast<std::size_t>(tex->width) * static_cast<std::size_t>(tex->height);
    if (info.mode == VELK_TIM_8BIT) {
        memcpy(tex->indexed, info.pixels, count);
        return;
    }
    // 4-bit: rows are whole 16-bit words, so byte i holds pixels 2i (low
    // nibble) and 2i + 1 (high nibble) of the picture.
    for (std::size_t i = 0; i < count; i += 2) {
        std::uint8_t b = info.pixels[i / 2];
        tex->indexed[i] = b & 15;
        tex->indexed[i + 1] = b >> 4;
    }
}

} // namespace

int tim_parse(const void *bytes, std::size_t size, velk_tim_info *info)
{
    *info = velk_tim_info{};
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    if (!p || size < 8 || velk_le32(p) != TIM_ID)
        return 0;
    info->flags = velk_le32(p + 4);
    info->mode = info->flags & 3;
    info->has_clut = (info->flags & TIM_HAS_CLUT) ? 1 : 0;
    std::uint64_t b = 8;
    if (info->has_clut) {
        if (size < 20)
            return 0;
        info->clut_length = velk_le32(p + 8);
        info->clut_width = velk_le16(p + 16);
        info->clut_height = velk_le16(p + 18);
        std::uint64_t colours = 2ull * info->clut_width * info->clut_height;
        if (size - 20 < colours)
            return 0;
        info->clut = p + 20;
        b = 8ull + info->clut_length;
    }
    if (b > size || size - b < 12)
        return 0;
    info->width = velk_le16(p + b + 8);
    info->height = velk_le16(p + b + 10);
    if (info->width == 0 || info->height == 0)
        return 0;
    if (size - b - 12 < 2ull * info->width * info->height)
        return 0;
    info->pixels = p + b + 12;
    return 1;
}

int tex_copy_clut(velk_texture *tex, const velk_tim_info *info)
{
    std::size_t rows = info->clut_height;
    tex->palette = static_cast<std::uint16_t *>(velk_calloc(rows * VELK_PALETTE_ROW, sizeof(std::uint16_t)));
    if (!tex->palette)
        return 0;
    tex->palette_rows = static_cast<std::int32_t>(rows);
    std::size_t take = info->clut_width < VELK_PALETTE_ROW ? info->clut_width : VELK_PALETTE_ROW;
    for (std::size_t r = 0; r < rows; r++) {
        const std::uint8_t *src = info->clut + 2 * r * info->clut_width;
        for (std::size_t i = 0; i < take; i++)
            tex->palette[r * VELK_PALETTE_ROW + i] = velk_le16(src + 2 * i);
    }
    return 1;
}

int velk_tim_decode(const void *bytes, std::size_t size, velk_texture *tex)
{
    *tex = velk_texture{};
    velk_tim_info info;
    if (!tim_parse(bytes, size, &info))
        return 0;
    std::uint32_t w = info.width;
    switch (info.mode) {
    case VELK_TIM_4BIT: w = 4 * info.width; break;
    case VELK_TIM_8BIT: w = 2 * info.width; break;
    case VELK_TIM_16BIT: break;
    default: w = 2 * info.width / 3; break;
    }
    if (w == 0 || info.height == 0)
        return 0;
    tex->width = static_cast<std::int32_t>(w);
    tex->height = static_cast<std::int32_t>(info.height);
    std::size_t count = static_cast<std::size_t>(w) * info.height;
    if (info.mode == VELK_TIM_16BIT || info.mode == VELK_TIM_24BIT) {
        tex->format = VELK_TEXTURE_RGBA;
        tex->rgba = static_cast<std::uint8_t *>(velk_alloc(count * 4));
        if (!tex->rgba) {
            velk_texture_free(tex);
            return 0;
        }
        if (info.mode == VELK_TIM_16BIT)
            decode_16bit(info, tex);
        else
            decode_24bit(info, tex);
        return 1;
    }
    if (!info.has_clut || info.clut_width == 0 || info.clut_height == 0) {
        *tex = velk_texture{};
        return 0;
    }
    tex->format = VELK_TEXTURE_INDEXED;
    tex->indexed = static_cast<std::uint8_t *>(velk_alloc(count));
    if (!tex->indexed || !tex_copy_clut(tex, &info)) {
        velk_texture_free(tex);
        return 0;
    }
    decode_indexed(info, tex);
    return 1;
}

int velk_tim_place(const void *bytes, std::size_t size, std::uint32_t *flags, std::uint16_t place[4])
{
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    if (!p || size < 8 || velk_le32(p) != TIM_ID)
        return 0;
    std::uint32_t f = velk_le32(p + 4);
    std::uint64_t b = 8;
    if (f & TIM_HAS_CLUT) {
        if (size < 12)
            return 0;
        b = 8ull + velk_le32(p + 8);
    }
    if (b > size || size - b < 12)
        return 0;
    if (flags)
        *flags = f;
    if (place)
        for (int i = 0; i < 4; i++)
            place[i] = velk_le16(p + b + 4 + 2 * i);
    return 1;
}
