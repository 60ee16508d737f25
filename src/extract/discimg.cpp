// Disc images: the cue sheet, the sector format (raw Mode 1 or Mode 2, or
// cooked), the primary volume descriptor, root-file reads and the extraction
// of the ISO 9660 tree, keeping whole raw sectors for XA Form 2 files.
#include "extract/discimg.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "codec/le_bytes.h"
#include "codec/sector_ecc.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/mem.h"
#include "util/safe_path.h"

namespace {

constexpr int RAW_SECTOR = 2352;
constexpr int COOKED_SECTOR = 2048;
constexpr int USER_DATA = 2048;
constexpr int MODE1_DATA = 16;
constexpr int MODE2_DATA = 24;
constexpr int SUBMODE_AT = 18;         // the first subheader copy's submode byte
constexpr std::uint8_t SUBMODE_FORM2 = 0x20;
constexpr std::uint32_t PVD_SECTOR = 16;
constexpr int MAX_DEPTH = 8;           // folders deeper than this below the root are not read
constexpr std::size_t CUE_LINE = 1024; // 1023 characters and the NUL
constexpr std::size_t CUE_NAME = 700;
constexpr std::size_t PATH_SIZE = 1024;
// A refusal is a sentence of at most 600 characters (the longest names two
// file names in a command), ": " and a path or a cue sheet's line: the room
// callers give holds the longest whole.
static_assert(VELK_DISCIMG_REASON >= 600 + 2 + (PATH_SIZE > CUE_LINE ? PATH_SIZE : CUE_LINE));
constexpr std::size_t REL_SIZE = 512;
constexpr std::uint8_t ISO_DIRECTORY = 2;
constexpr std::uint8_t ISO_MULTI_EXTENT = 0x80; // not the file's last record: more extents follow
// The files written from one image stop short of this many times its size.
// Files that share sectors (hard links, and pressed discs' files that cover
// other files) each come out whole, so a disc may write more than it holds,
// but a few times over is already far past any real one.
constexpr std::uint64_t OUTPUT_RATIO = 4;

const std::uint8_t CD_SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

void fail_reason(char *reason, std::size_t size, const char *what, const char *path)
{
    if (reason && size > 0)
        snprintf(reason, size, "%s%s%s", what, ": ", path);
}

// Sector n whole into buf (sector_size bytes), as the file holds it.
int read_raw(velk_discimg *img, std::uint64_t n, std::uint8_t *buf)
{
    if (n >= static_cast<std::uint64_t>(img->sector_count))
        return 0;
    off_t at = static_cast<off_t>((n + static_cast<std::uint64_t>(img->track_start)) *
                                  static_cast<std::uint64_t>(img->sector_size));
    if (fseeko(img->file, at, SEEK_SET) != 0)
        return 0;
    return fread(buf, 1, static_cast<std::size_t>(img->sector_size), img->file) ==
           static_cast<std::size_t>(img->sector_size);
}

// The address a raw sector's header gives (minutes, seconds and frames in
// BCD, counted from the disc's start, two seconds before its first data
// sector) as an LBA of the data track; -1 when it is no BCD address or none
// of the data track's (a header some tool left zero).
long long header_lba(const std::uint8_t *sector)
{
    long long v[3];
    for (int i = 0; i < 3; i++) {
        const int hi = sector[12 + i] >> 4, lo = sector[12 + i] & 15;
        if (hi > 9 || lo > 9)
            return -1;
        v[i] = hi * 10 + lo;
    }
    if (v[1] > 59 || v[2] > 74)
        return -1;
    const long long lba = (v[0] * 60 + v[1]) * 75 + v[2] - 150;
    return lba >= 0 ? lba : -1;
}

// What the checked read of one sector found.
struct sector_verdict {
    velk_sector_state state = VELK_SECTOR_SOUND;
    bool past = false;         // not in the image, or the file would not give it
    long long named = -1;      // the address its header carried, when it was not its own
    bool slipped = false;      // its bytes are the sector at `named`: the dump slipped
    bool header_mended = false; // its header alone was damaged and is put right
    bool no_address = false;   // its header holds no address; its data's checks hold
};

// Whether a Mode 2 sector whose header names sector `named` in place of
// `n` was copied from there (a dump that slipped or doubled a sector) rather
// than having its header damaged: its bytes are that sector's, or a
// neighbour's address is off by the same count, so the shift runs on.
bool copied_from(velk_discimg *img, std::uint64_t n, long long named, const std::uint8_t *sector)
{
    std::uint8_t other[RAW_SECTOR];
    if (named >= 0 && read_raw(img, static_cast<std::uint64_t>(named), other) &&
        memcmp(other + 16, sector + 16, RAW_SECTOR - 16) == 0)
        return true;
    const long long shift = named - static_cast<long long>(n);
    for (const long long k : {static_cast<long long>(n) - 1, static_cast<long long>(n) + 1}) {
        if (k < 0 || !read_raw(img, static_cast<std::uint64_t>(k), other))
            continue;
        const long long at = header_lba(other);
        if (at >= 0 && at - k == shift)
            return true;
    }
    return false;
}

void put_address(std::uint8_t *sector, std::uint64_t n)
{
    const std::uint64_t frames = n + 150;
    const unsigned v[3] = {static_cast<unsigned>(frames / 75 / 60 % 100), static_cast<unsigned>(frames / 75 % 60),
                           static_cast<unsigned>(frames % 75)};
    for (int i = 0; i < 3; i++)
        sector[12 + i] = static_cast<std::uint8_t>((v[i] / 10) << 4 | v[i] % 10);
}

// Sector n into buf, checked as a drive checks it before it hands the data
// over: every read of the image passes here. On a raw image the sector is
// mended by its codes where they can (its form decided by its checks, not
// by one subheader copy), and its header's address is compared with its
// place: a Mode 1 header is covered by the EDC, so a sound sector that names
// another place is another place's; a Mode 2 header is covered by nothing,
// so a damaged address is put right unless the sector's bytes, or its
// neighbours' addresses, show that the dump slipped. 1 when the bytes may be
// used (SOUND, MENDED, or a Form 2 sector kept as read); the verdict, when
// asked for, says what was found.
int read_sector(velk_discimg *img, std::uint64_t n, std::uint8_t *buf, sector_verdict *verdict = nullptr)
{
    sector_verdict local;
    sector_verdict &v = verdict ? *verdict : local;
    v = sector_verdict{};
    if (!read_raw(img, n, buf)) {
        v.past = true;
        return 0;
    }
    if (img->sector_size != RAW_SECTOR)
        return 1;
    const int mode = img->data_offset == MODE1_DATA ? 1 : 2;
    v.state = velk_sector_check(buf, mode);
    if (v.state == VELK_SECTOR_DAMAGED)
        return 0;
    const long long named = header_lba(buf);
    if (named < 0) {
        v.no_address = true;
        return 1;
    }
    if (named == static_cast<long long>(n))
        return 1;
    v.named = named;
    if (mode == 1 || copied_from(img, n, named, buf)) {
        v.slipped = true;
        return 0;
    }
    put_address(buf, n);
    v.header_mended = true;
    if (v.state == VELK_SECTOR_SOUND)
        v.state = VELK_SECTOR_MENDED;
    return 1;
}

std::uint64_t sectors_of(std::uint64_t bytes)
{
    return (bytes + USER_DATA - 1) / USER_DATA;
}

// A directory record as read from a sector's user data.
struct dir_record {
    std::uint32_t extent;
    std::uint32_t length;
    std::uint8_t flags;
    const char *id;
    std::size_t id_len;
    const std::uint8_t *su; // the system-use area after the identifier
    std::size_t su_len;
};

// The next record at *pos of a directory sector; 0 at the sector's end. A
// record too short for its own identifier is damage and ends the sector.
int next_record(const std::uint8_t *data, std::size_t *pos, dir_record *r)
{
    if (*pos >= USER_DATA)
        return 0;
    std::size_t len = data[*pos];
    if (len == 0 || len > USER_DATA - *pos || len < 33)
        return 0;
    const std::uint8_t *rec = data + *pos;
    if (33u + rec[32] > len)
        return 0;
    r->extent = velk_le32(rec + 2);
    r->length = velk_le32(rec + 10);
    r->flags = rec[25];
    r->id = reinterpret_cast<const char *>(rec + 33);
    r->id_len = rec[32];
    // The identifier is padded to an even length; what follows it is the
    // system-use area (Rock Ridge's entries).
    std::size_t su = 33u + rec[32] + (rec[32] % 2 == 0 ? 1u : 0u);
    r->su = su < len ? rec + su : nullptr;
    r->su_len = su < len ? len - su : 0;
    *pos += len;
    return 1;
}

// Rock Ridge's deep-folder relocation. ISO 9660 allows eight levels of
// folders; mastering tools with Rock Ridge (genisoimage -R, xorriso) move a
// deeper folder into a folder of the root (RR_MOVED), mark it there with an
// RE entry, and leave in its place an empty file whose CL entry names the
// folder's extent. The walk reads the primary tree, and puts such a folder
// back where it was.
struct relocation {
    bool child_link = false; // CL: this file stands for the folder at `extent`
    std::uint32_t extent = 0;
    bool relocated = false; // RE: this folder is read through its CL entry
};

// A continuation area's place (a CE entry), read after the record's own.
struct su_piece {
    std::uint32_t extent, offset, length;
};

void scan_su(const std::uint8_t *su, std::size_t len, relocation *out, su_piece *next)
{
    std::size_t at = 0;
    while (at + 4 <= len) {
        const std::uint8_t *e = su + at;
        const std::size_t n = e[2];
        if (n < 4 || n > len - at)
            return;
        if (e[0] == 'C' && e[1] == 'L' && n >= 12) {
            out->child_link = true;
            out->extent = velk_le32(e + 4);
        } else if (e[0] == 'R' && e[1] == 'E') {
            out->relocated = true;
        } else if (e[0] == 'C' && e[1] == 'E' && n >= 28) {
            *next = {velk_le32(e + 4), velk_le32(e + 12), velk_le32(e + 20)};
        } else if (e[0] == 'S' && e[1] == 'T') {
            return;
        }
        at += n;
    }
}

relocation read_relocation(velk_discimg *img, const dir_record &r, std::size_t skip)
{
    relocation out;
    if (r.su_len <= skip)
        return out;
    su_piece next{0, 0, 0};
    scan_su(r.su + skip, r.su_len - skip, &out, &next);
    // A few continuation areas at most: a chain that goes on is damage.
    std::uint8_t buf[RAW_SECTOR];
    for (int hops = 0; hops < 4 && next.length > 0; hops++) {
        su_piece here = next;
        next = {0, 0, 0};
        if (here.offset >= USER_DATA || here.length > USER_DATA - here.offset || !read_sector(img, here.extent, buf))
            break;
        scan_su(buf + img->data_offset + here.offset, here.length, &out, &next);
    }
    return out;
}

// The identifier without its ";" version.
std::size_t cut_version(const dir_record &r)
{
    const void *semi = memchr(r.id, ';', r.id_len);
    return semi ? static_cast<std::size_t>(static_cast<const char *>(semi) - r.id) : r.id_len;
}

int find_root_file(velk_discimg *img, const char *name, std::uint32_t *extent, std::uint32_t *length)
{
    if (!img || !name)
        return 0;
    std::size_t want = strlen(name);
    std::uint8_t buf[RAW_SECTOR];
    std::uint64_t count = sectors_of(img->root_size);
    for (std::uint64_t s = 0; s < count; s++) {
        if (!read_sector(img, static_cast<std::uint64_t>(img->root_extent) + s, buf))
            return 0;
        const std::uint8_t *data = buf + img->data_offset;
        std::size_t pos = 0;
        dir_record r;
        while (next_record(data, &pos, &r)) {
            if (r.flags & ISO_DIRECTORY)
                continue;
            if (cut_version(r) == want && memcmp(r.id, name, want) == 0) {
                *extent = r.extent;
                *length = r.length;
                return 1;
            }
        }
    }
    return 0;
}

// The refusals of a disc that holds no files to read: an audio CD, and a
// disc of several sessions.
const char *const AUDIO_CD =
    "an audio CD: its first track is sound, not data, and holds no files: give the dump of your Rivombalatero "
    "disc (a data disc; its cue sheet's first track is MODE2/2352)";
const char *const AUDIO_FIRST =
    "a disc whose first track is sound and whose data comes after it (an Enhanced CD), not the game's disc, "
    "whose first track is its data: give the dump of your Rivombalatero disc";

// Why the first track's TRACK line names no sector format the reader takes:
// a track of 2336-byte sectors (Mode 2 kept without each sector's sync and
// header) is a data track all the same, and says so; an audio track is none
// (said by the caller, who knows whether data follows).
const char *track_refusal(const char *line)
{
    if (strstr(line, "/2336"))
        return "the first track is a data track of 2336-byte sectors (Mode 2 without each sector's sync and "
               "header), which cannot be read: dump the disc again with whole 2352-byte sectors (MODE2/2352)";
    if (strstr(line, "AUDIO") || strstr(line, "CDG"))
        return AUDIO_CD;
    return "the first track's sectors are of a kind that cannot be read (MODE1/2352, MODE2/2352, MODE1/2048 and "
           "MODE2/2048 can): dump the disc again as one of these";
}

// The refusal of a disc of `sessions` sessions, where `where` says what
// told it: the game's disc is pressed in one session, and only the first
// session's tree would be read from the image, older files in place of the
// last session's.
void refuse_sessions(char *reason, std::size_t size, int sessions, const char *where, const char *path)
{
    char what[400];
    snprintf(what, sizeof what,
             "a disc of %d sessions (%s), not the game's pressed disc of one: its last session's files would not be "
             "the ones read: give the dump of your Rivombalatero disc, or an image of the last session alone",
             sessions, where);
    fail_reason(reason, size, what, path);
}

// "INDEX 01 mm:ss:ff" of a cue sheet: the place in the file, in sectors (75 a
// second), where the track starts; -1 for another index, -2 when the time
// is not one.
long index01_sectors(const char *p)
{
    unsigned number = 0, mm = 0, ss = 0, ff = 0;
    char tail = 0;
    if (strncmp(p, "INDEX", 5) != 0 || sscanf(p + 5, "%u", &number) != 1 || number != 1)
        return -1;
    const char *time = p + 5;
    while (*time == ' ' || *time == '\t')
        time++;
    while (isdigit(static_cast<unsigned char>(*time)))
        time++;
    if (sscanf(time, " %u:%2u:%2u %c", &mm, &ss, &ff, &tail) != 3 || ss >= 60 || ff >= 75)
        return -2;
    return (static_cast<long>(mm) * 60 + ss) * 75 + ff;
}

// The cue sheet's image file, the sector format of its first track and where
// that track starts in the file (its INDEX 01, sectors).
int read_cue(const char *path, char *image, std::size_t image_size, int *sector_size, int *data_offset,
             long *track_start, char *reason, std::size_t size)
{
    const char *kind = nullptr;
    FILE *f = velk_fopen_file(path, &kind);
    if (!f) {
        char what[64];
        snprintf(what, sizeof what, "the cue sheet is %s, not a file", kind);
        fail_reason(reason, size, kind ? what : "cannot open the cue sheet", path);
        return 0;
    }
    char line[CUE_LINE];
    char name[CUE_NAME] = "";
    bool have_name = false, have_track = false, in_first_track = false, first = true;
    bool first_audio = false, data_later = false;
    char first_line[CUE_LINE] = "";
    int sessions = 1;
    *track_start = 0;
    while (fgets(line, sizeof line, f)) {
        char *p = line;
        // Sheets saved by Windows tools may start with a UTF-8 byte order mark.
        if (first && memcmp(p, "\xEF\xBB\xBF", 3) == 0)
            p += 3;
        first = false;
        p[strcspn(p, "\r\n")] = '\0';
        while (*p == ' ' || *p == '\t')
            p++;
        if (!have_name && strncmp(p, "FILE", 4) == 0) {
            const char *q1 = strchr(p, '"'), *q2 = q1 ? strchr(q1 + 1, '"') : nullptr;
            const char *start = p + 4, *end;
            if (q2) {
                start = q1 + 1;
                end = q2;
            } else {
                while (*start && isspace(static_cast<unsigned char>(*start)))
                    start++;
                end = start;
                while (*end && !isspace(static_cast<unsigned char>(*end)))
                    end++;
            }
            std::size_t n = static_cast<std::size_t>(end - start);
            if (n > CUE_NAME - 1)
                n = CUE_NAME - 1;
            memcpy(name, start, n);
            name[n] = '\0';
            have_name = n > 0;
        } else if (in_first_track && strncmp(p, "INDEX", 5) == 0) {
            // A dump that keeps the first track's pregap in the file (INDEX 00
            // at the file's start, INDEX 01 two seconds in) has the track's
            // sector 0, and the volume descriptor 16 sectors on, at INDEX 01.
            const long at = index01_sectors(p);
            if (at == -2) {
                fclose(f);
                fail_reason(reason, size, "the first track's INDEX 01 gives no time mm:ss:ff", p);
                return 0;
            }
            if (at >= 0)
                *track_start = at;
        } else if (strncmp(p, "REM SESSION", 11) == 0) {
            const int n = atoi(p + 11);
            if (n > sessions)
                sessions = n;
        } else if (strncmp(p, "TRACK", 5) == 0 && have_track) {
            in_first_track = false;
            if (strstr(p, "MODE"))
                data_later = true;
        } else if (!have_track && strncmp(p, "TRACK", 5) == 0) {
            have_track = true;
            in_first_track = true;
            if (strstr(p, "MODE2/2352")) {
                *sector_size = RAW_SECTOR;
                *data_offset = MODE2_DATA;
            } else if (strstr(p, "MODE1/2352")) {
                *sector_size = RAW_SECTOR;
                *data_offset = MODE1_DATA;
            } else if (strstr(p, "MODE1/2048") || strstr(p, "MODE2/2048")) {
                *sector_size = COOKED_SECTOR;
                *data_offset = 0;
            } else if (track_refusal(p) == AUDIO_CD) {
                first_audio = true; // an audio CD, or audio before the data: the rest of the sheet tells
                snprintf(first_line, sizeof first_line, "%s", p);
            } else {
                fclose(f);
                fail_reason(reason, size, track_refusal(p), p);
                return 0;
            }
        }
    }
    fclose(f);
    if (first_audio) {
        fail_reason(reason, size, data_later ? AUDIO_FIRST : AUDIO_CD, first_line);
        return 0;
    }
    if (sessions > 1) {
        char where[64];
        snprintf(where, sizeof where, "REM SESSION %02d in the cue sheet", sessions);
        refuse_sessions(reason, size, sessions, where, path);
        return 0;
    }
    if (!have_name || !have_track) {
        fail_reason(reason, size, "no FILE / TRACK in the cue sheet", path);
        return 0;
    }
    // The sheet comes with the dump: it may name only a file inside its own folder.
    if (!velk_safe_relative_name(name)) {
        fail_reason(reason, size, "the cue sheet names a file outside its folder", name);
        return 0;
    }
    const char *slash = strrchr(path, '/');
    if (!slash)
        snprintf(image, image_size, "%s", name);
    else
        snprintf(image, image_size, "%.*s/%s", static_cast<int>(slash - path), path, name);
    return 1;
}

// One extent of a file: a file in several extents has a directory record for
// each, in order, all but the last flagged "not final".
struct extent_part {
    std::uint32_t extent;
    std::uint32_t length;
};

// What an extraction carries down the tree.
struct walk_ctx {
    velk_discimg *img;
    FILE *log;
    velk_discimg_progress progress;
    void *user;
    velk_discimg_stats *stats;
    std::uint32_t *folders; // extents of the folders read so far
    std::size_t folder_count, folder_cap;
    std::uint64_t output_bound; // the bytes the files written may reach
    std::size_t su_skip;        // bytes before each record's system-use entries (SUSP's SP entry)
    bool told_no_address;       // a sector whose header holds no address was said
};

// A folder relocated by Rock Ridge is read as though it stood one level
// below the root, where the mastering tool put it.
constexpr int RELOCATED_DEPTH = 2;

// The byte length of the folder at `extent`: its own "." record's.
std::uint32_t folder_length(velk_discimg *img, std::uint32_t extent)
{
    std::uint8_t buf[RAW_SECTOR];
    if (!read_sector(img, extent, buf))
        return 0;
    std::size_t pos = 0;
    dir_record r;
    if (!next_record(buf + img->data_offset, &pos, &r) || r.id_len != 1 || r.id[0] != 0 || r.extent != extent)
        return 0;
    return r.length;
}

// SUSP's SP entry, at the start of the root's "." record: how many bytes
// every other record's system-use area skips before its entries.
std::size_t read_su_skip(velk_discimg *img)
{
    std::uint8_t buf[RAW_SECTOR];
    if (!read_sector(img, img->root_extent, buf))
        return 0;
    std::size_t pos = 0;
    dir_record r;
    if (!next_record(buf + img->data_offset, &pos, &r) || r.su_len < 7)
        return 0;
    const std::uint8_t *e = r.su;
    return e[0] == 'S' && e[1] == 'P' && e[2] >= 7 && e[4] == 0xBE && e[5] == 0xEF ? e[6] : 0;
}

// A folder's extent is read once: a record pointing back at a folder already
// read (a damaged or hostile image) would otherwise copy the tree again at
// every level down to the depth limit.
int first_visit(walk_ctx &w, std::uint32_t extent)
{
    for (std::size_t i = 0; i < w.folder_count; i++)
        if (w.folders[i] == extent)
            return 0;
    if (w.folder_count == w.folder_cap) {
        std::size_t cap = w.folder_cap ? w.folder_cap * 2 : 64;
        void *p = velk_realloc(w.folders, cap * sizeof(std::uint32_t));
        if (!p)
            return -1;
        w.folders = static_cast<std::uint32_t *>(p);
        w.folder_cap = cap;
    }
    w.folders[w.folder_count++] = extent;
    return 1;
}

// A name for the log: control bytes shown as '?'.
void printable(const char *name, std::size_t len, char *out, std::size_t size)
{
    std::size_t n = len < size - 1 ? len : size - 1;
    for (std::size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        out[i] = c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    }
    out[n] = '\0';
}

// Whether sectors [first, end) of the image lie inside it.
bool inside(const velk_discimg *img, std::uint64_t first, std::uint64_t end)
{
    return end >= first && end <= static_cast<std::uint64_t>(img->sector_count);
}

void refuse(walk_ctx &w, const char *name, std::size_t len, const char *rel, const char *why)
{
    char shown[256];
    printable(name, len, shown, sizeof shown);
    fprintf(w.log, "discimg: left out \"%s\" in /%s: %s\n", shown, rel, why);
    w.stats->entries_refused++;
}

// Whether a file of a raw Mode 2 image keeps its whole sectors: XA music and
// STR movies use Form 2 sectors (2324 data bytes), which a 2048-byte copy
// would cut.
bool keeps_whole_sectors(velk_discimg *img, const extent_part *parts, std::size_t count)
{
    if (img->sector_size != RAW_SECTOR || img->data_offset != MODE2_DATA)
        return false;
    std::uint8_t buf[RAW_SECTOR];
    for (std::size_t p = 0; p < count; p++)
        for (std::uint64_t i = 0, n = sectors_of(parts[p].length); i < n; i++) {
            if (!read_sector(img, static_cast<std::uint64_t>(parts[p].extent) + i, buf))
                return false;
            if (buf[SUBMODE_AT] & SUBMODE_FORM2)
                return true;
        }
    return false;
}

// Says what the checked read of sector `lba` for `rel` found (a mended
// sector, a Form 2 sector kept as read, a header put right, damage that
// stops the extraction) and counts it; false when the sector's bytes cannot
// be used. A read past the image is the caller's to say.
bool sector_sound(walk_ctx &w, std::uint64_t lba, const sector_verdict &v, const char *rel)
{
    char shown[REL_SIZE];
    printable(rel, strlen(rel), shown, sizeof shown);
    const unsigned long long at = static_cast<unsigned long long>(lba);
    if (v.slipped) {
        // A drive finds its place by the header's address: a sector that
        // names another place was copied from there by a dump that slipped,
        // and its own checks hold for the wrong bytes.
        fprintf(w.log,
                "discimg: %s: sector %llu carries the address of sector %lld: the dump slipped there and its data is "
                "another place's: the extraction stops; dump the disc again\n",
                shown, at, v.named);
        return false;
    }
    if (v.state == VELK_SECTOR_DAMAGED) {
        fprintf(w.log,
                "discimg: %s: sector %llu is damaged beyond what its error-correction codes mend: the extraction "
                "stops; dump the disc again (a clean disc, or another drive)\n",
                shown, at);
        return false;
    }
    if (v.no_address && !w.told_no_address) {
        // A Mode 2 header is covered by no check: headers that hold no
        // address at all are said once.
        w.told_no_address = true;
        fprintf(w.log,
                "discimg: %s: sector %llu has no address in its header (nor may others after it, which go unsaid): "
                "their data's checks hold, and they are kept\n",
                shown, at);
    }
    if (v.header_mended) {
        fprintf(w.log,
                "discimg: %s: sector %llu's header was damaged (it read sector %lld); its neighbours and its data's "
                "checks show its place, and it is kept\n",
                shown, at, v.named);
        w.stats->sectors_mended++;
        return true;
    }
    if (v.state == VELK_SECTOR_MENDED) {
        fprintf(w.log, "discimg: %s: sector %llu was damaged; its error-correction codes mended it\n", shown, at);
        w.stats->sectors_mended++;
    } else if (v.state == VELK_SECTOR_FORM2_BAD) {
        fprintf(w.log,
                "discimg: %s: sector %llu fails its check; it is sound or movie data with no code to mend it, and is "
                "kept as read\n",
                shown, at);
        w.stats->form2_bad++;
    }
    return true;
}

// What write_file did: the walk goes on after a file written or left out;
// at the output bound it stops.
enum write_result { WRITE_DONE, WRITE_LEFT_OUT, WRITE_AT_BOUND, WRITE_DAMAGED };

// Writes one file from its extents in order: each extent's own bytes, so a
// file in several extents comes out whole. Extents are read as the disc
// gives them, also where other files' extents cover the same sectors. A
// file that runs past the image, or that would take the files written past
// the output bound, is refused before its output is opened; one that fails
// while it is written leaves no output behind.
write_result write_file(walk_ctx &w, const extent_part *parts, std::size_t count, const char *out_path,
                        const char *rel)
{
    velk_discimg *img = w.img;
    if (img->sector_size == COOKED_SECTOR && (strncmp(rel, "XA/", 3) == 0 || strncmp(rel, "STR/", 4) == 0)) {
        w.stats->form2_skipped++;
        fprintf(w.log,
                "discimg: %s holds Mode 2 Form 2 sectors, which a cooked (2048-byte) image has cut short: "
                "extract it from the .bin / .cue\n",
                rel);
        return WRITE_LEFT_OUT;
    }
    std::uint64_t length = 0, sectors = 0;
    for (std::size_t p = 0; p < count; p++) {
        const std::uint64_t first = parts[p].extent, n = sectors_of(parts[p].length);
        if (!inside(img, first, first + n)) {
            fprintf(w.log, "discimg: %s runs past the image\n", rel);
            w.stats->entries_refused++;
            return WRITE_LEFT_OUT;
        }
        length += parts[p].length;
        sectors += n;
    }
    // The bound is checked on the user data first, so that a hostile image
    // does not get its Form 2 test read again and again past it.
    std::uint64_t bytes = length;
    bool whole_sectors = false;
    if (w.stats->bytes_written + bytes <= w.output_bound && keeps_whole_sectors(img, parts, count)) {
        whole_sectors = true;
        bytes = sectors * RAW_SECTOR;
    }
    if (w.stats->bytes_written + bytes > w.output_bound) {
        fprintf(w.log,
                "discimg: %s would take the files written past %llu bytes, %llu times the image's size: the image "
                "gives the same sectors to too many files, and the rest of it is not extracted\n",
                rel, static_cast<unsigned long long>(w.output_bound),
                static_cast<unsigned long long>(OUTPUT_RATIO));
        w.stats->entries_refused++;
        return WRITE_AT_BOUND;
    }
    FILE *out = velk_fcreate_file(out_path, "wb");
    if (!out) {
        fprintf(w.log, "discimg: cannot write %s\n", out_path);
        w.stats->entries_refused++;
        return WRITE_LEFT_OUT;
    }
    std::uint8_t buf[RAW_SECTOR];
    const char *failure = nullptr;
    for (std::size_t p = 0; p < count && !failure; p++) {
        std::uint64_t left = parts[p].length;
        for (std::uint64_t i = 0, n = sectors_of(parts[p].length); i < n && !failure; i++) {
            const std::uint64_t lba = static_cast<std::uint64_t>(parts[p].extent) + i;
            sector_verdict v;
            read_sector(img, lba, buf, &v);
            if (v.past) {
                failure = "runs past the image";
                break;
            }
            if (!sector_sound(w, lba, v, rel)) {
                failure = "damaged";
                break;
            }
            const std::uint8_t *from = buf;
            std::size_t take = RAW_SECTOR;
            if (!whole_sectors) {
                from = buf + img->data_offset;
                take = left < USER_DATA ? static_cast<std::size_t>(left) : USER_DATA;
                left -= take;
            }
            if (fwrite(from, 1, take, out) != take)
                failure = "cannot be written";
        }
    }
    if (fclose(out) != 0 && !failure)
        failure = "cannot be written";
    if (failure) {
        remove(out_path);
        w.stats->entries_refused++;
        if (failure[0] == 'd')
            return WRITE_DAMAGED; // said by sector_sound; the extraction stops
        if (failure[0] == 'r')
            fprintf(w.log, "discimg: %s runs past the image\n", rel);
        else
            fprintf(w.log, "discimg: cannot write %s\n", out_path);
        return WRITE_LEFT_OUT;
    }
    w.stats->bytes_written += bytes;
    w.stats->files_written++;
    if (w.progress)
        w.progress(w.user, rel);
    return WRITE_DONE;
}

// The extents of a file whose records are not all read yet: its name, and
// the extents of the records flagged "not final" so far.
struct pending_file {
    std::string name;
    std::vector<extent_part> parts;
};

// A file whose last record never came (another entry or the folder's end
// came first) is left out: what its records give is not the whole file.
void drop_unfinished(walk_ctx &w, pending_file &pending, const char *rel)
{
    if (pending.parts.empty())
        return;
    refuse(w, pending.name.data(), pending.name.size(), rel, "its extents end without the file's last record");
    pending.parts.clear();
}

// Extracts the folder at `extent` into out_path, at `depth` below the root.
// Entries that cannot be extracted are logged, counted and passed over; 0
// when the folder itself cannot be read or made, memory runs out, or the
// output bound is reached.
int walk(walk_ctx &w, std::uint32_t extent, std::uint32_t size, const char *out_path, const char *rel, int depth,
         bool *only_moved)
{
    // Whether every entry of this folder was a folder moved here by Rock
    // Ridge (RR_MOVED): such a folder, empty once they are put back, is not
    // left behind.
    int moved = 0, kept = 0;
    *only_moved = false;
    if (size == 0)
        return 1;
    std::uint8_t buf[RAW_SECTOR];
    std::uint64_t count = sectors_of(size);
    if (!inside(w.img, extent, extent + count)) {
        fprintf(w.log, "discimg: a directory runs past the image\n");
        return 0;
    }
    pending_file pending;
    for (std::uint64_t s = 0; s < count; s++) {
        sector_verdict v;
        read_sector(w.img, static_cast<std::uint64_t>(extent) + s, buf, &v);
        if (v.past) {
            fprintf(w.log, "discimg: a directory runs past the image\n");
            return 0;
        }
        if (!sector_sound(w, static_cast<std::uint64_t>(extent) + s, v, rel[0] ? rel : "the root folder"))
            return 0;
        const std::uint8_t *data = buf + w.img->data_offset;
        std::size_t pos = 0;
        dir_record r;
        while (next_record(data, &pos, &r)) {
            if (r.id_len == 1 && (r.id[0] == 0 || r.id[0] == 1))
                continue; // "." and ".."
            std::size_t len = cut_version(r);
            if (len > 0 && r.id[len - 1] == '.')
                len--;
            char name[256];
            memcpy(name, r.id, len);
            name[len] = '\0';
            bool is_dir = (r.flags & ISO_DIRECTORY) != 0;
            const relocation rr = read_relocation(w.img, r, w.su_skip);
            if (is_dir && rr.relocated) {
                moved++; // read where its placeholder stands
                continue;
            }
            const bool put_back = !is_dir && rr.child_link;
            if (put_back) {
                is_dir = true;
                r.extent = rr.extent;
                r.length = folder_length(w.img, rr.extent);
            }
            // The records of a file in several extents follow one another
            // under one name, the last without the "not final" flag.
            if (!pending.parts.empty() && (is_dir || pending.name != std::string(name, len)))
                drop_unfinished(w, pending, rel);
            if (!is_dir && (r.flags & ISO_MULTI_EXTENT)) {
                pending.name.assign(name, len);
                pending.parts.push_back({r.extent, r.length});
                continue;
            }
            std::vector<extent_part> parts;
            parts.swap(pending.parts);
            parts.push_back({r.extent, r.length});
            if (len == 9 && memcmp(name, "DUMMY.BIN", 9) == 0) {
                w.stats->dummies_left_out++;
                continue;
            }
            char child[PATH_SIZE], child_rel[REL_SIZE];
            int n1 = snprintf(child, sizeof child, "%s/%s", out_path, name);
            int n2 = snprintf(child_rel, sizeof child_rel, "%s%s%s", rel, rel[0] ? "/" : "", name);
            kept++;
            if (is_dir && !put_back && depth + 1 > MAX_DEPTH) {
                // Folders nested deeper than the limit are neither read nor
                // made; the extraction still succeeds, but says what it left.
                char shown[REL_SIZE];
                printable(child_rel, strlen(child_rel), shown, sizeof shown);
                fprintf(w.log, "discimg: /%s is nested deeper than %d folders: it is not extracted\n", shown,
                        MAX_DEPTH);
                continue;
            }
            const char *why = nullptr;
            if (!velk_safe_relative_name(r.id, len) || memchr(name, '/', len) || (len == 1 && name[0] == '.')) {
                why = "the name would leave the output folder";
            } else if (n1 < 0 || static_cast<std::size_t>(n1) >= sizeof child || n2 < 0 ||
                       static_cast<std::size_t>(n2) >= sizeof child_rel) {
                why = "the path is too long";
            } else if (put_back && r.length == 0) {
                why = "its Rock Ridge link names no folder";
            } else if (is_dir && !inside(w.img, r.extent, r.extent + sectors_of(r.length))) {
                why = "the folder runs past the image";
            } else if (is_dir && r.length > 0) {
                int first = first_visit(w, r.extent);
                if (first < 0)
                    return 0;
                if (first == 0)
                    why = "the folder was already read";
            }
            if (why) {
                refuse(w, name, len, rel, why);
                continue;
            }
            if (is_dir) {
                if (!velk_make_dirs(child)) {
                    fprintf(w.log, "discimg: cannot make %s\n", child);
                    return 0;
                }
                if (put_back) {
                    char shown[REL_SIZE];
                    printable(child_rel, strlen(child_rel), shown, sizeof shown);
                    fprintf(w.log,
                            "discimg: /%s was moved by the image's maker into a folder for deep folders (Rock "
                            "Ridge): it is extracted where it belongs\n",
                            shown);
                }
                bool emptied = false;
                if (!walk(w, r.extent, r.length, child, child_rel, put_back ? RELOCATED_DEPTH : depth + 1, &emptied))
                    return 0;
                if (emptied)
                    rmdir(child);
            } else if (const write_result r = write_file(w, parts.data(), parts.size(), child, child_rel);
                       r == WRITE_AT_BOUND || r == WRITE_DAMAGED) {
                return 0;
            }
        }
    }
    drop_unfinished(w, pending, rel);
    *only_moved = moved > 0 && kept == 0;
    return 1;
}

} // namespace

