// The asset store: the file cache, resident files, movies and the list of
// open archives, each a DFS_ file of the folder or a tree of pack entries.
#include "extract/assets.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "codec/flac_decode.h"
#include "codec/le_bytes.h"
#include "codec/movie.h"
#include "codec/pack.h"
#include "codec/texture.h"
#include "codec/texture_png.h"
#include "extract/assets_list.h"
#include "extract/dfs.h"
#include "extract/lang.h"
#include "extract/region.h"
#include "extract/sound_bank.h"
#include "extract/tim.h"
#include "extract/vag.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// Room for the store's root with its terminator. set_root copies through snprintf, so a longer
// folder is cut to 511 characters.
constexpr std::size_t ROOT_SIZE = 512;
// Size of the buffer that map hands to velk_lang_path. Every caller of map declares a local buffer
// of this size.
constexpr std::size_t MAPPED_SIZE = 300;
constexpr std::size_t CACHE_NAME = 256;
constexpr std::size_t ARCHIVE_NAME = 160;
// Pack entry names: a prefix, a mapped path and an entry's suffix.
constexpr std::size_t ENTRY_NAME = MAPPED_SIZE + 64;
// The root, a slash, a mapped path and the terminator: 512 + 300 + 2 = 814 bytes. A path used as
// it is (real_names on) can still be longer, which is why read_folder_file checks the length.
constexpr std::size_t FOLDER_PATH = ROOT_SIZE + MAPPED_SIZE + 2;

// One held file. The slot owns bytes and frees them when it is reused or the store closes. Lookups
// test used before they compare name, because an empty slot is all zeroes.
struct cached {
    char name[CACHE_NAME];
    unsigned char *bytes;
    std::size_t size;
    std::uint8_t used;
};

// Shared by every store in the process. It is atomic because it may be set while another thread
// decodes a texture.
std::atomic<velk_texture_hook> g_texture_hook{nullptr};

} // namespace

// Created zeroed by make_store, so an empty root means "no folder" and a null pack means "no
// pack". Those two tests choose the lookup path throughout. The store owns its pack, its archives
// and the bytes of both file tables.
struct velk_assets {
    char root[ROOT_SIZE];
    cached cache[VELK_ASSETS_CACHE_SLOTS];
    // Counts files ever put in the cache. Taken modulo the number of slots, it names the oldest
    // slot, which the next load replaces.
    std::uint32_t next_slot;
    velk_pack *pack;
    velk_archive *archives[VELK_ASSETS_MAX_ARCHIVES];
    std::int32_t archive_count;
    // Files that are never evicted: velk_assets_keep_file fills a free slot and only
    // velk_assets_close frees it.
    cached resident[VELK_ASSETS_RESIDENT];
    std::uint8_t real_names;
    // Reads of files that are there but did not come (an I/O error, memory
    // that ran out): callers that write what they read tell these from files
    // that are truly absent.
    std::atomic<std::uint32_t> read_errors;
};

// One open archive in one of two forms. From the folder, file holds the bytes and dfs reads them.
// From a pack, the arrays below hold the index and entries are fetched by name through
// store->pack. Code must test from_tree first, since the arrays are null in the folder form.
struct velk_archive {
    velk_assets *store;
    char name[ARCHIVE_NAME];
    blob file;
    velk_dfs dfs;
    // 1 when open_file read the archive from a DFS_ file of the folder, 0 when open_tree read it
    // from a pack index.
    std::uint8_t from_tree;
    std::uint32_t count;
    // Pack trees: what each entry's index line says, and raw entries once read.
    std::uint8_t *kinds;
    // Byte size of each entry by the index. velk_archive_raw refuses a raw entry whose real size
    // differs.
    std::uint32_t *sizes;
    // Raw entries read so far, null until first asked for. The archive owns them, so a pointer
    // given out lasts until the archive is closed.
    unsigned char **raws;
    std::uint32_t *tim_flags;
    std::uint16_t (*places)[4];
    // 1 when the index line had all eight fields. Without it, an entry placed at 0,0,0,0 could not
    // be told from one with no placement.
    std::uint8_t *placed;
    // Number of holds on the archive. velk_assets_release_since spares it while this is above
    // zero, but velk_assets_drop_archives does not look at it.
    std::int32_t keep;
};

