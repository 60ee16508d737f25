// The console's fixed-point geometry arithmetic, checked against references
// written here from the console's rules in plain 64-bit integers.
#include "util/fixed.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

// ---- Reference arithmetic: 64-bit integers, explicit floors and wraps. ----

std::int64_t floor_div(std::int64_t v, std::int64_t d)
{
    // C++ division cuts toward zero, so one is taken off when there is a remainder and the signs
    // differ: -1 / 4096 gives 0 and becomes -1, while -4096 / 4096 is exact and stays -1.
    std::int64_t q = v / d;
    return (v % d != 0 && (v < 0) != (d < 0)) ? q - 1 : q;
}

// Brings a product of two numbers scaled by 4096 back to a scale of 4096. It rounds toward minus
// infinity, as an arithmetic right shift by 12 does, so where the sign is applied matters: fx(-1)
// is -1, but -fx(1) is 0.
std::int64_t fx(std::int64_t v)
{
    return floor_div(v, 4096);
}

// Keeps the low bits of v and reads them as a two's complement number. With 16 bits the span is
// 65536, so 46335 lies in the upper half and becomes -19201. The span itself must fit in 64 bits,
// so bits has to stay below 63.
std::int64_t wrap_bits(std::int64_t v, int bits)
{
    std::int64_t span = std::int64_t(1) << bits, r = v % span;
    if (r < 0)
        r += span;
    return r >= span / 2 ? r - span : r;
}

std::int64_t sat(std::int64_t v)
{
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

// The exact sine of the angle a (4096 a turn) times 4096, halves away from
// zero: what the quarter-wave lookups must give in every quadrant.
std::int64_t ref_sin(std::int64_t a)
{
    // The double modulo brings negative angles into 0..4095 first (-1 becomes 4095), so one
    // formula serves every quadrant. Angle 512 gives 4096 · 0.70711 = 2896.3, which rounds to
    // 2896.
    long double turn = static_cast<long double>(((a % 4096) + 4096) % 4096) / 4096.0L;
    return std::llround(4096.0L * std::sin(turn * 2.0L * 3.14159265358979323846264338327950288L));
}

std::int64_t ref_cos(std::int64_t a)
{
    // The cosine is the sine a quarter turn (1024) further on.
    return ref_sin(a + 1024);
}

// Elements are 64 bits wide, so sums keep their full value until a reference wraps or compares
// them.
struct ref_mat {
    std::int64_t m[3][3];
};

// Reports every element that differs rather than stopping at the first. Callers that loop over
// many cases check HasFailure afterwards and return.
void expect_same(const velk_gte_matrix &got, const ref_mat &want)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(got.m[r][c], want.m[r][c]) << "row " << r << " column " << c;
}

// Each 32-bit sum stored into its 16-bit element.
ref_mat wrap16(ref_mat r)
{
    for (auto &row : r.m)
        for (std::int64_t &v : row)
            v = wrap_bits(v, 16);
    return r;
}

// Each product is floored on its own before the sum, and a and d are already floored when they are
// multiplied again. Merging two fx calls, or moving a minus sign outside one, can change an
// element by one unit.
ref_mat ref_rot_gte(std::int64_t ax, std::int64_t ay, std::int64_t az)
{
    std::int64_t sx = ref_sin(ax), cx = ref_cos(ax), sy = ref_sin(ay), cy = ref_cos(ay);
    std::int64_t sz = ref_sin(az), cz = ref_cos(az);
    std::int64_t a = fx(sy * cz), d = fx(sy * sz);
    ref_mat r = {{{fx(cz * cy), fx(sx * a) + fx(-(sz * cx)), fx(cx * a) + fx(sz * sx)},
                  {fx(sz * cy), fx(cz * cx) + fx(sx * d), fx(-(sx * cz)) + fx(cx * d)},
                  {-sy, fx(cy * sx), fx(cy * cx)}}};
    return wrap16(r);
}

// The same angles composed in the other order: the lone sine of Y stands at row 0, column 2 with a
// plus sign, where ref_rot_gte has it negated at row 2, column 0. The negation is floored into g
// and h, so subtracting fx(sx * g) is not interchangeable with adding a positive product.
ref_mat ref_rot_libgte(std::int64_t ax, std::int64_t ay, std::int64_t az)
{
    std::int64_t sx = ref_sin(ax), cx = ref_cos(ax), sy = ref_sin(ay), cy = ref_cos(ay);
    std::int64_t sz = ref_sin(az), cz = ref_cos(az);
    std::int64_t g = fx(-(sy * cz)), h = fx(-(sy * sz));
    ref_mat r = {{{fx(cy * cz), fx(-(sz * cy)), sy},
                  {fx(cx * sz) - fx(sx * g), fx(sx * h) + fx(cx * cz), fx(-(cy * sx))},
                  {fx(sx * sz) + fx(cx * g), fx(sx * cz) - fx(cx * h), fx(cx * cy)}}};
    return wrap16(r);
}

