// glTF animation channels evaluated at a time (step, linear with the short-way
// quaternion slerp, cubic Hermite spline) and local matrices from T, R and S.
#include <cmath>
#include <cstring>

#include "model/gltf.h"

namespace {

void copy(float *out, const float *v, int n)
{
    std::memcpy(out, v, static_cast<std::size_t>(n) * sizeof(float));
}

// Weights a and b blend the two quaternions; taking the absolute dot product and negating b when
// the dot is negative treats q1 and -q1 as the same rotation.
void slerp(float *out, const float *q0, const float *q1, float u)
{
    const float d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    const float ad = std::fabs(d);
    float a, b;
    // Close to parallel, sin(theta) nears zero and the division loses precision, so plain linear
    // weights are used. The result is then slightly shorter than unit length, which normalise_quat
    // puts right at the end of velk_gltf_sample.
    if (ad < 0.9995f) {
        const float theta = std::acos(ad);
        const float s = std::sin(theta);
        a = std::sin((1.0f - u) * theta) / s;
        b = std::sin(u * theta) / s;
    } else {
        a = 1.0f - u;
        b = u;
    }
    if (d < 0.0f)
        b = -b; // the shorter way round
    for (int k = 0; k < 4; k++)
        out[k] = a * q0[k] + b * q1[k];
}

// A zero-length quaternion has no direction to keep and becomes the identity (0, 0, 0, 1).
void normalise_quat(float *q)
{
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len > 0.0f) {
        for (int k = 0; k < 4; k++)
            q[k] /= len;
    } else {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
    }
}

} // namespace

void velk_gltf_sample(const velk_gltf_channel *ch, float *out, float time)
{
    if (!ch || !out || ch->components <= 0)
        return;
    const int n = ch->components;
    const int keys = ch->key_count;
    if (keys <= 0 || !ch->times || !ch->values) {
        std::memset(out, 0, static_cast<std::size_t>(n) * sizeof(float));
        return;
    }
    // A cubic key holds three groups of n floats: in-tangent, value, out-tangent. With n = 3 the
    // stride is 9, so the value of key 2 starts at float 2 * 9 + 3 = 21.
    const bool cubic = ch->interpolation == VELK_GLTF_CUBIC;
    const std::size_t stride = static_cast<std::size_t>(cubic ? 3 * n : n);
    const std::size_t at_value = cubic ? static_cast<std::size_t>(n) : 0;
    auto value = [&](int k) { return ch->values + static_cast<std::size_t>(k) * stride + at_value; };
    const float *t = ch->times;
    // Times outside the keys hold the end values; this also ensures that the search below starts
    // with t[0] < time < t[keys - 1].
    if (time <= t[0] || keys == 1) {
        copy(out, value(0), n);
    } else if (time >= t[keys - 1]) {
        copy(out, value(keys - 1), n);
    } else {
        int lo = 0, hi = keys - 1;
        // The search keeps t[lo] <= time < t[hi]. For keys at 0, 1, 2, 4 and time 1.5, it tries
        // mid 1 (lo = 1), then mid 2 (hi = 2), and stops.
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (time >= t[mid])
                lo = mid;
            else
                hi = mid;
        }
        const float dt = t[hi] - t[lo];
        const float u = dt > 0.0f ? (time - t[lo]) / dt : 0.0f;
        if (ch->interpolation == VELK_GLTF_STEP) {
            copy(out, value(lo), n);
        } else if (cubic) {
            const float s2 = u * u, s3 = s2 * u;
            const float h00 = 2 * s3 - 3 * s2 + 1, h01 = -2 * s3 + 3 * s2;
            // Tangents are slopes per unit of time, so dt scales them to the key interval. At u =
            // 0 only h00 is non-zero, giving v0 exactly.
            const float h10 = dt * (s3 - 2 * s2 + u), h11 = dt * (s3 - s2);
            const float *v0 = value(lo), *v1 = value(hi);
            const float *out_tangent = v0 + n, *in_tangent = ch->values + static_cast<std::size_t>(hi) * stride;
            for (int k = 0; k < n; k++)
                out[k] = h00 * v0[k] + h10 * out_tangent[k] + h01 * v1[k] + h11 * in_tangent[k];
        } else if (ch->path == VELK_GLTF_ROTATION && n == 4) {
            slerp(out, value(lo), value(hi), u);
        } else {
            const float *v0 = value(lo), *v1 = value(hi);
            for (int k = 0; k < n; k++)
                out[k] = v0[k] + (v1[k] - v0[k]) * u;
        }
    }
    // Blending by the spline does not keep unit length, and copied keys may not have it either, so
    // all these paths are normalised here.
    if (ch->path == VELK_GLTF_ROTATION && n == 4)
        normalise_quat(out);
}

// Builds a column-major matrix: each rotation column is scaled by its own factor in s, and t fills
// the last column. The formula holds for a unit q; (0, 0, 0, 1) leaves just s on the diagonal.
void velk_gltf_trs_matrix(float out[16], const float t[3], const float q[4], const float s[3])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = (1 - 2 * (y * y + z * z)) * s[0];
    out[1] = 2 * (x * y + z * w) * s[0];
    out[2] = 2 * (x * z - y * w) * s[0];
    out[3] = 0;
    out[4] = 2 * (x * y - z * w) * s[1];
    out[5] = (1 - 2 * (x * x + z * z)) * s[1];
    out[6] = 2 * (y * z + x * w) * s[1];
    out[7] = 0;
    out[8] = 2 * (x * z + y * w) * s[2];
    out[9] = 2 * (y * z - x * w) * s[2];
    out[10] = (1 - 2 * (x * x + y * y)) * s[2];
    out[11] = 0;
    out[12] = t[0];
    out[13] = t[1];
    out[14] = t[2];
    out[15] = 1;
}