namespace {

// velk_discimg_fopen, with what the path is (*kind) when it is no regular file.
FILE *open_image(const char *path, const char **kind)
{
    *kind = nullptr;
    if (!path)
        return nullptr;
    if (strncmp(path, "fd:", 3) == 0 && path[3] && (isdigit(static_cast<unsigned char>(path[3])) || path[3] == '-')) {
        char *end;
        errno = 0;
        long fd = strtol(path + 3, &end, 10);
        if (*end == '\0') {
            if (fd < 0 || fd > INT_MAX || errno)
                return nullptr;
            int copy = dup(static_cast<int>(fd));
            if (copy < 0)
                return nullptr;
            struct stat st;
            if (fstat(copy, &st) != 0 || !S_ISREG(st.st_mode)) {
                *kind = velk_fd_kind(copy);
                close(copy);
                return nullptr;
            }
            FILE *f = fdopen(copy, "rb");
            if (!f) {
                close(copy);
                return nullptr;
            }
            if (fseeko(f, 0, SEEK_SET) != 0) {
                fclose(f);
                return nullptr;
            }
            return f;
        }
    }
    return velk_fopen_file(path, kind);
}

// A dump whose bytes are swapped in pairs: a data track saved big-endian, as
// some tools save audio tracks (a cue sheet's MOTOROLA file).
const char *const SWAPPED =
    "the image's bytes are swapped in pairs (a big-endian, MOTOROLA dump of the data track), so no volume "
    "descriptor reads: swap each pair back (dd conv=swab) and name the file BINARY in the cue sheet";

// A file of 2352-byte blocks none of which is a data sector: what an audio
// track's dump is.
const char *const NO_SYNC =
    "2352-byte sectors without the CD sync pattern, which no data sector lacks: an audio CD's track (sound, not "
    "files), not the game's data: give the dump of your Rivombalatero disc (its data track, MODE2/2352)";

// Whether the image reads as a CD once each pair of bytes is swapped back:
// its first sector's sync (a raw image, whatever layout it was taken for),
// or the volume descriptor at sector 16 in that layout. `first` is the
// track's first byte in the file.
bool swapped_dump(FILE *f, std::uint64_t first, int sector_size, int data_offset)
{
    const auto read_swapped = [&](std::uint64_t at, std::uint8_t *out, std::size_t n) {
        if (fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0 || fread(out, 1, n, f) != n)
            return false;
        for (std::size_t i = 0; i + 1 < n; i += 2)
            std::swap(out[i], out[i + 1]);
        return true;
    };
    std::uint8_t head[16];
    if (read_swapped(first, head, sizeof head) && memcmp(head, CD_SYNC, sizeof CD_SYNC) == 0)
        return true;
    std::uint8_t pvd[6];
    return data_offset % 2 == 0 &&
           read_swapped(first + PVD_SECTOR * static_cast<std::uint64_t>(sector_size) + static_cast<std::uint64_t>(data_offset),
                        pvd, sizeof pvd) &&
           pvd[0] == 1 && memcmp(pvd + 1, "CD001", 5) == 0;
}

// Whether path ends in `ext` (".ccd"), letters in any case.
bool has_ext(const char *path, const char *ext)
{
    const std::size_t n = strlen(path), e = strlen(ext);
    return n > e && strcasecmp(path + n - e, ext) == 0;
}

// The file name of a path, for a command shown to the player: quoted, and
// a placeholder when it is too long to show whole.
std::string shown_name(const char *path, const char *strip = "", const char *add = "")
{
    const char *slash = strrchr(path, '/');
    std::string name = slash ? slash + 1 : path;
    if (strip[0] && has_ext(name.c_str(), strip))
        name.resize(name.size() - strlen(strip));
    name += add;
    if (name.size() > 100 || name.find('"') != std::string::npos)
        name = std::string("IMAGE") + add;
    return "\"" + name + "\"";
}

// A cdrdao table of contents: a text whose first word (past blank lines
// and // comments) is its disc type.
bool toc_text(const std::uint8_t *head, std::size_t n)
{
    std::size_t i = 0;
    for (;;) {
        while (i < n && isspace(head[i]))
            i++;
        if (i + 1 < n && head[i] == '/' && head[i + 1] == '/') {
            while (i < n && head[i] != '\n')
                i++;
            continue;
        }
        break;
    }
    for (const char *word : {"CD_ROM_XA", "CD_ROM", "CD_DA", "CD_I"}) {
        const std::size_t w = strlen(word);
        if (i + w <= n && memcmp(head + i, word, w) == 0 && (i + w == n || isspace(head[i + w])))
            return true;
    }
    return false;
}

// Dump forms that are read once they are converted, told by their bytes
// (the extension may be anything), each named with the command that makes
// it readable; empty when the file is none of them.
std::string packed_form(FILE *f, const char *image)
{
    std::uint8_t head[512];
    if (fseeko(f, 0, SEEK_SET) != 0)
        return "";
    const std::size_t n = fread(head, 1, sizeof head, f);
    fseeko(f, 0, SEEK_SET);
    const auto starts = [&](const char *magic, std::size_t len) { return n >= len && memcmp(head, magic, len) == 0; };
    if (starts("MComprHD", 8))
        return "a CHD image (MAME's compressed hunks of data), which is read once it is unpacked: chdman extractcd -i " +
               shown_name(image) + " -o " + shown_name(image, ".chd", ".cue") + " (Debian's mame-tools) makes a cue "
               "sheet and a raw image of it: give the .cue";
    if (starts("ECM\0", 4))
        return "an ECM-packed image (its sectors' check bytes left out), which is read once it is unpacked: unecm " +
               shown_name(image) + (has_ext(image, ".ecm") ? "" : " " + shown_name(image, ".bin", ".unecm.bin")) +
               " gives the raw image back: give it, or the cue sheet made for it";
    if (toc_text(head, n) || (has_ext(image, ".toc") && n > 0 && !memchr(head, 0, n)))
        return "a cdrdao table of contents (.toc), which is read once it is a cue sheet: toc2cue " + shown_name(image) +
               " " + shown_name(image, ".toc", ".cue") + " (Debian's cdrdao) makes one: give the .cue";
    if (starts("PK\3\4", 4) || starts("7z\xBC\xAF\x27\x1C", 6) || starts("Rar!\x1A\x07", 6))
        return "an archive (zip, 7z or rar), not a disc image: unpack it and give the .cue (or .bin, .iso) inside";
    return "";
}

// A CloneCD set: the control file (.ccd) names the tracks and sessions, the
// .img beside it is plain raw 2352-byte sectors and the .sub the subchannel
// data, which is not needed. The .img's path and its first track's format;
// 0 with the reason when the set cannot be read as the game's disc.
int read_ccd(const char *path, char *image, std::size_t image_size, int *sector_size, int *data_offset,
             long *track_start, char *reason, std::size_t size)
{
    const std::size_t stem = strlen(path) - 4;
    char control[PATH_SIZE];
    if (snprintf(control, sizeof control, "%.*s.ccd", static_cast<int>(stem), path) >= static_cast<int>(sizeof control)) {
        fail_reason(reason, size, "cannot open the image", path);
        return 0;
    }
    const char *kind = nullptr;
    FILE *f = velk_fopen_file(control, &kind);
    if (!f) {
        snprintf(control + stem, sizeof control - stem, ".CCD");
        f = velk_fopen_file(control, &kind);
    }
    if (!f) {
        fail_reason(reason, size,
                    "a CloneCD file whose control file (.ccd) is not beside it: give the .ccd, or the .img of the set",
                    path);
        return 0;
    }
    char line[CUE_LINE], section[64] = "";
    int sessions = 1, mode = -1;
    long index1 = 0;
    while (fgets(line, sizeof line, f)) {
        char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\xEF' || *p == '\xBB' || *p == '\xBF')
            p++;
        p[strcspn(p, "\r\n")] = '\0';
        if (p[0] == '[') {
            snprintf(section, sizeof section, "%.63s", p);
            continue;
        }
        if (strcasecmp(section, "[Disc]") == 0 && strncasecmp(p, "Sessions=", 9) == 0)
            sessions = atoi(p + 9);
        if (strcasecmp(section, "[TRACK 1]") == 0 && strncasecmp(p, "MODE=", 5) == 0)
            mode = atoi(p + 5);
        if (strcasecmp(section, "[TRACK 1]") == 0 && strncasecmp(p, "INDEX 1=", 8) == 0)
            index1 = atol(p + 8);
    }
    fclose(f);
    if (sessions > 1) {
        char where[64];
        snprintf(where, sizeof where, "Sessions=%d in the CloneCD control file", sessions);
        refuse_sessions(reason, size, sessions, where, control);
        return 0;
    }
    if (mode == 0) {
        fail_reason(reason, size, AUDIO_CD, control);
        return 0;
    }
    if (mode != 1 && mode != 2) {
        fail_reason(reason, size, "a CloneCD control file that names no data track (no MODE=1 or MODE=2 under [TRACK 1])",
                    control);
        return 0;
    }
    *sector_size = RAW_SECTOR;
    *data_offset = mode == 1 ? MODE1_DATA : MODE2_DATA;
    *track_start = index1 > 0 ? index1 : 0;
    snprintf(image, image_size, "%.*s.img", static_cast<int>(stem), path);
    struct stat st;
    if (stat(image, &st) != 0)
        snprintf(image, image_size, "%.*s.IMG", static_cast<int>(stem), path);
    return 1;
}

} // namespace

