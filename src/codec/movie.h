// "MOV1" packed movies: an STR movie's sectors as a CDS1 stream whose video
// sectors keep only their headers, plus the mdc stream of the frames.
#pragma once

#include <cstddef>
#include <cstdint>

// One streamed unpack: fills the video frames into a sector buffer one frame
// at a time. Driven by one thread; it takes no lock itself.
struct velk_movie_filler;

// Packs count raw sectors; a new buffer (a packed movie, or a plain CDS1
// stream when no frame could be re-coded) and its length; null when memory
// runs out.
std::uint8_t *velk_movie_pack(const std::uint8_t *sectors, std::size_t count, std::size_t *out_len);
// Unpacks a packed movie or a plain CDS1 stream whole into a new buffer of
// count x 2352 bytes (recompute 1: EDC and ECC recomputed); null when the
// data is neither or does not rebuild.
std::uint8_t *velk_movie_unpack(const std::uint8_t *data, std::size_t len, int recompute, std::size_t *out_len);
// Starts a streamed unpack: a new sector buffer with every non-video sector
// final and the video sectors holding their header and zero data, plus a
// filler for the frames (null for a plain CDS1 stream, which comes back
// whole). EDC and ECC are not recomputed. data must outlive the filler.
std::uint8_t *velk_movie_unpack_begin(const std::uint8_t *data, std::size_t len, std::size_t *out_len,
                                      velk_movie_filler **filler);
// Decodes the next frame into its video sectors inside the buffer; 1 with
// *ready = the number of leading sectors now final; 0 after the last frame or
// on failure, with *ready = the sector count so that no reader waits forever.
int velk_movie_fill_next(velk_movie_filler *filler, std::uint8_t *sectors, std::uint32_t *ready);
void velk_movie_fill_end(velk_movie_filler *filler);
