// The four turn updates of a side, run every tick: at a bar's judging they
// decide the code the side played, then hand it to the scorers.
#pragma once

#include "game/rules_ctx.h"

// The player's pad history: the press near the judging and the move whose
// steps the window holds.
void velk_turn_human_update(velk_battle_ctx *ctx, int side);
// The CPU dancer's choice.
void velk_turn_cpu_update(velk_battle_ctx *ctx, int side);
// A code given by the autoplay or the tutorial; the meter never loses.
void velk_turn_scripted_update(velk_battle_ctx *ctx, int side, int code);
// Practice: the free moves only, no turns, attacks or meter losses.
void velk_turn_practice_update(velk_battle_ctx *ctx, int side);
