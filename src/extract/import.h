// Imports in the background, and the game pack shipped inside the app package
// ("game.velkpak" in the executable's folder) with its copy out.
#pragma once

#include <cstddef>
#include <cstdint>

using velk_copy_progress = void (*)(void *user, int mib_done, int mib_total);

// 1 when the app package's pack opens and is not empty; its path in buf.
int velk_bundled_pack_find(char *buf, std::size_t size, std::uint64_t *bytes);
// Copies src to dst through "<dst>.part"; 1 when dst holds a complete copy.
int velk_bundled_pack_copy(const char *src, const char *dst, velk_copy_progress progress, void *user);
