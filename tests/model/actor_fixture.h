// Small actors for the posing and emission tests: a model and clips written in
// the console's formats by the sample disc's writers, loaded into an actor,
// and the rotations and node matrices worked out independently in doubles.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "model/actor.h"
#include "model/camera.h"
#include "model/gltf_dancer.h"
#include "model/gltf_fixture.h"
#include "model/model_fixture.h"
#include "model/scene.h"
#include "sampledisc/anim_writer.h"
#include "sampledisc/model_writer.h"
#include "util/mem.h"

namespace acf {

// A matrix in doubles, row-major like velk_mat4.
struct dmat {
    double m[16];
};

inline dmat identity()
{
    dmat r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0;
    return r;
}

inline dmat mul(const dmat &a, const dmat &b)
{
    dmat r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++)
                r.m[4 * i + j] += a.m[4 * i + k] * b.m[4 * k + j];
    return r;
}

inline dmat translate(double x, double y, double z)
{
    dmat r = identity();
    r.m[3] = x;
    r.m[7] = y;
    r.m[11] = z;
    return r;
}

inline dmat scale(double x, double y, double z)
{
    dmat r = identity();
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

// Rz x Ry x Rx of angles in 4096ths of a turn: x is applied first.
inline dmat rotation(double ax, double ay, double az)
{
    const double k = 2 * M_PI / 4096;
    const double cx = std::cos(ax * k), sx = std::sin(ax * k), cy = std::cos(ay * k), sy = std::sin(ay * k),
                 cz = std::cos(az * k), sz = std::sin(az * k);
    dmat x = identity(), y = identity(), z = identity();
    x.m[5] = cx, x.m[6] = -sx, x.m[9] = sx, x.m[10] = cx;
    y.m[0] = cy, y.m[2] = sy, y.m[8] = -sy, y.m[10] = cy;
    z.m[0] = cz, z.m[1] = -sz, z.m[4] = sz, z.m[5] = cz;
    return mul(z, mul(y, x));
}

// The rotation s of the way from y to x: second and third rows mixed, then
// x = y cross z, and y and z made unit and orthogonal again.
inline dmat blend(const dmat &x, const dmat &y, double s)
{
    double ry[3], rz[3];
    for (int i = 0; i < 3; i++) {
        ry[i] = s * x.m[4 + i] + (1 - s) * y.m[4 + i];
        rz[i] = s * x.m[8 + i] + (1 - s) * y.m[8 + i];
    }
    auto cross = [](const double *a, const double *b, double *o) {
        o[0] = a[1] * b[2] - a[2] * b[1];
        o[1] = a[2] * b[0] - a[0] * b[2];
        o[2] = a[0] * b[1] - a[1] * b[0];
    };
    auto unit = [](double *v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 1e-6)
            for (int i = 0; i < 3; i++)
                v[i] /= l;
    };
    double rx[3], nz[3];
    cross(ry, rz, rx);
    unit(rx);
    unit(ry);
    cross(rx, ry, nz);
    unit(nz);
    dmat r = identity();
    for (int i = 0; i < 3; i++) {
        r.m[i] = rx[i];
        r.m[4 + i] = ry[i];
        r.m[8 + i] = nz[i];
    }
    return r;
}

inline void expect_near(const velk_mat4 &got, const dmat &want, double tolerance, const char *what)
{
    for (int e = 0; e < 12; e++)
        EXPECT_NEAR(got.m[e], want.m[e], tolerance) << what << " element " << e;
}

inline velk_mat4 to_mat4(const dmat &d)
{
    velk_mat4 m;
    for (int e = 0; e < 16; e++)
        m.m[e] = static_cast<float>(d.m[e]);
    return m;
}

// A box of half size h around the node's origin (8 vertices, 6 lit quads).
inline void add_box(sd_mnode &n, int h)
{
    for (int i = 0; i < 8; i++)
        n.verts.push_back({static_cast<std::int16_t>(i & 1 ? h : -h), static_cast<std::int16_t>(i & 2 ? h : -h),
                           static_cast<std::int16_t>(i & 4 ? h : -h)});
    sd_shade_group g{0x808080, false, {}};
    // Each face's corners as seen from outside: top left, top right, bottom
    // left, bottom right (faces +z, -z, -x, +x, +y, -y).
    static const int CORNERS[6][4] = {{6, 7, 4, 5}, {3, 2, 1, 0}, {2, 6, 0, 4}, {7, 3, 5, 1}, {2, 3, 6, 7}, {4, 5, 0, 1}};
    static const std::int16_t NORMALS[6][3] = {{0, 0, 4096}, {0, 0, -4096}, {-4096, 0, 0}, {4096, 0, 0}, {0, 4096, 0}, {0, -4096, 0}};
    int base = 0;
    for (const sd_shade_group &o : n.groups)
        base += static_cast<int>(o.normals.size());
    for (int f = 0; f < 6; f++) {
        g.normals.push_back({NORMALS[f][0], NORMALS[f][1], NORMALS[f][2]});
        sd_face face{};
        face.kind = SD_PRIM_G4;
        for (int c = 0; c < 4; c++) {
            face.v[c] = static_cast<std::uint8_t>(n.verts.size() - 8 + static_cast<std::size_t>(CORNERS[f][c]));
            face.shade[c] = static_cast<std::int16_t>(base + f);
        }
        n.faces.push_back(face);
    }
    n.groups.push_back(g);
}

