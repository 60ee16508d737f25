// The .velkpak asset pack reader: a sorted table of named entries, stored or
// DEFLATE-compressed, each checked by a CRC-32, read through positioned reads
// with a small prefetch cache that a loader thread fills ahead of the game.
#pragma once

#include <cstddef>
#include <cstdint>

// The file format (little-endian): "VELKPAK1", u32 version 1, u32 0, u64
// table offset, u32 table size, u32 CRC-32 of the table; entries' bytes at
// multiples of 8 from offset 32; the table after them: u32 count, then per
// entry in byte order of the names: u16 name length, name, u8 kind,
// u8 method (0 stored, 1 raw DEFLATE), u16 0, u64 offset, u64 stored size,
// u64 size, u32 CRC-32 of the data.
constexpr char VELK_PACK_MAGIC[8] = {'V', 'E', 'L', 'K', 'P', 'A', 'K', '1'};
constexpr std::uint32_t VELK_PACK_VERSION = 1;
constexpr std::size_t VELK_PACK_HEADER_SIZE = 32;
constexpr std::size_t VELK_PACK_ROW_FIXED = 2 + 32; // a table row without its name
constexpr int VELK_PACK_CACHE_SLOTS = 4096;

enum velk_pack_method : std::uint8_t {
    VELK_PACK_STORED = 0,
    VELK_PACK_DEFLATE = 1,
};

// Where a pack's bytes come from: read_at returns the bytes read (fewer at
// the end of the file); close (may be null) is called when the pack closes.
struct velk_pack_io {
    void *user;
    std::size_t (*read_at)(void *user, std::uint64_t offset, void *buffer, std::size_t length);
    void (*close)(void *user);
    std::uint64_t size;
};

struct velk_pack_entry {
    char *name;
    std::uint8_t kind;
    std::uint8_t method;
    std::uint64_t offset;
    std::uint64_t stored_size;
    std::uint64_t size;
    std::uint32_t crc;
};

struct velk_pack;

// Opens a pack file (positioned reads, reported to the slow-disc simulation);
// null when it cannot be opened, is no regular file (refused without
// waiting on it) or is not a valid pack.
velk_pack *velk_pack_open(const char *path);
// Opens a pack over a reader; on failure the reader's close is called.
velk_pack *velk_pack_open_io(const velk_pack_io *reader);
void velk_pack_close(velk_pack *pack);

int velk_pack_count(const velk_pack *pack);
// The name of entry i in name order, or null.
const char *velk_pack_name(const velk_pack *pack, int i);
// The index of the entry with exactly this name, or -1.
int velk_pack_find(const velk_pack *pack, const char *name);

// A new buffer (freed with velk_free) with the entry's data and its size;
// null when missing or damaged. A prefetched entry is handed over once.
unsigned char *velk_pack_get(velk_pack *pack, const char *name, std::size_t *size);
// The same with a NUL after the data (not counted in *len).
char *velk_pack_get_text(velk_pack *pack, const char *name, std::size_t *len);
// 1 with the file range of an entry stored uncompressed; 0 otherwise.
int velk_pack_stored_range(const velk_pack *pack, const char *name, std::uint64_t *offset, std::uint64_t *size);
// Reads bytes of the pack file; the count read.
std::size_t velk_pack_read_at(velk_pack *pack, std::uint64_t offset, void *buffer, std::size_t length);
// A hint that a range will be read soon; nothing to do on this platform.
void velk_pack_read_ahead(velk_pack *pack, std::uint64_t offset, std::uint64_t length);
// Reads every entry whose name begins with prefix and is not cached yet into
// the cache (at most 4096 entries); the number read. Safe beside velk_pack_get.
int velk_pack_prefetch(velk_pack *pack, const char *prefix);
// Frees every cached entry.
void velk_pack_prefetch_drop(velk_pack *pack);
