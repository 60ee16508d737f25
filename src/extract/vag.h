// The console's sound formats: VAG 4-bit ADPCM samples (decode, length and
// loop point) and VAB bank headers (programs, tones and the sample sizes).
#pragma once

#include <cstddef>
#include <cstdint>

// VAG block flags (byte 1 of each 16-byte block).
constexpr std::uint8_t VAG_FLAG_LOOP_START = 4; // bit: the loop starts at this block
constexpr std::uint8_t VAG_FLAGS_LOOP_END = 3;  // exactly: a loop end that repeats
constexpr std::uint8_t VAG_FLAGS_END = 7;       // exactly: the sample ended (not decoded)

// A parsed VAB header; offsets count from the start of the bytes parsed.
struct velk_vab {
    std::uint16_t ps;            // programs
    std::uint16_t vs;            // VAG samples
    std::uint32_t header;        // where the header starts ("pBAV")
    std::uint32_t tone_table;    // 16 tones of 32 bytes a program
    std::uint32_t size_table;    // 256 u16 sample sizes / 8; entry 0 is no sample
};

constexpr std::uint32_t VAB_PROGRAMS_AT = 32;    // 16 bytes a program
constexpr std::uint32_t VAB_TONES_AT = 2080;
constexpr std::uint32_t VAB_TONE_SIZE = 32;
constexpr std::uint32_t VAB_TONES_PER_PROGRAM = 16;
constexpr int VAB_NO_TONE_NOTE = 72;             // centre note of a sample no tone names

// 1 when a VAB header lies at `offset` with its tone and size tables inside the bytes.
int vab_parse(const void *bytes, std::size_t size, std::size_t offset, velk_vab *vab);
// Byte size of sample i (its table entry x 8); 0 when out of range.
std::uint32_t vab_vag_size(const void *bytes, std::size_t size, const velk_vab *vab, unsigned i);
// The centre note of the first tone naming sample i; 72 when none does.
int vab_center_note(const void *bytes, std::size_t size, const velk_vab *vab, unsigned i);
// The rate at which a sample of this centre note plays its pitch: 44100 Hz at note 60.
std::uint32_t vab_vag_rate(int note);

// The console's ADPCM filter pairs; a filter above 4 uses the first.
void vag_filter(unsigned filter, int *f0, int *f1);
// Samples in a VAG (28 a block before the flags-7 block) and its loop start
// (-1 none) in *loop when given.
std::uint32_t vag_measure(const void *bytes, std::size_t size, std::int32_t *loop);
// Decodes a VAG into 16-bit samples, storing at most capacity of them;
// returns min(decoded, capacity) and the loop start in *loop when given.
std::uint32_t vag_decode_loop(const void *bytes, std::size_t size, std::int16_t *out, std::uint32_t capacity,
                              std::int32_t *loop);
