// Pieces the intro animations share: the random draw, the eased move and
// the shake that the select and versus screens run.
#pragma once

#include <cstdint>

#include "fe/intro.h"

// The record's random source, else its generator (0..32767).
int fe_draw(std::uint32_t *rng, velk_fe_rand_fn fn, void *ctx);
// A quarter turn chosen by r, plus an eighth.
int fe_diagonal(int r);
// The step of an eased move by k at progress p: k x sin(p) / 256.
int fe_eased(int k, int progress);
// Progress raised by step, held at 1024.
int fe_progress(int progress, int step);

// An eased move by k (a step of progress a tick) until the value reaches
// `to` (from above when k is negative): 1 on arrival, with the value set to
// `to` and the progress to 0.
int fe_ease_to(std::int32_t *value, std::int32_t *progress, int step, int k, int to);

// A shake's state as fields of the record that runs it.
struct fe_shake {
    std::int32_t *phase;
    std::int32_t *amp;
    std::int32_t *diagonal;
    std::int32_t *angle2; // the smaller swing's angle
    std::int32_t *x, *y;  // offsets
};
// One tick of a shake; 1 when it is over (amplitude below 1, set to 0).
int fe_shake_step(fe_shake *s, std::uint32_t *rng, velk_fe_rand_fn fn, void *ctx);
