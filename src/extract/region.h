// The game's editions (PAL, NTSC-U, Japanese): the process-wide current
// edition, its constants, its video timing, boot files and address maps.
#pragma once

#include <cstddef>
#include <cstdint>

// velk_region: 0 PAL, 1 NTSC-U, 2 Japanese; 3 unknown where a lookup can fail.
enum velk_region : int {
    VELK_REGION_PAL = 0,
    VELK_REGION_NTSC_U = 1,
    VELK_REGION_JA = 2,
    VELK_REGION_NONE = 3,
};

struct velk_path_remap {
    const char *pal;
    const char *edition;
};

// The constant record of one edition.
struct velk_edition {
    std::uint32_t japanese_text;   // texts, fonts, layouts and art of the Japanese data
    std::uint8_t lang_tables;      // the executable has per-language tables
    std::uint16_t miss_x;          // the miss word's x without per-language tables
    std::uint8_t logo_count;       // logo movies at start
    std::uint8_t menu_song;        // song of the menus
    std::uint8_t select_song;      // song of the selects
    std::uint8_t swap_confirm;     // confirm and cancel exchanged (pad bits 0x2 and 0x100)
    std::uint8_t miss_flag;        // a missed move also carries flag bit 0x800
    std::uint8_t credits_divisor;  // ticks per pixel of the credits scroll
    std::uint8_t song_count;       // songs on the disc
    const velk_path_remap *path_remaps;
    std::uint32_t path_remap_count;
};

int velk_region_get();
// Sets the current edition (3 and above give PAL).
void velk_region_set(int e);
// Sets the edition a disc's boot executable showed (VELK_REGION_NONE: none
// was found, PAL is used and velk_region_detected answers 0).
void velk_region_set_detected(int e);
// 1 when the last detection found a boot executable.
int velk_region_detected();
const velk_edition *velk_edition_get();
const velk_edition *velk_edition_of(int e);

// 1 on the NTSC-U and Japanese editions.
int velk_region_is_ntsc();
// The nominal rate: 50 on PAL, else 60.
int velk_region_hz();
const char *velk_region_name(int e);
const char *velk_region_exe_name(int e);
// The exact vblank rate, with its factors (clocks a frame, lines) when asked.
double velk_region_vblank_hz(std::uint32_t *clocks_per_frame = nullptr, std::uint32_t *lines = nullptr);
double velk_region_vblank_hz_of(int e, std::uint32_t *clocks_per_frame = nullptr, std::uint32_t *lines = nullptr);
// Whether voice/data language l (0..4) can be chosen on the current edition.
int velk_region_has_lang(int l);
// The edition of a name ("PAL", "NTSC-U", "JA") or boot executable name; 3 otherwise.
int velk_region_by_name(const char *text);
// The edition whose executable a SYSTEM.CNF boots, or 3.
int velk_region_from_system_cnf(const char *bytes, std::size_t length);

// Address maps. The engine names the game's code and data by PAL addresses;
// these turn them into the current edition's addresses and back. The current
// stage and dancer slot (which overlay's table applies) and the list of
// addresses already reported as unmapped are kept per thread.

// Mode overlays of velk_ra_ovl.
enum velk_mode_overlay : int {
    VELK_OVL_ADVER = 0,
    VELK_OVL_ENDING = 1,
    VELK_OVL_SELECT = 2,
    VELK_OVL_SELECT2P = 3,
    VELK_OVL_VIEW = 4,
};

// The calling thread's current stage (0..11) and slot (0..13); any other
// value (such as -1) selects no overlay table.
void velk_region_set_stage(int i);
void velk_region_set_slot(int i);
// A PAL address as the current edition's address. A KSEG1 alias
// (0xA0000000..0xBFFFFFFF) comes back folded to KSEG0 on every edition; an
// address the map lacks comes back unchanged and is logged once per thread.
std::uint32_t velk_ra(std::uint32_t pal);
// A PAL address inside mode overlay k as the current edition's address.
std::uint32_t velk_ra_ovl(int k, std::uint32_t pal);
// 1 when the current edition's map holds the address (PAL holds every one):
// the same lookups as velk_ra and velk_ra_ovl, without logging, so that a
// caller can refuse to read what the map would only pass through as is.
int velk_ra_known(std::uint32_t pal);
int velk_ra_ovl_known(int k, std::uint32_t pal);
// The same for edition e's map, whatever the current edition.
int velk_ra_known_of(int e, std::uint32_t pal);
int velk_ra_ovl_known_of(int e, int k, std::uint32_t pal);
// An edition's address as its PAL address; one without a PAL equivalent comes
// back as its KSEG1 alias (address | 0xA0000000), which velk_ra folds back.
std::uint32_t velk_ra_pal(std::uint32_t address);
// The load address of the mode overlays on the current edition.
std::uint32_t velk_region_mode_overlay_base();
