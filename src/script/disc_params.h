// Disc parameters: Lua values whose disc descriptors {disc = kind, at =
// address, ...} are replaced by numbers read from a stage's overlay.
#pragma once

#include <cstddef>

struct lua_State;
struct velk_assets;
struct velk_disc_bytes;

// Where the stage overlay is loaded in the console's memory; descriptors
// name addresses from here on.
constexpr unsigned VELK_STAGE_OVERLAY_BASE = 0x801E182Cu;
// The most values a "seq" descriptor makes.
constexpr int VELK_DISC_SEQ_MAX = 4096;

// Pushes a copy of the value at `index` with every descriptor in it, at any
// depth, replaced by its number or table of numbers, read from the stage
// overlay of `code` in `store` (the addresses mapped for stage slot
// `stage_slot`), the patched bytes of `patches` (or none) taking precedence.
// A descriptor that cannot be resolved becomes nil (logged). A value with no
// descriptor is copied without touching the disc. Always pushes one value.
void velk_disc_params_push(lua_State *L, int index, velk_assets *store, const char *code, int stage_slot,
                           const velk_disc_bytes *patches);
// While on, archives opened to resolve descriptors stay open (the content
// load holds over its whole pass over the stages).
void velk_disc_params_hold(int on);
// The overlay of a stage (behind its 16-byte "DBI_" header) and its size:
// entry 0 of the content stage's own archive when a stage of that code
// names one, else of the store's standard stage path. Owned by the store's
// archive; null when missing or not an overlay.
const unsigned char *velk_disc_stage_overlay(velk_assets *store, const char *code, std::size_t *size);