FILE *velk_discimg_fopen(const char *path)
{
    const char *kind;
    return open_image(path, &kind);
}

velk_discimg *velk_discimg_open(const char *path, char *reason, std::size_t size)
{
    if (reason && size > 0)
        reason[0] = '\0';
    if (!path)
        return nullptr;
    char image[PATH_SIZE];
    int sector_size = 0, data_offset = 0;
    long track_start = 0;
    std::size_t len = strlen(path);
    if (len > 3 && strcasecmp(path + len - 4, ".cue") == 0) {
        if (!read_cue(path, image, sizeof image, &sector_size, &data_offset, &track_start, reason, size))
            return nullptr;
    } else if (has_ext(path, ".ccd") || has_ext(path, ".sub")) {
        if (!read_ccd(path, image, sizeof image, &sector_size, &data_offset, &track_start, reason, size))
            return nullptr;
    } else {
        snprintf(image, sizeof image, "%s", path);
    }
    const char *kind = nullptr;
    FILE *f = open_image(image, &kind);
    off_t bytes = -1;
    if (f && fseeko(f, 0, SEEK_END) == 0)
        bytes = ftello(f);
    if (!f || bytes < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        if (f)
            fclose(f);
        char what[64];
        snprintf(what, sizeof what, "the image is %s, not a file", kind);
        fail_reason(reason, size, kind ? what : "cannot open the image", image);
        return nullptr;
    }
    if (const std::string form = packed_form(f, image); !form.empty()) {
        fclose(f);
        fail_reason(reason, size, form.c_str(), image);
        return nullptr;
    }
    if (sector_size == 0) {
        std::uint8_t head[16];
        if (bytes % RAW_SECTOR == 0 && fread(head, 1, sizeof head, f) == sizeof head &&
            memcmp(head, CD_SYNC, sizeof CD_SYNC) == 0) {
            sector_size = RAW_SECTOR;
            data_offset = head[15] == 1 ? MODE1_DATA : MODE2_DATA;
        } else if (bytes % COOKED_SECTOR == 0) {
            sector_size = COOKED_SECTOR;
        } else {
            const bool swapped = bytes % RAW_SECTOR == 0 && swapped_dump(f, 0, RAW_SECTOR, MODE2_DATA);
            fclose(f);
            fail_reason(reason, size,
                        swapped                    ? SWAPPED
                        : bytes % RAW_SECTOR == 0 ? NO_SYNC
                                                   : "neither 2352- nor 2048-byte sectors",
                        image);
            return nullptr;
        }
    }
    velk_discimg *img = static_cast<velk_discimg *>(velk_calloc(1, sizeof(velk_discimg)));
    if (!img) {
        fclose(f);
        fail_reason(reason, size, "cannot open the image", image);
        return nullptr;
    }
    img->file = f;
    img->sector_size = sector_size;
    img->data_offset = data_offset;
    // The sectors counted are the track's, from its INDEX 01 on.
    std::uint64_t count = static_cast<std::uint64_t>(bytes) / static_cast<std::uint64_t>(sector_size);
    const std::uint64_t start = static_cast<std::uint64_t>(track_start);
    count = count > start && start <= INT32_MAX ? count - start : 0;
    img->track_start = static_cast<std::int32_t>(count > 0 ? track_start : 0);
    img->sector_count = count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
    std::uint8_t buf[RAW_SECTOR];
    const std::uint8_t *pvd = buf + data_offset;
    // The volume descriptor is read through the same check as every other
    // sector: one its codes mend gives the root folder it was made with.
    sector_verdict v;
    if (img->sector_count < 17 || !read_sector(img, PVD_SECTOR, buf, &v) || pvd[0] != 1 ||
        memcmp(pvd + 1, "CD001", 5) != 0) {
        const bool swapped = swapped_dump(f, start * static_cast<std::uint64_t>(sector_size), sector_size, data_offset);
        const bool audio = !swapped && sector_size == COOKED_SECTOR && bytes % RAW_SECTOR == 0;
        const bool unread = img->sector_count >= 17 && !v.past && (v.slipped || v.state == VELK_SECTOR_DAMAGED) &&
                            memcmp(buf, CD_SYNC, sizeof CD_SYNC) == 0 &&
                            buf[15] == (data_offset == MODE1_DATA ? 1 : 2);
        velk_discimg_close(img);
        char what[200];
        if (v.slipped)
            snprintf(what, sizeof what,
                     "sector 16, the volume descriptor, carries the address of sector %lld: the dump slipped: dump the "
                     "disc again",
                     v.named);
        fail_reason(reason, size,
                    swapped  ? SWAPPED
                    : unread ? (v.slipped ? what
                                          : "sector 16, the volume descriptor, is damaged beyond what its "
                                            "error-correction codes mend: dump the disc again (a clean disc, or "
                                            "another drive)")
                    : audio  ? NO_SYNC
                             : "no ISO 9660 primary volume descriptor at sector 16",
                    image);
        return nullptr;
    }
    img->root_extent = velk_le32(pvd + 158);
    img->root_size = velk_le32(pvd + 166);
    return img;
}