// Rows p, q of m turned by angle (p := c·p - s·q, q := s·p + c·q), 16-bit wraps.
ref_mat ref_rotate_rows(const velk_gte_matrix &m, std::int64_t angle, int p, int q)
{
    ref_mat r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[i][j] = m.m[i][j];
    // Both new rows are computed from m, not from r, so row q still sees the old row p. Unlike in
    // the matrix builders, the two products are summed first and floored once.
    std::int64_t s = ref_sin(angle), c = ref_cos(angle);
    for (int j = 0; j < 3; j++) {
        r.m[p][j] = wrap_bits(fx(c * m.m[p][j] - s * m.m[q][j]), 16);
        r.m[q][j] = wrap_bits(fx(s * m.m[p][j] + c * m.m[q][j]), 16);
    }
    return r;
}

// Leading bits equal to bit 31, counted one by one, with the low bit cleared.
int ref_lead_class(std::int32_t x)
{
    // The count starts at 1 because bit 31 matches itself. For x = 1, bits 31 to 1 are equal, so n
    // is 31 and the result 30; 0 and -1 give 32. An even class lets the square root halve the
    // shift exactly.
    std::uint32_t u = static_cast<std::uint32_t>(x), top = u >> 31;
    int n = 1;
    while (n < 32 && ((u >> (31 - n)) & 1) == top)
        n++;
    return n & ~1;
}

// Scales x by its class e so that a positive value lands in 64..255, the range the tables cover: 1
// << 24 has class 6 and is divided by 1 << 18, giving 64; 3 has class 30 and is multiplied by 64,
// giving 192. Zero and negative values clamp to 64, so the index less 64 stays within 0..191.
std::int64_t ref_step(std::int64_t x, int e)
{
    std::int64_t y = e < 24 ? floor_div(x, std::int64_t(1) << (24 - e)) : wrap_bits(x * (std::int64_t(1) << (e - 24)), 32);
    return y < 64 ? 64 : y > 255 ? 255 : y;
}

// Tables by plain search.
struct ref_tables {
    std::int64_t sqrt[192], rsqrt[192];
    ref_tables()
    {
        // s carries over from one entry to the next, as n only grows. Each entry is the largest s
        // with s · s <= n; the first has n = 64 · 2^18 = 2^24 and gives 4096.
        std::int64_t s = 0;
        for (int i = 0; i < 192; i++) {
            std::int64_t n = (i + 64) * (std::int64_t(1) << 18);
            while ((s + 1) * (s + 1) <= n)
                s++;
            sqrt[i] = s;
            // The largest r with (i + 64) · r² <= 2^30, which is 32768 / sqrt(i + 64) rounded
            // down. Entry 0 is exactly 4096, the starting value, and later entries are smaller.
            std::int64_t r = 4096;
            while ((i + 64) * r * r > (std::int64_t(1) << 30))
                r--;
            rsqrt[i] = r;
        }
    }
};

const ref_tables &tables()
{
    // Built on the first call and kept, as the searches are too slow to repeat for each lookup.
    static const ref_tables t;
    return t;
}

std::int64_t ref_square_root0(std::int32_t x)
{
    // Both values have class 32, which would make the shift below -1, so they are answered before
    // it.
    if (x == 0 || x == -1)
        return 0;
    int e = ref_lead_class(x);
    // For x = 1 << 24 the class is 6 and the step 64, so the root is 4096; shifted left by 12 and
    // divided by 4096 it gives 4096, the exact root.
    std::uint64_t root = static_cast<std::uint64_t>(tables().sqrt[ref_step(x, e) - 64]);
    return static_cast<std::int64_t>(((root << ((30 - e) / 2)) & 0xffffffffu) / 4096);
}

void ref_normal(const std::int16_t v[3], std::int64_t out[3])
{
    // The sum is at most 3 · 2^30, so it can wrap to a negative value, but not to 0 or -1. A
    // negative sum clamps to the first table entry.
    std::int64_t s = wrap_bits(std::int64_t(v[0]) * v[0] + std::int64_t(v[1]) * v[1] + std::int64_t(v[2]) * v[2], 32);
    int e = ref_lead_class(static_cast<std::int32_t>(s));
    std::int64_t f = tables().rsqrt[ref_step(s, e) - 64];
    // Class 32 arises here only for the zero vector, where (30 - e) / 2 would be -1, not a usable
    // shift; with 31 the result stays zero. For {0, 0, 32767} the class is 2, the factor 2052 and
    // the shift 14: 32767 · 2052 / 16384 floors to 4103.
    int shift = e == 32 ? 31 : (30 - e) / 2;
    for (int i = 0; i < 3; i++)
        out[i] = wrap_bits(floor_div(v[i] * f, std::int64_t(1) << shift), 16);
}

