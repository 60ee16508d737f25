// The console's fixed-point geometry arithmetic. Every wrap the hardware makes
// is formed in unsigned arithmetic and converted back, so nothing overflows.
#include "util/fixed.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using sine_table = std::array<std::int16_t, 1024>;
using root_table = std::array<std::uint16_t, 192>;

sine_table build_sine()
{
    sine_table t;
    for (int i = 0; i < 1024; i++) {
        // std::round takes halves away from zero.
        double v = std::round(std::sin(i * std::numbers::pi / 2048.0) * 4096.0);
        t[i] = static_cast<std::int16_t>(v > 4096.0 ? 4096.0 : v < -4096.0 ? -4096.0 : v);
    }
    return t;
}

// Entry i: the largest s with s² <= (i + 64)·2^18, i.e. floor(512·√(i + 64)).
root_table build_sqrt()
{
    root_table t;
    for (int i = 0; i < 192; i++) {
        std::int64_t n = static_cast<std::int64_t>(i + 64) << 18;
        std::int64_t s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
        while (s * s > n)
            s--;
        while ((s + 1) * (s + 1) <= n)
            s++;
        t[i] = static_cast<std::uint16_t>(s);
    }
    return t;
}

// Entry i: the largest r <= 4096 with (i + 64)·r² <= 2^30.
root_table build_rsqrt()
{
    root_table t;
    const std::int64_t one = std::int64_t(1) << 30;
    for (int i = 0; i < 192; i++) {
        std::int64_t k = i + 64;
        std::int64_t r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(one) / k));
        if (r > 4096)
            r = 4096;
        while (k * r * r > one)
            r--;
        while (r < 4096 && k * (r + 1) * (r + 1) <= one)
            r++;
        t[i] = static_cast<std::uint16_t>(r);
    }
    return t;
}

const sine_table &sine()
{
    static const sine_table t = build_sine();
    return t;
}

const root_table &sqrt_table()
{
    static const root_table t = build_sqrt();
    return t;
}

const root_table &rsqrt_table()
{
    static const root_table t = build_rsqrt();
    return t;
}

struct sin_cos {
    std::int32_t s, c;
};

// The geometry engine's lookup: only the low 12 bits of the angle count; the
// quarter-wave table serves every quadrant, its end standing in for 4096.
sin_cos hw_sincos(std::uint32_t a)
{
    const sine_table &t = sine();
    std::uint32_t q = a & 0x3ff;
    std::int32_t direct = t[q];
    std::int32_t mirrored = q == 0 ? 4096 : t[1024 - q];
    sin_cos r = (a & 0x400) ? sin_cos{mirrored, direct} : sin_cos{direct, mirrored};
    if (a & 0x800)
        r.s = -r.s;
    if ((a + 1024) & 0x800)
        r.c = -r.c;
    return r;
}

