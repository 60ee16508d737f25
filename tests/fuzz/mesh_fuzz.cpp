// Fuzz target of the console model reader: load at both scales, then walk
// every face under a dancer's and a stage's binding with poses and read the
// accessors, on any bytes.
#include <cstdint>
#include <initializer_list>
#include <cstring>

#include "model/mesh.h"

namespace {

velk_mesh g_mesh;
velk_mat4 g_poses[VELK_MESH_NODES];

void count_face(const velk_mesh_face *f, void *user)
{
    auto *sum = static_cast<unsigned *>(user);
    for (int c = 0; c < f->corners; c++)
        *sum += static_cast<unsigned>(f->vertex[c]) + static_cast<unsigned>(f->posed[c][0] != 0.0f);
    *sum += static_cast<unsigned>(f->texture_id) + static_cast<unsigned>(f->palette_row) + static_cast<unsigned>(f->shade[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    unsigned sum = 0;
    for (float scale : {0.375f, 1.0f}) {
        if (!velk_mesh_load_scaled(&g_mesh, data, size, scale)) {
            velk_mesh_free(&g_mesh);
            continue;
        }
        for (int i = 0; i < VELK_MESH_NODES; i++) {
            g_poses[i] = mat_identity();
            g_poses[i].m[3] = static_cast<float>(i);
        }
        const std::int32_t ids[4] = {1, 2, 3, 4};
        const velk_tex_origin origins[4] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
        velk_face_texmap stage{VELK_TEXMAP_STAGE, 0, 4, ids, origins, 0, 0};
        velk_face_texmap dancer{0, 9, 0, nullptr, nullptr, 5, 6};
        std::uint8_t hidden[VELK_MESH_NODES] = {};
        hidden[1] = 1;
        sum += static_cast<unsigned>(velk_mesh_faces(&g_mesh, g_poses, &stage, nullptr, count_face, &sum));
        sum += static_cast<unsigned>(velk_mesh_faces(&g_mesh, nullptr, &dancer, hidden, count_face, &sum));
        sum += static_cast<unsigned>(velk_mesh_char_materials(&g_mesh));
        for (int n = -1; n <= g_mesh.node_count; n++) {
            std::int16_t points[4][4];
            sum += static_cast<unsigned>(velk_mesh_points(&g_mesh, n, points, 4));
            sum += static_cast<unsigned>(velk_mesh_vert(&g_mesh, n, 0));
            sum += static_cast<unsigned>(velk_mesh_root_node(&g_mesh, n));
            sum += static_cast<unsigned>(velk_mesh_local(&g_mesh, n).m[0] != 0.0f);
        }
        for (int i = -1; i <= g_mesh.shade_count; i++) {
            std::int32_t raw[3];
            velk_mesh_shade_raw(&g_mesh, i, raw);
            sum += velk_mesh_shade_colour(&g_mesh, i) + static_cast<unsigned>(raw[2]);
        }
        velk_mesh_free(&g_mesh);
    }
    return static_cast<int>(sum & 0);
}
