// Layout numbers: every position, size, colour and timing of the menus and
// the HUD, looked up by "section.key" in data/layout/*.vdat at draw time.
#pragma once

#include <cstdint>

struct velk_gfx;

constexpr int VELK_LAY_VALUES = 160;
constexpr int VELK_LAY_KEY = 48; // 47 characters and the NUL

// Anchor bits: which edge of a wide picture x and y are relative to.
enum velk_lay_anchor : std::uint8_t {
    VELK_LAY_LEFT = 1,
    VELK_LAY_RIGHT = 2,
    VELK_LAY_TOP = 4,
    VELK_LAY_BOTTOM = 8,
};

// One cached key.
struct velk_lay_entry {
    char key[VELK_LAY_KEY];
    std::int16_t values[VELK_LAY_VALUES];
    std::uint8_t count;
    std::uint8_t anchor; // velk_lay_anchor bits
    std::uint8_t found;
    std::uint8_t used;
};

// Where the 512 x 256 design canvas lies in the drawing space: the base x of
// each horizontal anchor and the base y of each vertical one.
struct velk_lay_frame {
    std::int32_t width;
    std::int32_t view_top;
    std::int32_t view_bottom;
    std::int32_t centre_x;
    std::int32_t left_x;
    std::int32_t right_x;
    std::int32_t centre_y;
    std::int32_t top_y;
    std::int32_t bottom_y;
};

// The values of a key (valid until the cache is next emptied: a new content,
// edition or language), or null when missing; *count (may be null) gets the
// value count. A missing key is logged once.
const std::int16_t *velk_lay(const char *key, int *count);
// The same without the log line.
const std::int16_t *velk_lay_quiet(const char *key, int *count);
// velk_lay of a printf-formatted key.
const std::int16_t *velk_layf(int *count, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The values, or 160 zeros when the key is missing (logged): never null.
const std::int16_t *velk_layv(const char *key);
const std::int16_t *velk_layvf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Value i, 0 when missing or out of range.
int velk_lay_i(const char *key, int i);

velk_lay_frame velk_lay_frame_make(int width, int top, int bottom);
velk_lay_frame velk_lay_frame_of(const velk_gfx *gfx);
// Value i placed by the key's anchor: plus the frame's left x ("l"), right x
// ("r") or centre x; plus its top y ("t"), bottom y ("b") or centre y.
int velk_lay_x(const char *key, int i, const velk_lay_frame *frame);
int velk_lay_y(const char *key, int i, const velk_lay_frame *frame);