// A fixed pseudo-random stream with the extremes mixed in often.
struct lcg {
    // The constant seed makes a reported case number reproducible. Adding or removing a draw
    // changes all the values after it.
    std::uint64_t state = 0x2545f4914f6cdd1dull;
    std::uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Only 31 bits remain after the shift, so the top bit of the result is always clear; i32
        // fills it from a second draw moved up by 16.
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::int16_t i16()
    {
        static const std::int16_t edges[] = {-32768, 32767, 0, 4096, -4096, 1, -1, 2896};
        std::uint32_t k = next();
        // One draw in three picks an edge value. The pick uses bits from 8 upward, apart from the
        // remainder that made the choice, and the other values take a fresh draw.
        return k % 3 == 0 ? edges[(k >> 8) % 8] : static_cast<std::int16_t>(next());
    }
    std::int32_t i32()
    {
        static const std::int32_t edges[] = {INT_MIN, INT_MAX, 0, -1, 1, 32767, 32768, -32768, 0x7fff8000, -0x10000};
        std::uint32_t k = next();
        return k % 3 == 0 ? edges[(k >> 8) % 10] : static_cast<std::int32_t>(next() ^ (next() << 16));
    }
    velk_gte_matrix matrix()
    {
        velk_gte_matrix m;
        // Clearing the whole object also settles any padding bytes, which matters because tests
        // compare whole matrices with memcmp.
        std::memset(&m, 0, sizeof m);
        for (auto &row : m.m)
            for (std::int16_t &v : row)
                v = i16();
        for (std::int32_t &t : m.t)
            t = i32();
        return m;
    }
};

// Quarter-turn boundaries with their neighbours, angles beyond one turn, negative angles and the
// 16-bit extremes. The values are cast to std::int16_t by the tests, so new ones must fit that
// type.
const std::int64_t ANGLES[] = {0,    1,    2,    511,  512,  513,   1023,  1024,  1025,  1536,
                               2047, 2048, 2049, 3071, 3072, 3073,  4095,  4096,  5000,  1234,
                               -1,   -512, -1024, -2048, -3072, -4095, 32767, -32768};

// Runs fn in a process of its own (the arctangent table is process-wide).
void in_own_process(int (*fn)())
{
    // In this style the child runs the test program afresh, so it starts without a table set by an
    // earlier test, and what it sets never reaches the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The value fn returns becomes the exit status, so fn must return 0 when it finds no mismatch;
    // details go to stderr.
    EXPECT_EXIT(_exit(fn()), testing::ExitedWithCode(0), "");
}

} // namespace

TEST(FixedTables, Sine)
{
    const std::int16_t *t = velk_sin_table();
    ASSERT_EQ(t, velk_sin_table());
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[512], 2896);
    // The table stops just short of the quarter turn, yet its last entry already rounds up to
    // 4096: 4096 · sin(1023/4096 of a turn) is about 4095.995.
    EXPECT_EQ(t[1023], 4096);
    for (int i = 0; i < 1024; i++)
        ASSERT_EQ(t[i], ref_sin(i)) << "entry " << i;
}

TEST(FixedRotation, SineRules)
{
    // With only the X angle set, the hardware builder's m21 is sin and m11 cos.
    struct sc_case {
        std::int16_t a;
        int sin, cos;
    };
    const sc_case cases[] = {{0, 0, 4096},      {1024, 4096, 0}, {2048, 0, -4096},
                             {3072, -4096, 0},  {4096, 0, 4096}, {-1024, -4096, 0},
                             {512, 2896, 2896}, {-512, -2896, 2896}};
    for (const sc_case &c : cases) {
        velk_gte_matrix m;
        std::int16_t ang[3] = {c.a, 0, 0};
        velk_rot_matrix_gte(ang, &m);
        EXPECT_EQ(m.m[2][1], c.sin) << c.a;
        EXPECT_EQ(m.m[1][1], c.cos) << c.a;
    }
    // Every angle of the turn, and its negative through the library's rule.
    for (int a = -4096; a < 4096; a++) {
        // With Y and Z at zero their cosine is 4096 and their sine 0, so each product divides
        // exactly and the elements show the looked-up sine and cosine without rounding.
        velk_gte_matrix hw, lib;
        std::int16_t ang[3] = {static_cast<std::int16_t>(a), 0, 0};
        velk_rot_matrix_gte(ang, &hw);
        velk_rot_matrix_libgte(ang, &lib);
        ASSERT_EQ(hw.m[2][1], ref_sin(a)) << a;
        ASSERT_EQ(hw.m[1][1], ref_cos(a)) << a;
        ASSERT_EQ(lib.m[2][1], ref_sin(a)) << a;
        ASSERT_EQ(lib.m[1][1], ref_cos(a)) << a;
    }
}

