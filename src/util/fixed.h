// The console's fixed-point geometry arithmetic, kept bit for bit: sine, square
// root and arctangent tables, rotation builders, matrix products and scaling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/vecmat.h"

// The geometry engine's transform (4096 = 1.0): a 3x3 matrix of signed 16-bit
// elements m[row][column], then a translation of three signed 32-bit values;
// laid out as the console keeps it in memory (two bytes of padding before t).
struct velk_gte_matrix {
    std::int16_t m[3][3];
    std::int32_t t[3];
};
static_assert(sizeof(velk_gte_matrix) == 32 && offsetof(velk_gte_matrix, t) == 20);

// The quarter-wave sine table: 1024 entries, entry i = round(sin(i·π/2048)·4096).
// Built by the first call; the pointer stays valid for the whole run.
const std::int16_t *velk_sin_table();
// Sine and cosine of an angle in 4096ths of a turn (its low 12 bits), times
// 4096, from the quarter-wave table as the geometry engine reads it.
std::int32_t velk_isin(std::int32_t angle);
std::int32_t velk_icos(std::int32_t angle);

// Rotation Rz·Ry·Rx of the angles (x, y, z) in 4096ths of a turn, with the
// geometry engine's sine lookup and rounding. Writes m->m only.
void velk_rot_matrix_gte(const std::int16_t angles[3], velk_gte_matrix *m);
// Rotation Rx·Ry·Rz as the console's geometry library builds it. Writes m->m only.
void velk_rot_matrix_libgte(const std::int16_t angles[3], velk_gte_matrix *m);
// m->m becomes Rz(angle)·m->m, resp. Rx(angle)·m->m, in place (library rule;
// the 16-bit results wrap, they are not saturated).
void velk_rot_matrix_z_apply(std::int32_t angle, velk_gte_matrix *m);
void velk_rot_matrix_x_apply(std::int32_t angle, velk_gte_matrix *m);

// out = m->m·v for a vector of 32-bit values, split into 15-bit halves as the
// hardware multiplies them; each result wraps to 32 bits.
void velk_apply_matrix_lv(const velk_gte_matrix *m, const std::int32_t v[3], std::int32_t out[3]);
// out->m = a->m·b->m (saturated to 16 bits), out->t = a->t + a->m·b->t where
// only the low 16 bits of b->t count. out may be a or b.
void velk_gte_comp(const velk_gte_matrix *a, const velk_gte_matrix *b, velk_gte_matrix *out);
// Column c of m->m times the low 16 bits of v[c] (4096 = 1.0), saturated.
void velk_gte_scale(velk_gte_matrix *m, const std::int32_t v[3]);

// The float matrix's 3x3 part times 4096 and its translation, each rounded to
// nearest (ties to even) and saturated; NaN gives 0. The bottom row is ignored.
velk_gte_matrix velk_gte_from_mat4(const velk_mat4 &f);
// Elements divided by 4096, the translation as floats, bottom row 0, 0, 0, 1.
velk_mat4 velk_gte_to_mat4(const velk_gte_matrix *g);

// v scaled to length 4096 with the library's reciprocal-square-root table.
void velk_vector_normal_s(const std::int16_t v[3], std::int16_t out[3]);
// The library's integer square root from its 192-entry table (0 for 0 and -1).
std::int32_t velk_square_root0(std::int32_t x);

// Installs a copy of the game's 1025-entry arctangent table (entry i is the
// angle of slope i/1024 in 4096ths); null goes back to computing in floating
// point. Not locked: install before other threads call velk_ratan2.
void velk_ratan2_set_table(const std::int16_t *table);
// The angle of (x, y) in 4096ths of a turn, -2048..2048.
std::int32_t velk_ratan2(std::int32_t y, std::int32_t x);
