// What the posing sources share and no caller needs.
#pragma once

#include "round/pose.h"

// The clip and frames a side plays, and the between-ticks pose handed with it.
struct pose_choice {
    int clip, key0, key1, weight;
    float fraction;
    float share; // the actor's tick_share before posing, and its next frames
    int next_a, next_b;
    float next_fraction;
};

// The eye blinks of one attack step for a side.
void pose_blinks(velk_setup *s, velk_battle *b, int side);
// The attack copies one step and half a step ahead, bodies posed ahead.
void pose_attacks_ahead(velk_setup *s, velk_battle *b);
// A side's clip cues, attack events and hand commands at tick `now` (with
// its fraction between ticks); its queues emptied.
void pose_events(velk_setup *s, velk_battle *b, int side, velk_actor *a, double now);
// A held companion let go by a hand command at tick `now`.
void pose_release(velk_setup *s, int side, velk_actor *a, const velk_character_rec *c, double now);
// One sound of the round, meant for battle tick `tick`: through the engine's
// hook (velk_setup_sound_fn), else at once on the round's player; 1 when
// played.
int pose_sound(velk_setup *s, int id, int owner, int slot, double tick, int side, const char *what);
// The body position of a side for drawing, `ahead` ticks after the battle's tick.
void pose_body_position(const velk_setup *s, const velk_battle *b, int side, int between, float fraction, int ahead,
                        float out[3]);
// Poses the actor from the side's base so that its posed root stands on body.
void pose_pinned(velk_setup *s, const velk_battle *b, int side, velk_actor *a, const pose_choice &p,
                 const float body[3]);
// The side's companion: mirrored or following the dancer's clip.
void pose_companion(velk_setup *s, velk_battle *b, int side, const pose_choice &p, float fraction);
// Whether the round's stage divides the world (attacks are told so).
int pose_small(const velk_setup *s);
// log2 of the side's world divisor.
int pose_div_steps(const velk_battle *b, int side);