TEST(FixedTables, SineOfAnyAngle)
{
    // The geometry engine's rule for any angle: its low 12 bits count.
    for (int a = -4096; a < 8192; a++) {
        ASSERT_EQ(velk_isin(a), ref_sin(a)) << a;
        ASSERT_EQ(velk_icos(a), ref_cos(a)) << a;
    }
}

TEST(FixedRotation, BuildersMatchReference)
{
    velk_gte_matrix id;
    std::int16_t zero[3] = {0, 0, 0};
    velk_rot_matrix_gte(zero, &id);
    ref_mat identity = {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}};
    expect_same(id, identity);

    for (std::int64_t ax : ANGLES)
        for (std::int64_t ay : ANGLES)
            for (std::int64_t az : ANGLES) {
                SCOPED_TRACE(testing::Message() << ax << ", " << ay << ", " << az);
                std::int16_t ang[3] = {static_cast<std::int16_t>(ax), static_cast<std::int16_t>(ay),
                                       static_cast<std::int16_t>(az)};
                velk_gte_matrix g, l;
                // Both matrices get marker translations before the build, so a builder that writes
                // there is noticed.
                g.t[0] = l.t[0] = 111, g.t[1] = l.t[1] = -222, g.t[2] = l.t[2] = 333;
                velk_rot_matrix_gte(ang, &g);
                velk_rot_matrix_libgte(ang, &l);
                expect_same(g, ref_rot_gte(ax, ay, az));
                expect_same(l, ref_rot_libgte(ax, ay, az));
                // Only the 3x3 part is written.
                EXPECT_EQ(g.t[0], 111);
                EXPECT_EQ(l.t[1], -222);
                EXPECT_EQ(g.t[2], 333);
                // The comparisons above do not stop the test, so without this return one wrong
                // formula could report thousands of angle triples.
                if (HasFailure())
                    return;
            }
}

TEST(FixedRotation, AgreesWithFloatRotations)
{
    // The two orders are the float builders' orders, to within the rounding.
    for (std::int64_t ax : ANGLES)
        for (std::int64_t ay : {0, 700, -1500, 3000})
            for (std::int64_t az : {0, 100, 2048, -777}) {
                std::int16_t ang[3] = {static_cast<std::int16_t>(ax), static_cast<std::int16_t>(ay),
                                       static_cast<std::int16_t>(az)};
                velk_gte_matrix g, l;
                velk_rot_matrix_gte(ang, &g);
                velk_rot_matrix_libgte(ang, &l);
                velk_mat4 fg = mat_rotate_ps1(ang[0], ang[1], ang[2]);
                velk_mat4 fl = mat_rotate_xyz(ang[0], ang[1], ang[2]);
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 3; c++) {
                        // The fixed-point elements carry the rounding of the sines and several
                        // floors, each losing up to one unit, hence a tolerance of 3 units of
                        // 1/4096.
                        ASSERT_NEAR(g.m[r][c], fg.m[4 * r + c] * 4096.0f, 3.0f) << ax << " " << ay << " " << az;
                        ASSERT_NEAR(l.m[r][c], fl.m[4 * r + c] * 4096.0f, 3.0f) << ax << " " << ay << " " << az;
                    }
            }
}

TEST(FixedRotation, InPlaceTurnsWrap)
{
    lcg rng;
    std::vector<velk_gte_matrix> mats;
    velk_gte_matrix wrap;
    std::memset(&wrap, 0, sizeof wrap);
    // (2896·32767 + 2896·32768) >> 12 = 46335 does not fit: it wraps to -19201.
    wrap.m[0][0] = 32767, wrap.m[1][0] = -32768;
    // The same pair of extremes in rows 1 and 2, the rows the X turn mixes; the pair above is for
    // the Z turn, which mixes rows 0 and 1.
    wrap.m[1][1] = 32767, wrap.m[2][1] = -32768;
    mats.push_back(wrap);
    for (int i = 0; i < 40; i++)
        mats.push_back(rng.matrix());
    // The angle is a full 32-bit integer here, but only its place within the turn counts: 70000
    // acts as 368, INT_MAX as 4095 and INT_MIN as 0.
    const std::int32_t angles[] = {0, 512, -512, 1024, 3000, -3000, 4095, 70000, INT_MAX, INT_MIN};

    velk_gte_matrix w = wrap;
    velk_rot_matrix_z_apply(512, &w);
    EXPECT_EQ(w.m[0][0], -19201);
    w = wrap;
    velk_rot_matrix_x_apply(512, &w);
    EXPECT_EQ(w.m[1][1], -19201);

    for (const velk_gte_matrix &m : mats)
        for (std::int32_t a : angles) {
            SCOPED_TRACE(a);
            // Each turn works on its own copy, as both references start from the unturned m.
            velk_gte_matrix z = m, x = m;
            velk_rot_matrix_z_apply(a, &z);
            velk_rot_matrix_x_apply(a, &x);
            expect_same(z, ref_rotate_rows(m, a, 0, 1));
            expect_same(x, ref_rotate_rows(m, a, 1, 2));
            EXPECT_EQ(std::memcmp(z.t, m.t, sizeof m.t), 0);
            if (HasFailure())
                return;
        }
}

