// The battle camera director's record: its tables (sine, beat timeline,
// camera table rows, neutral shot) and their reading from the executable.
#pragma once

#include <cstdint>

struct velk_exe;

constexpr int VELK_CAMDIR_SINE = 5120;     // a turn and a quarter, 4096 = 1.0
constexpr int VELK_CAMDIR_TIMELINE = 162;  // 81 pairs of tick marks
constexpr int VELK_CAMDIR_ROWS = 8;        // room for camera table rows
constexpr int VELK_CAMDIR_EXE_ROWS = 7;    // rows the executable holds
constexpr int VELK_CAMDIR_ROW_BYTES = 194; // a 16-bit key count and 16 keys of 12 bytes

// The director's tables, zeroed whole before they are filled. The cosine of
// angle i is sine[i + 1024].
struct velk_camdir {
    std::int16_t sine[VELK_CAMDIR_SINE];
    std::uint16_t timeline[VELK_CAMDIR_TIMELINE];
    // Set when the tables are missing: the director builds its timeline from
    // the song's beats and uses its fall-back shots.
    std::uint8_t build_timeline;
    std::uint8_t rows[VELK_CAMDIR_ROWS][VELK_CAMDIR_ROW_BYTES];
    std::int32_t row_count;
    std::int32_t neutral_eye[3];
    std::int32_t neutral_target[3];
};

// Zeroes the record and reads the tables from the executable: 1, or 0 when
// the executable does not hold the sine table.
int velk_camdir_load(velk_camdir *camdir, const velk_exe *exe);
