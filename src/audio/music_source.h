// Song sources: one XA song's sectors in order, from memory, a packed song
// entry of the game pack, or the disc's XA file read ahead by a thread.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "audio/song_entry.h"
#include "codec/cds.h"

struct velk_music;
struct velk_pack;
struct velk_xac_model;
struct velk_xac_decoder;

enum velk_source_kind : int {
    VELK_SOURCE_MEMORY = 0, // sectors whole in memory
    VELK_SOURCE_ENTRY = 1,  // a packed song entry
    VELK_SOURCE_FILE = 2,   // a folder XA file read by a thread
};

// One read-ahead buffer of a chunk's sectors. The thread writes sector data
// only at the index equal to `ready`, which the reader never reads.
struct velk_source_buffer {
    std::int32_t chunk;     // -1 none
    std::uint32_t expected; // sectors the chunk holds
    std::uint32_t ready;    // sectors decoded so far
    std::uint8_t failed;
    std::uint8_t *data;     // 64 sectors
    std::uint64_t resume;   // folder file: the file sector to look at next
};

struct velk_music_source {
    int kind;                  // velk_source_kind
    std::uint32_t sector_count; // for a folder file an upper bound until its end is found
    std::uint8_t raw;          // 2352-byte sectors
    std::uint32_t sector_size; // 2352 or 2048
    std::uint8_t *sectors;     // memory: owned
    // A packed entry.
    velk_pack *pack;
    std::uint64_t entry_offset; // the entry's stored bytes in the pack file
    std::uint64_t entry_size;
    int entry_kind;             // velk_song_entry_kind
    std::uint32_t per_chunk;
    std::uint32_t chunk_count;
    velk_song_chunk *chunks;
    std::uint8_t *chunk_bytes;  // the largest chunk's room
    std::uint8_t *cds;          // an inflated CDS1 chunk
    velk_xac_model *model;
    velk_xac_decoder *xac;
    velk_cds_reader reader;
    std::uint8_t groups[VELK_CDS_SOUND_RECORD];
    std::uint32_t crc;          // running CRC-32 of the chunk being decoded
    std::int32_t dec_chunk;     // the chunk the decoder is in (-1 none)
    std::uint32_t dec_done;     // its sectors decoded so far
    std::uint8_t *scratch;      // one sector
    // Entries decoded on the reader's own thread ("XAC1", "XAC2").
    std::uint8_t *decoded;
    std::int32_t decoded_chunk;
    // Read-ahead.
    velk_source_buffer cur, next;
    std::int32_t wanted;        // the chunk the reader asked for last
    pthread_t thread;
    pthread_mutex_t mutex;
    pthread_cond_t work;        // the reader wakes the thread
    pthread_cond_t ready;       // the thread wakes the reader
    std::uint8_t sync_made;
    std::uint8_t thread_running;
    std::uint8_t stop;
    // A folder file.
    int fd;
    char path[1024];
    std::uint64_t file_sectors;
    int channel;
    std::uint64_t *starts;      // file sector where each chunk's first kept sector lies (or before it)
    std::uint32_t starts_known;
};

// Song i's source by the player's order of sources; null (logged "music: no
// %s" with the XA file's name) when none holds it.
velk_music_source *music_read_song(velk_music *player, int i);
// Pointer to sector i, valid until the next call; null at or past the sector
// count or when the sector cannot be had.
const std::uint8_t *src_sector(velk_music_source *source, std::uint32_t i);
// The sector count as the source knows it now.
std::uint32_t src_count(velk_music_source *source);
// Stops and joins the source's thread, closes its file, frees everything.
void src_free(velk_music_source *source);

// A song's sectors whole in memory (taken over); null on failure.
velk_music_source *src_open_memory(std::uint8_t *sectors, std::uint32_t count, int raw);
// The stored entry `name` of the pack; null when it is missing, compressed or
// inconsistent, or when its thread cannot start.
velk_music_source *src_open_entry(velk_pack *pack, const char *name);
// The XA file "folder/name" read by a thread for one channel; null when it
// cannot be opened, holds no sector of the channel or the thread cannot start.
velk_music_source *src_open_file(const char *folder, const char *name, int channel);

// Whether the sector at `index` of an interleaved XA file belongs to the
// channel's song: the channel's place among each 8 sectors, the sound bit of
// a raw sector, and at least one non-zero byte of sound data.
int keep_sector(const std::uint8_t *sector, std::uint64_t index, int channel, int raw);
