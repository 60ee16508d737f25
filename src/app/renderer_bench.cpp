// The renderer benchmark's kept result: the mode text, renderer_bench.txt
// read and written atomically, whether a result still holds, and the choice.
#include "app/renderer_bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/blob.h"

// Copies at most size - 1 characters with line ends turned into blanks.
static void copy_line(char *dst, int size, const char *src)
{
    int i = 0;
    for (; src && src[i] && i < size - 1; i++)
        dst[i] = src[i] == '\n' || src[i] == '\r' ? ' ' : src[i];
    dst[i] = 0;
}

int velk_bench_mode(char *buf, int size, int width, int height, int rate)
{
    if (!buf || size < 1)
        return 0;
    char text[160];
    snprintf(text, sizeof text, "%d x %d at %d Hz, build %s %s", width, height, rate, __DATE__, __TIME__);
    copy_line(buf, size, text);
    return static_cast<int>(strlen(buf));
}

int velk_bench_load(const char *path, velk_bench *b)
{
    if (!b)
        return 0;
    memset(b, 0, sizeof *b);
    b->renderer = -1;
    FILE *f = path ? fopen(path, "r") : nullptr;
    if (!f)
        return 0;
    char line[640];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = 0;
        if (strncmp(line, "opengl ", 7) == 0)
            copy_line(b->opengl, sizeof b->opengl, line + 7);
        else if (strncmp(line, "vulkan ", 7) == 0)
            copy_line(b->vulkan, sizeof b->vulkan, line + 7);
        else if (strncmp(line, "mode ", 5) == 0)
            copy_line(b->mode, sizeof b->mode, line + 5);
        else if (strncmp(line, "renderer ", 9) == 0)
            b->renderer = atoi(line + 9);
        else if (strncmp(line, "opengl_ms ", 10) == 0)
            b->opengl_ms = strtof(line + 10, nullptr);
        else if (strncmp(line, "vulkan_ms ", 10) == 0)
            b->vulkan_ms = strtof(line + 10, nullptr);
    }
    fclose(f);
    return b->mode[0] && (b->renderer == 2 || b->renderer == 3);
}

int velk_bench_save(const char *path, const velk_bench *b)
{
    if (!path || !b)
        return 0;
    char tmp[1100];
    FILE *f = velk_atomic_open(path, tmp, sizeof tmp, "w");
    if (!f)
        return 0;
    char text[256];
    fprintf(f, "# The renderer benchmark: measured again when the OpenGL renderer, the Vulkan device, the mode or "
               "the build changes.\n");
    if (b->opengl[0]) {
        copy_line(text, sizeof text, b->opengl);
        fprintf(f, "opengl %s\n", text);
    }
    if (b->vulkan[0]) {
        copy_line(text, sizeof text, b->vulkan);
        fprintf(f, "vulkan %s\n", text);
    }
    copy_line(text, 160, b->mode);
    fprintf(f, "mode %s\nrenderer %d\nopengl_ms %.4f\nvulkan_ms %.4f\n", text, b->renderer,
            static_cast<double>(b->opengl_ms), static_cast<double>(b->vulkan_ms));
    return velk_atomic_close(f, tmp, path, 1);
}

int velk_bench_holds(const velk_bench *b, int vulkan, const char *backend, const char *mode)
{
    if (!b || !backend || !mode || !backend[0])
        return 0;
    char text[256];
    copy_line(text, sizeof text, backend);
    return strcmp(b->mode, mode) == 0 && strcmp(vulkan ? b->vulkan : b->opengl, text) == 0;
}

int velk_bench_pick(float opengl_ms, float vulkan_ms)
{
    if (vulkan_ms > 0 && (opengl_ms <= 0 || vulkan_ms * 1.05f < opengl_ms))
        return 3;
    return 2;
}
