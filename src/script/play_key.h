// The play key: a 64-bit fingerprint of what the mods change in how the game
// plays (roster, ladder, orders, rules, dancers, stages, custom stages).
#pragma once

#include <cstddef>
#include <cstdint>

// The key over the mods now in the list; 0 when they change nothing that
// matters. Modded play keeps save slots of its own under it.
std::uint64_t velk_play_key();
// The fingerprint of one file's content, by its path relative to the
// engine's folder: the bytes of most files; for data/dancers/ and
// data/stages/ files only the sections and keys that change play. 0 when
// nothing counts.
std::uint64_t velk_play_key_vdat(const char *relative, const unsigned char *bytes, std::size_t length);
