// The zip reader and writer. The reader checks the whole central directory
// (names, sizes, the total) before it hands over anything, and every offset
// and size against the bytes that remain, in 64-bit arithmetic.
#include "codec/zip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/crc.h"
#include "codec/deflate.h"
#include "codec/inflate.h"
#include "codec/le_bytes.h"
#include "util/blob.h"
#include "util/mem.h"
#include "util/safe_path.h"

namespace {

constexpr std::uint32_t SIG_LOCAL = 0x04034b50;
constexpr std::uint32_t SIG_CENTRAL = 0x02014b50;
constexpr std::uint32_t SIG_END = 0x06054b50;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t CENTRAL_SIZE = 46;
constexpr std::size_t LOCAL_SIZE = 30;
constexpr std::size_t MAX_NAME = 700;
constexpr std::uint64_t MAX_FILE = VELK_ZIP_MAX_FILE;
constexpr std::uint64_t MAX_TOTAL = 1ull << 30;
constexpr std::uint32_t MAX_ENTRIES = 65534;
// The archive's last byte must stay addressable by the 32-bit fields.
constexpr std::uint64_t MAX_ARCHIVE = 0xFFFFFFFFull;

// The shared check, and further what zip names must not hold: a drive
// colon, "." parts and empty parts. A trailing '/' (a folder) is allowed.
bool safe_name(const char *name, std::size_t len)
{
    if (!velk_safe_relative_name(name, len) || memchr(name, ':', len))
        return false;
    std::size_t part = 0;
    for (std::size_t i = 0; i <= len; i++) {
        if (i < len && name[i] != '/')
            continue;
        std::size_t n = i - part;
        if ((n == 0 && i < len) || (n == 1 && name[part] == '.'))
            return false;
        part = i + 1;
    }
    return true;
}

struct reader {
    const char *path;
    char *err;
    std::size_t err_size;
};

// "path: message", with ": name" for a message about one entry; control
// bytes of the name are shown as '?'.
int fail(const reader *r, const char *message, const char *name = nullptr, std::size_t name_len = 0)
{
    if (!r->err || r->err_size == 0)
        return -1;
    char shown[MAX_NAME + 1] = "";
    if (name) {
        std::size_t n = name_len < MAX_NAME ? name_len : MAX_NAME;
        for (std::size_t i = 0; i < n; i++) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            shown[i] = c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
        }
        shown[n] = 0;
    }
    snprintf(r->err, r->err_size, "%s: %s%s%s", r->path, message, name ? ": " : "", shown);
    return -1;
}

struct central {
    std::uint16_t flags;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint32_t packed;
    std::uint32_t size;
    std::uint32_t local;
    const char *name;
    std::size_t name_len;
    std::size_t record; // the whole record's length
};

// One central record at `p` (before the end record at `end`); an error
// message, or null with the record filled in.
const char *read_central(const unsigned char *data, std::uint64_t p, std::uint64_t end, central *c)
{
    if (p > end || end - p < CENTRAL_SIZE || velk_le32(data + p) != SIG_CENTRAL)
        return "a damaged directory";
    const unsigned char *h = data + p;
    std::uint64_t n = velk_le16(h + 28), m = velk_le16(h + 30), k = velk_le16(h + 32);
    if (n > MAX_NAME || n > end - p - CENTRAL_SIZE)
        return "a name too long";
    if (m + k > end - p - CENTRAL_SIZE - n)
        return "a damaged directory";
    c->flags = velk_le16(h + 8);
    c->method = velk_le16(h + 10);
    c->crc = velk_le32(h + 16);
    c->packed = velk_le32(h + 20);
    c->size = velk_le32(h + 24);
    c->local = velk_le32(h + 42);
    c->name = reinterpret_cast<const char *>(h + CENTRAL_SIZE);
    c->name_len = static_cast<std::size_t>(n);
    c->record = static_cast<std::size_t>(CENTRAL_SIZE + n + m + k);
    return nullptr;
}

// An entry packed with a method other than store (0) and deflate (8): the
// refusal names the method as zip tools name it, and what to do.
const char *refused_method(unsigned method, char *out, std::size_t size)
{
    static const struct {
        unsigned method;
        const char *name;
    } NAMES[] = {{1, "Shrink"}, {6, "Implode"}, {9, "Deflate64"}, {12, "bzip2"}, {14, "LZMA"},
                 {93, "Zstandard"}, {95, "XZ"}, {98, "PPMd"}};
    const char *name = "an unknown method";
    for (const auto &n : NAMES)
        if (n.method == method)
            name = n.name;
    snprintf(out, size,
             "an entry packed with %s (method %u), which the engine does not read: pack the mod again with deflate "
             "or store (rivombalatero --pack-mod FOLDER, or zip -r)",
             name, method);
    return out;
}

