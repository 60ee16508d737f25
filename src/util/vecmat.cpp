// Float 4x4 matrices: products, the translation, scale and rotation builders
// in the console's angle unit, and the affine and general inverses.
#include "util/vecmat.h"

// 2π / 4096 as the single-precision constant the rotation builders multiply by.
static const float ANGLE_TO_RADIANS = 0.0015339808f;

velk_mat4 mat_identity()
{
    velk_mat4 r = {};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

velk_mat4 mat_mul(const velk_mat4 &a, const velk_mat4 &b)
{
    velk_mat4 r;
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 4; col++)
            r.m[4 * row + col] = a.m[4 * row] * b.m[col] + a.m[4 * row + 1] * b.m[4 + col] +
                                 a.m[4 * row + 2] * b.m[8 + col] + a.m[4 * row + 3] * b.m[12 + col];
    return r;
}

velk_mat4 mat_translate(float x, float y, float z)
{
    velk_mat4 r = mat_identity();
    r.m[3] = x;
    r.m[7] = y;
    r.m[11] = z;
    return r;
}

velk_mat4 mat_scale(float x, float y, float z)
{
    velk_mat4 r = {};
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    r.m[15] = 1.0f;
    return r;
}

namespace {

struct sincos3 {
    float sx, cx, sy, cy, sz, cz;
};

sincos3 angles_sincos(float ax, float ay, float az)
{
    float rx = ax * ANGLE_TO_RADIANS, ry = ay * ANGLE_TO_RADIANS, rz = az * ANGLE_TO_RADIANS;
    return sincos3{std::sin(rx), std::cos(rx), std::sin(ry), std::cos(ry), std::sin(rz), std::cos(rz)};
}

velk_mat4 rotation_rows(float m00, float m01, float m02, float m10, float m11, float m12,
                        float m20, float m21, float m22)
{
    velk_mat4 r = {};
    r.m[0] = m00, r.m[1] = m01, r.m[2] = m02;
    r.m[4] = m10, r.m[5] = m11, r.m[6] = m12;
    r.m[8] = m20, r.m[9] = m21, r.m[10] = m22;
    r.m[15] = 1.0f;
    return r;
}

} // namespace

velk_mat4 mat_rotate_ps1(float ax, float ay, float az)
{
    sincos3 a = angles_sincos(ax, ay, az);
    return rotation_rows(a.cy * a.cz, a.sy * a.sx * a.cz - a.cx * a.sz, a.sy * a.cx * a.cz + a.sx * a.sz,
                         a.cy * a.sz, a.sy * a.sx * a.sz + a.cx * a.cz, a.sy * a.cx * a.sz - a.sx * a.cz,
                         -a.sy, a.sx * a.cy, a.cx * a.cy);
}

velk_mat4 mat_rotate_xyz(float ax, float ay, float az)
{
    sincos3 a = angles_sincos(ax, ay, az);
    return rotation_rows(a.cy * a.cz, -a.cy * a.sz, a.sy,
                         a.sx * a.sy * a.cz + a.cx * a.sz, a.cx * a.cz - a.sx * a.sy * a.sz, -a.sx * a.cy,
                         a.sx * a.sz - a.cx * a.sy * a.cz, a.cx * a.sy * a.sz + a.sx * a.cz, a.cx * a.cy);
}

double mat_det3(const velk_mat4 &m)
{
    const float *e = m.m;
    return static_cast<double>(e[0]) * (static_cast<double>(e[5]) * e[10] - static_cast<double>(e[6]) * e[9]) -
           static_cast<double>(e[1]) * (static_cast<double>(e[4]) * e[10] - static_cast<double>(e[6]) * e[8]) +
           static_cast<double>(e[2]) * (static_cast<double>(e[4]) * e[9] - static_cast<double>(e[5]) * e[8]);
}

velk_mat4 mat_inverse_affine(const velk_mat4 &m)
{
    const float *e = m.m;
    // Adjugate of the 3x3 part (transposed cofactors).
    float c00 = e[5] * e[10] - e[6] * e[9];
    float c01 = e[2] * e[9] - e[1] * e[10];
    float c02 = e[1] * e[6] - e[2] * e[5];
    float c10 = e[6] * e[8] - e[4] * e[10];
    float c11 = e[0] * e[10] - e[2] * e[8];
    float c12 = e[2] * e[4] - e[0] * e[6];
    float c20 = e[4] * e[9] - e[5] * e[8];
    float c21 = e[1] * e[8] - e[0] * e[9];
    float c22 = e[0] * e[5] - e[1] * e[4];
    float det = e[0] * c00 + e[1] * c10 + e[2] * c20;
    // Written so that a NaN determinant also gives the identity.
    if (!(std::fabs(det) >= 1e-12f))
        return mat_identity();
    float inv = 1.0f / det;
    velk_mat4 r = rotation_rows(c00 * inv, c01 * inv, c02 * inv, c10 * inv, c11 * inv, c12 * inv,
                                c20 * inv, c21 * inv, c22 * inv);
    r.m[3] = -(r.m[0] * e[3] + r.m[1] * e[7] + r.m[2] * e[11]);
    r.m[7] = -(r.m[4] * e[3] + r.m[5] * e[7] + r.m[6] * e[11]);
    r.m[11] = -(r.m[8] * e[3] + r.m[9] * e[7] + r.m[10] * e[11]);
    return r;
}

velk_mat4 mat_invert(const velk_mat4 &m)
{
    const float *a = m.m;
    // The 2x2 minors of the top two rows (s) and of the bottom two rows (c).
    float s0 = a[0] * a[5] - a[4] * a[1];
    float s1 = a[0] * a[6] - a[4] * a[2];
    float s2 = a[0] * a[7] - a[4] * a[3];
    float s3 = a[1] * a[6] - a[5] * a[2];
    float s4 = a[1] * a[7] - a[5] * a[3];
    float s5 = a[2] * a[7] - a[6] * a[3];
    float c5 = a[10] * a[15] - a[14] * a[11];
    float c4 = a[9] * a[15] - a[13] * a[11];
    float c3 = a[9] * a[14] - a[13] * a[10];
    float c2 = a[8] * a[15] - a[12] * a[11];
    float c1 = a[8] * a[14] - a[12] * a[10];
    float c0 = a[8] * a[13] - a[12] * a[9];
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (!(std::fabs(det) >= 1e-20f))
        return mat_identity();
    float k = 1.0f / det;
    velk_mat4 r;
    float *b = r.m;
    b[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * k;
    b[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k;
    b[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * k;
    b[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k;
    b[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k;
    b[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * k;
    b[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k;
    b[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * k;
    b[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * k;
    b[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k;
    b[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * k;
    b[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k;
    b[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k;
    b[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * k;
    b[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k;
    b[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * k;
    return r;
}
