// Whether the game data holds the current voice/data language's own files:
// a PAL dump may carry fewer languages than the disc had.
#pragma once

#include <cstddef>

struct velk_assets;

// The first of the language's folders (the dancers' PLAYER1x/ and PLAYER3x/,
// the stages' STAGEx/) or common archives (DFS1/G_COMM_x.DFS) that the store
// lacks while it holds the English one, written into out; 1 when one is
// missing, 0 when the language's files are there, for English and on an
// edition without per-language files.
int velk_lang_missing_files(velk_assets *store, char *out, std::size_t size);
// The language's name in English ("French"), for messages; "English" past 4.
const char *velk_lang_english_name(int l);
