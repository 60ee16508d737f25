// Small engine texts in the built-in 5x7 font: proportional glyphs, Latin-1
// accents as marks over a base letter, fitting with "..." and word wrapping.
#pragma once

#include <cstddef>

struct velk_gfx;

constexpr int VELK_UI_LINE = 96;      // one wrapped line's row
constexpr int VELK_UI_LINE_TEXT = 94; // bytes of text a wrapped line holds

// One character of a text as the game's letters draw it: the ASCII base
// characters that stand for it, the accent mark over the first (0..5, see
// accents.h; the cedilla goes under it; -1 for none), whether it is drawn
// upside down (the Spanish opening marks) and whether an i loses its dot
// under the mark.
struct velk_text_glyph {
    char base[3];
    int count;
    int mark;
    bool flip;
    bool dotless;
};
// Reads the character at s (UTF-8, or a capital followed by its accent's
// escape as translated key texts write it, "E^" for an E with a
// circumflex); the bytes it takes, 0 at the end. Every path that draws a
// text reads it through this.
int velk_text_next(const char *s, velk_text_glyph *g);
// The text for a face that draws UTF-8: each capital written with its
// accent's escape turned into the accented letter, the rest unchanged;
// shortened to whole characters when out is too small. The bytes written.
std::size_t velk_text_composed(const char *text, char *out, std::size_t size);

// The glyph atlas of a renderer (made on first use and again for another
// renderer); 0 when it cannot be made.
int velk_ui_font_texture(velk_gfx *gfx);
// The width in pixels of a UTF-8 text; Japanese text is measured in the
// Japanese TrueType face at 9 pixels. 0 for null or empty.
int velk_ui_text_width(const char *text);
// Draws the text with its top at y in 0xRRGGBB; the drawn width.
int velk_ui_text(velk_gfx *gfx, int x, int y, const char *text, unsigned colour);
// Copies the text into out, shortened to end in "..." when it is wider than
// room; 1 when it was shortened.
int velk_ui_text_fit(const char *text, int room, char *out, int size);
// Word-wraps the text into at most max rows of VELK_UI_LINE bytes no wider
// than room; the line count. *overflow (may be null) is 1 when text was left
// over (the last line then ends in "...").
int velk_ui_text_wrap(const char *text, int room, char (*lines)[VELK_UI_LINE], int max, int *overflow);

// With VELK_TEXT_LOG set (not "0..."): a text shortened to fit, and a text
// drawn past the frame's edges, each logged once (the first 512 texts).
void velk_text_log_cut(const char *full, const char *shortened, int room);
void velk_text_log_edge(const char *text, int x0, int x1, int width);
