// Editions: constants, vblank rates and SYSTEM.CNF's BOOT line.
#include "game/region.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct cnf_case {
    const char *text;
    int edition;
};

const cnf_case CNF_CASES[] = {
    {"BOOT = cdrom:\\PALX_731.46;1\r\nTCB = 4\r\n", VELK_REGION_PAL},
    {"BOOT=cdrom:PALX_731.46;1", VELK_REGION_PAL},
    {"  \tBOOT\t=\tcdrom:\\NTSU_731.47;1  \n", VELK_REGION_NTSC_U},
    {"BOOT = cdrom:\\JPNX_731.48;1", VELK_REGION_JA},
    {"BOOT = cdrom0:\\PALX_731.46;1", VELK_REGION_NONE},          // device must be "cdrom:"
    {"BOOT = cdrom:\\XXXX_000.00;1\nBOOT = cdrom:\\PALX_731.46;1", VELK_REGION_NONE}, // first decides
    {"BOOTX = cdrom:\\NTSU_731.47;1\nBOOT = cdrom:\\PALX_731.46;1", VELK_REGION_PAL}, // passed over
    {"BOOT2 cdrom:\\PALX_731.46;1", VELK_REGION_NONE},
    {"BOOT = cdrom:\\PALX_731.46", VELK_REGION_NONE},              // no ";1"
    {"BOOT = cdrom:\\PALX_731.46;1;1", VELK_REGION_NONE},
    {"TCB = 4\nEVENT = 10", VELK_REGION_NONE},
    {"", VELK_REGION_NONE},
};

} // namespace

TEST(Region, SystemCnf)
{
    for (const cnf_case &c : CNF_CASES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(velk_region_from_system_cnf(c.text, strlen(c.text)), c.edition);
    }
    EXPECT_EQ(velk_region_from_system_cnf(nullptr, 0), VELK_REGION_NONE);
    // Only the given length is read.
    const char cut[] = "BOOT = cdrom:\\PALX_731.46;1";
    EXPECT_EQ(velk_region_from_system_cnf(cut, sizeof cut - 3), VELK_REGION_NONE);
}

TEST(Region, RatesAndConstants)
{
    std::uint32_t per_frame = 0, lines = 0;
    double pal = velk_region_vblank_hz_of(VELK_REGION_PAL, &per_frame, &lines);
    EXPECT_EQ(per_frame, 3406u * 314u);
    EXPECT_EQ(lines, 314u);
    EXPECT_NEAR(pal, 49.7468, 0.00005);
    EXPECT_DOUBLE_EQ(pal, 53203425.0 / (3406.0 * 314.0));
    EXPECT_NEAR(velk_region_vblank_hz_of(VELK_REGION_NTSC_U), 59.8173, 0.00005);
    EXPECT_DOUBLE_EQ(velk_region_vblank_hz_of(VELK_REGION_JA), velk_region_vblank_hz_of(VELK_REGION_NTSC_U));
    EXPECT_DOUBLE_EQ(velk_region_vblank_hz_of(VELK_REGION_NONE), pal);

    velk_region_set(VELK_REGION_JA);
    EXPECT_EQ(velk_region_is_ntsc(), 1);
    EXPECT_EQ(velk_region_hz(), 60);
    EXPECT_EQ(velk_edition_get()->japanese_text, 1u);
    EXPECT_EQ(velk_edition_get()->song_count, 32);
    EXPECT_EQ(velk_edition_get()->path_remap_count, 7u);
    EXPECT_EQ(velk_region_has_lang(0), 1);
    EXPECT_EQ(velk_region_has_lang(1), 0);

    velk_region_set(7);
    EXPECT_EQ(velk_region_get(), VELK_REGION_PAL);
    EXPECT_EQ(velk_region_hz(), 50);
    EXPECT_EQ(velk_edition_get()->miss_flag, 1);
    EXPECT_EQ(velk_region_has_lang(4), 1);
    EXPECT_EQ(velk_region_has_lang(5), 0);

    EXPECT_EQ(velk_region_by_name("NTSC-U"), VELK_REGION_NTSC_U);
    EXPECT_EQ(velk_region_by_name("JPNX_731.48"), VELK_REGION_JA);
    EXPECT_EQ(velk_region_by_name("pal"), VELK_REGION_NONE);
    EXPECT_STREQ(velk_region_exe_name(9), "PALX_731.46");
}
