// The checksum record of a folder written whole (an extraction) and its check.
#include "util/file_record.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "util/blob.h"

namespace {

// Builds and checks a text record holding one line per regular file. A recursive walk hands each
// regular file to velk_record_add, which reads it back and hashes it with 64-bit FNV-1a; the check
// parses those lines and compares kind, then size, then, if asked, the hash. Run without a record,
// the same walk collects odd entries instead. The hash constants must stay as they are, or records
// already written no longer match.
std::uint64_t hash_of(const unsigned char *data, std::size_t n)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; i++)
        h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

// Walks the folder in name order: files to the record (when given), any
// other entry but a folder to `odd` (when given).
int add_tree(std::string *record, const std::string &folder, const std::string &rel, const char *skip,
             std::vector<velk_record_finding> *odd = nullptr)
{
    const std::string here = rel.empty() ? folder : folder + "/" + rel;
    DIR *d = opendir(here.c_str());
    if (!d)
        return 0;
    std::vector<std::string> names;
    // With `odd` given, names beginning with a dot are kept too, and just "." and ".." are
    // dropped, as they would make the walk loop or climb out.
    while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.' || (odd && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0))
            names.push_back(e->d_name);
    // Closed before the recursion, so a deep tree holds one directory handle at a time.
    closedir(d);
    std::sort(names.begin(), names.end());
    int ok = 1;
    for (const std::string &n : names) {
        const std::string child = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (lstat((folder + "/" + child).c_str(), &st) != 0)
            return 0;
        if (S_ISDIR(st.st_mode)) {
            // `skip` is a prefix tested at the top level alone: "tmp" leaves out "tmp1" but not
            // "a/tmp1". The recursive call stands left of && so that an earlier failure does not
            // stop it.
            if (!(rel.empty() && skip && n.compare(0, std::strlen(skip), skip) == 0))
                ok = add_tree(record, folder, child, skip, odd) && ok;
        } else if (S_ISREG(st.st_mode)) {
            ok = (!record || velk_record_add(record, folder.c_str(), child.c_str())) && ok;
        } else if (odd) {
            const std::string path = folder + "/" + child;
            odd->push_back(velk_record_finding{path, std::string("is ") + velk_odd_kind(path.c_str()) + ", not a file"});
        }
    }
    return ok;
}

} // namespace

int velk_record_add(std::string *record, const char *folder, const char *rel)
{
    // A line end in the name would split the entry in two when the record is parsed.
    if (std::strpbrk(rel, "\r\n"))
        return 0;
    const std::string path = std::string(folder) + "/" + rel;
    blob b{};
    if (!blob_read_file(&b, path.c_str()))
        return 0;
    char line[64];
    std::snprintf(line, sizeof line, "file %016" PRIx64 " %zu ", hash_of(b.data, b.length), b.length);
    blob_free(&b);
    *record += line;
    *record += rel;
    *record += '\n';
    return 1;
}

int velk_record_folder(std::string *record, const char *folder, const char *skip)
{
    return add_tree(record, folder, "", skip);
}

std::vector<velk_record_finding> velk_record_check(const char *folder, const std::string &record, bool hash)
{
    std::vector<velk_record_finding> found;
    for (std::size_t at = 0; at < record.size();) {
        std::size_t end = record.find('\n', at);
        if (end == std::string::npos)
            end = record.size();
        const std::string line = record.substr(at, end - at);
        at = end + 1;
        std::uint64_t want = 0;
        std::size_t size = 0;
        int name_at = 0;
        // %n is not counted in the result, so 2 means both numbers were read. In "file
        // 00000000000000ff 12 a.txt" name_at becomes 25, where the name starts. Lines of another
        // form are passed over.
        if (std::sscanf(line.c_str(), "file %16" SCNx64 " %zu %n", &want, &size, &name_at) != 2 || name_at <= 0)
            continue;
        const std::string path = std::string(folder) + "/" + line.substr(static_cast<std::size_t>(name_at));
        struct stat st;
        std::string why;
        if (lstat(path.c_str(), &st) != 0) {
            why = "is missing";
        } else if (const char *kind = velk_odd_kind(path.c_str())) {
            why = std::string("is ") + kind + ", not a file";
        } else if (static_cast<std::size_t>(st.st_size) != size) {
            why = "has changed";
        } else if (hash) {
            // The size is compared again because the file may have changed since lstat.
            blob b{};
            if (!blob_read_file(&b, path.c_str()))
                why = "cannot be read";
            else if (b.length != size || hash_of(b.data, b.length) != want)
                why = "has changed";
            blob_free(&b);
        }
        if (!why.empty())
            found.push_back(velk_record_finding{path, why});
    }
    return found;
}

std::vector<velk_record_finding> velk_record_odd_entries(const char *folder, const char *skip)
{
    std::vector<velk_record_finding> odd;
    add_tree(nullptr, folder, "", skip, &odd);
    return odd;
}
