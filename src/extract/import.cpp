// The app package's pack: found beside the executable and copied out once
// through a ".part" file, in 1 MiB chunks.
#include "extract/import.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "util/blob.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace {

constexpr std::size_t CHUNK = 1u << 20;

bool file_size(const char *path, std::uint64_t *size)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

} // namespace

int velk_bundled_pack_find(char *buf, std::size_t size, std::uint64_t *bytes)
{
    if (!buf || size == 0)
        return 0;
    int n = snprintf(buf, size, "%s%s", velk_exe_dir(nullptr), "game.velkpak");
    if (n < 0 || static_cast<std::size_t>(n) >= size)
        return 0;
    FILE *f = velk_fopen_file(buf, nullptr);
    if (!f)
        return 0;
    fclose(f);
    std::uint64_t len = 0;
    if (!file_size(buf, &len) || len == 0)
        return 0;
    if (bytes)
        *bytes = len;
    return 1;
}

int velk_bundled_pack_copy(const char *src, const char *dst, velk_copy_progress progress, void *user)
{
    if (!src || !dst)
        return 0;
    FILE *in = velk_fopen_file(src, nullptr);
    if (!in)
        return 0;
    std::uint64_t total = 0, existing = 0;
    if (!file_size(src, &total)) {
        fclose(in);
        return 0;
    }
    if (total > 0 && file_size(dst, &existing) && existing == total) {
        fclose(in);
        return 1;
    }
    char part[1200];
    int n = snprintf(part, sizeof part, "%s.part", dst);
    // The part file is this copy's own scratch: whatever an earlier copy
    // left at its name (a link included) is removed, never written through.
    const bool named = n > 0 && static_cast<std::size_t>(n) < sizeof part;
    if (named)
        unlink(part);
    FILE *out = named ? velk_fcreate_file(part, "wb") : nullptr;
    unsigned char *chunk = out ? static_cast<unsigned char *>(velk_alloc(CHUNK)) : nullptr;
    if (!chunk) {
        if (out) {
            fclose(out);
            remove(part);
        }
        fclose(in);
        return 0;
    }
    std::uint64_t done = 0;
    bool short_write = false;
    std::size_t got;
    while ((got = fread(chunk, 1, CHUNK, in)) > 0) {
        std::size_t put = fwrite(chunk, 1, got, out);
        done += put;
        if (progress)
            progress(user, static_cast<int>(done >> 20), static_cast<int>(total / CHUNK));
        if (put != got) {
            short_write = true;
            break;
        }
    }
    bool at_end = feof(in) && !ferror(in);
    fclose(in);
    velk_free(chunk);
    bool closed = fclose(out) == 0;
    if (!short_write && at_end && closed && done == total && velk_replace_file(part, dst))
        return 1;
    remove(part);
    return 0;
}