namespace {

// Process-wide count of read attempts on folders. Failed reads and paths that turn out too long
// count as well.
std::atomic<std::uint64_t> g_folder_reads{0};

// Reads root/name whole; false when the path is too long or the read fails.
// A file that is there but did not read (whatever errno the open or the read
// gave: a failing open may say "no such file" too) sets *unread.
bool read_folder_file(const char *root, const char *name, blob *b, bool *unread)
{
    char full[FOLDER_PATH];
    g_folder_reads.fetch_add(1, std::memory_order_relaxed);
    if (snprintf(full, sizeof full, "%s/%s", root, name) >= static_cast<int>(sizeof full))
        return false;
    if (blob_read_file(b, full))
        return true;
    // Anything at the path (a file that did not open or read, a folder in
    // a file's place) is there and unread; only a path that is not is absent.
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as there and unread. errno is looked
    // at only after lstat itself failed, so it never carries the value of the earlier open.
    if (lstat(full, &st) == 0 || (errno != ENOENT && errno != ENOTDIR))
        *unread = true;
    return false;
}

// Takes a const store so that read-only lookups can report. The cast is sound because make_store
// allocates stores as writable memory. Relaxed order is enough for a counter that guards no other
// data.
void count_unread(const velk_assets *store, bool unread)
{
    if (unread)
        const_cast<velk_assets *>(store)->read_errors.fetch_add(1, std::memory_order_relaxed);
}

// The path to look up for a disc path, in buf when rewritten.
const char *map(const velk_assets *store, const char *path, char *buf)
{
    // The result may point into buf or be path itself, so it is good only while both live. Code
    // that keeps the name copies it.
    return store->real_names ? path : velk_lang_path(buf, MAPPED_SIZE, path);
}

// Reads a whole file by the store's lookup order: the folder, the pack's
// "file/" entry, then its "cds/" movie entry unpacked into raw sectors.
unsigned char *load(const velk_assets *store, const char *mapped, std::size_t *size)
{
    *size = 0;
    blob b{};
    bool unread = false;
    if (store->root[0] && read_folder_file(store->root, mapped, &b, &unread)) {
        *size = b.length;
        return b.data;
    }
    if (!store->pack) {
        // With no pack to fall back on, a folder file that was there but did not read is the final
        // answer, so it is counted now.
        count_unread(store, unread);
        return nullptr;
    }
    char name[ENTRY_NAME];
    snprintf(name, sizeof name, "file/%s", mapped);
    // A file found here hides an earlier folder failure: the caller got its bytes, so nothing is
    // added to read_errors.
    if (unsigned char *bytes = velk_pack_get(store->pack, name, size))
        return bytes;
    // An entry that the pack lists but did not deliver is unread, not absent. The flag is carried
    // on because the "cds/" form may still supply the file.
    unread = unread || velk_pack_find(store->pack, name) >= 0;
    snprintf(name, sizeof name, "cds/%s", mapped);
    std::size_t packed_size = 0;
    unsigned char *packed = velk_pack_get(store->pack, name, &packed_size);
    if (!packed) {
        count_unread(store, unread || velk_pack_find(store->pack, name) >= 0);
        return nullptr;
    }
    unsigned char *sectors = velk_movie_unpack(packed, packed_size, 0, size);
    velk_free(packed);
    if (!sectors)
        *size = 0;
    return sectors;
}

void set_root(velk_assets *store, const char *folder)
{
    snprintf(store->root, sizeof store->root, "%s", folder);
    std::size_t n = strlen(store->root);
    // Trailing slashes go because paths are joined with "/": "/data//" becomes "/data". The n > 1
    // test leaves the root folder "/" as it is instead of emptying it, which would mean "no
    // folder".
    while (n > 1 && store->root[n - 1] == '/')
        store->root[--n] = 0;
}

// A null folder makes a store without a root, for packs alone. A folder that does not exist, or is
// not a directory, gives null before anything is allocated.
velk_assets *make_store(const char *folder)
{
    if (folder) {
        struct stat st;
        if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
            return nullptr;
    }
    velk_assets *store = static_cast<velk_assets *>(velk_calloc(1, sizeof(velk_assets)));
    if (store && folder)
        set_root(store, folder);
    return store;
}

// Also cleans up archives that failed halfway through opening, which works because they start out
// zeroed. It does not take the archive out of the store's list; callers do that.
void close_archive(velk_archive *a)
{
    if (!a)
        return;
    // The directory was opened over file's bytes, so it is closed before they are freed.
    dfs_close(&a->dfs);
    blob_free(&a->file);
    // raws is allocated last in open_tree, so a failed open can leave count above zero with raws
    // still null.
    for (std::uint32_t i = 0; a->raws && i < a->count; i++)
        velk_free(a->raws[i]);
    velk_free(a->kinds);
    velk_free(a->sizes);
    velk_free(a->raws);
    velk_free(a->tim_flags);
    velk_free(a->places);
    velk_free(a->placed);
    velk_free(a);
}

// ---- Small field readers of the pack's text entries ----------------------
// Each skips blanks first, as the C library's scanning does, and fails
// without moving on a field that is not there.

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

void skip(const char **p, const char *end)
{
    while (*p < end && space(**p))
        ++*p;
}

// Reads digits up to the first character that is not one: "12ab" in base 10 gives 12 and leaves *p
// at "a", while in base 16 it gives 4779. *v and the position after the number are written only on
// success.
bool read_number(const char **p, const char *end, int base, bool sign, std::uint64_t limit, std::uint64_t *v,
                 bool *negative)
{
    skip(p, end);
    const char *s = *p;
    *negative = false;
    if (sign && s < end && (*s == '-' || *s == '+'))
        *negative = *s++ == '-';
    std::uint64_t n = 0;
    const char *digits = s;
    for (; s < end; s++) {
        int d = *s >= '0' && *s <= '9'                   ? *s - '0'
                : base == 16 && *s >= 'a' && *s <= 'f' ? *s - 'a' + 10
                : base == 16 && *s >= 'A' && *s <= 'F' ? *s - 'A' + 10
                                                       : -1;
        if (d < 0)
            break;
        n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        // Checked after each digit, so n never goes far past the limit. With the 32-bit limits
        // used here the 64-bit product cannot wrap, however long the run of digits.
        if (n > limit)
            return false;
    }
    if (s == digits)
        return false;
    *p = s;
    *v = n;
    return true;
}

// Takes no sign, so "-1" is not a field here and ends the list of fields for callers that count
// them.
bool read_u32(const char **p, const char *end, std::uint32_t *out, int base = 10)
{
    std::uint64_t v;
    bool negative;
    if (!read_number(p, end, base, false, 0xffffffffu, &v, &negative))
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

bool read_i32(const char **p, const char *end, std::int32_t *out)
{
    std::uint64_t v;
    bool negative;
    // The limit admits 2147483648 so that -2147483648 can be read; the second test then refuses
    // that magnitude without a minus sign. The negation below is done in 64 bits, where it cannot
    // overflow.
    if (!read_number(p, end, 10, true, 0x80000000u, &v, &negative) || (!negative && v > 0x7fffffffu))
        return false;
    *out = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
    return true;
}

// Up to max non-blank characters.
bool read_word(const char **p, const char *end, char *out, std::size_t max)
{
    skip(p, end);
    std::size_t n = 0;
    // out must have room for max + 1 bytes. A longer word is split: with max 7, "texture9" gives
    // "texture" and leaves "9" to be read as the next field.
    while (*p < end && !space(**p) && n < max)
        out[n++] = *(*p)++;
    out[n] = 0;
    return n > 0;
}

// The next line of a text (without its "\n"); false at the end.
bool next_line(const char **p, const char *end, const char **line, const char **line_end)
{
    // The text "a\n\nb" gives "a", an empty line and "b". A final newline adds no empty line after
    // it.
    if (*p >= end)
        return false;
    const char *nl = static_cast<const char *>(memchr(*p, '\n', static_cast<std::size_t>(end - *p)));
    *line = *p;
    *line_end = nl ? nl : end;
    *p = nl ? nl + 1 : end;
    return true;
}

// ---- Archives from the pack ----------------------------------------------

bool grow(velk_archive *a, std::uint32_t capacity)
{
    auto more = [&](auto **array) {
        using T = std::remove_reference_t<decltype(**array)>;
        T *p = static_cast<T *>(velk_realloc(*array, sizeof(T) * capacity));
        if (p)
            *array = p;
        return p != nullptr;
    };
    return more(&a->kinds) && more(&a->sizes) && more(&a->tim_flags) && more(&a->places) && more(&a->placed);
}

// One index line: "%u %7s %u %u %u %u %u %u"; the number of fields read.
int index_fields(const char *p, const char *end, std::uint32_t v[8], char kind[8])
{
    if (!read_u32(&p, end, &v[0]))
        return 0;
    if (!read_word(&p, end, kind, 7))
        return 1;
    // Two fields are in: the number in v[0] and the word in kind. The word takes no place in v, so
    // field n goes to v[n - 1]: the size to v[1], the flags to v[2] and the four placement values
    // to v[3] to v[6].
    int n = 2;
    while (n < 8 && read_u32(&p, end, &v[n - 1]))
        n++;
    return n;
}

// Reads the archive's index ("VELKARC 1", then a line an entry in order).
bool open_tree(velk_archive *a, velk_pack *pack)
{
    char name[ENTRY_NAME];
    snprintf(name, sizeof name, "arc/%s/index", a->name);
    std::size_t len = 0;
    char *text = velk_pack_get_text(pack, name, &len);
    if (!text)
        return false;
    const char *p = text, *end = text + len, *line, *line_end;
    bool ok = false, header = false;
    std::uint32_t capacity = 0;
    while (next_line(&p, end, &line, &line_end)) {
        if (line == line_end)
            continue;
        if (!header) {
            // The header must be exactly these nine bytes on the first line that is not empty.
            // Even a trailing "\r" makes ten and refuses the archive.
            header = line_end - line == 9 && memcmp(line, "VELKARC 1", 9) == 0;
            if (!header)
                goto done;
            continue;
        }
        std::uint32_t v[8] = {};
        char kind[8];
        int fields = index_fields(line, line_end, v, kind);
        // Entries must be numbered 0, 1, 2 and so on without gaps, since the number becomes the
        // array index and part of the entry's name. The field count is tested first because kind
        // is filled only when at least two fields were read.
        if (fields < 3 || v[0] != a->count)
            goto done;
        if (a->count == capacity) {
            // Room grows 16, 32, 64 and so on, so a long index costs few reallocations.
            capacity = capacity ? capacity * 2 : 16;
            if (!grow(a, capacity))
                goto done;
        }
        std::uint32_t i = a->count++;
        // A word other than "tex" or "snd" is taken as raw, so an unfamiliar kind does not refuse
        // the archive.
        a->kinds[i] = strcmp(kind, "tex") == 0   ? VELK_ARCHIVE_TEXTURE
                      : strcmp(kind, "snd") == 0 ? VELK_ARCHIVE_SOUNDS
                                                 : VELK_ARCHIVE_RAW;
        a->sizes[i] = v[1];
        // Flags and placement count only as a full set. A line with three to seven fields keeps
        // its kind and size, and the rest is dropped.
        a->tim_flags[i] = fields == 8 ? v[2] : 0;
        for (int k = 0; k < 4; k++)
            a->places[i][k] = fields == 8 ? static_cast<std::uint16_t>(v[3 + k]) : 0;
        a->placed[i] = fields == 8;
    }
    if (header) {
        // Allocates at least one pointer, so an archive with a header and no entries still opens
        // and a null result can only mean that memory ran out.
        a->raws = static_cast<unsigned char **>(velk_calloc(a->count ? a->count : 1, sizeof(unsigned char *)));
        ok = a->raws != nullptr;
    }
done:
    velk_free(text);
    return ok;
}

// A folder archive: the DFS_ file, expanded first when it is BPE_.
bool open_file(velk_archive *a, const char *root)
{
    bool unread = false;
    const bool read = read_folder_file(root, a->name, &a->file, &unread);
    count_unread(a->store, unread);
    if (!read)
        return false;
    if (a->file.length >= 9 && memcmp(a->file.data, "BPE_", 4) == 0) {
        std::size_t n = 0;
        std::uint8_t *expanded = bpe_decode(a->file.data, a->file.length, &n);
        blob_free(&a->file);
        // Compressed bytes that do not expand (damage, or memory that ran
        // out) are an archive that is there but cannot be read.
        count_unread(a->store, !expanded);
        if (!expanded)
            return false;
        a->file.data = expanded;
        a->file.length = n;
    }
    // The directory reads from file's bytes, so they stay with the archive until close_archive.
    // When the bytes are not a DFS_ archive they are freed here, and velk_assets_archive goes on
    // to try the pack.
    if (dfs_open(&a->dfs, a->file.data, a->file.length)) {
        a->from_tree = 1;
        a->count = a->dfs.count;
        return true;
    }
    blob_free(&a->file);
    return false;
}

// Gate for every accessor that takes an index. The sign is tested before the cast, which would
// otherwise turn -1 into a huge unsigned number.
bool in_range(const velk_archive *a, int i)
{
    return a && i >= 0 && static_cast<std::uint32_t>(i) < a->count;
}

// A folder archive's entry bytes.
const unsigned char *file_entry(const velk_archive *a, int i, std::size_t *size)
{
    std::uint32_t n = 0;
    const unsigned char *p = dfs_entry_data(&a->dfs, static_cast<std::uint32_t>(i), &n);
    *size = n;
    return p;
}

unsigned char *tree_entry(const velk_archive *a, int i, const char *suffix, std::size_t *size)
{
    char name[ENTRY_NAME];
    // Numbers are padded to three digits and grow when needed: entry 7 with ".raw" gives
    // "arc/<name>/007.raw", and entry 1000 uses four digits.
    snprintf(name, sizeof name, "arc/%s/%03u%s", a->name, static_cast<unsigned>(i), suffix);
    unsigned char *bytes = velk_pack_get(a->store->pack, name, size);
    // A name the pack lacks is an ordinary miss, as when parse_clip tries ".vag" before ".flac".
    // Only an entry that is listed but did not come is counted.
    count_unread(a->store, !bytes && velk_pack_find(a->store->pack, name) >= 0);
    return bytes;
}

// ---- Sound banks from the pack's text ------------------------------------

// "cue %x %d %u %d %d %d %d %d": exactly 5 or 8 fields.
bool parse_cue(const char *p, const char *end, velk_sound_cue *cue)
{
    std::uint32_t id = 0, rate = 0;
    // clip, volume, bank, then the optional mix and pans with their defaults
    std::int32_t v[6] = {0, 0, 0, VELK_MIX_UNITY, VELK_PAN_CENTRE, VELK_PAN_CENTRE};
    if (!read_u32(&p, end, &id, 16) || !read_i32(&p, end, &v[0]) || !read_u32(&p, end, &rate))
        return false;
    // id, clip and rate are in. Field n goes to v[n - 2], so volume lands in v[1] and the last pan
    // in v[5].
    int n = 3;
    while (n < 8 && read_i32(&p, end, &v[n - 2]))
        n++;
    // The mix and the two pans come together or not at all: a line with six or seven fields is
    // refused instead of being filled up with defaults.
    if (n != 5 && n != 8)
        return false;
    cue->id = static_cast<std::uint16_t>(id);
    cue->clip = v[0];
    cue->rate = rate;
    cue->volume = v[1];
    cue->bank = v[2];
    cue->mix = v[3];
    cue->tone_pan = static_cast<std::uint8_t>(v[4]);
    cue->program_pan = static_cast<std::uint8_t>(v[5]);
    return true;
}

// "%31s %u %d" with the clip's samples from its .vag or .flac entry.
bool parse_clip(const velk_archive *a, int entry, int k, const char *p, const char *end, velk_sound_clip *clip)
{
    std::uint32_t rate = 0;
    std::int32_t loop = -1;
    if (!read_word(&p, end, clip->name, sizeof clip->name - 1) || !read_u32(&p, end, &rate))
        return false;
    // Optional, so the result is ignored. read_i32 writes only on success, which leaves loop at -1
    // when the field is missing.
    read_i32(&p, end, &loop);
    clip->rate = static_cast<std::int32_t>(rate);
    clip->loop = loop;
    char suffix[32];
    std::size_t size = 0;
    snprintf(suffix, sizeof suffix, ".%d.vag", k);
    // The VAG form is tried first, and the FLAC entry is looked up only when it gave no bytes. k
    // is the clip's place among the bank's clips, so clip 2 of entry 5 is "005.2.vag".
    if (unsigned char *vag = tree_entry(a, entry, suffix, &size)) {
        clip->kind = VELK_CLIP_VAG;
        clip->data = vag;
        clip->frames = static_cast<std::int32_t>(vag_measure(vag, size, nullptr));
    } else {
        snprintf(suffix, sizeof suffix, ".%d.flac", k);
        unsigned char *flac = tree_entry(a, entry, suffix, &size);
        if (!flac)
            return false;
        clip->kind = VELK_CLIP_FLAC;
        // Handed to the clip before the checks that follow, so that a refused clip's bytes are
        // released with the bank by tree_sounds.
        clip->data = flac;
        // Decoded once for the frame count; the samples are made again on demand.
        velk_pcm pcm{};
        // Only mono sound is accepted, and the frame count must fit the signed 32-bit field it is
        // stored in.
        bool ok = velk_flac_decode(flac, size, &pcm) && pcm.channels == 1 && pcm.frames <= 0x7fffffffu;
        velk_free(pcm.samples);
        if (!ok)
            return false;
        clip->frames = static_cast<std::int32_t>(pcm.frames);
    }
    if (size > 0xffffffffu)
        return false;
    clip->size = static_cast<std::uint32_t>(size);
    return true;
}

// Builds a bank from the entry's ".snd" text. Lines starting with "cue " are cues and all others
// are clips. The bank is complete or not there at all: one bad line frees it and returns 0.
int tree_sounds(const velk_archive *a, int i, velk_sound_bank *bank)
{
    std::size_t len = 0;
    char *text = nullptr;
    {
        char name[ENTRY_NAME];
        snprintf(name, sizeof name, "arc/%s/%03u.snd", a->name, static_cast<unsigned>(i));
        text = velk_pack_get_text(a->store->pack, name, &len);
    }
    if (!text)
        return 0;
    std::size_t lines = 0;
    for (std::size_t k = 0; k < len; k++)
        lines += text[k] == '\n';
    // A last line without a newline still counts: "a\nb" has one newline but two lines.
    if (len && text[len - 1] != '\n')
        lines++;
    // Both arrays get room for every line, since the mix of clips and cues is not known yet. That
    // way neither can overflow in the loop below.
    bank->clips = static_cast<velk_sound_clip *>(velk_calloc(lines ? lines : 1, sizeof(velk_sound_clip)));
    bank->cues = static_cast<velk_sound_cue *>(velk_calloc(lines ? lines : 1, sizeof(velk_sound_cue)));
    bool ok = bank->clips && bank->cues;
    const char *p = text, *end = text + len, *line, *line_end;
    while (ok && next_line(&p, end, &line, &line_end)) {
        if (line_end - line >= 4 && memcmp(line, "cue ", 4) == 0) {
            ok = parse_cue(line + 4, line_end, &bank->cues[bank->cue_count]);
            bank->cue_count += ok;
        } else {
            // Counted before it is parsed, unlike a cue, because a clip may already own its bytes
            // when parsing fails and must then be inside the count when the bank is freed.
            int k = bank->clip_count++;
            ok = parse_clip(a, i, k, line, line_end, &bank->clips[k]);
        }
    }
    // A cue must name one of the bank's clips (or none): players index by it.
    for (std::int32_t c = 0; ok && c < bank->cue_count; c++)
        ok = bank->cues[c].clip >= -1 && bank->cues[c].clip < bank->clip_count;
    velk_free(text);
    if (!ok)
        velk_sound_bank_free(bank);
    return ok;
}

// Sets the edition whose boot executable the store holds (PAL when none);
// the executable found stays resident in the store.
void detect_edition(velk_assets *store)
{
    int found = VELK_REGION_NONE;
    char name[32];
    // Stops at the first executable found, so a store holding several editions takes the lowest
    // number. Each is tried by its plain name and then with ";1".
    for (int e = 0; e < 3 && found == VELK_REGION_NONE; e++) {
        // The disc's file system may keep the ISO version suffix.
        for (const char *suffix : {"", ";1"}) {
            std::snprintf(name, sizeof name, "%s%s", velk_region_exe_name(e), suffix);
            std::size_t size = 0;
            // Goes through the normal lookup, so the executable may come from the folder or from
            // the pack. The resident slot it takes is not given back until the store closes.
            if (velk_assets_keep_file(store, name, &size)) {
                found = e;
                break;
            }
        }
    }
    velk_region_set_detected(found);
}

} // namespace

// ---- Opening and closing ---------------------------------------------------

velk_assets *velk_assets_open(const char *folder)
{
    if (!folder)
        return nullptr;
    velk_assets *store = make_store(folder);
    if (store)
        detect_edition(store);
    return store;
}

velk_assets *velk_assets_open_both(const char *folder, const char *pack_path)
{
    velk_assets *store = velk_assets_open(folder);
    // A pack that does not open is no failure: the store is returned with its folder alone. The
    // edition is looked for again because the pack may hold an executable the folder lacks. One
    // already found is answered from the resident table.
    if (store && pack_path && (store->pack = velk_pack_open(pack_path)) != nullptr)
        detect_edition(store);
    return store;
}

velk_assets *velk_assets_open_pack_file(const char *pack_path)
{
    velk_pack *pack = pack_path ? velk_pack_open(pack_path) : nullptr;
    if (!pack)
        return nullptr;
    velk_assets *store = make_store(nullptr);
    if (!store) {
        // Until it is put in the store the pack belongs to this function, so it is closed when no
        // store can be made.
        velk_pack_close(pack);
        return nullptr;
    }
    store->pack = pack;
    detect_edition(store);
    return store;
}

// Everything the store handed out by pointer ends here: cached and resident files, and archives
// with their raw entries, kept or not. Bytes from velk_assets_read belong to the caller and live
// on.
void velk_assets_close(velk_assets *store)
{
    if (!store)
        return;
    velk_assets_drop_archives(store);
    for (cached &c : store->cache)
        velk_free(c.bytes);
    for (cached &c : store->resident)
        velk_free(c.bytes);
    velk_pack_close(store->pack);
    velk_free(store);
}

velk_pack *velk_assets_pack(velk_assets *store)
{
    return store ? store->pack : nullptr;
}

const char *velk_assets_root(const velk_assets *store)
{
    return store ? store->root : "";
}

void velk_assets_set_real_names(velk_assets *store, int on)
{
    // Set this before files are read: the cache, the resident files and the archives are keyed by
    // the name after mapping, so a change makes the same path look for another name.
    if (store)
        store->real_names = on != 0;
}

// ---- Files -------------------------------------------------------------------

const unsigned char *velk_assets_file(velk_assets *store, const char *path, std::size_t *size)
{
    if (size)
        *size = 0;
    if (!store || !path)
        return nullptr;
    char buf[MAPPED_SIZE];
    const char *mapped = map(store, path, buf);
    // Resident files are searched before the cache. A hit does not make a cached file younger,
    // since slots are replaced in order of loading.
    for (const cached *group : {store->resident, store->cache}) {
        int n = group == store->resident ? VELK_ASSETS_RESIDENT : VELK_ASSETS_CACHE_SLOTS;
        for (int i = 0; i < n; i++)
            if (group[i].used && strcmp(group[i].name, mapped) == 0) {
                if (size)
                    *size = group[i].size;
                return group[i].bytes;
            }
    }
    std::size_t n = 0;
    unsigned char *bytes = load(store, mapped, &n);
    if (!bytes)
        return nullptr;
    cached &slot = store->cache[store->next_slot % VELK_ASSETS_CACHE_SLOTS];
    store->next_slot++;
    // The bytes of the file that held this slot are freed, so a pointer from velk_assets_file is
    // good only until VELK_ASSETS_CACHE_SLOTS further files have been loaded. Files needed for
    // longer belong in velk_assets_keep_file.
    velk_free(slot.bytes);
    snprintf(slot.name, sizeof slot.name, "%s", mapped);
    slot.bytes = bytes;
    slot.size = n;
    slot.used = 1;
    if (size)
        *size = n;
    return bytes;
}

// Like velk_assets_file, but the bytes stay until the store closes. The cache is not consulted, so
// a file already there is loaded a second time, and pointers to the cached copy are unaffected.
const unsigned char *velk_assets_keep_file(velk_assets *store, const char *path, std::size_t *size)
{
    if (size)
        *size = 0;
    if (!store || !path)
        return nullptr;
    char buf[MAPPED_SIZE];
    const char *mapped = map(store, path, buf);
    cached *free_slot = nullptr;
    for (cached &c : store->resident) {
        if (c.used && strcmp(c.name, mapped) == 0) {
            if (size)
                *size = c.size;
            return c.bytes;
        }
        if (!c.used && !free_slot)
            free_slot = &c;
    }
    // Nothing is evicted to make room: with the table full the call returns null. The length test
    // keeps a cut name from being stored, which later lookups could never match.
    if (!free_slot || strlen(mapped) >= sizeof free_slot->name)
        return nullptr;
    std::size_t n = 0;
    unsigned char *bytes = load(store, mapped, &n);
    if (!bytes)
        return nullptr;
    snprintf(free_slot->name, sizeof free_slot->name, "%s", mapped);
    free_slot->bytes = bytes;
    free_slot->size = n;
    free_slot->used = 1;
    if (size)
        *size = n;
    return bytes;
}

// Reads past both file tables and gives the caller a buffer of its own, to be freed by the caller.
unsigned char *velk_assets_read(velk_assets *store, const char *path, std::size_t *size)
{
    std::size_t n = 0;
    unsigned char *bytes = nullptr;
    if (store && path) {
        char buf[MAPPED_SIZE];
        bytes = load(store, map(store, path, buf), &n);
    }
    if (size)
        *size = n;
    return bytes;
}

unsigned char *velk_assets_read_movie(velk_assets *store, const char *path, std::size_t *size, int *packed)
{
    if (packed)
        *packed = 0;
    if (!store || !path) {
        if (size)
            *size = 0;
        return nullptr;
    }
    // With a folder, or with no pack at all, the movie comes through the ordinary lookup, which
    // unpacks a "cds/" entry into raw sectors. *packed stays 0 to say so.
    if (store->root[0] || !store->pack)
        return velk_assets_read(store, path, size);
    // A pack-only store hands the packed form over so that the movie player
    // can unpack it frame by frame.
    char buf[MAPPED_SIZE], name[ENTRY_NAME];
    snprintf(name, sizeof name, "cds/%s", map(store, path, buf));
    std::size_t n = 0;
    unsigned char *bytes = velk_pack_get(store->pack, name, &n);
    if (size)
        *size = bytes ? n : 0;
    if (bytes && packed)
        *packed = 1;
    return bytes;
}

// A hint only: it returns nothing, and failures are not added to read_errors. With a folder set,
// only the folder is read ahead, even if the file is in the pack.
void velk_assets_prefetch(velk_assets *store, const char *path)
{
    if (!store || !path)
        return;
    char buf[MAPPED_SIZE];
    const char *mapped = map(store, path, buf);
    if (store->root[0]) {
        // Reading the file warms the system's cache; the store's is untouched.
        blob b{};
        bool unread = false;
        if (read_folder_file(store->root, mapped, &b, &unread))
            blob_free(&b);
        return;
    }
    if (!store->pack)
        return;
    // An archive's entries, then the file as it was, then a packed movie.
    const char *forms[3][2] = {{"arc/", "/"}, {"file/", ""}, {"cds/", ""}};
    char name[ENTRY_NAME];
    for (const auto &form : forms) {
        snprintf(name, sizeof name, "%s%s%s", form[0], mapped, form[1]);
        velk_pack_prefetch(store->pack, name);
    }
}

const char *velk_assets_stage_path(velk_assets *store, const char *code)
{
    (void)store;
    // Shared by all calls, so the next call overwrites the returned path. Copy it if it must last.
    static char path[256];
    snprintf(path, sizeof path, "STAGEE/ST_%s.DFS", code ? code : "");
    return path;
}

// ---- Archives ----------------------------------------------------------------

velk_archive *velk_assets_archive(velk_assets *store, const char *path)
{
    if (!store || !path)
        return nullptr;
    char buf[MAPPED_SIZE];
    const char *mapped = map(store, path, buf);
    // An archive is opened once per store: asking again gives the same pointer, with no extra hold
    // on it.
    for (int i = 0; i < store->archive_count; i++)
        if (strcmp(store->archives[i]->name, mapped) == 0)
            return store->archives[i];
    if (store->archive_count >= VELK_ASSETS_MAX_ARCHIVES) {
        velk_log_at(VELK_LOG_WARN, "assets: more than %d archives open; %s not opened\n", VELK_ASSETS_MAX_ARCHIVES,
                    mapped);
        return nullptr;
    }
    // The name also names the archive's pack entries: it must be whole.
    if (strlen(mapped) >= ARCHIVE_NAME)
        return nullptr;
    velk_archive *a = static_cast<velk_archive *>(velk_calloc(1, sizeof(velk_archive)));
    count_unread(store, !a);
    if (!a)
        return nullptr;
    a->store = store;
    snprintf(a->name, sizeof a->name, "%s", mapped);
    // The folder wins, and the pack is tried only when the folder has no readable archive of that
    // name. open_file leaves file empty when it fails, so open_tree starts on a clean archive.
    bool ok = (store->root[0] && open_file(a, store->root)) || (store->pack && open_tree(a, store->pack));
    if (!ok) {
        close_archive(a);
        return nullptr;
    }
    store->archives[store->archive_count++] = a;
    return a;
}

std::uint32_t velk_assets_read_errors(const velk_assets *store)
{
    return store ? store->read_errors.load(std::memory_order_relaxed) : 0;
}

std::uint64_t velk_assets_folder_reads()
{
    return g_folder_reads.load(std::memory_order_relaxed);
}

// Take a mark before opening archives for a while and pass it to velk_assets_release_since. It is
// simply the current length of the list, since new archives go at the end.
int velk_assets_mark(velk_assets *store)
{
    return store ? store->archive_count : 0;
}

// Closes what was opened after the mark, except archives with a hold, which move down to close the
// gaps. With mark 2, five archives and only number 3 held, it ends at place 2 and the count
// becomes 3.
void velk_assets_release_since(velk_assets *store, int mark)
{
    if (!store || mark < 0 || mark >= store->archive_count)
        return;
    int kept = mark;
    for (int i = mark; i < store->archive_count; i++) {
        velk_archive *a = store->archives[i];
        // Cleared first so that no place past the new count keeps a pointer to a closed archive. A
        // held archive is written back below, perhaps to this same place.
        store->archives[i] = nullptr;
        if (a->keep < 1)
            close_archive(a);
        else
            store->archives[kept++] = a;
    }
    store->archive_count = kept;
}

void velk_assets_drop_archives(velk_assets *store)
{
    if (!store)
        return;
    for (int i = 0; i < store->archive_count; i++) {
        close_archive(store->archives[i]);
        store->archives[i] = nullptr;
    }
    store->archive_count = 0;
}

// Holds add up, so each call needs its own velk_archive_unkeep. Dropping the last hold does not
// close the archive; a later velk_assets_release_since does.
void velk_archive_keep(velk_archive *archive)
{
    if (archive)
        archive->keep++;
}

void velk_archive_unkeep(velk_archive *archive)
{
    if (archive && archive->keep > 0)
        archive->keep--;
}

int velk_archive_from_tree(const velk_archive *archive)
{
    return archive ? archive->from_tree : 0;
}

int velk_archive_count(const velk_archive *archive)
{
    return archive ? static_cast<int>(archive->count) : 0;
}

// A pack archive answers from its index. A folder archive has no kinds recorded, so each call
// examines the entry's bytes again.
int velk_archive_kind(velk_archive *archive, int i)
{
    if (!in_range(archive, i))
        return VELK_ARCHIVE_RAW;
    if (!archive->from_tree)
        return archive->kinds[i];
    std::size_t size = 0;
    const unsigned char *p = file_entry(archive, i, &size);
    // Fewer than eight bytes are not examined further, which also keeps the four-byte read below
    // inside the entry.
    if (size <= 7)
        return VELK_ARCHIVE_RAW;
    velk_tim_info tim;
    if (velk_le32(p) == 16 && tim_parse(p, size, &tim))
        return VELK_ARCHIVE_TEXTURE;
    velk_sedt sedt{};
    // Opened only to see whether the bytes parse as a sound bank, then closed at once.
    if (sedt_open(&sedt, p, size)) {
        sedt_close(&sedt);
        return VELK_ARCHIVE_SOUNDS;
    }
    return VELK_ARCHIVE_RAW;
}

// The bytes belong to the archive and must not be freed by the caller. In a pack, only entries of
// the raw kind have such bytes; in a folder archive, every entry does, whatever velk_archive_kind
// says.
const unsigned char *velk_archive_raw(velk_archive *archive, int i, std::size_t *size)
{
    if (size)
        *size = 0;
    if (!in_range(archive, i))
        return nullptr;
    std::size_t n = 0;
    if (archive->from_tree) {
        const unsigned char *p = file_entry(archive, i, &n);
        if (size)
            *size = n;
        return p;
    }
    if (archive->kinds[i] != VELK_ARCHIVE_RAW)
        return nullptr;
    if (!archive->raws[i]) {
        unsigned char *bytes = tree_entry(archive, i, ".raw", &n);
        // The size callers read by is the index's: an entry of another size
        // is damaged, and an empty entry the pack lacks reads as present.
        if (bytes && n != archive->sizes[i]) {
            velk_free(bytes);
            return nullptr;
        }
        // One byte is allocated so that an empty entry gets a non-null pointer. Callers can then
        // tell "empty" from "missing", and the next call finds it in raws.
        if (!bytes && archive->sizes[i] == 0)
            bytes = static_cast<unsigned char *>(velk_alloc(1));
        if (!bytes)
            return nullptr;
        archive->raws[i] = bytes;
    }
    if (size)
        *size = archive->sizes[i];
    return archive->raws[i];
}

int velk_archive_tim_place(velk_archive *archive, int i, std::uint32_t *flags, std::uint16_t place[4])
{
    if (!in_range(archive, i))
        return 0;
    // Decoded kinds in a pack have no original bytes to look into, so the placement comes from the
    // index. Folder entries and raw pack entries are parsed from their own bytes further down.
    if (!archive->from_tree && archive->kinds[i] != VELK_ARCHIVE_RAW) {
        if (!archive->placed[i])
            return 0;
        if (flags)
            *flags = archive->tim_flags[i];
        if (place)
            memcpy(place, archive->places[i], sizeof archive->places[i]);
        return 1;
    }
    std::size_t size = 0;
    const unsigned char *p = velk_archive_raw(archive, i, &size);
    std::uint32_t f = 0;
    std::uint16_t at[4] = {};
    if (!p || !velk_tim_place(p, size, &f, at))
        return 0;
    if (flags)
        *flags = f;
    if (place)
        memcpy(place, at, sizeof at);
    return 1;
}

// tex is emptied first, so after a 0 caused by a bad index or kind it holds nothing. On success
// the caller owns it, whether it was decoded here or supplied by the hook.
int velk_archive_texture(velk_archive *archive, int i, velk_texture *tex)
{
    if (!tex)
        return 0;
    *tex = velk_texture{};
    if (!in_range(archive, i))
        return 0;
    int ok = 0;
    if (archive->from_tree) {
        std::size_t size = 0;
        const unsigned char *p = file_entry(archive, i, &size);
        ok = velk_tim_decode(p, size, tex);
    } else if (archive->kinds[i] == VELK_ARCHIVE_TEXTURE) {
        char name[ENTRY_NAME];
        snprintf(name, sizeof name, "arc/%s/%03u.tim", archive->name, static_cast<unsigned>(i));
        std::size_t size = 0;
        // The pack's listing decides the form, not whether the read works: a ".tim" entry that is
        // there but does not read or decode gives 0, with no second try at the ".png".
        if (velk_pack_find(archive->store->pack, name) >= 0) {
            unsigned char *tim = velk_pack_get(archive->store->pack, name, &size);
            ok = tim && velk_tim_decode(tim, size, tex);
            velk_free(tim);
        } else if (unsigned char *png = tree_entry(archive, i, ".png", &size)) {
            std::size_t pal_size = 0;
            // The palette image is optional: when the pack has none, the decoder receives null and
            // size 0.
            unsigned char *pal = tree_entry(archive, i, ".pal.png", &pal_size);
            ok = velk_texture_decode(png, size, pal, pal_size, tex);
            velk_free(png);
            velk_free(pal);
        }
    }
    if (!ok)
        return 0;
    // Loaded once into a local, so that the pointer tested is the pointer called even if another
    // thread changes the hook in between. It runs only after a successful decode.
    if (velk_texture_hook hook = g_texture_hook.load()) {
        velk_texture replacement{};
        if (hook(archive->name, i, tex, &replacement)) {
            // The hook's texture takes the place of the decoded one, which is freed first because
            // the assignment would lose its memory.
            velk_texture_free(tex);
            *tex = replacement;
        }
    }
    return 1;
}

// bank is emptied before anything else, so a bad index or a wrong kind leaves an empty bank behind
// the 0.
int velk_archive_sounds(velk_archive *archive, int i, velk_sound_bank *bank)
{
    if (!bank)
        return 0;
    *bank = velk_sound_bank{};
    if (!in_range(archive, i))
        return 0;
    if (archive->from_tree) {
        std::size_t size = 0;
        const unsigned char *p = file_entry(archive, i, &size);
        return velk_sound_decode_sedt(bank, p, size);
    }
    return archive->kinds[i] == VELK_ARCHIVE_SOUNDS && tree_sounds(archive, i, bank);
}

void velk_assets_set_texture_hook(velk_texture_hook hook)
{
    g_texture_hook.store(hook);
}

// Lists one level of a folder, merging the store's folder with the pack's archives; subfolders end
// in "/". names must not be null and is cleared even when the store is. folder is used as given,
// without the mapping that file lookups apply.
int velk_assets_list(velk_assets *store, const char *folder, std::vector<std::string> *names)
{
    names->clear();
    if (!store)
        return 0;
    const std::string prefix = folder && folder[0] ? std::string(folder) + "/" : std::string();
    if (store->root[0]) {
        if (DIR *d = opendir((std::string(store->root) + "/" + prefix).c_str())) {
            while (const dirent *e = readdir(d)) {
                // Skips "." and "..", and hidden files with them.
                if (e->d_name[0] == '.')
                    continue;
                struct stat st;
                const std::string path = prefix + e->d_name;
                // stat follows links, so a link to a folder is listed as a folder and a dangling
                // link is left out.
                if (stat((std::string(store->root) + "/" + path).c_str(), &st) == 0)
                    names->push_back(S_ISDIR(st.st_mode) ? path + "/" : path);
            }
            closedir(d);
        }
    }
    // A pack's archives are its "arc/<path>/index" trees.
    const std::string arc = "arc/" + prefix;
    for (int i = 0; store->pack && i < velk_pack_count(store->pack); i++) {
        const char *name = velk_pack_name(store->pack, i);
        const std::size_t len = name ? std::strlen(name) : 0;
        // The 7 is "/index" plus at least one character of archive name. It also keeps name + len
        // - 6 from pointing back into the prefix.
        if (len < arc.size() + 7 || std::strncmp(name, arc.c_str(), arc.size()) != 0 ||
            std::strcmp(name + len - 6, "/index") != 0)
            continue;
        // What lies between the prefix and "/index": for folder "STAGEE",
        // "arc/STAGEE/ST_A.DFS/index" has 25 characters, and 25 - 11 - 6 leaves the 8 of
        // "ST_A.DFS".
        const std::string rest(name + arc.size(), len - arc.size() - 6);
        const std::size_t slash = rest.find('/');
        // A deeper archive is shown as the folder that leads to it: with no folder given, the same
        // entry yields "STAGEE/".
        names->push_back(prefix + (slash == std::string::npos ? rest : rest.substr(0, slash + 1)));
    }
    // Sorting brings equal names together, which std::unique needs. It removes names found in both
    // folder and pack, and a subfolder repeated once for each archive in it.
    std::sort(names->begin(), names->end());
    names->erase(std::unique(names->begin(), names->end()), names->end());
    return static_cast<int>(names->size());
}
