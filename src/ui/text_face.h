// The four TrueType text faces, loaded lazily from the fonts folder, and the
// cache of 96 text textures through which a string is drawn as one quad.
#pragma once

#include <cstdint>

struct velk_gfx;

// The faces by role; each is one file in the fonts folder.
enum velk_font_face : int {
    VELK_FACE_DISPLAY = 0,  // titles and names
    VELK_FACE_ASCII = 1,    // stands in for the disc's ASCII font
    VELK_FACE_HUD = 2,      // HUD words
    VELK_FACE_JAPANESE = 3, // Japanese text
};
constexpr int VELK_FONT_FACES = 4;

// An outline colour of this or more draws no outline.
constexpr std::uint32_t VELK_TEXT_NO_OUTLINE = 0x1000000u;

// Sets the folder the faces are read from (null: none), cut to 1023 characters.
// $VELK_FONTS, when set and not empty, goes before it.
void velk_font_text_set_dir(const char *dir);
// Loads a face on its first ask (once a run) and tells whether it loaded.
int velk_font_text_available(int face);
// True when the text holds a lead byte of a three-byte UTF-8 character from
// U+3000 up (0xE3..0xEF): such text is Japanese and goes to face 3.
int velk_text_is_cjk(const char *str);
// The UTF-8 string's advance width at a pixel size, up to the next whole
// pixel; 0 for a null string or a face that did not load.
int velk_font_text_width(velk_gfx *gfx, int face, const char *str, int size);
// Draws the string with its pen origin at x and its ascender line at y (flat
// 2-D drawing units), size the pixel size in drawing units, colour 0xRRGGBB
// and an outline of one drawing unit in `outline` (VELK_TEXT_NO_OUTLINE or
// more: none). True when a quad was submitted.
int velk_font_text_draw(velk_gfx *gfx, int face, const char *str, int x, int y, int size, std::uint32_t colour,
                        std::uint32_t outline);
// As velk_font_text_draw, centred on x; false when the face did not load.
int velk_font_text_draw_centred(velk_gfx *gfx, int face, const char *str, int x, int y, int size,
                                std::uint32_t colour, std::uint32_t outline);
// Frees every cached text texture of the renderer; call before it is destroyed.
void velk_font_text_release(velk_gfx *gfx);
