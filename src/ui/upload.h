// Pictures turned into renderer textures for the UI: an entry of one of the
// disc's archives, decoded and handed to the renderer.
#pragma once

#include <cstdint>

struct velk_gfx;
struct velk_archive;

// Entry `index` of an open archive (a TIM, or the pack's PNG pair, through
// the mods' texture hook) uploaded; its size into *w and *h (either may be
// null). The texture id, 0 when the archive is null, the entry is no
// texture or the upload fails.
std::int32_t velk_upload_entry(velk_gfx *gfx, velk_archive *archive, int index, int *w, int *h);
