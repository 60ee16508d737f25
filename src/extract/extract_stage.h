// The stage extractors: a stage overlay's floor grid and light sets captured
// by running its set-up code, its light retargets and named tables read at
// fixed places, and the overlay bytes that the engine's stage data addresses.
#pragma once

#include <cstddef>
#include <cstdint>

// The stage overlay's load address: the base of every offset into its body.
constexpr std::uint32_t VELK_STAGE_OVERLAY = 0x801e182cu;
constexpr int VELK_FLOOR_CELLS = 1024;

// A stage's floor grid as the overlay builds it; cells are col + row x cols.
struct velk_xfloor {
    std::uint8_t valid;
    std::int16_t x0, z0, step;
    std::uint8_t cols, rows;
    std::uint8_t ncds;      // 1 when the colour came from a lighting capture
    std::int8_t tim;        // the tiles' TIM number
    std::uint8_t eye_above; // the overlay tests the eye's height
    std::uint8_t rgb[3];
    std::int16_t normal[3];
    std::uint8_t tiles[VELK_FLOOR_CELLS][8]; // u0 v0 u1 v1 u2 v2 u3 v3
    std::uint8_t clut_row[VELK_FLOOR_CELLS]; // 255: no drawn tile
    std::uint8_t bin[VELK_FLOOR_CELLS];
};

// One light of a stage light set (lights 1, 2 and 0 in that order).
struct velk_xlight {
    std::int16_t lcm[9]; // colour matrix
    std::uint8_t bk[3];  // back colour
    std::int32_t has_dir;
    std::int16_t e0[3], e2[3];
    std::int16_t dir[9];
};

struct velk_xlight_set {
    std::uint8_t valid;
    velk_xlight light[3];
};

// A light retarget: what lights 1, 2 and 0 move to on a trigger.
struct velk_xretarget {
    std::int32_t trigger;  // 0..6, velk_light_trigger_name
    std::int32_t blends;   // 1 colour, 2 matrix, 4 euler
    std::int32_t interval;
    struct {
        std::uint8_t bk[3];
        std::int16_t lcm[9], e0[3], e2[3];
    } light[3];
    std::int32_t count; // always 3
    std::int32_t beat;
};

// Overlay data a stage's code reads, by name.
struct velk_xtable {
    char name[24];
    std::int32_t count; // at most 64
    std::int16_t values[64];
};

// The floor: 1 with a valid record, else 0 with a reason in `why` (the
// overlay call's own message when the set-up or build run failed).
int velk_extract_floor(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *entry,
                       std::size_t entry_length, int stage, velk_xfloor *floor, char *why, std::size_t why_size);
// The light set and its alternative: 1 when the set was found; the
// alternative is filled only when its run gives a different set, else zeroed.
int velk_extract_stage_lights(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *entry,
                              std::size_t entry_length, int stage, velk_xlight_set *set, velk_xlight_set *alt);
// The retargets and named tables of the stage code's rows: how many filled.
int velk_extract_light_retargets(const std::uint8_t *entry, std::size_t entry_length, const char *code,
                                 velk_xretarget *out, int max);
int velk_extract_stage_tables(const std::uint8_t *entry, std::size_t entry_length, const char *code,
                              velk_xtable *out, int max);

// The disc-byte map over an overlay body: a byte is 1 when a descriptor of
// the engine's stage data reads it.
struct velk_byte_map {
    std::uint8_t *bytes;
    std::size_t length;
};
// Marks what a descriptor text ("@name(args)") reads.
void mark_descriptor(velk_byte_map *map, const char *text, std::size_t length);
// Marks `length` bytes at a PAL address of the stage overlay when they lie
// inside the body.
void mark_at(velk_byte_map *map, std::uint32_t pal, std::uint32_t length);


// The first address of the code's retarget or table rows that the current
// edition's map lacks for the calling thread's stage, or 0 when it has all.
std::uint32_t velk_extract_stage_missing(const char *code);
