// What the sample disc's game code works from: the parameter blocks of the
// dancer, stage and option screen routines, the fonts' source, the Dance
// View and credits tables, and the data the extraction reads from overlays
// at fixed places. The tests compare the content tables with these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sampledisc/bytes.h"
#include "sampledisc/design.h"
#include "sampledisc/guest/sd_guest.h"

// Bytes at a console address.
struct sd_placed {
    std::uint32_t address;
    sd_bytes bytes;
};

// Fonts.
sd_font_source sd_font_design();

// Dancers: the overlay's parameters, whether its post-build routine is
// listed, and the attack art placed in its overlay.
sd_dancer_params sd_dancer_design(int dancer);
bool sd_dancer_has_post(int dancer);
std::vector<sd_placed> sd_dancer_attack_data(int dancer);
// Where the own pictures sit in video memory (the executable's 8-byte rows):
// image x, y and palette x, y of own picture k.
void sd_own_tim_place(int k, int *x, int *y, int *clut_x, int *clut_y);

// Stages: the overlay's parameters, whether it makes the eye test, and the
// light retargets' and named tables' bytes at their places.
sd_stage_params sd_stage_design(int stage);
bool sd_stage_has_eye(int stage);
std::vector<sd_placed> sd_stage_site_data(int stage);
// The light record seeds of the executable (dancer colour matrix, stage
// colour matrix, direction), 32 bytes each.
sd_bytes sd_light_seeds();

// The retarget and named-table places the extraction reads (PAL addresses).
struct sd_retarget_site {
    const char *code;
    int trigger;
    std::uint32_t colour, matrix, euler;
    int interval;
    std::uint32_t beat;
};
struct sd_table_site {
    const char *code;
    const char *name;
    std::uint32_t address;
    int count, width, stride;
};
const std::vector<sd_retarget_site> &sd_retarget_sites();
const std::vector<sd_table_site> &sd_table_sites();
// A named table's values as the extraction reads them (u16 for width 2).
std::vector<int> sd_table_values(const sd_table_site &site);

// The option screen: its strings by language and its layout; the sound
// test's names (37 a language) and each test track's XA channel.
struct sd_opt_design {
    sd_opt_params params;                          // string fields left for the builder
    std::string titles[3][SD_LANGUAGES];
    std::string labels[3][SD_LANGUAGES][SD_OPT_ROWS];
    std::string on_off[SD_LANGUAGES][2];
    std::string track_word[SD_LANGUAGES];
    std::string sound_names[SD_LANGUAGES][37];
    std::uint8_t track_xa[12];
};
sd_opt_design sd_option_design();

// The Dance View: move names, moves, beats, presets, places, camera, and
// the twelve labels by language.
struct sd_view_design {
    std::string names[66];
    std::uint8_t moves[66], beats[66], presets[8];
    std::int16_t x_label, x_display, x_cross, x_onoff, x_onoff_free;
    std::int16_t camera[10];
    std::string labels[12][SD_LANGUAGES];
};
sd_view_design sd_view_design_of();

// The credits: glyph cells, the extra codes' offsets and the roll's lines.
struct sd_credit_line {
    std::int16_t x;
    std::uint16_t y;
    std::string text;
};
struct sd_credits_design {
    std::uint8_t glyphs[96][4];
    std::int8_t emblem[45][2];
    std::vector<sd_credit_line> lines;
};
sd_credits_design sd_credits_design_of();