// The entry's bytes, checked; an error message or null.
const char *unpack(const unsigned char *data, std::uint64_t len, const central &c, unsigned char **out, char *why,
                   std::size_t why_size)
{
    if (c.flags & 1)
        return "an encrypted entry";
    std::uint64_t local = c.local;
    if (local > len || len - local < LOCAL_SIZE || velk_le32(data + local) != SIG_LOCAL)
        return "a damaged entry";
    std::uint64_t start = local + LOCAL_SIZE + velk_le16(data + local + 26) + velk_le16(data + local + 28);
    if (start > len || c.packed > len - start)
        return "a damaged entry";
    if (c.method != 0 && c.method != 8)
        return refused_method(c.method, why, why_size);
    unsigned char *buf = static_cast<unsigned char *>(velk_alloc(c.size));
    if (!buf)
        return "out of memory";
    const unsigned char *src = data + start;
    bool ok;
    if (c.method == 8) {
        std::size_t got = 0;
        ok = velk_inflate(src, c.packed, buf, c.size, &got, nullptr) && got == c.size;
    } else {
        ok = c.packed == c.size;
        if (ok && c.size)
            memcpy(buf, src, c.size);
    }
    if (!ok || velk_crc32(0, buf, c.size) != c.crc) {
        velk_free(buf);
        return "a damaged entry";
    }
    *out = buf;
    return nullptr;
}

// A name as the reader takes it: Windows' zippers (PowerShell's
// Compress-Archive, .NET's ZipFile) write '\' between folders, which is read
// as '/'; the safe-name check then judges the result.
std::string folder_slashes(const central &c)
{
    std::string name(c.name, c.name_len);
    for (char &ch : name)
        if (ch == '\\')
            ch = '/';
    return name;
}

// What a zipper adds beside a mod and no mod holds: macOS's "__MACOSX/"
// folder of resource forks, and hidden files (".DS_Store", "._x"), which the
// mod packer leaves out too. Such entries are not handed over and take no
// part in finding the top folder.
bool zipper_litter(const std::string &name)
{
    if (name.compare(0, 9, "__MACOSX/") == 0)
        return true;
    for (std::size_t part = 0; part < name.size();) {
        if (name[part] == '.')
            return true;
        const std::size_t slash = name.find('/', part);
        if (slash == std::string::npos)
            break;
        part = slash + 1;
    }
    return false;
}

