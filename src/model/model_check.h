// The model check: a glTF dancer loaded as the engine loads a custom dancer,
// and reported on: joints, triangles, skins, animations and the clip slots.
#pragma once

#include "script/mod_tools.h"

constexpr int VELK_MODEL_FINDING_TEXT = 600; // a finding's text with its NUL

// Loads the .glb at `path` as a custom dancer with the dancer file's [clips]
// rows (row_count of them, or none) and reports on it through report (at the
// three levels of the mod checker), with its standing height in a battle at
// the dancer file's unit and scale (stand; null: a dancer of its own's unit 1
// and scale 131). 1 when the model loads and every row is valid, else 0.
// *slots (when given) receives the number of slots with an animation of their
// own or of a row; 0 when the model does not load.
int velk_model_check(const char *path, const velk_clip_row *rows, int row_count, const velk_model_stand *stand,
                     velk_finding_fn report, void *user, int *slots);