TEST(FixedProducts, ApplyMatrixLv)
{
    velk_gte_matrix id;
    std::memset(&id, 0, sizeof id);
    id.m[0][0] = id.m[1][1] = id.m[2][2] = 4096;
    // With 4096 on the diagonal any 32-bit vector must come back unchanged, including values whose
    // products need more than 32 bits.
    const std::int32_t vs[][3] = {{1, -1, 0}, {100000, -100000, 32768}, {INT_MAX, INT_MIN, -32769},
                                  {0x12345678, -0x12345678, 65535}};
    for (const auto &v : vs) {
        std::int32_t out[3];
        velk_apply_matrix_lv(&id, v, out);
        EXPECT_EQ(out[0], v[0]);
        EXPECT_EQ(out[1], v[1]);
        EXPECT_EQ(out[2], v[2]);
    }

    lcg rng;
    for (int i = 0; i < 3000; i++) {
        velk_gte_matrix m = rng.matrix();
        std::int32_t v[3] = {rng.i32(), rng.i32(), rng.i32()}, out[3];
        velk_apply_matrix_lv(&m, v, out);
        for (int r = 0; r < 3; r++) {
            std::int64_t low = 0, high = 0;
            for (int j = 0; j < 3; j++) {
                // Splits the magnitude into its low 15 bits and the rest, and gives both parts the
                // sign. Widening to 64 bits first lets INT_MIN have a magnitude.
                std::int64_t mag = std::llabs(v[j]), sign = v[j] < 0 ? -1 : 1;
                low += sign * (mag % 32768) * m.m[r][j];
                high += sign * (mag / 32768) * m.m[r][j];
            }
            // The high part weighs 32768 / 4096 = 8 and needs no rounding. For -32769 times 4096,
            // low is -4096 and high is -4096, so the row is -1 - 32768 = -32769.
            ASSERT_EQ(out[r], wrap_bits(fx(low) + 8 * high, 32)) << "case " << i << " row " << r;
        }
    }
}

TEST(FixedProducts, Comp)
{
    velk_gte_matrix a, b, out;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    // 20000·8192 / 4096 = 40000 saturates; so does its negative.
    a.m[0][0] = 20000, a.m[1][1] = -20000, a.m[2][2] = 4096;
    b.m[0][0] = 8192, b.m[1][1] = 8192, b.m[2][2] = 4096;
    a.t[0] = INT_MAX, a.t[1] = 5, a.t[2] = 7;
    b.t[0] = 4096, b.t[1] = 65536 + 4096, b.t[2] = 0x8000;  // low 16 bits: 4096, 4096, -32768
    velk_gte_comp(&a, &b, &out);
    EXPECT_EQ(out.m[0][0], 32767);
    EXPECT_EQ(out.m[1][1], -32768);
    EXPECT_EQ(out.m[2][2], 4096);
    EXPECT_EQ(out.t[0], INT_MIN + 19999);  // INT_MAX + 20000 wraps
    EXPECT_EQ(out.t[1], 5 - 20000);
    EXPECT_EQ(out.t[2], 7 - 32768);

    lcg rng;
    for (int i = 0; i < 3000; i++) {
        a = rng.matrix(), b = rng.matrix();
        velk_gte_comp(&a, &b, &out);
        for (int r = 0; r < 3; r++) {
            std::int64_t t = 0;
            for (int c = 0; c < 3; c++) {
                // Three products can reach 3 · 2^30, past a signed 32-bit value, so the reference
                // sums in 64 bits, floors once and only then saturates.
                std::int64_t sum = 0;
                for (int k = 0; k < 3; k++)
                    sum += std::int64_t(a.m[r][k]) * b.m[k][c];
                ASSERT_EQ(out.m[r][c], sat(fx(sum))) << "case " << i;
                t += std::int64_t(a.m[r][c]) * wrap_bits(b.t[c], 16);
            }
            // The translation wraps at 32 bits where the 3x3 part saturates at 16, and only the
            // low 16 bits of b's translation enter the product.
            ASSERT_EQ(out.t[r], wrap_bits(a.t[r] + fx(t), 32)) << "case " << i;
        }
        // The result may overwrite either operand.
        velk_gte_matrix a2 = a, b2 = b;
        // This holds only if the operands are read before the result overwrites them: a.m[0][0],
        // for instance, feeds all of out's first row.
        velk_gte_comp(&a2, &b, &a2);
        velk_gte_comp(&a, &b2, &b2);
        ASSERT_EQ(std::memcmp(&a2, &out, sizeof out), 0);
        ASSERT_EQ(std::memcmp(&b2, &out, sizeof out), 0);
    }
}

