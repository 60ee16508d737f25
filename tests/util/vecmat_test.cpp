// Float vectors and matrices: vector algebra, the matrix layout and product
// order, the two rotation orders and both inverses.
#include "util/vecmat.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expect_vec(velk_vec3 got, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
    EXPECT_NEAR(got.z, z, tol);
}

void expect_mat(const velk_mat4 &got, const velk_mat4 &want, float tol)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

// An affine matrix with rotation, non-uniform scale and translation.
velk_mat4 sample_affine()
{
    return mat_mul(mat_translate(3.5f, -2.0f, 40.0f),
                   mat_mul(mat_rotate_ps1(300, -1200, 777), mat_scale(2.0f, 0.5f, 3.0f)));
}

// Single-axis rotations written from the textbook forms, in the console's unit.
velk_mat4 rx(float a)
{
    float r = a * 2.0f * 3.14159265358979f / 4096.0f, s = std::sin(r), c = std::cos(r);
    velk_mat4 m = mat_identity();
    m.m[5] = c, m.m[6] = -s, m.m[9] = s, m.m[10] = c;
    return m;
}

velk_mat4 ry(float a)
{
    float r = a * 2.0f * 3.14159265358979f / 4096.0f, s = std::sin(r), c = std::cos(r);
    velk_mat4 m = mat_identity();
    m.m[0] = c, m.m[2] = s, m.m[8] = -s, m.m[10] = c;
    return m;
}

velk_mat4 rz(float a)
{
    float r = a * 2.0f * 3.14159265358979f / 4096.0f, s = std::sin(r), c = std::cos(r);
    velk_mat4 m = mat_identity();
    m.m[0] = c, m.m[1] = -s, m.m[4] = s, m.m[5] = c;
    return m;
}

} // namespace

TEST(Vec3, Algebra)
{
    velk_vec3 a = v3(1, 2, 3), b = v3(-4, 5, 0.5f);
    expect_vec(v3_add(a, b), -3, 7, 3.5f);
    expect_vec(v3_sub(a, b), 5, -3, 2.5f);
    expect_vec(v3_scale(a, -2), -2, -4, -6);
    EXPECT_FLOAT_EQ(v3_dot(a, b), -4 + 10 + 1.5f);
    expect_vec(v3_cross(v3(1, 0, 0), v3(0, 1, 0)), 0, 0, 1);
    velk_vec3 c = v3_cross(a, b);
    EXPECT_NEAR(v3_dot(c, a), 0, 1e-5f);
    EXPECT_NEAR(v3_dot(c, b), 0, 1e-5f);
    expect_vec(c, 2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4);
    EXPECT_FLOAT_EQ(v3_len(v3(2, 3, 6)), 7);
}

TEST(Vec3, Normalise)
{
    expect_vec(v3_norm(v3(3, 0, -4)), 0.6f, 0, -0.8f);
    EXPECT_NEAR(v3_len(v3_norm(v3(1e-6f, 2e-6f, 0))), 1, 1e-5f);
    // At or below 1e-8 the vector comes back as it is.
    expect_vec(v3_norm(v3(0, 0, 0)), 0, 0, 0, 0);
    velk_vec3 tiny = v3_norm(v3(5e-9f, 0, 0));
    EXPECT_EQ(tiny.x, 5e-9f);
}

TEST(Mat4, LayoutAndProductOrder)
{
    velk_mat4 t = mat_translate(7, 8, 9);
    EXPECT_EQ(t.m[3], 7);
    EXPECT_EQ(t.m[7], 8);
    EXPECT_EQ(t.m[11], 9);
    EXPECT_EQ(t.m[15], 1);
    // b is applied first: scale by 2, then move by 1.
    expect_vec(mat_transform_point(mat_mul(mat_translate(1, 0, 0), mat_scale(2, 2, 2)), v3(1, 0, 0)), 3, 0, 0);
    expect_vec(mat_transform_point(mat_mul(mat_scale(2, 2, 2), mat_translate(1, 0, 0)), v3(1, 0, 0)), 4, 0, 0);
    // The product of two transforms acts as one after the other.
    velk_mat4 a = sample_affine(), b = mat_mul(mat_rotate_xyz(-50, 900, 2000), mat_translate(-1, 2, -3));
    velk_vec3 p = v3(0.25f, -3, 5);
    velk_vec3 one = mat_transform_point(mat_mul(a, b), p), two = mat_transform_point(a, mat_transform_point(b, p));
    expect_vec(one, two.x, two.y, two.z, 1e-4f);
    expect_mat(mat_mul(mat_identity(), a), a, 0);
    expect_mat(mat_mul(a, mat_identity()), a, 0);
}

