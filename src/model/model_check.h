// The model check: a glTF dancer loaded as the engine loads a custom dancer,
// and reported on: joints, triangles, skins, animations and the clip slots.
#pragma once

#include <cstddef>

#include "script/mod_tools.h"

struct velk_mesh;

constexpr int VELK_MODEL_FINDING_TEXT = 2400; // a finding's text with its NUL: a whole path and more

// Loads the .glb at `path` as a custom dancer with the dancer file's [clips]
// rows (row_count of them, or none) and reports on it through report (at the
// three levels of the mod checker), with its standing height in a battle at
// the dancer file's unit and scale (stand; null: a dancer of its own's unit 1
// and scale 131). 1 when the model loads and every row is valid, else 0.
// *slots (when given) receives the number of slots with an animation of their
// own or of a row; 0 when the model does not load.
int velk_model_check(const char *path, const velk_clip_row *rows, int row_count, const velk_model_stand *stand,
                     velk_finding_fn report, void *user, int *slots);

// How tall a built dancer stands in a battle at its unit and battle scale
// (4096ths; scale_given false, or a scale of 0: a dancer of its own's), as a
// line naming `path` into out: 1 when the height is near the disc's dancers',
// 2 when it is far outside it (too small or too large to see: the line names
// the unit that fits) or when the dancer lies on its side (more than twice as
// long along z as it is tall: exported with +Z up, which the line says to
// mend), 0 when no height can be told (no faces).
int velk_model_height_finding(const velk_mesh *mesh, const char *path, float unit, int scale, bool scale_given,
                              char *out, std::size_t size);

// The start-up look at a model: the .glb's header and JSON chunk alone read,
// and refused as the reader refuses the whole file for its extensions or
// buffers. 1 when nothing there refuses it, else 0 with the reason in why.
int velk_model_check_head(const char *path, char *why, std::size_t size);
