// The crowd ramp: integer steps of the level toward a target, the console's
// fractions of 4096 truncated toward zero.
#include "game/ambience.h"

namespace {

// Moves one crowd level along a timed ramp. Swell, rise and fall load the same record through one
// helper, which takes the current level as the starting point, so a new ramp replaces a running
// one without a jump. Each update then works the level out from the step count, not from the
// previous level, so rounding does not build up.
std::uint8_t level8(int v)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void start(velk_ambience *r, velk_ambience_mode mode, int duration, int target, int end)
{
    if (!r)
        return;
    r->mode = mode;
    r->step = 0;
    // Clamped before narrowing, since a long duration could otherwise turn negative and end the
    // ramp at once.
    r->duration = static_cast<std::int16_t>(duration < -32768 ? -32768 : duration > 32767 ? 32767 : duration);
    r->target = level8(target);
    r->end = level8(end);
    r->from = r->level;
}

int idle(velk_ambience *r)
{
    r->mode = VELK_AMBIENCE_IDLE;
    return -1;
}

} // namespace

void velk_ambience_init(velk_ambience *ramp)
{
    if (!ramp)
        return;
    ramp->mode = VELK_AMBIENCE_IDLE;
    ramp->step = 0;
    ramp->duration = 0;
    ramp->target = ramp->level = ramp->from = ramp->end = 7;
}

void velk_ambience_swell(velk_ambience *ramp, int duration, int peak, int end)
{
    start(ramp, VELK_AMBIENCE_SWELL, duration, peak, end);
}

void velk_ambience_rise(velk_ambience *ramp, int duration, int target)
{
    start(ramp, VELK_AMBIENCE_RISE, duration, target, 0);
}

void velk_ambience_fall(velk_ambience *ramp, int duration, int floor)
{
    start(ramp, VELK_AMBIENCE_FALL, duration, floor, 0);
}

int velk_ambience_update(velk_ambience *r)
{
    if (!r || r->mode == VELK_AMBIENCE_IDLE)
        return -1;
    r->step = static_cast<std::int16_t>(r->step + 1);
    const int step = r->step, duration = r->duration;
    // A finished or zero-length ramp goes idle with its level unchanged.
    if (duration <= 0 || duration < step)
        return idle(r);
    const int f = step * 4096 / duration;
    const int from = r->from, target = r->target, end = r->end;
    switch (r->mode) {
    case VELK_AMBIENCE_RISE:
        if (target <= r->level)
            return idle(r);
        r->level = level8(from + f * (target - from) / 4096);
        return r->level;
    case VELK_AMBIENCE_FALL:
        if (r->level <= target)
            return idle(r);
        // `end` is 0 for a fall: from 200 over 10 ticks, step 5 gives f = 2048 and level 100.
        r->level = level8(end + (4096 - f) * (from - end) / 4096);
        return r->level;
    default: {
        const int half = duration / 2;
        if (step < half || duration < 2) {
            // Reports no change but stays active, so that the second half still runs.
            if (target <= r->level)
                return -1;
            r->level = level8(from + f * (target - from) / 4096);
            return r->level;
        }
        // A duration of 1 would make half 0; the test above keeps it away from this division.
        const int g = (step - half) * 4096 / half;
        r->level = level8(end + (4096 - g) * (target - end) / 4096);
        return r->level;
    }
    }
}