TEST(FixedProducts, Scale)
{
    velk_gte_matrix m;
    std::memset(&m, 0, sizeof m);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m.m[r][c] = static_cast<std::int16_t>(1000 * (r * 3 + c) - 3999);
    velk_gte_matrix before = m;
    // Only the low 16 bits count: 65536 + 4096 acts as 4096 and leaves m alone.
    std::int32_t unit[3] = {65536 + 4096, -65536 + 4096, 4096};
    velk_gte_scale(&m, unit);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);

    lcg rng;
    for (int i = 0; i < 3000; i++) {
        m = rng.matrix();
        before = m;
        // Every seventh case sets the third factor to 65534, whose low 16 bits read as -2, so the
        // truncation is also tested with a change of sign.
        std::int32_t v[3] = {rng.i32(), rng.i32(), i % 7 == 0 ? 32767 * 2 : rng.i16()};
        velk_gte_scale(&m, v);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(m.m[r][c], sat(fx(std::int64_t(before.m[r][c]) * wrap_bits(v[c], 16)))) << "case " << i;
    }
}

TEST(FixedConversions, FloatMatrices)
{
    velk_mat4 f = {};
    // The first five sit halfway between units and go to the even neighbour: 1.5 and 2.5 both give
    // 2, and 0.5 gives 0. 8.0 would be 32768 and saturates to 32767, while -7.9999 is about
    // -32767.6 and rounds to -32768.
    const float elems[9] = {0.5f / 4096, 1.5f / 4096, -0.5f / 4096, 2.5f / 4096, -1.5f / 4096, 8.0f, -8.0f, -7.9999f,
                            1.0f};
    const std::int16_t want[9] = {0, 2, 0, 2, -2, 32767, -32768, -32768, 4096};
    for (int i = 0; i < 9; i++)
        f.m[4 * (i / 3) + i % 3] = elems[i];
    // The translation sits in the fourth column of each row and is rounded without the factor
    // 4096: 2.5 gives 2, -3.5 gives -4, and 1e12 saturates.
    f.m[3] = 2.5f, f.m[7] = -3.5f, f.m[11] = 1e12f;
    f.m[12] = 99, f.m[15] = 99;  // ignored
    velk_gte_matrix g = velk_gte_from_mat4(f);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(g.m[i / 3][i % 3], want[i]) << "element " << i;
    EXPECT_EQ(g.t[0], 2);
    EXPECT_EQ(g.t[1], -4);
    EXPECT_EQ(g.t[2], INT_MAX);

    // Not-a-number converts to 0 in both parts, while values too far below the range, infinity
    // included, stop at INT_MIN.
    f.m[0] = std::nanf(""), f.m[3] = -1e12f, f.m[7] = std::nanf(""), f.m[11] = -std::numeric_limits<float>::infinity();
    g = velk_gte_from_mat4(f);
    EXPECT_EQ(g.m[0][0], 0);
    EXPECT_EQ(g.t[0], INT_MIN);
    EXPECT_EQ(g.t[1], 0);
    EXPECT_EQ(g.t[2], INT_MIN);

    // Every integer transform survives the trip through floats.
    lcg rng;
    for (int i = 0; i < 2000; i++) {
        velk_gte_matrix m = rng.matrix();
        // Translations stay from -2^24 to 2^24 - 1, because a float holds every integer of that
        // size exactly. Larger ones could be rounded and fail the round trip.
        for (std::int32_t &t : m.t)
            t = static_cast<std::int32_t>(rng.next() % (1u << 25)) - (1 << 24);
        velk_mat4 back = velk_gte_to_mat4(&m);
        EXPECT_EQ(back.m[0], m.m[0][0] / 4096.0f);
        EXPECT_EQ(back.m[12], 0);
        EXPECT_EQ(back.m[15], 1);
        velk_gte_matrix again = velk_gte_from_mat4(back);
        ASSERT_EQ(std::memcmp(&again, &m, sizeof m), 0) << "case " << i;
    }
}

