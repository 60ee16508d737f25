// glTF channel sampling against values worked out here (linear, step and
// cubic-spline tables, the quaternion short way) and TRS matrices.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "model/gltf.h"
#include "model/gltf_fixture.h"

namespace {

struct channel {
    std::vector<float> times, values;
    velk_gltf_channel c{};
    channel(int path, int interp, int comps, std::vector<float> t, std::vector<float> v)
        : times(std::move(t)), values(std::move(v))
    {
        c.path = path;
        c.interpolation = interp;
        c.components = comps;
        c.key_count = static_cast<int>(times.size());
        c.times = times.data();
        c.values = values.data();
    }
};

std::vector<float> at(const velk_gltf_channel &c, float time)
{
    std::vector<float> out(static_cast<std::size_t>(c.components));
    velk_gltf_sample(&c, out.data(), time);
    return out;
}

// The cubic Hermite spline written out from its definition, for one component.
float hermite(float p0, float m0, float p1, float m1, float t0, float t1, float t)
{
    const float dt = t1 - t0, s = (t - t0) / dt;
    return (2 * s * s * s - 3 * s * s + 1) * p0 + (s * s * s - 2 * s * s + s) * dt * m0 + (-2 * s * s * s + 3 * s * s) * p1 +
           (s * s * s - s * s) * dt * m1;
}

TEST(GltfSample, LinearAndStepTables)
{
    // Keys at 0, 1, 1 and 2 s: the search settles on the later of two equal times.
    channel lin(VELK_GLTF_TRANSLATION, VELK_GLTF_LINEAR, 3, {0, 1, 1, 2}, {0, 0, 0, 10, 1, 0, 20, 2, 0, 30, 3, 0});
    channel step(VELK_GLTF_TRANSLATION, VELK_GLTF_STEP, 3, {0, 1, 1, 2}, {0, 0, 0, 10, 1, 0, 20, 2, 0, 30, 3, 0});
    const struct {
        float time, linear_x, step_x;
    } table[] = {
        {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},  {0.25f, 2.5f, 0.0f}, {0.99f, 9.9f, 0.0f},
        {1.0f, 20.0f, 20.0f}, {1.5f, 25.0f, 20.0f}, {2.0f, 30.0f, 30.0f}, {7.0f, 30.0f, 30.0f},
    };
    for (const auto &r : table) {
        EXPECT_NEAR(at(lin.c, r.time)[0], r.linear_x, 1e-5) << r.time;
        EXPECT_EQ(at(step.c, r.time)[0], r.step_x) << r.time;
    }
    channel one(VELK_GLTF_SCALE, VELK_GLTF_LINEAR, 3, {5}, {1, 2, 3});
    for (float t : {-10.0f, 5.0f, 99.0f})
        EXPECT_EQ(at(one.c, t), (std::vector<float>{1, 2, 3}));
    channel weights(VELK_GLTF_WEIGHTS, VELK_GLTF_LINEAR, 2, {0, 2}, {0, 1, 1, 0});
    EXPECT_EQ(at(weights.c, 0.5f), (std::vector<float>{0.25f, 0.75f}));
}

TEST(GltfSample, CubicSplineWithTangents)
{
    // Two components: in-tangent, value, out-tangent a key.
    const std::vector<float> t = {0.5f, 1.5f, 4.0f};
    const float in[3][2] = {{0, 0}, {-2, 1}, {0.5f, 0}};
    const float val[3][2] = {{1, -1}, {3, 0}, {2, 5}};
    const float out[3][2] = {{4, 2}, {-1, 0.25f}, {0, 0}};
    std::vector<float> v;
    for (int k = 0; k < 3; k++)
        for (const float *group : {in[k], val[k], out[k]})
            v.insert(v.end(), group, group + 2);
    channel c(VELK_GLTF_TRANSLATION, VELK_GLTF_CUBIC, 2, t, v);
    for (float time : {0.5f, 0.6f, 1.0f, 1.49f, 1.5f, 2.0f, 3.3f, 3.99f}) {
        const int lo = time >= 1.5f ? 1 : 0;
        for (int k = 0; k < 2; k++) {
            const float want = hermite(val[lo][k], out[lo][k], val[lo + 1][k], in[lo + 1][k], t[lo], t[lo + 1], time);
            EXPECT_NEAR(at(c.c, time)[k], want, 1e-5) << time;
        }
    }
    EXPECT_EQ(at(c.c, 9.0f), (std::vector<float>{2, 5})); // past the end: the last value, not a tangent
    // Zero tangents: the keys are passed through with zero slope.
    channel flat(VELK_GLTF_SCALE, VELK_GLTF_CUBIC, 1, {0, 1}, {0, 0, 0, 0, 1, 0});
    EXPECT_NEAR(at(flat.c, 0.001f)[0], 0.0f, 1e-5);
    EXPECT_NEAR(at(flat.c, 0.5f)[0], 0.5f, 1e-6);
    EXPECT_NEAR(at(flat.c, 0.999f)[0], 1.0f, 1e-5);
}

TEST(GltfSample, QuaternionsTakeTheShortWayAndStayUnit)
{
    const float h = std::sqrt(0.5f);
    // The same quarter turn about z written on the far side: halfway is an
    // eighth of a turn, not three eighths the other way.
    channel q(VELK_GLTF_ROTATION, VELK_GLTF_LINEAR, 4, {0, 1}, {0, 0, 0, 1, 0, 0, -h, -h});
    const std::vector<float> mid = at(q.c, 0.5f);
    EXPECT_NEAR(mid[2] * (mid[3] < 0 ? -1 : 1), std::sin(static_cast<float>(M_PI) / 8), 1e-5);
    EXPECT_NEAR(std::fabs(mid[3]), std::cos(static_cast<float>(M_PI) / 8), 1e-5);
    // Opposite signs of the identity never pass through zero.
    channel id(VELK_GLTF_ROTATION, VELK_GLTF_LINEAR, 4, {0, 1}, {0, 0, 0, 1, 0, 0, 0, -1});
    for (float time : {0.25f, 0.5f, 0.75f})
        EXPECT_NEAR(std::fabs(at(id.c, time)[3]), 1.0f, 1e-6) << time;
    // Rotations come back unit length whatever the keys held, at the ends too.
    channel raw(VELK_GLTF_ROTATION, VELK_GLTF_STEP, 4, {0, 1}, {0, 0, 0, 2, 0, 0, 0, 0});
    EXPECT_EQ(at(raw.c, 0.0f), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(at(raw.c, 5.0f), (std::vector<float>{0, 0, 0, 1})); // zero becomes the identity
    // Nearly equal keys fall back to a straight blend.
    channel near(VELK_GLTF_ROTATION, VELK_GLTF_LINEAR, 4, {0, 1}, {0, 0, 0, 1, 0.001f, 0, 0, 1});
    EXPECT_NEAR(at(near.c, 0.5f)[0], 0.0005f, 1e-6);
}

TEST(GltfSample, ChannelsReadFromAFile)
{
    gft::model m(gft::fixture("channels.glb"));
    ASSERT_TRUE(m.ok) << m.error;
    const velk_gltf_channel &step = m.g.anims[0].channels[0];
    EXPECT_EQ(at(step, 1.0f), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(at(step, 1.999f), (std::vector<float>{1, 2, 3}));
    const std::vector<float> turn = at(m.g.anims[1].channels[0], 0.5f);
    EXPECT_NEAR(turn[2], 0.382683f, 1e-5);
    EXPECT_NEAR(turn[3], 0.923880f, 1e-5);
    // Scale: keys (1,1,1) out-tangent (1,0,-1) at 0 s and (3,1,1) in-tangent (2,0,0) at 2 s.
    const std::vector<float> s = at(m.g.anims[2].channels[0], 0.5f);
    EXPECT_NEAR(s[0], 1.40625f, 1e-5);
    EXPECT_NEAR(s[1], 1.0f, 1e-5);
    EXPECT_NEAR(s[2], 0.71875f, 1e-5);
    // Weights, cubic: out-tangent (2, 0) at the first key, in-tangent (1, 0)
    // and value (1, 0.5) at the second.
    const std::vector<float> w = at(m.g.anims[3].channels[0], 0.5f);
    EXPECT_NEAR(w[0], hermite(0, 2, 1, 1, 0, 1, 0.5f), 1e-6);
    EXPECT_NEAR(w[1], hermite(0, 0, 0.5f, 0, 0, 1, 0.5f), 1e-6);
}

TEST(GltfSample, TrsMatrix)
{
    const float h = std::sqrt(0.5f);
    const float t[3] = {1, 2, 3}, q[4] = {0, 0, h, h}, s[3] = {2, 3, 4};
    float m[16];
    velk_gltf_trs_matrix(m, t, q, s);
    // A quarter turn about z: x goes to y (scaled 2), y goes to -x (scaled 3).
    const float want[16] = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m[i], want[i], 1e-6) << i;
    // The quaternion is used as given: a doubled identity scales by -7 on x.
    const float q2[4] = {0, 2, 0, 0};
    velk_gltf_trs_matrix(m, t, q2, s);
    EXPECT_NEAR(m[0], -14.0f, 1e-6);
}

} // namespace
