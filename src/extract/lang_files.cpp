// The language's own files in a disc folder or a pack: a folder or file of
// the disc tree, or the pack's archive trees ("arc/<path>/") and files
// ("file/<path>").
#include "extract/lang_files.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "codec/pack.h"
#include "extract/assets.h"
#include "extract/lang.h"

namespace {

// The English paths whose language forms a dump must hold.
const char *const PROBES[] = {"PLAYER1E/", "PLAYER3E/", "STAGEE/", "DFS1/G_COMM_E.DFS"};

bool in_pack(const velk_pack *pack, const char *path)
{
    if (!pack)
        return false;
    const bool folder = path[std::strlen(path) - 1] == '/';
    char arc[300], file[300];
    std::snprintf(arc, sizeof arc, folder ? "arc/%s" : "arc/%s/", path);
    std::snprintf(file, sizeof file, "file/%s", path);
    const std::size_t arc_n = std::strlen(arc), file_n = std::strlen(file);
    for (int i = 0, n = velk_pack_count(pack); i < n; i++) {
        const char *name = velk_pack_name(pack, i);
        if (name && (std::strncmp(name, arc, arc_n) == 0 ||
                     (folder ? std::strncmp(name, file, file_n) == 0 : std::strcmp(name, file) == 0)))
            return true;
    }
    return false;
}

bool present(velk_assets *store, const char *path)
{
    const char *root = velk_assets_root(store);
    if (root[0]) {
        char full[1400];
        struct stat st;
        if (std::snprintf(full, sizeof full, "%s/%s", root, path) < static_cast<int>(sizeof full) &&
            stat(full, &st) == 0)
            return true;
    }
    return in_pack(velk_assets_pack(store), path);
}

} // namespace

int velk_lang_missing_files(velk_assets *store, char *out, std::size_t size)
{
    if (size)
        out[0] = '\0';
    if (!store || velk_lang() == VELK_LANG_ENGLISH)
        return 0;
    for (const char *english : PROBES) {
        char buf[64];
        const char *mapped = velk_lang_path(buf, sizeof buf, english);
        if (!mapped || std::strcmp(mapped, english) == 0 || !present(store, english))
            continue;
        if (!present(store, mapped)) {
            std::snprintf(out, size, "%s", mapped);
            return 1;
        }
    }
    return 0;
}

const char *velk_lang_english_name(int l)
{
    static const char *const NAMES[] = {"English", "French", "German", "Italian", "Spanish"};
    return l >= 0 && l < 5 ? NAMES[l] : NAMES[0];
}
