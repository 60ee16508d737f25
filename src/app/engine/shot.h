// Screenshots: a picture of 32-bit words written as a PNG file, and the one
// rule for what may already be at a screenshot's path.
#pragma once

#include <cstddef>
#include <cstdint>

// pixels: width x height words with red in bits 16..23, green in 8..15 and
// blue in 0..7 (the top byte is ignored), written whole as an RGBA PNG with
// alpha 255, through the atomic writer: 1 only when the encoding, every
// write, the sync and the rename succeeded; else 0 with errno saying why,
// the file that was at the path untouched and nothing new left there.
int velk_shot_write_png(const char *path, const std::uint32_t *pixels, int width, int height);
// Whether a screenshot may be written at `path`: nothing is there yet, or a
// regular file that is a PNG (a shot taken before, which it replaces). A
// link, a folder or any other file is refused: 0 with a sentence in `why`
// that names the path.
int velk_shot_may_write(const char *path, char *why, std::size_t size);
