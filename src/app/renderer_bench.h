// The renderer benchmark's kept result: which GPU back end draws the enhanced
// preset faster on this machine, with the texts that identify the OpenGL
// renderer, the Vulkan device and the mode it was measured for, kept in
// renderer_bench.txt in the save-slot directory.
#pragma once

struct velk_bench {
    char opengl[256]; // "%s, %s": renderer name and driver; "" when not measured
    char vulkan[256]; // "Vulkan, %s, driver %u"; "" when not measured
    char mode[160];   // velk_bench_mode's text
    int renderer;     // 2 OpenGL, 3 Vulkan; -1 when none was read
    float opengl_ms, vulkan_ms; // the battle frame's milliseconds (0 or less: not measured)
};

// "%d x %d at %d Hz, build %s" (the build's date and time); its length.
int velk_bench_mode(char *buf, int size, int width, int height, int rate);
// Reads the file; 1 when it holds a mode and a renderer of 2 or 3.
int velk_bench_load(const char *path, velk_bench *b);
// Writes the file atomically; the atomic close's result.
int velk_bench_save(const char *path, const velk_bench *b);
// 1 when the record was measured for this mode and this back end's text.
int velk_bench_holds(const velk_bench *b, int vulkan, const char *backend, const char *mode);
// The back end to use: 3 Vulkan when it is more than 5 % faster, else 2 OpenGL.
int velk_bench_pick(float opengl_ms, float vulkan_ms);
