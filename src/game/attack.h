// A dancer's attack as the battle keeps it: the record through which a
// scripted attack effect runs, its outputs, and the quads it draws.
#pragma once

#include <cstdint>

struct velk_attack_art;

// One body as the attack scripts see it, filled by the battle before a call.
struct velk_effect_side {
    int (*point)(void *context, int node, const std::int16_t local[3], std::int32_t world[3]);
    std::int32_t (*hand)(void *context, int command);
    int (*to_view)(void *context, const std::int32_t world[3], std::int32_t view[3]);
    void *context;
    std::int32_t head, chest;
    std::int32_t pos[3];
    std::int32_t home[3];
    std::uint16_t flags;
    std::int16_t countdown;
    std::int32_t dancer;
    std::int32_t scale;
    std::int32_t pair_shift;
    std::uint8_t beam_ground;
    std::int32_t head_offset[3];
    std::int32_t prop_scale_add;
    std::uint8_t squash_companion;
    std::int32_t companion_z;
    std::int32_t squash_floor;
};

constexpr int VELK_ATTACK_QUEUE = 4;

struct velk_attack_voice {
    std::int32_t slot, left, right;
};

// One per side in the round set-up; zeroed whole by velk_attack_init. The
// record's address keys its script instance: it must not move while scripted.
struct velk_attack {
    std::int32_t dancer;
    std::int32_t side;
    std::uint8_t scripted;
    std::int32_t cue_ids[VELK_ATTACK_QUEUE];
    std::int32_t cue_slots[VELK_ATTACK_QUEUE]; // -1: the first free voice
    std::int32_t cue_count;
    velk_attack_voice voices[VELK_ATTACK_QUEUE];
    std::int32_t voice_count;
    std::int32_t gate; // the step's gate bits, written by the battle
    std::uint8_t companion_present;
    velk_effect_side companion;
    std::uint8_t prop_on;
    std::int32_t prop_pos[3];
    std::int32_t prop_scale[3];
    std::int16_t prop_rot[3];
    std::uint8_t pins[2]; // target, companion: 0 none, 1 pin, else restore
    std::uint8_t prop2_on;
    std::int32_t prop2_pos[3];
    std::int32_t prop2_scale[3];
    std::uint8_t deform1_on;
    std::int32_t deform1_a, deform1_b;
    std::uint8_t deform2_on;
    std::int32_t deform2_a, deform2_b;
};

// A screen quad an attack effect draws; fields in record order.
struct velk_attack_quad {
    std::int16_t x[4], y[4]; // pixels from the game picture's left edge
    std::uint8_t u[4], v[4];
    std::uint8_t shade[4];
    std::uint8_t clut;
    std::int8_t semi; // negative: opaque
    std::uint8_t untextured;
    std::uint8_t gouraud;
    std::uint8_t rgb[4][3];
    std::uint8_t own_texture;
    std::uint8_t common_sheet;
    std::uint8_t screen_coords;
    std::int16_t su[4], sv[4];
    std::int32_t depth;
};

constexpr int VELK_ATTACK_QUADS = 700;

// A world (or view) point to the game picture: x, y and an ordering depth;
// 0 when the projection rejects it.
typedef int (*velk_attack_project_fn)(void *context, const std::int32_t point[3], std::int32_t *x, std::int32_t *y,
                                      std::int32_t *depth);

// The scripted attack-effect layer: the scripted scene installs its entry
// points here. Without them no attack is scripted and every call is a no-op.
struct velk_attack_effects {
    int (*make)(velk_attack *attack, const char *module, const char *dancer_code);
    int (*active)(velk_attack *attack);
    int (*event)(velk_attack *attack, const velk_attack_art *art, int a, int b, const std::int32_t *own,
                 const std::int32_t *other, int other_scale, int small, const velk_effect_side *body,
                 const velk_effect_side *target, std::uint32_t *rng);
    void (*frame)(velk_attack *attack, int n, std::uint32_t *rng, int small, const velk_effect_side *body,
                  const velk_effect_side *target);
    void (*hand)(velk_attack *attack, const velk_attack_art *art, int command, const velk_effect_side *body,
                 std::uint32_t *rng);
    int (*draw)(velk_attack *attack, const velk_attack_art *art, velk_attack_project_fn project,
                velk_attack_project_fn project_view, void *context, velk_attack_quad *quads, int capacity);
    // Gives `to` (already a byte copy of `from`) its own copy of the effect's state.
    int (*copy)(velk_attack *to, const velk_attack *from);
    // Drops the record's effect state and clears its scripted flag.
    void (*free)(velk_attack *attack);
    // The battle's shared random stream for the effects; null clears it.
    void (*shared_rng)(std::uint32_t *rng);
};
void velk_attack_set_effects(const velk_attack_effects *effects);

// Zeroes the record and stores dancer and side; makes the effect instance
// when the dancer's content names an attack effect: 1 when it did.
int velk_attack_init(velk_attack *attack, int dancer, int side);
// Drops a scripted record's effect state (before the record is dropped or
// zeroed); an unscripted record is left as it is.
void velk_attack_free(velk_attack *attack);
// Hands the effects the battle's shared random stream (null: none).
void velk_attack_shared_rng(std::uint32_t *rng);
int velk_attack_active(velk_attack *attack);
// The effect's answer to an attack event, -1 without one.
int velk_attack_event(velk_attack *attack, const velk_attack_art *art, int a, int b, const std::int32_t *own,
                      const std::int32_t *other, int other_scale, int small, const velk_effect_side *body,
                      const velk_effect_side *target, std::uint32_t *rng);
// Clears the queued cues, voices, prop flag and pins, then runs n frames
// of the effect (none below 1).
void velk_attack_frame(velk_attack *attack, int n, std::uint32_t *rng, int small, const velk_effect_side *body,
                       const velk_effect_side *target);
// The effect's quads (at most capacity); 0 unless both projections are given.
int velk_attack_draw(velk_attack *attack, const velk_attack_art *art, velk_attack_project_fn project,
                     velk_attack_project_fn project_view, void *context, velk_attack_quad *quads, int capacity);
// The record copied whole into `to`, with its own copy of the effect's
// state; without the effect layer's copy the copy is not scripted.
void velk_attack_copy(velk_attack *to, const velk_attack *from);
void velk_attack_hand_command(velk_attack *attack, const velk_attack_art *art, int command,
                              const velk_effect_side *body, std::uint32_t *rng);
