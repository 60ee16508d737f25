// Fuzz target of the glTF reader and its users: read any bytes; a model that
// reads is sampled, built as a dancer (rigid and smooth) and as a stage mesh,
// and walked.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "model/gltf.h"
#include "model/gltf_dancer.h"
#include "model/gltf_mesh.h"

namespace {

velk_mesh g_mesh;
velk_anim g_anim;
velk_mat4 g_poses[VELK_MESH_NODES + VELK_DANCER_BLENDS];

void count_face(const velk_mesh_face *f, void *user)
{
    *static_cast<unsigned *>(user) += static_cast<unsigned>(f->posed[0][0] != 0.0f) + static_cast<unsigned>(f->texture_slot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    velk_gltf g{};
    char msg[200];
    unsigned sum = 0;
    if (!velk_gltf_read(&g, data, size, msg, sizeof msg))
        return 0;
    bool short_clips = true;
    for (int a = 0; a < g.anim_count; a++) {
        short_clips = short_clips && g.anims[a].duration <= 20.0f;
        for (int c = 0; c < g.anims[a].channel_count; c++) {
            float out[512];
            if (g.anims[a].channels[c].components <= 512)
                for (float t : {-1.0f, 0.0f, 0.37f, 1.0f, 1e9f}) {
                    velk_gltf_sample(&g.anims[a].channels[c], out, t);
                    sum += out[0] > 0.0f;
                }
        }
    }
    // Long clips bake for a long while by design; the fuzzer keeps to short ones.
    if (short_clips) {
        std::int32_t slots[8] = {0, 1, -1, 2, 0, 0, 1, 0};
        velk_dancer_gltf_opts opts{};
        opts.scale = 100.0f;
        opts.texture_slots = slots;
        for (int s = 0; s < VELK_CLIP_SLOTS; s++)
            opts.slots[s] = s % 3 - 1;
        const bool small_images = g.image_count <= 8;
        if (!small_images)
            opts.texture_slots = nullptr;
        for (int smooth : {0, 1}) {
            opts.smooth = static_cast<std::uint8_t>(smooth);
            if (velk_dancer_from_gltf(&g_mesh, &g_anim, &g, &opts, msg, sizeof msg)) {
                for (int i = 0; i < g_mesh.node_count; i++)
                    g_poses[i] = g_mesh.nodes[i].rest;
                velk_mesh_blend_poses(&g_mesh, g_poses);
                velk_mesh_faces(&g_mesh, g_poses, nullptr, nullptr, count_face, &sum);
            }
            velk_mesh_free(&g_mesh);
            velk_anim_free(&g_anim);
        }
    }
    const float scales[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::int32_t slots[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    if (velk_mesh_from_gltf(&g_mesh, &g, g.image_count <= 8 ? slots : nullptr, g.image_count <= 8 ? scales : nullptr,
                            nullptr, msg, sizeof msg, 10.0f))
        velk_mesh_faces(&g_mesh, nullptr, nullptr, nullptr, count_face, &sum);
    velk_mesh_free(&g_mesh);
    std::int32_t order[128];
    sum += static_cast<unsigned>(velk_mesh_gltf_order(&g, order, 128));
    velk_gltf_free(&g);
    return static_cast<int>(sum & 0);
}
