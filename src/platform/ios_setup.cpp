// The app-bundle start-up. The app has no command line and no place to type
// variables, so its folders become the XDG places, VELK_DISC and VELK_PACK,
// and an optional env.txt in Documents sets further variables.
#include "platform/ios_setup.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extract/import.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

// The 0 tells setenv not to replace, so a value already in the environment, even an empty one,
// stays.
void set_default(const char *name, const char *value)
{
    setenv(name, value, 0);
}

// stat follows symbolic links, so a link to a folder counts; a missing path gives false.
bool is_dir(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens the file instead of asking for its status, so missing read permission also gives false.
bool readable(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    fclose(f);
    return true;
}

// len must be strlen(name). It is compared with the tail's length first, so that name + len - n
// never points before the name: "a.obb" has 5 characters, the tail 4, and the comparison starts at
// index 1.
bool ends_with(const char *name, std::size_t len, const char *tail)
{
    std::size_t n = strlen(tail);
    return len >= n && strcmp(name + len - n, tail) == 0;
}

// A pack dropped into Documents: *.velkpak (9+ characters) or *.obb (5+),
// not hidden; the first name in byte order wins.
void scan_for_pack(const char *docs)
{
    DIR *d = opendir(docs);
    if (!d)
        return;
    char best[256] = "";
    while (dirent *e = readdir(d)) {
        const char *name = e->d_name;
        std::size_t len = strlen(name);
        if (name[0] == '.')
            continue;
        bool pack = (len >= 9 && ends_with(name, len, ".velkpak")) || (len >= 5 && ends_with(name, len, ".obb"));
        // A name of 256 characters or more would be cut in best and no longer name the file, so it
        // is passed over.
        if (!pack || len >= sizeof best)
            continue;
        // readdir promises no order, so the smallest name is kept along the way. The comparison is
        // case-sensitive: "Z.obb" wins over "a.obb".
        if (!best[0] || strcmp(name, best) < 0)
            snprintf(best, sizeof best, "%s", name);
    }
    closedir(d);
    if (best[0]) {
        char path[1200];
        snprintf(path, sizeof path, "%s/%s", docs, best);
        set_default("VELK_PACK", path);
    }
}

// NAME=VALUE lines; '#' comments; a later line wins over earlier ones and
// over everything set before.
void apply_env_file(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        // strcspn stops at the first CR or LF, or at the terminator when the last line has
        // neither, so the write stays inside the string.
        line[strcspn(line, "\r\n")] = 0;
        char *eq = strchr(line, '=');
        // An '=' in first place would leave an empty name, which setenv refuses.
        if (!line[0] || line[0] == '#' || !eq || eq == line)
            continue;
        *eq = 0;
        // Only the first '=' splits the line: "A=b=c" gives A the value "b=c", and "A=" gives it
        // an empty one.
        setenv(line, eq + 1, 1);
    }
    fclose(f);
}

} // namespace

// The order matters: the folders exist before the log is placed in one, and env.txt comes after
// the folder, disc and pack defaults so that it can replace them. Without HOME only the two SDL
// hints are set.
void velk_ios_setup()
{
    SDL_SetHint(SDL_HINT_AUDIO_CATEGORY, "playback");
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight");

    const char *home = getenv("HOME");
    if (!home || !home[0])
        return;
    char docs[1024], lib[1024];
    snprintf(docs, sizeof docs, "%s/Documents", home);
    snprintf(lib, sizeof lib, "%s/Library/Application Support", home);
    velk_make_dirs(docs);
    velk_make_dirs(lib);

    char path[1200];
    snprintf(path, sizeof path, "%s/log.txt", docs);
    velk_log_to_file(path);

    // setenv copies the value, so the one buffer can be used again for each variable.
    snprintf(path, sizeof path, "%s/config", lib);
    set_default("XDG_CONFIG_HOME", path);
    snprintf(path, sizeof path, "%s/data", lib);
    set_default("XDG_DATA_HOME", path);
    snprintf(path, sizeof path, "%s/state", lib);
    set_default("XDG_STATE_HOME", path);

    snprintf(path, sizeof path, "%s/disc", docs);
    if (is_dir(path))
        set_default("VELK_DISC", path);

    char pack[1200], bundled[1200];
    snprintf(pack, sizeof pack, "%s/game.pack", docs);
    // A failed copy is only reported; whether game.pack can be read decides what happens next.
    if (velk_bundled_pack_find(bundled, sizeof bundled, nullptr) &&
        !velk_bundled_pack_copy(bundled, pack, nullptr, nullptr))
        fprintf(stderr, "ios: cannot copy the bundled pack to %s\n", pack);
    // game.pack goes before other packs in Documents; the scan runs only when it cannot be opened.
    if (readable(pack))
        set_default("VELK_PACK", pack);
    else
        scan_for_pack(docs);

    snprintf(path, sizeof path, "%s/env.txt", docs);
    apply_env_file(path);

    // These two defaults come after env.txt, yet its values still win because set_default leaves
    // existing variables alone.
    snprintf(path, sizeof path, "%s/scripts", lib);
    set_default("VELK_SCRIPTS", path);
    char *base = SDL_GetBasePath();
    if (base) {
        std::size_t len = strlen(base);
        // The format adds no separator, so the base path has to end in one: "/x/" gives
        // "/x/scripts".
        if (len > 0 && base[len - 1] == '/') {
            snprintf(path, sizeof path, "%sscripts", base);
            set_default("VELK_ENGINE_SCRIPTS", path);
        }
        SDL_free(base);
    }

    // From here on relative paths start in Documents. A failure is reported and the start-up goes
    // on.
    if (chdir(docs) != 0)
        fprintf(stderr, "cannot chdir to %s\n", docs);
    const char *disc = getenv("VELK_DISC");
    const char *pk = getenv("VELK_PACK");
    fprintf(stderr, "ios: documents %s, disc %s, pack %s\n", docs, disc ? disc : "(none)", pk ? pk : "(none)");
}
