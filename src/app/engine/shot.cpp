// The screenshot writer: the pixels widened to RGBA bytes and encoded by the
// program's own PNG codec; what may stand at a screenshot's path.
#include "app/engine/shot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/engine/engine_app.h"
#include "app/play/play.h"
#include "codec/png.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"

int velk_shot_write_png(const char *path, const std::uint32_t *pixels, int width, int height)
{
    if (!path || !pixels || width <= 0 || height <= 0) {
        errno = EINVAL;
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto *rgba = static_cast<std::uint8_t *>(velk_alloc(n * 4));
    if (!rgba) {
        errno = ENOMEM;
        return 0;
    }
    for (std::size_t i = 0; i < n; i++) {
        rgba[4 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgba[4 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgba[4 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
        rgba[4 * i + 3] = 255;
    }
    std::size_t size = 0;
    unsigned char *png = velk_png_encode(rgba, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 4,
                                         &size);
    velk_free(rgba);
    if (!png) {
        errno = ENOMEM;
        return 0;
    }
    // Beside the path and moved over it once whole: a full disk leaves the
    // picture that was there, and nothing where there was none.
    const int ok = velk_atomic_write_file(path, png, size);
    const int err = errno;
    velk_free(png);
    errno = err;
    return ok;
}

int velk_shot_may_write(const char *path, char *why, std::size_t size)
{
    if (!path || !path[0]) {
        std::snprintf(why, size, "a screenshot needs a file name");
        return 0;
    }
    struct stat st;
    if (lstat(path, &st) != 0)
        return 1;
    static const unsigned char PNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char head[8] = {};
    bool png = false;
    if (S_ISREG(st.st_mode))
        if (FILE *f = velk_fopen_file(path, nullptr)) {
            png = std::fread(head, 1, 8, f) == 8 && std::memcmp(head, PNG, 8) == 0;
            std::fclose(f);
        }
    if (!png)
        std::snprintf(why, size, "shot %.900s refused: a file that is not a PNG is there", path);
    return png ? 1 : 0;
}

int velk_app_save_shot(velk_app *app, const char *path, std::uint32_t *pixels, int w, int h)
{
    char why[1000];
    bool ok = velk_shot_may_write(path, why, sizeof why);
    if (!ok) {
        velk_log_at(VELK_LOG_ERROR, "%s\n", why);
    } else if ((ok = pixels && velk_shot_write_png(path, pixels, w, h))) {
        std::printf("wrote %s\n", path);
    } else {
        velk_log_not_written(path, pixels ? errno : ENODATA);
    }
    if (!ok)
        app->shot_failed = 1;
    velk_free(pixels);
    std::fflush(stdout);
    return ok;
}

int velk_app_write_shot(velk_app *app, const char *path)
{
    int w = 0, h = 0;
    std::uint32_t *pixels = velk_play_presented(app, &w, &h);
    return velk_app_save_shot(app, path, pixels, w, h);
}
