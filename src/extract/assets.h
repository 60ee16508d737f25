// The asset store: every read of game data, from an extracted disc folder,
// a .velkpak pack or both, through language-mapped disc paths.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_assets;
struct velk_archive;
struct velk_pack;
struct velk_texture;
struct velk_sound_bank;

constexpr int VELK_ASSETS_CACHE_SLOTS = 64;
constexpr int VELK_ASSETS_MAX_ARCHIVES = 192;
// Files kept for the store's whole life (the boot executables), apart from
// the cache so that the cache's round robin is not disturbed by them.
constexpr int VELK_ASSETS_RESIDENT = 8;

// What an archive entry holds.
enum velk_archive_entry_kind : int {
    VELK_ARCHIVE_RAW = 0,
    VELK_ARCHIVE_TEXTURE = 1,
    VELK_ARCHIVE_SOUNDS = 2,
};

// Opens a store on a disc folder (trailing "/" cut; a lone "/" kept) and
// detects the edition; null for a null path or one that is not a folder.
velk_assets *velk_assets_open(const char *folder);
// The same, then attaches the pack when its path is given and it opens; the
// edition is detected again with the pack.
velk_assets *velk_assets_open_both(const char *folder, const char *pack_path);
// A store on a pack alone; null when the pack does not open.
velk_assets *velk_assets_open_pack_file(const char *pack_path);
// Closes the archives, the pack and the store; null is ignored.
void velk_assets_close(velk_assets *store);
velk_pack *velk_assets_pack(velk_assets *store);
// The folder ("" for a pack-only or null store).
const char *velk_assets_root(const velk_assets *store);

// A file's bytes through the 64-slot cache: owned by the store and valid
// until 64 further cache loads or the store's close; null when missing.
const unsigned char *velk_assets_file(velk_assets *store, const char *path, std::size_t *size);
// A file's bytes read for the store's whole life (the boot executable, whose
// bytes callers keep); null when missing or when the resident slots are full.
const unsigned char *velk_assets_keep_file(velk_assets *store, const char *path, std::size_t *size);
// A new copy of a file (velk_free), or null.
unsigned char *velk_assets_read(velk_assets *store, const char *path, std::size_t *size);
// A movie file (velk_free); *packed 1 when it is the pack's packed sector
// stream (pack-only stores), else 0 for raw sectors.
unsigned char *velk_assets_read_movie(velk_assets *store, const char *path, std::size_t *size, int *packed);
// Warms what a later read of a file or an archive will need: a folder file
// is read and dropped, a pack's entries go into its prefetch cache. Safe on
// a loader thread while the owning thread uses the store.
void velk_assets_prefetch(velk_assets *store, const char *path);
// "STAGEE/ST_<code>.DFS" in one static buffer (overwritten by the next call).
const char *velk_assets_stage_path(velk_assets *store, const char *code);
// With on set, paths are used as given (no language or edition rewrite): the
// disc packer reads every language's folders by their real names.
void velk_assets_set_real_names(velk_assets *store, int on);

// The open archive of a disc path, opened on first use; null when missing,
// malformed or when 192 archives are open (logged).
velk_archive *velk_assets_archive(velk_assets *store, const char *path);
// Files every store has read from disc folders so far (archives, files and
// read-ahead alike): what a round costs in disc reads.
std::uint64_t velk_assets_folder_reads();
// Files and archives of the store that are there but did not read (an I/O
// error, memory that ran out, compressed bytes that do not expand), counted
// since the store opened: a caller that writes what it read compares the
// count before and after, and never takes such a file for one that is absent.
std::uint32_t velk_assets_read_errors(const velk_assets *store);
// The number of open archives, a mark for velk_assets_release_since.
int velk_assets_mark(velk_assets *store);
// Closes the archives opened at or after the mark whose keep count is 0;
// kept ones move down in their order.
void velk_assets_release_since(velk_assets *store, int mark);
// Closes every archive whatever its keep count.
void velk_assets_drop_archives(velk_assets *store);
void velk_archive_keep(velk_archive *archive);
void velk_archive_unkeep(velk_archive *archive);
// 1 for an archive from a folder file, 0 for a pack tree or null.
int velk_archive_from_tree(const velk_archive *archive);
int velk_archive_count(const velk_archive *archive);
// velk_archive_entry_kind of entry i (raw past the count).
int velk_archive_kind(velk_archive *archive, int i);
// Entry i's bytes, owned by the archive; null past the count and for a pack
// tree's texture and sound entries.
const unsigned char *velk_archive_raw(velk_archive *archive, int i, std::size_t *size);
// 1 with a TIM entry's flags word and its image's place (x, y, w, h).
int velk_archive_tim_place(velk_archive *archive, int i, std::uint32_t *flags, std::uint16_t place[4]);
// 1 with entry i decoded (and replaced by the texture hook when it wants);
// the caller frees it with velk_texture_free.
int velk_archive_texture(velk_archive *archive, int i, velk_texture *tex);
// 1 with entry i's sound bank; the caller frees it with velk_sound_bank_free.
int velk_archive_sounds(velk_archive *archive, int i, velk_sound_bank *bank);

// A process-wide hook that may replace decoded textures (mods): called with
// the archive's name, the entry, the decoded texture and a zeroed record;
// non-zero when it wrote a replacement there.
typedef int (*velk_texture_hook)(const char *archive, int index, const velk_texture *decoded,
                                 velk_texture *replacement);
void velk_assets_set_texture_hook(velk_texture_hook hook);
