// Audio files the player and the sound banks take from users and mods:
// 16-bit FLAC and 16-bit PCM WAVE, one or two channels, as stereo PCM.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes a whole file in memory into new interleaved stereo samples
// (velk_free; at least one frame allocated) at the file's rate: a mono file
// is copied to both sides, a stereo FLAC gives its first and last channel.
// 1 on success; 0 for any other kind of file, leaving the outputs untouched.
int velk_audio_decode(const void *bytes, std::size_t len, std::int16_t **samples, std::uint32_t *frames,
                      std::uint32_t *rate);
// The same for a file on disk; 0 also when it cannot be read.
int velk_audio_file_decode(const char *path, std::int16_t **samples, std::uint32_t *frames, std::uint32_t *rate);
