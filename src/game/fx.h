// Battle effects: the small sprite effects that flare round a dancer (the
// hit's orbit, rising puffs, a flash, bursts with a coloured ring), stepped
// by the battle on even ticks into sprites and a ring for the HUD to draw.
#pragma once

#include <cstdint>

constexpr int VELK_FX_SPRITES = 18;
constexpr int VELK_FX_PARTICLES = 8;
constexpr int VELK_FX_ORBITS = 8;
constexpr int VELK_FX_SIZE = 132; // the default size

enum velk_fx_kind : int {
    VELK_FX_NONE = 0,
    VELK_FX_ORBIT = 1, // the hit's orbit
    VELK_FX_PUFFS = 2, // rising puffs
    VELK_FX_FLASH = 3,
    VELK_FX_RING = 4,  // the ring alone
    VELK_FX_SPARKS = 5,
    VELK_FX_ORBIT_RING = 6,
    VELK_FX_BURST = 7,
    VELK_FX_GLOW = 8,
    VELK_FX_PUFFS_ALT = 102, // puffs of the second sheet's cells
};

// One particle: 13 values.
struct velk_fx_particle {
    std::int32_t x, y, z;
    std::int32_t brightness, size;
    std::int32_t angle, angle_step;
    std::int32_t age, life;
    std::int32_t flags;  // velk_fx_particle_flag
    std::int32_t radius; // distance from the ring's centre
    std::int32_t delay;  // the stage's tick at which it is released
    std::int32_t cell;
};

// One record of the orbiting and rising kinds.
struct velk_fx_orbit {
    std::int32_t angle, radius, y;
    std::int32_t brightness, size, age;
    std::int32_t dir;     // 1 or -1: the way it turns
    std::int32_t palette; // the row or the cell index it cycles through
    std::int32_t blend;
    std::int32_t done;
};

// Fields in record order.
struct velk_fx {
    std::int32_t red, green, blue; // the ring's colour (the brightness of kinds 3 and 4)
    std::int32_t radius;           // the ring's radius: the kind's base times the size
    std::int32_t acc;              // tick accumulator of the ring's slow steps
    std::int32_t stage_ticks;      // ticks since the stage began
    std::int32_t fading;           // 0 while the ring grows, 1 once it fades
    velk_fx_particle particles[VELK_FX_PARTICLES];
    std::int32_t kind;  // velk_fx_kind
    std::int32_t stage;
    std::int32_t count; // particles in play
    std::int32_t anchor[3];
    velk_fx_orbit orbits[VELK_FX_ORBITS];
    std::int32_t variant;   // 7 for kind 102
    std::int32_t companion; // 0, or side + 1 of a couple dancer: the ring is offset
    std::int32_t small;     // the companion offset is 32 rather than 256
    std::int32_t size;
    std::int32_t override_on;
    std::int32_t override_pos[3];
    std::int32_t cue; // a cue id left for the battle to play, 0 none
};

// One sprite as the HUD draws it.
struct velk_fx_sprite {
    std::int32_t x, y, z;
    std::int32_t brightness; // clamped 0..255 when drawn
    std::int32_t size;
    std::uint8_t u, v, w, h; // the cell in the effects sheet
    std::uint8_t clut;
    std::uint8_t blend; // 0 opaque, 3 the console's mode 2, else mode 1
    std::int16_t dir_x, dir_y, dir_z;
    std::uint8_t alt; // the second texture
};

struct velk_fx_ring {
    std::int32_t x, y, z;
    std::int32_t radius;
    std::int32_t red, green, blue;
};

// Starts an effect of `kind` (1..8, 102) at `position`; any other kind stops
// the running one. size below 1 takes the default.
void velk_fx_start(velk_fx *fx, int kind, const std::int32_t position[3], int size, int companion, int small,
                   std::uint32_t *rng);
// Steps the effect by n ticks and writes its sprites (at most 18): their
// count. A finished effect's kind becomes 0.
int velk_fx_frame(velk_fx *fx, int n, std::uint32_t *rng, velk_fx_sprite *out);
int velk_fx_active(const velk_fx *fx);
// The ring of kinds 4..8: 1, or 0 with out untouched.
int velk_fx_ring_get(const velk_fx *fx, velk_fx_ring *out);
