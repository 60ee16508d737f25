// The disc's XA music cut into tracks at silences and named by the song
// table: handed to a callback, or written as WAVE files with a manifest.
#pragma once

#include <cstdint>

constexpr std::uint32_t VELK_XA_TRACK_RATE = 37800;

// One track: its name ("song%02d" or "extra_xa%d_ch%d_t%u"), interleaved
// stereo samples owned by the walker and valid during the call, frames, rate.
// 1 when the track was taken (it is counted), 0 when not.
using velk_xa_track_fn = int (*)(void *user, const char *name, const std::int16_t *samples, std::uint32_t frames,
                                 std::uint32_t rate);

// Walks "<root>/XA/VEVUDER1.XA" .. 5 (raw 2352-byte sectors): the number of
// tracks taken, or -1 when the first file is missing or a file cannot be
// read whole.
int velk_audio_for_each_xa_track(const char *root, velk_xa_track_fn fn, void *user);
// Writes every track as "<dir>/music/<name>.wav" with "<dir>/music/manifest.txt"
// (which lists the tracks written), every file through the atomic writer:
// the track count; -1 when the folder or the manifest cannot be made or
// written, or the walk failed; -2 when a track could not be written (logged
// with why; the manifest lists the others).
int velk_audio_export_xa(const char *root, const char *dir);
