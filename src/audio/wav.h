// RIFF WAVE output of interleaved stereo 16-bit PCM, written atomically, for
// the audio tools (a movie's soundtrack, a song, the XA tracks).
#pragma once

#include <cstdint>

// Writes the 44-byte header and frames x 2 samples to path through a ".tmp"
// sibling renamed over it; 1 only when every write, the sync and the rename
// succeeded (nothing is left at path otherwise, and a file that was there
// stays whole); else 0 with errno saying why. A WAVE file holds less than
// 4 GiB of samples: more frames are refused (EFBIG).
int velk_wav_write(const char *path, const std::int16_t *samples, std::uint32_t frames, std::uint32_t rate);
