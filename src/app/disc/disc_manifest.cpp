// The extraction's checksums: each file read back after it was written and
// hashed (64-bit FNV-1a), and checked again by --check-data.
#include "app/disc/disc_manifest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "util/blob.h"
#include "util/log.h"

namespace {

std::uint64_t hash_of(const unsigned char *data, std::size_t n)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; i++)
        h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

} // namespace

int velk_disc_manifest_add(std::string *manifest, const char *folder, const char *rel)
{
    // A name with a line end cannot be listed (and a disc never has one).
    if (strpbrk(rel, "\r\n"))
        return 0;
    const std::string path = std::string(folder) + "/" + rel;
    blob b{};
    if (!blob_read_file(&b, path.c_str()))
        return 0;
    char line[64];
    snprintf(line, sizeof line, "file %016" PRIx64 " %zu ", hash_of(b.data, b.length), b.length);
    blob_free(&b);
    *manifest += line;
    *manifest += rel;
    *manifest += '\n';
    return 1;
}

int velk_disc_manifest_check(const char *folder, const std::string &marker)
{
    int found = 0;
    for (std::size_t at = 0; at < marker.size();) {
        std::size_t end = marker.find('\n', at);
        if (end == std::string::npos)
            end = marker.size();
        const std::string line = marker.substr(at, end - at);
        at = end + 1;
        std::uint64_t want = 0;
        std::size_t size = 0;
        int name_at = 0;
        if (sscanf(line.c_str(), "file %16" SCNx64 " %zu %n", &want, &size, &name_at) != 2 || name_at <= 0)
            continue;
        const std::string rel = line.substr(static_cast<std::size_t>(name_at));
        const std::string path = std::string(folder) + "/" + rel;
        blob b{};
        const char *what = nullptr;
        if (!blob_read_file(&b, path.c_str()))
            what = "is missing or cannot be read";
        else if (b.length != size || hash_of(b.data, b.length) != want)
            what = "has changed";
        blob_free(&b);
        if (!what)
            continue;
        velk_log_at(VELK_LOG_ERROR, "DATA PROBLEM: %s %s since it was extracted from the disc image\n", path.c_str(),
                    what);
        found++;
    }
    return found;
}
