// The addresses the content extraction reads, checked against the current
// edition's address map before anything is written.
#pragma once

#include <cstddef>

struct velk_exe;

// 1 when the map holds every address the shared tables' extraction reads;
// else 0 with the first missing one described in `why` ("0x%08x, <what>").
int velk_content_maps_shared(const velk_exe *exe, char *why, std::size_t size);
// The same for a language folder's extraction.
int velk_content_maps_language(char *why, std::size_t size);
// Edition e's map against the tables, routines and variables of the
// executable and mode overlays that every extraction reads (what the disc's
// own stage and dancer overlays need is told only once the disc is open):
// whether a disc of that edition can be played at all.
int velk_content_maps_edition(int edition, char *why, std::size_t size);
