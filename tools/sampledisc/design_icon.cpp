// The save icon: a teal record with a light rim, a dark hole and a yellow
// eighth note on it; the second frame turns the record's sheen by a quarter.
#include "sampledisc/design_icon.h"

#include <cmath>

namespace {

// 15-bit colours: transparent, outline, four record shades, hole, note, sheen.
constexpr std::uint16_t PALETTE[16] = {
    0x0000,
    1 << 10 | 2 << 5 | 4,
    18 << 10 | 16 << 5 | 4,
    22 << 10 | 20 << 5 | 6,
    26 << 10 | 24 << 5 | 8,
    29 << 10 | 28 << 5 | 14,
    6 << 10 | 2 << 5 | 8,
    6 << 10 | 27 << 5 | 31,
    31 << 10 | 31 << 5 | 31,
};

// The note: a head at (9..11, 10..11), its stem up column 11 and a flag.
bool note(int x, int y)
{
    if (y >= 10 && y <= 11 && x >= 9 && x <= 11)
        return true;
    if (x == 11 && y >= 4 && y <= 9)
        return true;
    return (x == 12 && (y == 5 || y == 6)) || (x == 13 && y == 7);
}

} // namespace

int sd_save_icon_index(int frame, int x, int y)
{
    const double dx = x + 0.5 - 8, dy = y + 0.5 - 8;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d >= 7.5)
        return 0;
    if (note(x, y))
        return 7;
    if (d >= 6.6)
        return 1;
    if (d < 1.6)
        return 6;
    // The sheen: two bright opposite quarters, turned by a quarter in frame 1.
    const bool quarter = (dx > 0) == (dy > 0);
    if ((quarter != (frame == 1)) && d > 3 && d < 5.5)
        return 8;
    return 2 + static_cast<int>(d) % 4;
}

std::uint16_t sd_save_icon_colour(int e)
{
    return e >= 0 && e < 16 ? PALETTE[e] : 0;
}

sd_bytes sd_save_icon()
{
    sd_bytes b;
    sd_put_bytes(b, "SC", 2);
    sd_put8(b, 0x10 | SD_SAVE_ICON_FRAMES);
    sd_put8(b, 1); // one memory-card block
    const char title[] = "RIVOMBALATERO SAMPLE SAVE";
    sd_put_bytes(b, title, sizeof title - 1);
    while (b.size() < 96) // the title's field, padded with zeros
        sd_put8(b, 0);
    for (int e = 0; e < 16; e++)
        sd_put16(b, sd_save_icon_colour(e));
    for (int f = 0; f < SD_SAVE_ICON_FRAMES; f++)
        for (int i = 0; i < 256; i += 2)
            sd_put8(b, static_cast<std::uint32_t>(sd_save_icon_index(f, i % 16, i / 16) |
                                                  sd_save_icon_index(f, (i + 1) % 16, i / 16) << 4));
    return b;
}