// Many boxes on many nodes, half of them lit textured quads with second
// shades (each a lit companion then the face), for the pool.
inline sd_model crowd()
{
    sd_model m;
    for (int n = 0; n < 10; n++) {
        m.nodes.push_back(sd_mnode_make(n ? 0 : -1, SD_NODE_MESH, 0, 0, -200 * n));
        sd_mnode &node = m.nodes.back();
        for (int b = 0; b < 30; b++) {
            const std::size_t first = node.faces.size();
            acf::add_box(node, 0);
            for (std::size_t v = node.verts.size() - 8; v < node.verts.size(); v++) {
                node.verts[v][0] = static_cast<std::int16_t>(node.verts[v][0] + (b % 6) * 300 - 750 + (v & 1 ? 100 : -100));
                node.verts[v][1] = static_cast<std::int16_t>(node.verts[v][1] + (b / 6) * 250 - 500 + (v & 2 ? 90 : -90));
                node.verts[v][2] = static_cast<std::int16_t>(node.verts[v][2] + (v & 4 ? 80 : -80));
            }
            for (std::size_t f = first; f < node.faces.size(); f += 2) {
                sd_face &face = node.faces[f];
                face.kind = SD_PRIM_GT4S;
                for (int c = 0; c < 4; c++) {
                    face.shade2[c] = face.shade[c];
                    face.u[c] = static_cast<std::uint8_t>(c * 10);
                    face.t[c] = static_cast<std::uint8_t>(c * 7);
                }
            }
        }
    }
    return m;
}

// A clip of every node's angles held at one set a frame: angles[frame][node].
inline sd_clip held_clip(int nodes, const std::vector<std::vector<std::array<int, 3>>> &angles,
                         std::vector<std::array<int, 3>> root = {})
{
    sd_clip c{};
    c.frames = static_cast<int>(angles.size());
    c.speed = 1;
    for (int i = 0; i < nodes; i++)
        c.node_ids.push_back(static_cast<std::uint8_t>(i));
    c.channels.assign(3 + 3 * static_cast<std::size_t>(nodes), std::vector<std::int32_t>(angles.size()));
    for (std::size_t f = 0; f < angles.size(); f++) {
        for (int k = 0; k < 3; k++)
            c.channels[static_cast<std::size_t>(k)][f] = root.empty() ? 0 : root[f][static_cast<std::size_t>(k)];
        for (int n = 0; n < nodes; n++)
            for (int k = 0; k < 3; k++)
                c.channels[3 + 3 * static_cast<std::size_t>(n) + static_cast<std::size_t>(k)][f] =
                    angles[f][static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
    }
    return c;
}

// A camera's view matrix (the plain look-at) and a mesh's rest poses in it.
inline velk_mat4 view_from(velk_vec3 eye, velk_vec3 target)
{
    velk_camera cam = velk_camera_lookat();
    velk_camera_view view{};
    const velk_camera_desc d{eye, target, 0.0f};
    velk_camera_build(&view, &cam, &d);
    return view.matrix;
}

inline std::vector<velk_mat4> rest_poses(const velk_mesh &m, const velk_mat4 &view)
{
    std::vector<velk_mat4> poses(static_cast<std::size_t>(velk_mesh_pose_count(&m)));
    for (int i = 0; i < m.node_count; i++)
        poses[static_cast<std::size_t>(i)] = mat_mul(view, m.nodes[i].rest);
    return poses;
}

// A mesh loaded from a model written here (the data kept with it).
struct model_holder {
    sd_bytes data;
    velk_mesh mesh{};
    explicit model_holder(const sd_model &m) : data(sd_model_build(m, nullptr))
    {
        EXPECT_EQ(velk_mesh_load(&mesh, data.data(), data.size()), 1);
    }
    ~model_holder() { velk_mesh_free(&mesh); }
    model_holder(const model_holder &) = delete;
    model_holder &operator=(const model_holder &) = delete;
};

// One of the glTF test models read and built into an actor's mesh and clips
// (the actor frees those); the read model lives as long as the holder.
struct gltf_body {
    velk_gltf gltf{};
    gltf_body(velk_actor *a, const char *file, const velk_dancer_gltf_opts *opts = nullptr)
    {
        const std::vector<std::uint8_t> bytes = gft::fixture(file);
        char message[256] = "";
        EXPECT_EQ(velk_gltf_read(&gltf, bytes.data(), bytes.size(), message, sizeof message), 1) << message;
        EXPECT_EQ(velk_dancer_from_gltf(&a->mesh, &a->anim, &gltf, opts, message, sizeof message), 1) << message;
    }
    ~gltf_body() { velk_gltf_free(&gltf); }
    gltf_body(const gltf_body &) = delete;
    gltf_body &operator=(const gltf_body &) = delete;
};

// An actor (zeroed on the heap) holding a model and clips written here.
struct actor_holder {
    velk_actor *a;
    sd_bytes model, clips;

    actor_holder(const char *code, const sd_model &m, const std::vector<sd_clip> &c)
        : a(static_cast<velk_actor *>(velk_calloc(1, sizeof(velk_actor))))
    {
        std::snprintf(a->code, sizeof a->code, "%s", code);
        model = sd_model_build(m, nullptr);
        clips = sd_anim_build(c);
        EXPECT_EQ(velk_mesh_load(&a->mesh, model.data(), model.size()), 1);
        if (!clips.empty()) {
            EXPECT_EQ(velk_anim_load(&a->anim, clips.data(), clips.size()), 1);
        }
        static const std::int8_t MAP[30] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                            15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
        a->node_map = MAP;
        a->node_map_len = 30;
        a->posed_clip = -1;
        a->event_clip = -1;
        a->placement = mat_identity();
    }
    ~actor_holder()
    {
        velk_mesh_free(&a->mesh);
        velk_anim_free(&a->anim);
        velk_free(a);
    }
    actor_holder(const actor_holder &) = delete;
    actor_holder &operator=(const actor_holder &) = delete;
};

} // namespace acf
