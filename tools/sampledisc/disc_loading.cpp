// The executable's rows for the pictures that lead every dancer texture
// archive: the dancer extraction counts them to find the dancer's own
// pictures after the overlay.
#include "sampledisc/design_loading.h"
#include "sampledisc/exe_writer.h"

namespace {

constexpr std::uint32_t SHARED_PICTURES = 0x800591fcu;

void put16(sd_bytes &b, std::size_t at, int v)
{
    b[at] = static_cast<std::uint8_t>(v & 0xff);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xff);
}

} // namespace

bool sd_exe_loading_records(sd_exe *exe)
{
    sd_bytes rows(48 * SD_LOADING_PICTURES, 0);
    for (int k = 0; k < SD_LOADING_PICTURES; k++) {
        const sd_picture p = k == 0 ? sd_loading_art(0, 0, 0) : k == 1 ? sd_loading_plate(0) : sd_loading_label(0, 0);
        const std::size_t at = 48 * static_cast<std::size_t>(k);
        const std::uint32_t name = sd_exe_pool_string(exe, sd_loading_record_name(k));
        for (int i = 0; i < 4; i++)
            rows[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(name >> (8 * i));
        const int units = p.width * p.bits / 16; // the image's width in video memory units
        put16(rows, at + 6, p.clut_x);
        put16(rows, at + 8, p.clut_y);
        put16(rows, at + 10, p.x);
        put16(rows, at + 12, p.y);
        const int clut[4] = {p.clut_x, p.clut_y, 16, p.palette_rows};
        for (int i = 0; i < 4; i++)
            put16(rows, at + 32 + 2 * static_cast<std::size_t>(i), clut[i]);
        const int image[4] = {p.x, p.y, units, p.height};
        for (int i = 0; i < 4; i++)
            put16(rows, at + 40 + 2 * static_cast<std::size_t>(i), image[i]);
    }
    return sd_exe_place_bytes(exe, SHARED_PICTURES, rows, "shared_pictures", false);
}