int read_archive(const reader *r, const blob &b, velk_zip_file_fn callback, void *user, char *root,
                 std::size_t root_size)
{
    const unsigned char *data = b.data;
    const std::uint64_t len = b.length;
    if (len < END_SIZE)
        return fail(r, "not a zip archive");
    std::uint64_t end = 0;
    bool found = false;
    for (std::uint64_t i = 0; i < 65536 && i <= len - END_SIZE && !found; i++) {
        end = len - END_SIZE - i;
        found = velk_le32(data + end) == SIG_END;
    }
    if (!found)
        return fail(r, "not a zip archive");
    const std::uint32_t count = velk_le16(data + end + 10);
    std::uint64_t dir_size = velk_le32(data + end + 12);
    std::uint64_t dir_off = velk_le32(data + end + 16);
    if (count == 0xFFFF || velk_le16(data + end + 8) == 0xFFFF || dir_off == 0xFFFFFFFF || dir_off > end ||
        dir_size > end - dir_off)
        return fail(r, "a ZIP64 or damaged directory");
    const std::uint64_t dir_end = dir_off + dir_size;

    // First pass: every name and size before anything is handed over. The
    // records are walked by the directory's size: the end record's 16-bit
    // count only holds the number of records modulo 65536 for a writer
    // that lets it wrap.
    struct entry {
        std::uint64_t at;
        std::string name; // with '/' between folders; empty for an entry not handed over
    };
    std::vector<entry> entries;
    std::uint64_t total = 0;
    bool has_root = true;
    std::string top;
    for (std::uint64_t p = dir_off; p < dir_end;) {
        central c;
        if (const char *msg = read_central(data, p, dir_end, &c))
            return fail(r, msg);
        const std::uint64_t at = p;
        p += c.record;
        if (memchr(c.name, 0, c.name_len))
            return fail(r, "a name with a zero byte", c.name, c.name_len);
        std::string name = folder_slashes(c);
        const bool folder = !name.empty() && name.back() == '/';
        if (!safe_name(name.data(), folder ? name.size() - 1 : name.size()))
            return fail(r, "an entry outside the archive's directory", c.name, c.name_len);
        entries.push_back({at, std::string()});
        if (folder || zipper_litter(name))
            continue;
        total += c.size;
        if (c.size > MAX_FILE || total > MAX_TOTAL)
            return fail(r, "too large", c.name, c.name_len);
        const std::size_t slash = name.find('/');
        if (slash == std::string::npos)
            has_root = false;
        else if (top.empty())
            top = name.substr(0, slash);
        else if (name.compare(0, slash + 1, top + "/") != 0)
            has_root = false;
        entries.back().name = std::move(name);
    }
    if ((entries.size() & 0xFFFF) != count)
        return fail(r, "a damaged directory");

    // Two files of one name would unpack one over the other.
    std::vector<const std::string *> names;
    for (const entry &e : entries)
        if (!e.name.empty())
            names.push_back(&e.name);
    has_root = has_root && !names.empty();
    std::sort(names.begin(), names.end(), [](const std::string *a, const std::string *b) { return *a < *b; });
    for (std::size_t i = 1; i < names.size(); i++)
        if (*names[i] == *names[i - 1])
            return fail(r, "two files of one name, which would unpack one over the other (make the zip again from the mod's folder)",
                        names[i]->data(), names[i]->size());

    if (root && root_size) {
        std::size_t n = has_root ? (top.size() < root_size - 1 ? top.size() : root_size - 1) : 0;
        if (n)
            memcpy(root, top.data(), n);
        root[n] = 0;
    }
    const std::size_t skip = has_root ? top.size() + 1 : 0;

    // Second pass: unpack, check and hand over each file.
    int handed = 0;
    for (const entry &e : entries) {
        if (e.name.empty())
            continue;
        central c;
        read_central(data, e.at, dir_end, &c);
        unsigned char *buf = nullptr;
        char why[200];
        if (const char *msg = unpack(data, len, c, &buf, why, sizeof why))
            return fail(r, msg, c.name, c.name_len);
        const std::string name = e.name.substr(skip);
        int ok = callback ? callback(user, name.c_str(), buf, c.size) : 1;
        velk_free(buf);
        if (!ok)
            return fail(r, "cannot write", name.data(), name.size());
        handed++;
    }
    return handed;
}

bool write_all(velk_zip_writer *w, const void *data, std::size_t len)
{
    if (len && fwrite(data, 1, len, w->stream) != len)
        w->failed = 1;
    return !w->failed;
}

} // namespace

int velk_zip_read(const char *path, velk_zip_file_fn callback, void *user, char *root, std::size_t root_size,
                  char *err, std::size_t err_size)
{
    reader r{path ? path : "", err, err_size};
    if (root && root_size)
        root[0] = 0;
    if (err && err_size)
        err[0] = 0;
    blob b{};
    if (!path || !blob_read_file(&b, path)) {
        if (const char *kind = velk_file_kind(path)) {
            char why[64];
            snprintf(why, sizeof why, "is %s, not a file", kind);
            return fail(&r, why);
        }
        return fail(&r, "cannot be read");
    }
    int result = read_archive(&r, b, callback, user, root, root_size);
    blob_free(&b);
    return result;
}

velk_zip_writer *velk_zip_create(const char *path)
{
    if (!path || strlen(path) >= sizeof(velk_zip_writer::path)) {
        errno = path ? ENAMETOOLONG : EINVAL;
        return nullptr;
    }
    velk_zip_writer *w = static_cast<velk_zip_writer *>(velk_calloc(1, sizeof(velk_zip_writer)));
    if (!w) {
        errno = ENOMEM;
        return nullptr;
    }
    snprintf(w->path, sizeof w->path, "%s", path);
    w->stream = velk_atomic_open(w->path, w->tmp, sizeof w->tmp, "wb");
    if (!w->stream) {
        const int err = errno;
        velk_free(w);
        errno = err;
        return nullptr;
    }
    return w;
}

