// STR movies: a movie file's raw 2352-byte sectors as a stream of MDEC video
// frames with an XA soundtrack, read whole or unpacked from the pack while
// it plays (a fill thread rebuilds the video sectors ahead of the reader).
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_str;

constexpr std::size_t VELK_STR_SECTOR = 2352;
constexpr std::size_t VELK_STR_CHUNK = 2016; // frame bytes a video sector carries
constexpr double VELK_STR_SECTOR_RATE = 150.0; // sectors a second at double speed

// One assembled video frame; data stays valid until the next call.
struct velk_str_frame {
    std::uint32_t number;
    std::uint32_t width, height;
    std::uint32_t first_sector;
    const std::uint8_t *data;
    std::size_t size;
};

// Reads a movie file whole; null (logged) unless it is a non-zero multiple of
// 2352 bytes.
velk_str *velk_str_open(const char *path);
// Takes a buffer of whole sectors (velk_alloc'd; freed on failure); null
// unless size is a non-zero multiple of 2352.
velk_str *velk_str_open_owned(std::uint8_t *bytes, std::size_t size);
// Takes the pack's packed movie ("MOV1" or plain "CDS1"; freed on failure)
// and starts unpacking it; a "MOV1" movie's frames are rebuilt by a fill
// thread while the stream is read.
velk_str *velk_str_open_entry(std::uint8_t *bytes, std::size_t size);
// Stops and joins the fill thread and frees everything; null is ignored.
void velk_str_close(velk_str *str);

std::uint32_t velk_str_sector_count(const velk_str *str);
void velk_str_rewind(velk_str *str);
// 1 with the next complete frame, 0 at the end of the sectors.
int velk_str_next_frame(velk_str *str, velk_str_frame *frame);
// Frames given up since the last rewind: their chunks were interrupted by
// another frame's or the movie ended before their last chunk.
std::uint32_t velk_str_dropped(const velk_str *str);
// The whole soundtrack as new interleaved stereo 16-bit PCM (velk_free), with
// its frame count and rate (37800 or 18900); null without sound sectors.
std::int16_t *velk_str_decode_audio(velk_str *str, std::uint32_t *frames, std::uint32_t *rate);
