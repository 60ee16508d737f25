// The crowd ambience: a level ramp (swell, rise or fall) that the battle tick
// advances and the engine applies as the crowd loop's volume.
#pragma once

#include <cstdint>

enum velk_ambience_mode : std::int16_t {
    VELK_AMBIENCE_IDLE = -1,
    VELK_AMBIENCE_SWELL = 0,
    VELK_AMBIENCE_RISE = 1,
    VELK_AMBIENCE_FALL = 2,
};

// Fields in record order.
struct velk_ambience {
    std::int16_t mode; // velk_ambience_mode
    std::int16_t step;
    std::int16_t duration; // ticks
    std::uint8_t target;   // a swell's peak, a rise's target, a fall's floor
    std::uint8_t level;    // the current crowd level
    std::uint8_t from;     // the level when the ramp started
    std::uint8_t end;      // the level a swell returns to; 0 otherwise
};

// Idle, every level 7.
void velk_ambience_init(velk_ambience *ramp);
// Up to the peak over the first half, then back to `end`.
void velk_ambience_swell(velk_ambience *ramp, int duration, int peak, int end);
void velk_ambience_rise(velk_ambience *ramp, int duration, int target);
// A straight fall toward 0 that stops at the floor.
void velk_ambience_fall(velk_ambience *ramp, int duration, int floor);
// One tick: the new level (0..255), or -1 when nothing changed.
int velk_ambience_update(velk_ambience *ramp);
