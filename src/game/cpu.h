// The CPU dancer: the code it enters at a bar's judging, by its level (the
// ladder's "AI counter"), its score and the human's last move.
#pragma once

#include "game/rules_ctx.h"

// In a free section: a dodge, an attack, a move or -1. May raise the CPU
// level by one (an attack it did not dodge).
int velk_ai_decide_move(velk_battle_ctx *ctx, int side);
// In its own solo: the chain's next step or a route start; -1 when dropped.
int velk_ai_continue_move(velk_battle_ctx *ctx, int side);
