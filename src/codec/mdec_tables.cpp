// The MDEC AC code table (the DCT coefficient codes of MPEG-1 without end of
// block and escape) with its look-ups, built once on first use.
#include "codec/mdec_tables.h"

#include <mutex>

namespace {

// One code as a right-aligned number without its sign bit, so leading zeros survive only through
// length: 0x0005 is 0101 with length 4 but 00101 with length 5.
struct vlc_code {
    std::uint16_t bits;
    std::uint8_t length;
    std::uint8_t run;
    std::uint8_t level;
};

// The 111 codes; run 0 level 1 is "11" (the "1" form of MPEG-1's first
// coefficient is never used in an MDEC stream).
const vlc_code VLC_CODES[111] = {
    {0x0003, 2, 0, 1},
    {0x0003, 3, 1, 1},
    {0x0004, 4, 0, 2},
    {0x0005, 4, 2, 1},
    {0x0005, 5, 0, 3},
    {0x0007, 5, 3, 1},
    {0x0006, 5, 4, 1},
    {0x0006, 6, 1, 2},
    {0x0007, 6, 5, 1},
    {0x0005, 6, 6, 1},
    {0x0004, 6, 7, 1},
    {0x0006, 7, 0, 4},
    {0x0004, 7, 2, 2},
    {0x0007, 7, 8, 1},
    {0x0005, 7, 9, 1},
    {0x0026, 8, 0, 5},
    {0x0021, 8, 0, 6},
    {0x0025, 8, 1, 3},
    {0x0024, 8, 3, 2},
    {0x0027, 8, 10, 1},
    {0x0023, 8, 11, 1},
    {0x0022, 8, 12, 1},
    {0x0020, 8, 13, 1},
    {0x000A, 10, 0, 7},
    {0x000C, 10, 1, 4},
    {0x000B, 10, 2, 3},
    {0x000F, 10, 4, 2},
    {0x0009, 10, 5, 2},
    {0x000E, 10, 14, 1},
    {0x000D, 10, 15, 1},
    {0x0008, 10, 16, 1},
    {0x001D, 12, 0, 8},
    {0x0018, 12, 0, 9},
    {0x0013, 12, 0, 10},
    {0x0010, 12, 0, 11},
    {0x001B, 12, 1, 5},
    {0x0014, 12, 2, 4},
    {0x001C, 12, 3, 3},
    {0x0012, 12, 4, 3},
    {0x001E, 12, 6, 2},
    {0x0015, 12, 7, 2},
    {0x0011, 12, 8, 2},
    {0x001F, 12, 17, 1},
    {0x001A, 12, 18, 1},
    {0x0019, 12, 19, 1},
    {0x0017, 12, 20, 1},
    {0x0016, 12, 21, 1},
    {0x001A, 13, 0, 12},
    {0x0019, 13, 0, 13},
    {0x0018, 13, 0, 14},
    {0x0017, 13, 0, 15},
    {0x0016, 13, 1, 6},
    {0x0015, 13, 1, 7},
    {0x0014, 13, 2, 5},
    {0x0013, 13, 3, 4},
    {0x0012, 13, 5, 3},
    {0x0011, 13, 9, 2},
    {0x0010, 13, 10, 2},
    {0x001F, 13, 22, 1},
    {0x001E, 13, 23, 1},
    {0x001D, 13, 24, 1},
    {0x001C, 13, 25, 1},
    {0x001B, 13, 26, 1},
    {0x001F, 14, 0, 16},
    {0x001E, 14, 0, 17},
    {0x001D, 14, 0, 18},
    {0x001C, 14, 0, 19},
    {0x001B, 14, 0, 20},
    {0x001A, 14, 0, 21},
    {0x0019, 14, 0, 22},
    {0x0018, 14, 0, 23},
    {0x0017, 14, 0, 24},
    {0x0016, 14, 0, 25},
    {0x0015, 14, 0, 26},
    {0x0014, 14, 0, 27},
    {0x0013, 14, 0, 28},
    {0x0012, 14, 0, 29},
    {0x0011, 14, 0, 30},
    {0x0010, 14, 0, 31},
    {0x0018, 15, 0, 32},
    {0x0017, 15, 0, 33},
    {0x0016, 15, 0, 34},
    {0x0015, 15, 0, 35},
    {0x0014, 15, 0, 36},
    {0x0013, 15, 0, 37},
    {0x0012, 15, 0, 38},
    {0x0011, 15, 0, 39},
    {0x0010, 15, 0, 40},
    {0x001F, 15, 1, 8},
    {0x001E, 15, 1, 9},
    {0x001D, 15, 1, 10},
    {0x001C, 15, 1, 11},
    {0x001B, 15, 1, 12},
    {0x001A, 15, 1, 13},
    {0x0019, 15, 1, 14},
    {0x0013, 16, 1, 15},
    {0x0012, 16, 1, 16},
    {0x0011, 16, 1, 17},
    {0x0010, 16, 1, 18},
    {0x0014, 16, 6, 3},
    {0x001A, 16, 11, 2},
    {0x0019, 16, 12, 2},
    {0x0018, 16, 13, 2},
    {0x0017, 16, 14, 2},
    {0x0016, 16, 15, 2},
    {0x0015, 16, 16, 2},
    {0x001F, 16, 27, 1},
    {0x001E, 16, 28, 1},
    {0x001D, 16, 29, 1},
    {0x001C, 16, 30, 1},
    {0x001B, 16, 31, 1},
};

// The first three arrays serve decoding and are indexed by the next 16 stream bits; entry serves
// encoding. Its 64 by 64 size matches the ranges velk_mdec_ac_code lets through, although the
// table's own pairs stop at run 31 and level 40.
struct vlc_tables {
    std::uint8_t length[65536]; // by 16-bit window
    std::uint8_t run[65536];
    std::uint8_t level[65536];
    std::uint8_t entry[64][64]; // (run, level) -> entry + 1, 0 for none
};

// Static storage starts zeroed, and build relies on it: a window or pair it doesn't write keeps 0,
// which readers take as "no code".
vlc_tables g_vlc;
std::once_flag g_vlc_once;

// Spreads each code over every 16-bit window that begins with it, so that decoding takes one
// look-up whatever bits follow. No code is a prefix of another, hence the filled ranges don't
// overlap and their order doesn't matter.
void build()
{
    for (int e = 0; e < 111; e++) {
        const vlc_code &c = VLC_CODES[e];
        // For run 2 level 1 (0101, length 4) spare is 12, so first is 0x5000 and the windows
        // 0x5000 to 0x5FFF all get length 4.
        const int spare = 16 - c.length;
        const unsigned first = static_cast<unsigned>(c.bits) << spare;
        for (unsigned w = first; w < first + (1u << spare); w++) {
            g_vlc.length[w] = c.length;
            g_vlc.run[w] = c.run;
            g_vlc.level[w] = c.level;
        }
        // Stored one higher than the index so that code 0 differs from "none"; the largest value,
        // 111, fits a byte.
        g_vlc.entry[c.run][c.level] = static_cast<std::uint8_t>(e + 1);
    }
}

// Each access to g_vlc from outside build comes through here: call_once lets one thread build
// while others wait, so nobody sees half-filled arrays.
const vlc_tables &tables()
{
    std::call_once(g_vlc_once, build);
    return g_vlc;
}

} // namespace