TEST(FixedRoots, SquareRoot0)
{
    EXPECT_EQ(velk_square_root0(0), 0);
    EXPECT_EQ(velk_square_root0(-1), 0);
    EXPECT_EQ(velk_square_root0(4096 * 4096), 4096);
    EXPECT_EQ(velk_square_root0(1), 1);
    EXPECT_EQ(velk_square_root0(1 << 30), 32768);

    std::vector<std::int32_t> xs = {2, 3, 4, 5, 63, 64, 255, 256, 1000, 65535, 0x00ffffff, 0x01000000,
                                    0x3fffffff, 0x40000000, INT_MAX, INT_MIN, -2, -3, -4, -5, -1000, -0x40000000};
    lcg rng;
    // The random shift spreads the values over all magnitudes, so that every class is likely to
    // occur. The draws have 31 bits and are never negative, so every fifth one is negated.
    for (int i = 0; i < 5000; i++)
        xs.push_back(static_cast<std::int32_t>(rng.next() >> (rng.next() % 32)) * (i % 5 == 0 ? -1 : 1));
    for (std::int32_t x : xs) {
        std::int32_t got = velk_square_root0(x);
        ASSERT_EQ(got, ref_square_root0(x)) << x;
        // Of a positive value it is the square root within the table's step.
        if (x > 0) {
            // One table step is at most 1/64 of the value, which is about 0.8 % of its root; the
            // extra 1 covers the final cut to an integer.
            double root = std::sqrt(static_cast<double>(x));
            ASSERT_NEAR(got, root, root * 0.01 + 1) << x;
        }
    }
}

TEST(FixedRoots, VectorNormal)
{
    struct normal_case {
        std::int16_t v[3];
        std::int16_t want[3];
    };
    // For {1, 1, 0} the squared length is 2, the step 128 and the factor 32768 / sqrt(128) cut to
    // 2896, with no shift. The long vector comes out at 4103 rather than 4096 because the table is
    // coarse.
    const normal_case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {4096, 0, 0}},
        {{0, -4096, 0}, {0, -4096, 0}},
        {{0, 0, 32767}, {0, 0, 4103}},
        {{1, 1, 0}, {2896, 2896, 0}},
    };
    for (const normal_case &c : cases) {
        std::int16_t out[3];
        velk_vector_normal_s(c.v, out);
        EXPECT_EQ(out[0], c.want[0]);
        EXPECT_EQ(out[1], c.want[1]);
        EXPECT_EQ(out[2], c.want[2]);
    }

    // The squared length wraps past 2^31 and 2^32 - 1 like the hardware's sum.
    std::vector<std::array<std::int16_t, 3>> vs = {
        {-32768, -32768, -32768}, {32767, 32767, 32767}, {-32768, -32768, 0}, {32767, -32768, 1}, {-1, 0, 0}};
    lcg rng;
    for (int i = 0; i < 5000; i++) {
        // Shifting the parts down by up to 15 bits gives short vectors as well as long ones, so
        // different classes are reached.
        int shift = static_cast<int>(rng.next() % 16);
        vs.push_back({static_cast<std::int16_t>(rng.i16() >> shift), static_cast<std::int16_t>(rng.i16() >> shift),
                      static_cast<std::int16_t>(rng.i16() >> shift)});
    }
    for (const auto &v : vs) {
        std::int16_t out[3];
        std::int64_t want[3];
        velk_vector_normal_s(v.data(), out);
        ref_normal(v.data(), want);
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(out[i], want[i]) << v[0] << " " << v[1] << " " << v[2];
        double len2 = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
        // The length is checked only where the squared sum fits a signed 32-bit value; from 2^31
        // on it wraps negative and the result is no longer of unit length.
        if (len2 > 0 && len2 < 2147483648.0) {
            double got = std::sqrt(double(out[0]) * out[0] + double(out[1]) * out[1] + double(out[2]) * out[2]);
            ASSERT_NEAR(got, 4096, 4096 * 0.01 + 3) << v[0] << " " << v[1] << " " << v[2];
        }
    }
}

