// The sample disc's game code as the build linked it (tools/sampledisc/guest,
// compiled by the mipsel cross compiler): each image's placed sections and
// its routines' symbols.
#pragma once

#include <cstdint>

struct sd_guest_section {
    const char *name;
    std::uint32_t address;
    std::uint32_t size;
    const std::uint8_t *bytes;
};

struct sd_guest_symbol {
    const char *name;
    std::uint32_t address;
    std::uint32_t size;
    int code;
};

struct sd_guest_image {
    const char *name; // "exe", "adver", "dancer", "stage"
    const sd_guest_section *sections;
    int section_count;
    const sd_guest_symbol *symbols;
    int symbol_count;
};

extern const sd_guest_image SD_GUEST_IMAGES[];
extern const int SD_GUEST_IMAGE_COUNT;

// The image of a name, or null.
const sd_guest_image *sd_guest_image_of(const char *name);
// A symbol's address in an image (0 when it has none).
std::uint32_t sd_guest_symbol_address(const sd_guest_image *image, const char *name);