TEST(Mat4, TransformPointAndDirection)
{
    velk_mat4 m = mat_mul(mat_translate(10, 20, 30), mat_scale(2, 3, 4));
    // The bottom row takes no part: no projective division.
    m.m[12] = 5, m.m[13] = 6, m.m[14] = 7, m.m[15] = 8;
    expect_vec(mat_transform_point(m, v3(1, 1, 1)), 12, 23, 34);
    expect_vec(mat_transform_dir(m, v3(1, 1, 1)), 2, 3, 4);
}

TEST(Mat4, Rotations)
{
    // A quarter turn about X takes +Y to +Z; about Y, +Z to +X; about Z, +X to +Y.
    expect_vec(mat_transform_point(mat_rotate_ps1(1024, 0, 0), v3(0, 1, 0)), 0, 0, 1);
    expect_vec(mat_transform_point(mat_rotate_ps1(0, 1024, 0), v3(0, 0, 1)), 1, 0, 0);
    expect_vec(mat_transform_point(mat_rotate_ps1(0, 0, 1024), v3(1, 0, 0)), 0, 1, 0);

    const float angles[] = {1, 300, 1024, 2048, -700, 4095, 10000};
    for (float a : angles) {
        SCOPED_TRACE(a);
        // With one angle the two orders agree.
        expect_mat(mat_rotate_ps1(a, 0, 0), mat_rotate_xyz(a, 0, 0), 0);
        expect_mat(mat_rotate_ps1(0, a, 0), mat_rotate_xyz(0, a, 0), 0);
        expect_mat(mat_rotate_ps1(0, 0, a), mat_rotate_xyz(0, 0, a), 0);
        expect_mat(mat_rotate_ps1(a, 0, 0), rx(a), 1e-5f);
        expect_mat(mat_rotate_ps1(0, a, 0), ry(a), 1e-5f);
        expect_mat(mat_rotate_ps1(0, 0, a), rz(a), 1e-5f);
    }
    // Three angles: the console's Rz·Ry·Rx against the reverse order.
    const float triples[][3] = {{300, -1200, 777}, {1024, 1024, 1024}, {-3000, 50, 2222}};
    for (const auto &t : triples) {
        expect_mat(mat_rotate_ps1(t[0], t[1], t[2]), mat_mul(rz(t[2]), mat_mul(ry(t[1]), rx(t[0]))), 2e-5f);
        expect_mat(mat_rotate_xyz(t[0], t[1], t[2]), mat_mul(rx(t[0]), mat_mul(ry(t[1]), rz(t[2]))), 2e-5f);
        velk_mat4 r = mat_rotate_xyz(t[0], t[1], t[2]);
        EXPECT_EQ(r.m[3], 0);
        EXPECT_EQ(r.m[7], 0);
        EXPECT_EQ(r.m[11], 0);
        EXPECT_EQ(r.m[12], 0);
        EXPECT_EQ(r.m[15], 1);
    }
}

TEST(Mat4, Inverses)
{
    velk_mat4 a = sample_affine();
    expect_mat(mat_mul(mat_inverse_affine(a), a), mat_identity(), 1e-5f);
    expect_mat(mat_mul(a, mat_invert(a)), mat_identity(), 1e-5f);
    expect_mat(mat_inverse_affine(a), mat_invert(a), 1e-5f);
    expect_mat(mat_inverse_affine(mat_translate(1, -2, 3)), mat_translate(-1, 2, -3), 0);

    // A projective matrix only the general inverse handles.
    velk_mat4 p = {{1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 0.5f, 0, 1, 2}};
    expect_mat(mat_mul(p, mat_invert(p)), mat_identity(), 1e-5f);
    expect_mat(mat_mul(mat_invert(p), p), mat_identity(), 1e-5f);

    // Singular input gives the identity.
    velk_mat4 zero_row = a;
    zero_row.m[4] = zero_row.m[5] = zero_row.m[6] = 0;
    expect_mat(mat_inverse_affine(zero_row), mat_identity(), 0);
    velk_mat4 flat = mat_scale(1, 1, 0);
    expect_mat(mat_invert(flat), mat_identity(), 0);
    expect_mat(mat_inverse_affine(mat_scale(1e-5f, 1e-5f, 1e-5f)), mat_identity(), 0);
    velk_mat4 nan = a;
    nan.m[0] = std::nanf("");
    expect_mat(mat_inverse_affine(nan), mat_identity(), 0);
    expect_mat(mat_invert(nan), mat_identity(), 0);
}