// |v| without overflow: the magnitude of INT32_MIN is 2^31.
std::uint32_t magnitude(std::int32_t v)
{
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

// The geometry library's rule: the lookup of |a|, the sine's sign flipped for
// a negative angle.
sin_cos libgte_sincos(std::int32_t a)
{
    std::uint32_t mag = magnitude(a);
    sin_cos r = hw_sincos(mag);
    if (a < 0)
        r.s = -r.s;
    return r;
}

// A 32-bit sum stored into a 16-bit element keeps its low 16 bits.
std::int16_t lo16(std::int32_t v)
{
    return static_cast<std::int16_t>(v);
}

std::int16_t sat16(std::int64_t v)
{
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

std::int32_t wrap32(std::uint32_t v)
{
    return static_cast<std::int32_t>(v);
}

// Leading-bit class: the count of leading bits equal to bit 31 (bit 31
// included, 1..32) with its lowest bit cleared, as the hardware's leading-zero
// counter feeds the library's table lookups.
int lead_class(std::int32_t x)
{
    std::uint32_t u = static_cast<std::uint32_t>(x);
    if (x < 0)
        u = ~u;
    return std::countl_zero(u) & ~1;
}

// x brought to 64..255 by its leading-bit class e: the table index plus 64.
std::int32_t table_step(std::int32_t x, int e)
{
    std::int32_t y = e < 24 ? x >> (24 - e) : wrap32(static_cast<std::uint32_t>(x) << (e - 24));
    return y < 64 ? 64 : y > 255 ? 255 : y;
}

std::int16_t g_atan[1025];
bool g_atan_set;

} // namespace

const std::int16_t *velk_sin_table()
{
    return sine().data();
}

std::int32_t velk_isin(std::int32_t angle)
{
    return hw_sincos(static_cast<std::uint32_t>(angle)).s;
}

std::int32_t velk_icos(std::int32_t angle)
{
    return hw_sincos(static_cast<std::uint32_t>(angle)).c;
}

void velk_rot_matrix_gte(const std::int16_t angles[3], velk_gte_matrix *m)
{
    sin_cos x = hw_sincos(static_cast<std::uint32_t>(angles[0]));
    sin_cos y = hw_sincos(static_cast<std::uint32_t>(angles[1]));
    sin_cos z = hw_sincos(static_cast<std::uint32_t>(angles[2]));
    std::int32_t a = (y.s * z.c) >> 12;
    std::int32_t d = (y.s * z.s) >> 12;
    m->m[0][0] = lo16((z.c * y.c) >> 12);
    m->m[0][1] = lo16(((x.s * a) >> 12) + ((-(z.s * x.c)) >> 12));
    m->m[0][2] = lo16(((x.c * a) >> 12) + ((z.s * x.s) >> 12));
    m->m[1][0] = lo16((z.s * y.c) >> 12);
    m->m[1][1] = lo16(((z.c * x.c) >> 12) + ((x.s * d) >> 12));
    m->m[1][2] = lo16(((-(x.s * z.c)) >> 12) + ((x.c * d) >> 12));
    m->m[2][0] = lo16(-y.s);
    m->m[2][1] = lo16((y.c * x.s) >> 12);
    m->m[2][2] = lo16((y.c * x.c) >> 12);
}

void velk_rot_matrix_libgte(const std::int16_t angles[3], velk_gte_matrix *m)
{
    sin_cos x = libgte_sincos(angles[0]);
    sin_cos y = libgte_sincos(angles[1]);
    sin_cos z = libgte_sincos(angles[2]);
    std::int32_t g = (-(y.s * z.c)) >> 12;
    std::int32_t h = (-(y.s * z.s)) >> 12;
    m->m[0][0] = lo16((y.c * z.c) >> 12);
    m->m[0][1] = lo16((-(z.s * y.c)) >> 12);
    m->m[0][2] = lo16(y.s);
    m->m[1][0] = lo16(((x.c * z.s) >> 12) - ((x.s * g) >> 12));
    m->m[1][1] = lo16(((x.s * h) >> 12) + ((x.c * z.c) >> 12));
    m->m[1][2] = lo16((-(y.c * x.s)) >> 12);
    m->m[2][0] = lo16(((x.s * z.s) >> 12) + ((x.c * g) >> 12));
    m->m[2][1] = lo16(((x.s * z.c) >> 12) - ((x.c * h) >> 12));
    m->m[2][2] = lo16((x.c * y.c) >> 12);
}

// Rows p and q of m become (c·p - s·q) >> 12 and (s·p + c·q) >> 12.
static void rotate_rows(std::int32_t angle, velk_gte_matrix *m, int p, int q)
{
    sin_cos r = libgte_sincos(angle);
    for (int j = 0; j < 3; j++) {
        std::int32_t a = m->m[p][j], b = m->m[q][j];
        m->m[p][j] = lo16((r.c * a - r.s * b) >> 12);
        m->m[q][j] = lo16((r.s * a + r.c * b) >> 12);
    }
}

void velk_rot_matrix_z_apply(std::int32_t angle, velk_gte_matrix *m)
{
    rotate_rows(angle, m, 0, 1);
}

void velk_rot_matrix_x_apply(std::int32_t angle, velk_gte_matrix *m)
{
    rotate_rows(angle, m, 1, 2);
}

void velk_apply_matrix_lv(const velk_gte_matrix *m, const std::int32_t v[3], std::int32_t out[3])
{
    // The hardware multiplies 16-bit inputs: a 32-bit component goes in as its
    // low 15 bits of magnitude and the rest, each carrying the sign.
    std::int32_t lo[3], hi[3];
    for (int j = 0; j < 3; j++) {
        std::uint32_t mag = magnitude(v[j]);
        lo[j] = static_cast<std::int32_t>(mag & 0x7fff);
        hi[j] = static_cast<std::int32_t>(mag >> 15);
        if (v[j] < 0) {
            lo[j] = -lo[j];
            hi[j] = -hi[j];
        }
    }
    for (int r = 0; r < 3; r++) {
        std::int64_t low = 0;
        std::uint32_t high = 0;
        for (int j = 0; j < 3; j++) {
            low += static_cast<std::int64_t>(lo[j]) * m->m[r][j];
            high += static_cast<std::uint32_t>(hi[j]) * static_cast<std::uint32_t>(m->m[r][j]);
        }
        out[r] = wrap32(static_cast<std::uint32_t>(low >> 12) + 8u * high);
    }
}

void velk_gte_comp(const velk_gte_matrix *a, const velk_gte_matrix *b, velk_gte_matrix *out)
{
    velk_gte_matrix r;
    std::memset(&r, 0, sizeof r);
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++) {
            std::int64_t sum = 0;
            for (int k = 0; k < 3; k++)
                sum += static_cast<std::int64_t>(a->m[row][k]) * b->m[k][col];
            r.m[row][col] = sat16(sum >> 12);
        }
        std::int64_t sum = 0;
        for (int k = 0; k < 3; k++)
            sum += static_cast<std::int64_t>(a->m[row][k]) * static_cast<std::int16_t>(b->t[k]);
        r.t[row] = wrap32(static_cast<std::uint32_t>(a->t[row]) + static_cast<std::uint32_t>(sum >> 12));
    }
    *out = r;
}

