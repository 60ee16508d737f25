// Judging and scoring of a bar's move: combos, points and level meter gains,
// the dancer's next clip, attack delivery and the level meter steal.
#pragma once

#include "game/rules_ctx.h"

// A side in a free section or in the other side's solo: scores the code
// decided at the judging (or -1) and returns the code it counts as, -1 for
// a miss. Between judgings it only keeps the dancer's blend.
int velk_score_move_result(velk_battle_ctx *ctx, int side, int code);
// A side during its own solo: the chain routes 5x, 6x and 7x.
int velk_score_active_turn(velk_battle_ctx *ctx, int side, int code);
// At the judging, delivers the attacks launched last bar; at a section
// start, raises the crowd event of the turn.
void velk_attack_promote(velk_battle_ctx *ctx);
// Each side whose incoming attack landed gives 4/5 of its meter to the other.
void velk_steal_transfer(velk_battle_ctx *ctx);