void velk_discimg_close(velk_discimg *img)
{
    if (!img)
        return;
    if (img->file)
        fclose(img->file);
    velk_free(img);
}

std::uint64_t velk_discimg_volume_hash(velk_discimg *img)
{
    if (!img)
        return 0;
    std::uint8_t buf[RAW_SECTOR];
    if (img->sector_size > static_cast<int>(sizeof buf) || !read_sector(img, PVD_SECTOR, buf))
        return 0;
    std::uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < USER_DATA; i++)
        h = (h ^ buf[img->data_offset + i]) * 1099511628211ull;
    return h;
}

int velk_discimg_is_raw(const velk_discimg *img)
{
    return img && img->sector_size == RAW_SECTOR ? 1 : 0;
}

int velk_discimg_root_readable(velk_discimg *img)
{
    if (!img)
        return 0;
    std::uint8_t buf[RAW_SECTOR];
    for (std::uint64_t s = 0, count = sectors_of(img->root_size); s < count; s++)
        if (!read_sector(img, static_cast<std::uint64_t>(img->root_extent) + s, buf))
            return 0;
    return 1;
}

int velk_discimg_has_root_file(velk_discimg *img, const char *name)
{
    std::uint32_t extent, length;
    return find_root_file(img, name, &extent, &length);
}

