// Packed song entries of a game pack ("xa/song%02d.xac"): a song's sectors in
// chunks of 64, each DEFLATE-coded (optionally as CDS1 with xac-coded sound).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t VELK_SONG_ENTRY_HEADER = 24;
constexpr std::size_t VELK_SONG_ENTRY_ROW = 12;     // offset, size, CRC-32 of one chunk
constexpr std::uint32_t VELK_SONG_CHUNK = 64;       // sectors a chunk
constexpr std::size_t VELK_SONG_CDS_CAP = 64 * 2353 + 8; // a chunk's CDS1 form at its largest

// The three forms: 2048-byte (or raw, uncoded) sectors deflated; raw sectors
// as deflated CDS1; raw sectors as deflated CDS1 with the sound groups coded
// by a model trained on the song.
enum velk_song_entry_kind : int {
    VELK_SONG_XAC1 = 1,
    VELK_SONG_XAC2 = 2,
    VELK_SONG_XAC3 = 3,
};

struct velk_song_entry_header {
    int kind;                  // velk_song_entry_kind
    std::uint32_t sector_size; // 2048 or 2352
    std::uint32_t sectors;
    std::uint32_t per_chunk;
    std::uint32_t chunks;
    std::uint32_t largest;     // bytes of the largest chunk
};

struct velk_song_chunk {
    std::uint32_t offset; // from the entry's start
    std::uint32_t size;
    std::uint32_t crc;    // CRC-32 of the chunk's sectors
};

// Checks the 24-byte header of an entry of entry_size bytes: a known magic,
// sector size 2048 (only "XAC1") or 2352, sectors and per-chunk (at most 64)
// not zero, chunks = ceil(sectors / per-chunk), room for the chunk table and
// a largest chunk inside the entry. 1 with the header filled in.
int velk_song_entry_header_read(const std::uint8_t *bytes, std::uint64_t entry_size, velk_song_entry_header *header);

// Builds a packed song entry from count sectors (2352 bytes each when raw,
// else 2048); raw sectors are coded "XAC3" with a trained model when train is
// set, else "XAC2". A new buffer (velk_free) and its length, or null.
std::uint8_t *velk_music_song_entry(const std::uint8_t *sectors, std::uint32_t count, int raw, int train,
                                    std::size_t *length);
