// Texture uploads for the UI: an archive entry of the disc, the entry an art
// key names, or a PNG or JPEG held in memory, each handed to the renderer.
#pragma once

#include <cstddef>

struct velk_archive;
struct velk_assets;
struct velk_gfx;

// Entry `index` of an open archive (a TIM, or a pack's PNG pair, through the
// mods' texture hook) uploaded; w and h (either may be null) get its size.
// The texture id; 0 for a null archive or an entry that is no texture.
int velk_upload_entry(velk_gfx *gfx, velk_archive *archive, int index, int *w, int *h);
// Entry i of an art key, uploaded as velk_upload_entry does.
int velk_upload_art(velk_gfx *gfx, velk_assets *assets, const char *key, int i, int *w, int *h);
// A PNG or JPEG (JPEG when the data begins FF D8) uploaded as RGBA 8888 with
// one-bit alpha (opaque from 128 up); grey and RGB pictures are opaque.
int velk_upload_image(velk_gfx *gfx, const void *bytes, std::size_t size, int *w, int *h);
