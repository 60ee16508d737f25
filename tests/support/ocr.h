// Reading the engine's letters back with Tesseract OCR (Debian's
// tesseract-ocr and its language data): text drawn over a black ground is cut
// out, turned into dark letters on white, scaled up three or four times and
// read as one line a picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line of text cut out for reading: grey pixels, dark letters on white,
// at the size drawn.
struct velk_ocr_line {
    std::vector<std::uint8_t> grey;
    int w = 0, h = 0;
};

// The line inside the rectangle (x, y, w, h) of a picture `stride` pixels a
// row (0x00RRGGBB, letters over a black ground): the letters' brightness,
// trimmed to the ink with a margin and made dark on white. An empty line
// (w 0) when nothing is inked.
velk_ocr_line velk_ocr_prepare(const std::uint32_t *pixels, int stride, int x, int y, int w, int h);
// As velk_ocr_prepare over any ground: only the pixels within `tolerance` of
// the letters' colour (in each channel) are ink.
velk_ocr_line velk_ocr_prepare_ink(const std::uint32_t *pixels, int stride, int x, int y, int w, int h,
                                   std::uint32_t ink, int tolerance);

// Whether the tesseract program and the language's data are installed.
bool velk_ocr_available(const std::string &lang);

// Reads each line (one tesseract run for them all, as single text lines) in
// a language ("eng", "fra", "deu", "ita", "spa"), optionally only from the
// characters of `whitelist`, twice: with tesseract's line finding and as a
// raw line. The lines are scaled up one of three ways first (`way` 0: four
// times by two pixel-art doublings, which round the steps of slanted
// strokes, and a slight blur; 1: the doublings alone; 2: three times pixel
// for pixel): tesseract misreads a few clean lines in one way that it reads
// right in another. Each line's readings, their white space collapsed to
// single spaces and typographic quotes made plain; empty when tesseract
// failed.
std::vector<std::vector<std::string>> velk_ocr_read(const std::vector<velk_ocr_line> &lines, const std::string &lang,
                                                    const std::string &whitelist = "", int way = 0);

// The letters and digits of a text (accented Latin letters included) in
// small letters, with the spaces between words: what a reading is compared
// by, punctuation and case left aside (a pixel font's capital C, O, S, V, W,
// X and Z are its small ones drawn taller).
std::string velk_ocr_letters(const std::string &text);

// Writes a line as tesseract first reads it, as a PNG (to look at a failure).
void velk_ocr_save(const velk_ocr_line &line, const std::string &path);
