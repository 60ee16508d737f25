// glTF dancer bodies for a round: the model read, its images uploaded as
// the actor's textures, the dancer's named clips mapped onto its animations,
// and the mesh and clips built with an identity node map.
#include <cstdio>
#include <cstring>

#include "codec/image.h"
#include "model/actor.h"
#include "model/gltf_dancer.h"
#include "model/model_check.h"
#include "round/setup.h"
#include "round/setup_local.h"
#include "util/blob.h"
#include "util/log.h"

namespace {

constexpr int IMAGES = 64; // images of a model looked at

const std::int8_t *identity_map()
{
    static const struct table {
        std::int8_t map[VELK_MESH_NODES];
        table()
        {
            for (int i = 0; i < VELK_MESH_NODES; i++)
                map[i] = static_cast<std::int8_t>(i);
        }
    } t;
    return t.map;
}

} // namespace

int setup_folder_of(const char *path, char *out, std::size_t size)
{
    const char *slash = path ? std::strrchr(path, '/') : nullptr;
    if (!slash)
        return std::snprintf(out, size, ".") > 0;
    int n = static_cast<int>(slash - path);
    if (n > 1000)
        n = 1000;
    return std::snprintf(out, size, "%.*s", n, path) > 0;
}

velk_texture_id setup_model_image(velk_setup *setup, const velk_gltf_image *image, const char *folder, int *width,
                                  int *height)
{
    if (image->data)
        return velk_setup_upload_image(setup, image->data, image->size, width, height);
    char path[2048];
    std::snprintf(path, sizeof path, "%s/%s", folder, image->uri);
    blob b{};
    if (!blob_read_file(&b, path))
        return 0;
    const velk_texture_id id = velk_setup_upload_image(setup, b.data, b.length, width, height);
    blob_free(&b);
    return id;
}

void setup_picture_refusal(const void *bytes, std::size_t size, char *out, std::size_t out_size)
{
    velk_image_refusal(bytes, size, out, out_size);
}

void setup_image_refusal(const velk_gltf_image *image, const char *folder, char *out, std::size_t size)
{
    if (image->data) {
        setup_picture_refusal(image->data, image->size, out, size);
        return;
    }
    blob b{};
    char path[2048];
    std::snprintf(path, sizeof path, "%s/%s", folder, image->uri);
    const int read = blob_read_file(&b, path);
    setup_picture_refusal(read ? b.data : nullptr, b.length, out, size);
    blob_free(&b);
}

void velk_setup_free_gltf_body(velk_setup *setup, velk_actor *actor)
{
    if (!setup || !actor)
        return;
    for (int i = 0; i < actor->texture_count && i < VELK_ACTOR_TEXTURES; i++)
        velk_gfx_free_texture(setup->gfx, static_cast<velk_texture_id>(actor->textures[i]));
    std::memset(actor->textures, 0, sizeof actor->textures);
    actor->texture_count = 0;
}

int velk_setup_load_gltf_body(velk_setup *setup, velk_actor *actor, const velk_character_rec *dancer,
                              const char *path, char *reason, std::size_t reason_size)
{
    char scratch[200];
    if (!reason || reason_size == 0) {
        reason = scratch;
        reason_size = sizeof scratch;
    }
    reason[0] = 0;
    if (!setup || !actor || !dancer || !path)
        return 0;
    blob file{};
    if (!blob_read_file(&file, path)) {
        std::snprintf(reason, reason_size, "cannot read %s", path);
        return 0;
    }
    velk_gltf gltf{};
    const int read = velk_gltf_read(&gltf, file.data, file.length, reason, reason_size);
    blob_free(&file);
    if (!read)
        return 0;
    if (gltf.extra_joint_sets)
        velk_log_at(VELK_LOG_WARN,
                    "glTF dancer %s: %d primitives give a vertex more than four joints: only the first four "
                    "(JOINTS_0 and WEIGHTS_0) move it\n",
                    dancer->code, gltf.extra_joint_sets);
    char folder[1024];
    setup_folder_of(path, folder, sizeof folder);
    velk_setup_free_gltf_body(setup, actor);

    std::int32_t slots[IMAGES], widths[IMAGES], heights[IMAGES];
    const int images = gltf.image_count < IMAGES ? gltf.image_count : IMAGES;
    for (int i = 0; i < IMAGES; i++) {
        slots[i] = -1;
        widths[i] = heights[i] = 1;
    }
    for (int i = 0; i < images; i++) {
        if (actor->texture_count >= VELK_SETUP_GLTF_TEXTURES) {
            velk_log_at(VELK_LOG_WARN, "glTF dancer %s: more than %d images\n", dancer->code,
                        VELK_SETUP_GLTF_TEXTURES);
            break;
        }
        int w = 1, h = 1;
        const velk_texture_id id = setup_model_image(setup, &gltf.images[i], folder, &w, &h);
        if (!id) {
            char why[160];
            setup_image_refusal(&gltf.images[i], folder, why, sizeof why);
            velk_log_at(VELK_LOG_ERROR, "glTF dancer %s: image %d %s\n", dancer->code, i, why);
            continue;
        }
        slots[i] = actor->texture_count;
        widths[i] = w;
        heights[i] = h;
        actor->textures[actor->texture_count++] = static_cast<std::uint32_t>(id);
    }

    velk_dancer_gltf_opts opts{};
    opts.scale = dancer->unit > 0.0f ? dancer->unit : 1.0f;
    opts.smooth = dancer->smooth;
    opts.head_joint = dancer->head_joint;
    opts.texture_slots = slots;
    opts.texture_widths = widths;
    opts.texture_heights = heights;
    for (int k = 0; k < VELK_CLIP_SLOTS; k++) {
        opts.slots[k] = -1;
        const char *name = dancer->clips[k];
        if (!name[0])
            continue;
        for (int a = 0; a < gltf.anim_count; a++)
            if (std::strcmp(gltf.anims[a].name, name) == 0) {
                opts.slots[k] = a;
                break;
            }
        if (opts.slots[k] < 0)
            velk_log_at(VELK_LOG_WARN, "glTF dancer %s: no animation %s for clip %d\n", dancer->code, name, k);
    }
    velk_mesh_free(&actor->mesh);
    velk_anim_free(&actor->anim);
    const int ok = velk_dancer_from_gltf(&actor->mesh, &actor->anim, &gltf, &opts, reason, reason_size);
    if (ok && dancer->head_joint[0]) {
        // A head joint the model lacks, in the mod check's words.
        const char *head = gltf.nodes[actor->mesh.head_source].name;
        if (std::strcmp(head, dancer->head_joint) != 0)
            velk_log_at(VELK_LOG_WARN,
                        "glTF dancer %s: %s: [dancer] head_joint %s: the model has no joint of that name: the head is "
                        "joint %s\n",
                        dancer->code, path, dancer->head_joint, head[0] ? head : "(no name)");
    }
    velk_gltf_free(&gltf);
    if (!ok) {
        velk_setup_free_gltf_body(setup, actor);
        return 0;
    }
    actor->node_map = identity_map();
    actor->node_map_len = actor->mesh.node_count;
    // A body far from the disc's dancers' size is out of sight or out of the
    // picture: the log says so and names the unit that fits.
    char size[VELK_MODEL_FINDING_TEXT];
    if (velk_model_height_finding(&actor->mesh, path, opts.scale, dancer->scale, true, size, sizeof size) == 2)
        velk_log_at(VELK_LOG_WARN, "glTF dancer %s: %s\n", dancer->code, size);
    return 1;
}
