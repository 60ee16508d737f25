// STR movie writer: MDEC frames cut into 2016-byte chunks behind the 32-byte
// movie sector header, with an XA soundtrack interleaved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sampledisc/xa_writer.h"

constexpr std::size_t SD_STR_CHUNK = 2016;

// A growing run of raw sectors, addressed from a first logical block.
struct sd_str_writer {
    std::uint8_t *sectors; // count x 2352 bytes (std::free)
    std::size_t count;
    std::size_t cap;
    std::uint32_t first_lba;
    sd_xa_encoder xa;
    std::uint8_t channel; // the subheader channel of video and sound
};

void sd_str_init(sd_str_writer *w, std::uint32_t first_lba);
void sd_str_free(sd_str_writer *w);
// Room for one more sector at the end; null when memory runs out.
std::uint8_t *sd_str_append(sd_str_writer *w);

// One video sector: chunk `chunk` of `chunks` of a frame (its bytes from
// chunk x 2016, zero past size).
bool sd_str_add_chunk(sd_str_writer *w, const std::uint8_t *frame, std::size_t size, std::uint32_t frame_no,
                      int width, int height, int chunk, int chunks);
// All chunks of a frame in order.
bool sd_str_add_frame(sd_str_writer *w, const std::uint8_t *frame, std::size_t size, std::uint32_t frame_no,
                      int width, int height);
// One XA sound sector from up to 4032 samples; returns the samples used.
std::size_t sd_str_add_sound(sd_str_writer *w, const std::int16_t *pcm, std::size_t samples, bool stereo);

// A whole movie: the frames' chunks with one stereo sound sector after every
// seven video sectors while sound remains, the rest of the sound at the end.
struct sd_str_frame {
    const std::uint8_t *data;
    std::size_t size;
};
bool sd_str_movie(sd_str_writer *w, const sd_str_frame *frames, std::size_t count, int width, int height,
                  const std::int16_t *pcm, std::size_t pcm_frames);

// A movie at a steady pace, as a player times it by sector: frame k takes
// sectors [k x per_frame, (k + 1) x per_frame), every eighth sector (7, 15,
// ...) is a stereo sound sector, and a frame's chunks fill the other sectors
// of its span (zero chunks after its data). False when a frame does not fit
// its span or memory runs out.
bool sd_str_movie_paced(sd_str_writer *w, const sd_str_frame *frames, std::size_t count, int width, int height,
                        int per_frame, const std::int16_t *pcm, std::size_t pcm_frames);
// Marks the last sector written as the end of its record and file.
void sd_str_end(sd_str_writer *w);
// The sound sectors such a movie holds.
std::size_t sd_str_paced_sound_sectors(std::size_t count, int per_frame);
