// The MDEC code tables shared by the movie decoder and the lossless frame
// coder: the AC run/level codes, the zigzag order and the intra quantiser.
#pragma once

#include <cstdint>

// The length (2..16 bits, sign bit not included) of the table code at the top
// of a 16-bit window, with its run (0..31) and level magnitude (1..40); 0 when
// no code of the table starts there (end of block "10" and the escape
// "000001" are not table codes).
int velk_mdec_ac_read(std::uint32_t window, int *run, int *level);
// velk_mdec_ac_read's look-up itself, for decoders that read many codes:
// three arrays of 65536 entries by 16-bit window (a length of 0: no table
// code starts there).
struct velk_mdec_ac_lookup {
    const std::uint8_t *length, *run, *level;
};
velk_mdec_ac_lookup velk_mdec_ac_tables();
// The table code for a run and a level magnitude: its length (2..16, sign bit
// not included) with the code in the low bits of *code; 0 when the run exceeds
// 63, the level lies outside 1..63 or the pair has no code (write the escape).
int velk_mdec_ac_code(int run, int level, std::uint32_t *code);

// Zigzag position -> natural (row-major) coefficient index.
extern const std::uint8_t VELK_MDEC_ZIGZAG[64];
// The intra quantiser matrix in natural order; entry 0 is 2.
extern const std::uint8_t VELK_MDEC_QUANT[64];
