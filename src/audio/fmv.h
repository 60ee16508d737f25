// Movie playback: every video frame of an STR stream decoded into a 32-bit
// picture and handed to a callback, and the movie's soundtrack as PCM.
#pragma once

#include <cstdint>

struct velk_str;

// The largest picture side a movie frame may claim (the console's own
// movies are at most 640 x 480).
constexpr int VELK_FMV_MAX_SIDE = 2048;

struct velk_fmv_stats {
    std::uint32_t frames;      // frames seen
    std::uint32_t undecodable; // frames whose bitstream failed (or whose size is refused)
    double seconds;            // sector count / 150
    std::uint32_t width, height; // of the last frame
    std::uint32_t audio_frames, audio_rate;
};

// A decoded frame: pixels 0xAARRGGBB (alpha 255), the frame's index from 0,
// its time (first sector / 150) and the sector rate 150. Non-zero goes on.
typedef int (*velk_fmv_frame_fn)(void *user, const std::uint32_t *pixels, int width, int height,
                                 std::uint32_t index, double seconds, double sector_rate);

// Plays the stream from its start; 1 for a stream, 0 for null. Without a
// callback every frame is decoded and counted. stats may be null.
int velk_fmv_play_str(velk_str *str, velk_fmv_frame_fn callback, void *user, velk_fmv_stats *stats);
// Opens a movie file and plays it; 0 when it cannot be opened.
int velk_fmv_play(const char *path, velk_fmv_frame_fn callback, void *user, velk_fmv_stats *stats);
// The soundtrack of a stream or a movie file (velk_str_decode_audio).
std::int16_t *velk_fmv_audio_str(velk_str *str, std::uint32_t *frames, std::uint32_t *rate);
std::int16_t *velk_fmv_audio(const char *path, std::uint32_t *frames, std::uint32_t *rate);
