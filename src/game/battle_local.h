// What the battle's own files share: its module state and the steps the
// tick, the starts and the Dance View call across them.
#pragma once

#include <cstdint>

#include "game/battle.h"
#include "game/modifiers.h"

struct velk_anim_clip;
struct velk_records;

extern int g_intro_poses;
extern int g_alt_song;
extern velk_mods g_battle_mods;
extern const velk_records *g_battle_records;
extern std::uint32_t g_finale_last_pad;
extern velk_fx g_fx_ahead;

// A clip's length in ticks at natural speed (at least 1), and the estimate
// the intro and pairs use (NTSC frames x 2, PAL frames x 10 / 6).
std::uint32_t clip_ticks(int frames);
int clip_ticks_estimate(int frames);
// The frame count of clip index `index` of the side's set (0 without one).
int clip_frames(const velk_battle *b, int side, int index);
// The clip record of a side's current clip index, or null.
const velk_anim_clip *side_clip(const velk_battle *b, int side);

// Battle-side steps.
void begin_round(velk_battle *b);
// velk_battle_fit_intro without its log line: for a fit that a later one
// of the same round (the round's own clips bound, the tutorial's clock)
// replaces, so that a round's start or restart logs its wait once.
void fit_intro_quietly(velk_battle *b);
void bind_chart(velk_battle *b);
void set_dancer(velk_battle *b, int side, int clip, int duration, int loop);
void place_dancer(velk_battle *b, int side);
void step_placement(velk_battle *b, int side);
// The clip engine of one side for this tick; in the Dance View a finished
// clip stays finished. Returns 1 when the clip ended on this tick.
int clip_engine(velk_battle *b, int side, bool dview);
// Whether the side's clip, running as it stands, has played out by `tick`
// (the clip engine looks on even ticks only).
int clip_done_at(const velk_battle *b, int side, std::uint32_t tick);
void refresh_hud(velk_battle *b, int side);
// The side with the higher score wins; a tie goes to the side that is not
// the human's.
void decide_winner(velk_battle *b);
// The side decide_winner makes the winner on the scores as they stand.
int winner_side(const velk_battle *b);
void practice_bar_step(velk_battle *b);
int autoplay_move(velk_battle *b, int side);
// The tutorial's coaching switches, and the duel's.
void tutorial_coaching(velk_battle *b);
void tutorial_duel_switches(velk_battle *b);

inline bool rules_on(const velk_battle *b)
{
    return b->rules_loaded != 0;
}
inline bool story_mode(const velk_battle *b)
{
    return !b->versus && !b->free && !b->practice && !b->demo;
}