// Each index from 0 to 63 occurs once, so a block read in this order fills every coefficient
// exactly once.
const std::uint8_t VELK_MDEC_ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Look up zigzag position k as VELK_MDEC_QUANT[VELK_MDEC_ZIGZAG[k]]: position 3 is index 16, whose
// entry is 19. The matrix is not symmetric (index 4 holds 26, index 32 holds 22), so rows and
// columns can't be swapped.
const std::uint8_t VELK_MDEC_QUANT[64] = {
    2,  16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83,
};

// Bits above the low 16 are ignored, and either pointer may be null. When 0 is returned, *run and
// *level keep their old values.
int velk_mdec_ac_read(std::uint32_t window, int *run, int *level)
{
    const vlc_tables &t = tables();
    const std::uint32_t w = window & 0xFFFF;
    const int length = t.length[w];
    if (length) {
        if (run)
            *run = t.run[w];
        if (level)
            *level = t.level[w];
    }
    return length;
}

// The pointers stay valid for the whole program. Unlike velk_mdec_ac_read nothing masks the index
// here, so callers must keep it below 65536.
velk_mdec_ac_lookup velk_mdec_ac_tables()
{
    const vlc_tables &t = tables();
    return velk_mdec_ac_lookup{t.length, t.run, t.level};
}

// The reverse of velk_mdec_ac_read: run 2 level 1 finds entry 4, thus VLC_CODES[3], and gives code
// 5 with length 4. *code is left alone when 0 is returned.
int velk_mdec_ac_code(int run, int level, std::uint32_t *code)
{
    // Must come before the look-up, since run and level index a 64 by 64 array directly.
    if (run < 0 || run > 63 || level < 1 || level > 63)
        return 0;
    const vlc_tables &t = tables();
    const int e = t.entry[run][level];
    if (!e)
        return 0;
    if (code)
        *code = VLC_CODES[e - 1].bits;
    return VLC_CODES[e - 1].length;
}
