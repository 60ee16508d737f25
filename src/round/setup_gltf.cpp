// glTF dancer bodies for a round: the model read, its images uploaded as
// the actor's textures, the dancer's named clips mapped onto its animations,
// and the mesh and clips built with an identity node map.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "codec/image.h"
#include "model/actor.h"
#include "model/gltf_dancer.h"
#include "model/model_check.h"
#include "round/setup.h"
#include "round/setup_local.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/refusal.h"

namespace {

// A body's uploaded picture in the actor's next texture slot.
int place_body_image(velk_setup *, void *user, velk_texture_id id)
{
    auto *actor = static_cast<velk_actor *>(user);
    actor->textures[actor->texture_count] = static_cast<std::uint32_t>(id);
    return actor->texture_count++;
}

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

std::string setup_folder_of(const char *path)
{
    const char *slash = path ? std::strrchr(path, '/') : nullptr;
    if (!slash)
        return ".";
    return slash == path ? std::string("/") : std::string(path, static_cast<std::size_t>(slash - path));
}

velk_texture_id setup_model_image(velk_setup *setup, const velk_gltf_image *image, const char *model, int index,
                                  const char *who, int *width, int *height)
{
    char what[32];
    std::snprintf(what, sizeof what, "image %d", index);
    if (image->data) {
        const velk_texture_id id = velk_setup_upload_image(setup, image->data, image->size, width, height);
        if (!id)
            velk_image_refuse(image->data, image->size, who, model, what);
        return id;
    }
    const std::string path = setup_folder_of(model) + "/" + image->uri;
    blob b{};
    if (!blob_read_file(&b, path.c_str())) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            velk_refuse(VELK_LOG_ERROR, who, model, 0,
                        "%s: its file %s is missing: put it beside the model, or export the .glb with its images "
                        "inside",
                        what, image->uri);
        else
            velk_image_refuse(nullptr, 0, who, path.c_str(), nullptr);
        return 0;
    }
    const velk_texture_id id = velk_setup_upload_image(setup, b.data, b.length, width, height);
    if (!id)
        velk_image_refuse(b.data, b.length, who, path.c_str(), nullptr);
    blob_free(&b);
    return id;
}

void setup_model_images(velk_setup *setup, const velk_gltf *gltf, const char *model, const char *who, const int *count,
                        int limit, int (*place)(velk_setup *setup, void *user, velk_texture_id id), void *user,
                        setup_model_maps *maps)
{
    for (int i = 0; i < SETUP_MODEL_IMAGES; i++) {
        maps->slots[i] = -1;
        maps->widths[i] = maps->heights[i] = 1;
        maps->u_scales[i] = maps->v_scales[i] = 1.0f;
    }
    const int images = gltf->image_count < SETUP_MODEL_IMAGES ? gltf->image_count : SETUP_MODEL_IMAGES;
    for (int i = 0; i < images; i++) {
        if (*count >= limit) {
            velk_refuse(VELK_LOG_WARN, who, model, 0, "more than %d images: the others are not drawn", limit);
            break;
        }
        int w = 1, h = 1;
        const velk_texture_id id = setup_model_image(setup, &gltf->images[i], model, i, who, &w, &h);
        if (!id)
            continue;
        maps->slots[i] = place(setup, user, id);
        maps->widths[i] = w;
        maps->heights[i] = h;
        maps->u_scales[i] = static_cast<float>(w);
        maps->v_scales[i] = static_cast<float>(h);
    }
}

velk_texture_id setup_picture_file(velk_setup *setup, const char *path, const char *who, int *width, int *height)
{
    blob b{};
    const int read = blob_read_file(&b, path);
    const velk_texture_id id = read ? velk_setup_upload_image(setup, b.data, b.length, width, height) : 0;
    if (!id)
        velk_image_refuse(read ? b.data : nullptr, b.length, who, path, nullptr);
    blob_free(&b);
    return id;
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
    char who[48];
    std::snprintf(who, sizeof who, "glTF dancer %s", dancer->code);
    // The readers below name the model and the dancer in what they refuse.
    velk_refusal_scope scope(who, path);
    blob file{};
    if (!blob_read_file(&file, path)) {
        std::snprintf(reason, reason_size, "cannot read %s", path);
        velk_image_refuse(nullptr, 0, who, path, "the model");
        return 0;
    }
    velk_gltf gltf{};
    const int read = velk_gltf_read(&gltf, file.data, file.length, reason, reason_size);
    blob_free(&file);
    if (!read) {
        velk_refuse(VELK_LOG_ERROR, who, path, 0, "%s", reason);
        return 0;
    }
    velk_gltf_say_notes(&gltf);
    velk_setup_free_gltf_body(setup, actor);

    setup_model_maps maps;
    setup_model_images(setup, &gltf, path, who, &actor->texture_count, VELK_SETUP_GLTF_TEXTURES, place_body_image,
                       actor, &maps);

    velk_dancer_gltf_opts opts{};
    opts.scale = dancer->unit > 0.0f ? dancer->unit : 1.0f;
    opts.smooth = dancer->smooth;
    opts.head_joint = dancer->head_joint;
    opts.texture_slots = maps.slots;
    opts.texture_widths = maps.widths;
    opts.texture_heights = maps.heights;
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
        if (opts.slots[k] < 0) {
            const char *label = velk_dancer_clip_label(k);
            velk_refuse(VELK_LOG_WARN, who, path, 0,
                        "[clips] %s %s: the model has no animation named %s: the slot plays a stand-in",
                        label ? label : std::to_string(k).c_str(), name, name);
        }
    }
    velk_mesh_free(&actor->mesh);
    velk_anim_free(&actor->anim);
    const int ok = velk_dancer_from_gltf(&actor->mesh, &actor->anim, &gltf, &opts, reason, reason_size);
    if (ok && dancer->head_joint[0]) {
        // A head joint the model lacks: the head is found by its name.
        const char *head = gltf.nodes[actor->mesh.head_source].name;
        if (std::strcmp(head, dancer->head_joint) != 0)
            velk_refuse(VELK_LOG_WARN, who, path, 0,
                        "[dancer] head_joint %s: the model has no joint of that name: the head is joint %s", 
                        dancer->head_joint, head[0] ? head : "(no name)");
    }
    velk_gltf_free(&gltf);
    if (!ok) {
        velk_refuse(VELK_LOG_ERROR, who, path, 0, "%s", reason);
        velk_setup_free_gltf_body(setup, actor);
        return 0;
    }
    actor->node_map = identity_map();
    actor->node_map_len = actor->mesh.node_count;
    // A body far from the disc's dancers' size is out of sight or out of the
    // picture: the log says so and names the unit that fits.
    char size[VELK_MODEL_FINDING_TEXT];
    if (velk_model_height_finding(&actor->mesh, path, opts.scale, dancer->scale, true, size, sizeof size) == 2)
        velk_refuse_message(VELK_LOG_WARN, who, path, size);
    return 1;
}