std::size_t velk_discimg_read_root_file(velk_discimg *img, const char *name, void *buffer, std::size_t capacity)
{
    std::uint32_t extent, length;
    if (!buffer || !find_root_file(img, name, &extent, &length))
        return 0;
    std::size_t n = capacity < length ? capacity : length;
    std::uint8_t buf[RAW_SECTOR];
    std::uint8_t *out = static_cast<std::uint8_t *>(buffer);
    for (std::size_t done = 0, s = 0; done < n; s++) {
        if (!read_sector(img, static_cast<std::uint64_t>(extent) + s, buf))
            return 0;
        std::size_t take = n - done < USER_DATA ? n - done : USER_DATA;
        memcpy(out + done, buf + img->data_offset, take);
        done += take;
    }
    return n;
}

int velk_discimg_extract(velk_discimg *img, const char *folder, FILE *log, velk_discimg_progress progress,
                         void *user, velk_discimg_stats *stats)
{
    velk_discimg_stats local;
    if (!stats)
        stats = &local;
    *stats = velk_discimg_stats{};
    if (!log)
        log = stderr;
    if (!img || !folder)
        return 0;
    if (!velk_make_dirs(folder)) {
        fprintf(log, "discimg: cannot make %s\n", folder);
        return 0;
    }
    walk_ctx w{};
    w.img = img;
    w.log = log;
    w.progress = progress;
    w.user = user;
    w.stats = stats;
    w.output_bound = OUTPUT_RATIO * static_cast<std::uint64_t>(img->sector_count) *
                     static_cast<std::uint64_t>(img->sector_size);
    w.su_skip = read_su_skip(img);
    bool emptied = false;
    int ok = first_visit(w, img->root_extent) > 0 && walk(w, img->root_extent, img->root_size, folder, "", 0, &emptied);
    velk_free(w.folders);
    // Entries refused for safety were skipped so that the rest of the tree
    // is still written, but the extraction is not whole.
    return ok && stats->entries_refused == 0;
}
