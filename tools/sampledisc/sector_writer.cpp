// Raw Mode 2 sector writer; the check bytes come from the engine's own EDC
// and ECC code, which the tests hold against sectors other programs wrote.
#include "sampledisc/sector_writer.h"

#include <cstring>

#include "codec/sector_ecc.h"

namespace {

// Builds a complete raw sector in the caller's buffer: header() clears it and lays down sync,
// address, mode and the doubled subheader, then the form's own function copies its data in at byte
// 24 and has velk_sector_fill_checks finish it. The order matters, as the clearing would wipe
// earlier data and the checks depend on the bytes already in place.
std::uint8_t bcd(unsigned v)
{
    return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

void header(std::uint8_t *out, std::uint32_t lba, sd_subheader sub)
{
    static const std::uint8_t SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memset(out, 0, SD_SECTOR);
    std::memcpy(out, SYNC, sizeof SYNC);
    sd_sector_msf(lba, out + 12);
    out[15] = 2;
    const std::uint8_t s[4] = {sub.file, sub.channel, sub.submode, sub.coding};
    std::memcpy(out + 16, s, 4);
    std::memcpy(out + 20, s, 4);
}

} // namespace

void sd_sector_msf(std::uint32_t lba, std::uint8_t msf[3])
{
    // Block 0 becomes frame 150, so 00:02:00, and block 4350 becomes 4500, so 01:00:00; minutes
    // wrap at 100 to fit two BCD digits.
    const std::uint32_t a = lba + 150;
    msf[0] = bcd((a / 4500) % 100);
    msf[1] = bcd((a / 75) % 60);
    msf[2] = bcd(a % 75);
}

void sd_sector_form1(std::uint8_t *out, std::uint32_t lba, sd_subheader sub, const std::uint8_t *data)
{
    sub.submode &= static_cast<std::uint8_t>(~SD_SUB_FORM2);
    header(out, lba, sub);
    std::memcpy(out + 24, data, SD_FORM1_DATA);
    velk_sector_fill_checks(out);
}

void sd_sector_form2(std::uint8_t *out, std::uint32_t lba, sd_subheader sub, const std::uint8_t *data,
                     bool zero_edc)
{
    sub.submode |= SD_SUB_FORM2;
    header(out, lba, sub);
    std::memcpy(out + 24, data, SD_FORM2_DATA);
    // When skipped, the field keeps the zeros header() put there.
    if (!zero_edc)
        velk_sector_fill_checks(out);
}