int velk_zip_add(velk_zip_writer *w, const char *name, const void *data, std::size_t size)
{
    if (!w || w->failed)
        return 0;
    std::size_t n = name ? strlen(name) : 0;
    if (!name || n > MAX_NAME || !safe_name(name, n) || size > MAX_FILE || w->count >= MAX_ENTRIES ||
        (!data && size)) {
        w->failed = 1;
        errno = size > MAX_FILE ? EFBIG : EINVAL;
        return 0;
    }
    std::size_t packed_len = 0;
    unsigned char *packed = size ? velk_deflate(data, size, &packed_len) : nullptr;
    unsigned method = 8;
    if (!packed || packed_len >= size) {
        velk_free(packed);
        packed = nullptr;
        packed_len = size;
        method = 0;
    }
    const void *body = packed ? static_cast<const void *>(packed) : data;
    // Refuse to grow past what the 32-bit offsets of the format can address.
    std::uint64_t after = static_cast<std::uint64_t>(w->offset) + LOCAL_SIZE + n + packed_len;
    std::uint64_t dir_after = static_cast<std::uint64_t>(w->dir_len) + CENTRAL_SIZE + n;
    if (after + dir_after + END_SIZE > MAX_ARCHIVE) {
        velk_free(packed);
        w->failed = 1;
        errno = EFBIG;
        return 0;
    }
    if (w->dir_len + CENTRAL_SIZE + n > w->dir_cap) {
        std::size_t cap = 2 * (w->dir_len + CENTRAL_SIZE + n);
        unsigned char *dir = static_cast<unsigned char *>(velk_realloc(w->dir, cap));
        if (!dir) {
            velk_free(packed);
            w->failed = 1;
            errno = ENOMEM;
            return 0;
        }
        w->dir = dir;
        w->dir_cap = cap;
    }
    std::uint32_t crc = velk_crc32(0, data, size);
    unsigned char local[LOCAL_SIZE] = {0};
    velk_put_le32(local, SIG_LOCAL);
    velk_put_le16(local + 4, 20);
    velk_put_le16(local + 8, method);
    velk_put_le16(local + 12, 0x0021); // 1 January 1980
    velk_put_le32(local + 14, crc);
    velk_put_le32(local + 18, static_cast<std::uint32_t>(packed_len));
    velk_put_le32(local + 22, static_cast<std::uint32_t>(size));
    velk_put_le16(local + 26, static_cast<unsigned>(n));
    bool ok = write_all(w, local, LOCAL_SIZE) && write_all(w, name, n) && write_all(w, body, packed_len);
    const int err = errno;
    velk_free(packed);
    if (!ok) {
        errno = err;
        return 0;
    }
    unsigned char *c = w->dir + w->dir_len;
    memset(c, 0, CENTRAL_SIZE);
    velk_put_le32(c, SIG_CENTRAL);
    velk_put_le16(c + 4, 20);
    velk_put_le16(c + 6, 20);
    velk_put_le16(c + 10, method);
    velk_put_le16(c + 14, 0x0021);
    velk_put_le32(c + 16, crc);
    velk_put_le32(c + 20, static_cast<std::uint32_t>(packed_len));
    velk_put_le32(c + 24, static_cast<std::uint32_t>(size));
    velk_put_le16(c + 28, static_cast<unsigned>(n));
    velk_put_le32(c + 42, w->offset);
    memcpy(c + CENTRAL_SIZE, name, n);
    w->dir_len += CENTRAL_SIZE + n;
    w->offset = static_cast<std::uint32_t>(after);
    w->count++;
    return 1;
}

int velk_zip_finish(velk_zip_writer *w)
{
    if (!w)
        return 0;
    unsigned char end[END_SIZE] = {0};
    velk_put_le32(end, SIG_END);
    velk_put_le16(end + 8, w->count);
    velk_put_le16(end + 10, w->count);
    velk_put_le32(end + 12, static_cast<std::uint32_t>(w->dir_len));
    velk_put_le32(end + 16, w->offset);
    bool ok = !w->failed;
    write_all(w, w->dir, w->dir_len);
    write_all(w, end, END_SIZE);
    ok = ok && !w->failed;
    const int committed = velk_atomic_close(w->stream, w->tmp, w->path, ok);
    const int err = errno;
    velk_free(w->dir);
    velk_free(w);
    errno = err;
    return committed;
}