void velk_gte_scale(velk_gte_matrix *m, const std::int32_t v[3])
{
    for (int c = 0; c < 3; c++) {
        std::int32_t s = static_cast<std::int16_t>(v[c]);
        for (int r = 0; r < 3; r++)
            m->m[r][c] = sat16((m->m[r][c] * s) >> 12);
    }
}

// Nearest integer, ties to even, clamped to lo..hi; NaN gives 0.
static double round_clamp(double v, double lo, double hi)
{
    if (std::isnan(v))
        return 0.0;
    v = std::nearbyint(v);
    return v < lo ? lo : v > hi ? hi : v;
}

velk_gte_matrix velk_gte_from_mat4(const velk_mat4 &f)
{
    velk_gte_matrix g;
    std::memset(&g, 0, sizeof g);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            g.m[r][c] = static_cast<std::int16_t>(
                round_clamp(static_cast<double>(f.m[4 * r + c]) * 4096.0, -32768.0, 32767.0));
        g.t[r] = static_cast<std::int32_t>(
            round_clamp(static_cast<double>(f.m[4 * r + 3]), -2147483648.0, 2147483647.0));
    }
    return g;
}

velk_mat4 velk_gte_to_mat4(const velk_gte_matrix *g)
{
    velk_mat4 f = {};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            f.m[4 * r + c] = static_cast<float>(g->m[r][c]) * (1.0f / 4096.0f);
        f.m[4 * r + 3] = static_cast<float>(g->t[r]);
    }
    f.m[15] = 1.0f;
    return f;
}

void velk_vector_normal_s(const std::int16_t v[3], std::int16_t out[3])
{
    // The squared length wraps as the hardware's 32-bit sum does.
    std::int32_t x = v[0], y = v[1], z = v[2];
    std::int32_t s = wrap32(static_cast<std::uint32_t>(x * x) + static_cast<std::uint32_t>(y * y) +
                            static_cast<std::uint32_t>(z * z));
    int e = lead_class(s);
    std::int32_t f = rsqrt_table()[table_step(s, e) - 64];
    // For e = 32 the library's shift count (30 - e) / 2 = -1 is taken modulo 32.
    int shift = e == 32 ? 31 : (30 - e) / 2;
    out[0] = lo16((x * f) >> shift);
    out[1] = lo16((y * f) >> shift);
    out[2] = lo16((z * f) >> shift);
}

std::int32_t velk_square_root0(std::int32_t x)
{
    if (x == 0 || x == -1)
        return 0;
    int e = lead_class(x);
    std::uint32_t root = static_cast<std::uint32_t>(sqrt_table()[table_step(x, e) - 64]);
    return wrap32((root << ((30 - e) / 2)) / 4096u);
}

void velk_ratan2_set_table(const std::int16_t *table)
{
    if (!table) {
        g_atan_set = false;
        return;
    }
    std::memcpy(g_atan, table, sizeof g_atan);
    g_atan_set = true;
}

// The slope of the smaller magnitude over the larger one in 1024ths; for
// large values the divisor is cut instead so that nothing overflows.
static std::uint32_t slope_index(std::uint32_t small, std::uint32_t large)
{
    return small < 0x200000 ? (small * 1024) / large : small / (large / 1024);
}

std::int32_t velk_ratan2(std::int32_t y, std::int32_t x)
{
    if (!g_atan_set)
        return static_cast<std::int32_t>(std::round(std::atan2(static_cast<double>(y), static_cast<double>(x)) *
                                                    2048.0 / std::numbers::pi));
    if (x == 0 && y == 0)
        return 0;
    std::uint32_t ax = magnitude(x), ay = magnitude(y);
    std::int32_t angle = ay < ax ? g_atan[slope_index(ay, ax)] : 1024 - g_atan[slope_index(ax, ay)];
    if (x < 0)
        angle = 2048 - angle;
    if (y < 0)
        angle = -angle;
    return angle;
}
