// The menu letter font: the big outlined letters of menu titles and headers,
// cut from the disc's letter strips or loaded from fonts/font.png and its
// description, and measured for the painters.
#pragma once

#include <cstdint>

struct velk_assets;
struct velk_gfx;

constexpr int VELK_ART_GLYPHS = 128;

// A letter's cell in the atlas.
struct velk_art_glyph {
    std::uint16_t x, y, width, height;
    std::uint8_t present;
    std::uint8_t neighbours; // letters beside it in its strip's text (0..2); 0 from files or synthesis
};

struct velk_art_font {
    std::uint32_t texture; // the atlas; 0 when not uploaded
    std::int32_t height;
    std::int32_t overlap; // pixels a letter overlaps the letter before it
    std::int32_t space;   // a space's advance (less the overlap after a letter)
    velk_art_glyph glyphs[VELK_ART_GLYPHS];
    std::int32_t strips; // strips cut while building
};

// Kinds of font: the title letters, the smaller row letters, and the title
// letters with the row font's digits 1 and 2 (what the front end uses).
enum velk_art_kind : int { VELK_ART_HEADER = 0, VELK_ART_ROW = 1, VELK_ART_FONT = 2 };

// Builds a kind from the disc's letter strips (assets/art/intl.vdat) and
// uploads its atlas when gfx is given; 1 when at least one strip was cut.
int velk_art_font_build(velk_art_font *font, velk_assets *assets, velk_gfx *gfx, int kind);
// Builds the merged font and writes <dir>/fonts/font.png and font.txt; 1 when
// the picture was written and the description could be created.
int velk_art_font_extract(velk_assets *assets, const char *dir);
// Loads a kind from fonts/<name>.png and .txt (a player's -custom pair in the
// configuration or content folder first); 1 on success, also when the upload
// fails (texture 0).
int velk_art_font_load(velk_art_font *font, velk_gfx *gfx, const char *content_dir, int kind);
// Frees the atlas (with gfx) and sets the texture to 0.
void velk_art_font_free(velk_art_font *font, velk_gfx *gfx);
// 1 when the text is not empty and every byte is below 128 with a letter.
int velk_art_font_covers(const velk_art_font *font, const char *str);
// 1 when c is an accent mark's escape and the font has the mark: it is
// drawn over the letter before it ('|' under it) and takes no room.
int velk_art_font_is_mark(const velk_art_font *font, int c);
// The text's advance width with the overlap taken off between letters; an
// accent mark adds nothing.
int velk_art_font_width(const velk_art_font *font, const char *str);
