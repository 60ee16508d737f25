// Single-precision 3-vectors and row-major 4x4 matrices for the float paths
// (enhanced projection, cameras, glTF models, scripted objects); no state.
#pragma once

#include <cmath>

// A float 3-vector, passed and returned by value.
struct velk_vec3 {
    float x, y, z;
};

// Row-major: row r, column c at m[4r + c]. Points are column vectors
// multiplied on the right (p' = M p): the translation sits in m[3], m[7],
// m[11] and an affine matrix ends with the row 0, 0, 0, 1.
struct velk_mat4 {
    float m[16];
};

inline velk_vec3 v3(float x, float y, float z)
{
    return velk_vec3{x, y, z};
}

inline velk_vec3 v3_add(velk_vec3 a, velk_vec3 b)
{
    return velk_vec3{a.x + b.x, a.y + b.y, a.z + b.z};
}

inline velk_vec3 v3_sub(velk_vec3 a, velk_vec3 b)
{
    return velk_vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline velk_vec3 v3_scale(velk_vec3 a, float s)
{
    return velk_vec3{a.x * s, a.y * s, a.z * s};
}

inline float v3_dot(velk_vec3 a, velk_vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline velk_vec3 v3_cross(velk_vec3 a, velk_vec3 b)
{
    return velk_vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float v3_len(velk_vec3 a)
{
    return std::sqrt(v3_dot(a, a));
}

// a scaled to length 1; a vector not longer than 1e-8 comes back unchanged.
inline velk_vec3 v3_norm(velk_vec3 a)
{
    float len = v3_len(a);
    return len > 1e-8f ? v3_scale(a, 1.0f / len) : a;
}

velk_mat4 mat_identity();
// a·b: b is applied to a point first.
velk_mat4 mat_mul(const velk_mat4 &a, const velk_mat4 &b);
velk_mat4 mat_translate(float x, float y, float z);
velk_mat4 mat_scale(float x, float y, float z);
// Angles in the console's unit, 4096 to a turn. mat_rotate_ps1 is Rz·Ry·Rx
// (X applied first, the console's order); mat_rotate_xyz is Rx·Ry·Rz.
velk_mat4 mat_rotate_ps1(float ax, float ay, float az);
velk_mat4 mat_rotate_xyz(float ax, float ay, float az);
// Inverse of an affine matrix; the identity when the 3x3 part is singular
// (determinant magnitude below 1e-12).
velk_mat4 mat_inverse_affine(const velk_mat4 &m);
// The determinant of the 3x3 part: negative for a matrix that mirrors.
double mat_det3(const velk_mat4 &m);
// Inverse of a general matrix by cofactors; the identity when the
// determinant's magnitude is below 1e-20.
velk_mat4 mat_invert(const velk_mat4 &m);

// m·(p, 1) without the perspective division: the bottom row is ignored.
inline velk_vec3 mat_transform_point(const velk_mat4 &m, velk_vec3 p)
{
    const float *e = m.m;
    return velk_vec3{e[0] * p.x + e[1] * p.y + e[2] * p.z + e[3],
                     e[4] * p.x + e[5] * p.y + e[6] * p.z + e[7],
                     e[8] * p.x + e[9] * p.y + e[10] * p.z + e[11]};
}

// The upper 3x3 of m applied to a direction (no translation).
inline velk_vec3 mat_transform_dir(const velk_mat4 &m, velk_vec3 d)
{
    const float *e = m.m;
    return velk_vec3{e[0] * d.x + e[1] * d.y + e[2] * d.z,
                     e[4] * d.x + e[5] * d.y + e[6] * d.z,
                     e[8] * d.x + e[9] * d.y + e[10] * d.z};
}