namespace {

// Values close to 0x200000, where the way of dividing changes, along with small ones and the
// 32-bit extremes in both signs.
const std::int32_t COORDS[] = {0,        1,        -1,       2,         3,         1000,       -1000,
                               1024,     1025,     0x1fffff, -0x1fffff, 0x200000,  -0x200000,  0x200001,
                               0x7fffff, INT_MAX,  INT_MIN,  123456789, -987654321, 2147481600, -2147481601};

// The table method from the arctangent rules, in 64-bit integers.
std::int64_t ref_ratan2(std::int64_t y, std::int64_t x, const std::int16_t *a)
{
    // The origin has no angle, and both divisions below would divide by zero.
    if (x == 0 && y == 0)
        return 0;
    std::int64_t ax = std::llabs(x), ay = std::llabs(y), index, angle;
    if (ay < ax) {
        // The smaller part over the larger, in 1/1024 steps. Below 0x200000, ay * 1024 still fits
        // a signed 32-bit integer; above it the divisor is reduced instead, which gives a slightly
        // different index.
        index = ay < 0x200000 ? ay * 1024 / ax : ay / (ax / 1024);
        // Cutting ax / 1024 down can raise the quotient to 1024 but not past it, since the divisor
        // is at least 2048 there. This is why the table has 1025 entries.
        EXPECT_LE(index, 1024);
        angle = a[index];
    } else {
        index = ax < 0x200000 ? ax * 1024 / ay : ax / (ay / 1024);
        EXPECT_LE(index, 1024);
        // From 45 degrees up, the ratio is turned over and the angle counted back from the quarter
        // turn, so equal parts read entry 1024.
        angle = 1024 - a[index];
    }
    // The first-quadrant angle is mirrored for negative x and then negated for negative y, in that
    // order: 512 becomes 1536 for (1, -1) and -1536 for (-1, -1).
    if (x < 0)
        angle = 2048 - angle;
    return y < 0 ? -angle : angle;
}

std::int64_t float_ratan2(std::int32_t y, std::int32_t x)
{
    return std::llround(std::atan2(double(y), double(x)) * 2048.0 / 3.14159265358979323846);
}

int check_ratan2_float()
{
    struct atan_case {
        std::int32_t y, x, want;
    };
    // Rounding shows in the last rows: 1 over 4096 is about 0.16 of a unit and gives 0, 1 over
    // 1000 is about 0.65 and gives 1. The half turn comes out as +2048 when y is 0.
    const atan_case cases[] = {{1, 1, 512},      {0, -5, 2048},     {-1, 0, -1024},     {0, 0, 0},
                               {1, -1, 1536},    {-1, -1, -1536},   {3, 0, 1024},       {0, 7, 0},
                               {INT_MIN, INT_MIN, -1536}, {1, 4096, 0}, {1, 1000, 1}, {INT_MIN, INT_MAX, -512}};
    int bad = 0;
    for (const atan_case &c : cases)
        if (velk_ratan2(c.y, c.x) != c.want) {
            std::fprintf(stderr, "ratan2(%d, %d) = %d, want %d\n", c.y, c.x, velk_ratan2(c.y, c.x), c.want);
            bad++;
        }
    return bad;
}

int check_ratan2_table()
{
    // A table with every entry distinct tells which index was read; the
    // natural table must give the float answer within one unit.
    std::int16_t marked[1025], natural[1025];
    for (int i = 0; i < 1025; i++) {
        // 37 and 1031 share no factor and i stays below 1031, so no remainder repeats; the entries
        // range from -500 to 530.
        marked[i] = static_cast<std::int16_t>((i * 37) % 1031 - 500);
        natural[i] = static_cast<std::int16_t>(std::llround(std::atan(i / 1024.0) * 2048.0 / 3.14159265358979323846));
    }
    marked[1024] = 77;
    velk_ratan2_set_table(marked);
    marked[1024] = 0;  // the table was copied
    int bad = 0;
    // Equal parts read entry 1024, so (5, 5) gives 1024 - 77 = 947 and (-5, -5) gives -(2048 -
    // 947) = -1101. A table that was only pointed to would read 0 and give 1024.
    if (velk_ratan2(0, 0) != 0 || velk_ratan2(5, 5) != 1024 - 77 || velk_ratan2(-5, -5) != -(2048 - (1024 - 77)) ||
        velk_ratan2(INT_MIN, INT_MIN) != -(2048 - (1024 - 77)))
        bad++;
    // Restored because the reference below reads this array, which must match the copy taken when
    // the table was set.
    marked[1024] = 77;
    for (std::int32_t y : COORDS)
        for (std::int32_t x : COORDS)
            if (velk_ratan2(y, x) != ref_ratan2(y, x, marked)) {
                std::fprintf(stderr, "marked ratan2(%d, %d) = %d, want %lld\n", y, x, velk_ratan2(y, x),
                             static_cast<long long>(ref_ratan2(y, x, marked)));
                bad++;
            }
    velk_ratan2_set_table(natural);
    for (std::int32_t y : COORDS)
        for (std::int32_t x : COORDS)
            if (velk_ratan2(y, x) != ref_ratan2(y, x, natural) || std::llabs(velk_ratan2(y, x) - float_ratan2(y, x)) > 1) {
                std::fprintf(stderr, "natural ratan2(%d, %d) = %d\n", y, x, velk_ratan2(y, x));
                bad++;
            }
    // Taking the table away returns to floating point.
    velk_ratan2_set_table(nullptr);
    // With a table still in place the answer could differ, so matching the rounded float formula
    // shows the fallback is back in use.
    if (velk_ratan2(123, -4567) != float_ratan2(123, -4567))
        bad++;
    return bad;
}

} // namespace

TEST(FixedAtan, WithoutTable)
{
    // A process of its own, because this check needs a state in which no table has been set.
    in_own_process(check_ratan2_float);
}

TEST(FixedAtan, WithTable)
{
    in_own_process(check_ratan2_table);
}
