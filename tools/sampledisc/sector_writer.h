// Raw 2352-byte CD-ROM XA (Mode 2) sectors: sync, BCD header, doubled
// subheader, Form 1 or Form 2 data, EDC and (Form 1) ECC.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t SD_SECTOR = 2352;
constexpr std::size_t SD_FORM1_DATA = 2048;
constexpr std::size_t SD_FORM2_DATA = 2324;

// Subheader submode bits.
enum sd_submode : std::uint8_t {
    SD_SUB_EOR = 0x01,
    SD_SUB_VIDEO = 0x02,
    SD_SUB_AUDIO = 0x04,
    SD_SUB_DATA = 0x08,
    SD_SUB_TRIGGER = 0x10,
    SD_SUB_FORM2 = 0x20,
    SD_SUB_REALTIME = 0x40,
    SD_SUB_EOF = 0x80,
};

struct sd_subheader {
    std::uint8_t file;
    std::uint8_t channel;
    std::uint8_t submode;
    std::uint8_t coding;
};

// The BCD minute, second and frame of a logical block (the disc's first
// block sits 2 seconds, 150 frames, in).
void sd_sector_msf(std::uint32_t lba, std::uint8_t msf[3]);
// A Form 1 sector from 2048 data bytes (the submode's Form 2 bit is cleared).
void sd_sector_form1(std::uint8_t *out, std::uint32_t lba, sd_subheader sub, const std::uint8_t *data);
// A Form 2 sector from 2324 data bytes (the Form 2 bit is set); the EDC field
// is left zero when zero_edc is set, as some mastering tools do.
void sd_sector_form2(std::uint8_t *out, std::uint32_t lba, sd_subheader sub, const std::uint8_t *data,
                     bool zero_edc);
