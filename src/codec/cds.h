// "CDS1": the lossless packed form of a run of raw 2352-byte CD sectors, with
// a sector reader that rebuilds them one at a time (EDC and ECC recomputed).
#pragma once

#include <cstddef>
#include <cstdint>

// Sizes of the pieces the other coders exchange with this one.
constexpr std::size_t VELK_CDS_SOUND_RECORD = 2160; // 18 groups x (8 parameters + 112 samples)
constexpr std::size_t VELK_CDS_VIDEO_BYTES = 2016;  // a movie video sector's bytes 56..2071
constexpr std::size_t VELK_CDS_VIDEO_HEADER = 32;   // its bytes 24..55, always stored

// A reader over one stream; the caller's record, owning nothing.
struct velk_cds_reader {
    const std::uint8_t *flags;   // one flag byte per sector
    const std::uint8_t *head;    // header-stream cursor
    const std::uint8_t *payload; // payload cursor
    std::uint32_t count;         // sectors in the stream
    std::uint32_t next;          // index of the next sector
    std::uint8_t expect[4];      // header expected for the next Mode 2 sector
    int recompute;               // 1: recompute EDC and ECC that were not stored
};

// Packs count raw sectors (count x 2352 bytes); a new buffer (velk_free) and
// its length, or null when memory runs out.
std::uint8_t *velk_cds_pack(const std::uint8_t *sectors, std::size_t count, std::size_t *out_len);
// As velk_cds_pack, and sets the sound groups of 4-bit XA sound sectors apart:
// groups receives 2160 bytes per sound sector (room for count x 2160), stereo
// one byte per sound sector (coding-information bit 0), sound_count their number.
std::uint8_t *velk_cds_pack_sound(const std::uint8_t *sectors, std::size_t count, std::size_t *out_len,
                                  std::uint8_t *groups, std::uint8_t *stereo, std::uint32_t *sound_count);
// The writer behind both: groups, stereo and sound_count may be null (no sound
// set apart); video (or null) holds one byte per sector, nonzero for a Form 1
// sector whose data bytes 56..2071 are left out for the caller to supply.
std::uint8_t *velk_cds_pack_apart(const std::uint8_t *sectors, std::size_t count, std::size_t *out_len,
                                  std::uint8_t *groups, std::uint8_t *stereo, std::uint32_t *sound_count,
                                  const std::uint8_t *video);

// Gives every Mode 2 sector of a run the address it would have if the run
// began at 00:02:00 (sector i at 150 + i, in BCD), so that the same file
// placed elsewhere on another image packs to the same bytes. The address is
// outside the EDC and counts as zero in a Mode 2 sector's ECC: the checks
// stay as they were.
void velk_cds_renumber(std::uint8_t *sectors, std::size_t count);
// True when the sector has the sync pattern, mode byte 2 and submode bit 0x20 clear.
int velk_cds_form1(const std::uint8_t *sector);
// True when data is non-null, at least 8 bytes and starts with "CDS1".
int velk_cds_is(const std::uint8_t *data, std::size_t len);
// The stored sector count; 0 when not a stream or when the count exceeds len - 8.
std::uint32_t velk_cds_sectors(const std::uint8_t *data, std::size_t len);

// Checks the magic, the count and the exact total of the sizes the flags
// imply, and fills the reader (zeroed first either way); 1 on success.
int velk_cds_read_begin(velk_cds_reader *reader, const std::uint8_t *data, std::size_t len, int recompute);
// For the next sector: 0 without set-apart sound groups (or at the end),
// 1 when they are mono, 2 when stereo.
int velk_cds_read_sound(const velk_cds_reader *reader);
// For the next sector: its 32 stored data bytes (the movie sector header)
// when it is a Form 1 sector whose video bytes were left out, else null.
const std::uint8_t *velk_cds_read_video(const velk_cds_reader *reader);
// Rebuilds the next sector into out (2352 bytes) and advances. supplied holds
// the 2160 set-apart sound bytes or the 2016 video bytes the sector needs
// (ignored otherwise). 0 at the end, and 0 without advancing when the sector
// needs supplied bytes and none are given.
int velk_cds_read_sector(velk_cds_reader *reader, const std::uint8_t *supplied, std::uint8_t *out);

// Rebuilds every sector into out; 0 when the stream is invalid, out_size is
// below count x 2352 or a sector needs supplied bytes; 1 otherwise.
int velk_cds_unpack_into(const std::uint8_t *data, std::size_t len, int recompute, std::uint8_t *out,
                         std::size_t out_size);
// The same into a new buffer of count x 2352 bytes (1 byte when count is 0);
// null on any failure.
std::uint8_t *velk_cds_unpack(const std::uint8_t *data, std::size_t len, int recompute, std::size_t *out_len);
