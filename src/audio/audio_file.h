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
// Why a file is not a sound the game plays, as the rest of a line after its
// name: what it is (a WAV of 24-bit samples, an Ogg Vorbis file, ...) and
// what to export it as (null bytes: the file could not be read).
void velk_audio_refusal(const void *bytes, std::size_t len, char *out, std::size_t size);
// A sound or music file of a mod or the player, read as the game plays it:
// decoded as velk_audio_file_decode does (and holding a frame), or refused
// through the refusals (util/refusal.h) with that reason, said of `who`.
int velk_audio_file_load(const char *path, const char *who, std::int16_t **samples, std::uint32_t *frames,
                         std::uint32_t *rate);
