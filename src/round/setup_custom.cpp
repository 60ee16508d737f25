// Custom and own stages in a round: a definition's cameras, glTF model,
// pictures and baked animation laid over a disc stage, or a stage made
// wholly from content (pictures, geometry, cameras and sound files).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "codec/image.h"
#include "codec/texture.h"
#include "model/gltf.h"
#include "model/gltf_mesh.h"
#include "model/stage_geometry.h"
#include "round/setup_local.h"
#include "script/custom_stage.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"

namespace {

constexpr int BAKE_RATE = 30;
constexpr float BAKE_LIMIT = 120.0f;

// Takes the definition's cameras as the stage's paths: 1 when it had some.
int take_cameras(velk_setup *s, const char *code)
{
    std::size_t size = 0;
    unsigned char *blob_bytes = velk_custom_stage_camera(code, &size);
    if (!blob_bytes)
        return 0;
    velk_cam_paths *paths = static_cast<velk_cam_paths *>(velk_calloc(1, sizeof(velk_cam_paths)));
    if (!paths || velk_cam_parse(paths, blob_bytes, size) <= 0) {
        velk_custom_stage def{};
        velk_custom_stage_get(code, &def);
        char who[64];
        std::snprintf(who, sizeof who, "custom stage %s", code);
        velk_refuse(VELK_LOG_ERROR, who, def.file, 0,
                    "its camera is no path: { records = { {eye x, y, z, target x, y, z}, ... } } is required");
        velk_free(paths);
        velk_free(blob_bytes);
        return 0;
    }
    velk_free(s->stage.own_paths);
    s->stage.own_paths = blob_bytes;
    s->stage.own_paths_length = size;
    s->stage.paths = *paths;
    s->stage.has_paths = 1;
    s->custom_camera = 1;
    velk_free(paths);
    return 1;
}

// Puts an uploaded picture in the stage's next picture slot: its index.
int add_picture(velk_setup *s, velk_texture_id id)
{
    velk_stage *st = &s->stage;
    const int k = st->texture_count++;
    st->textures[k] = velk_stage_texture{0, 0};
    st->texture_ids[k] = id;
    st->origins[k] = velk_tex_origin{0, 0};
    return k;
}

int place_stage_image(velk_setup *s, void *, velk_texture_id id)
{
    return add_picture(s, id);
}

// A file a definition names that is not there: said at the line of the
// definitions file that names it (the first line holding its text in
// quotes), with where it was looked for. False when the file is there (the
// reader then says what is wrong with it).
bool missing_named(const velk_custom_stage &def, const char *who, const char *what, const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) == 0)
        return false;
    // The text as written: the path less the definitions file's folder.
    const std::string folder = setup_folder_of(def.file) + "/";
    const char *text = std::strncmp(path, folder.c_str(), folder.size()) == 0 ? path + folder.size() : path;
    int line = 0;
    blob b{};
    if (def.file[0] && blob_read_file(&b, def.file)) {
        const std::string source(reinterpret_cast<const char *>(b.data), b.length);
        std::size_t first = std::string::npos;
        for (const char quote : {'\'', '"'})
            first = std::min(first, source.find(std::string(1, quote) + text + quote));
        if (first != std::string::npos)
            line = 1 + static_cast<int>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(first), '\n'));
        blob_free(&b);
    }
    velk_refuse(VELK_LOG_ERROR, who, def.file[0] ? def.file : path, line, "%s %s is missing (looked for %s)", what,
                text, path);
    return true;
}

const velk_gltf_anim *bake_clip(const velk_gltf *gltf, const char *name)
{
    if (gltf->anim_count < 1)
        return nullptr;
    if (!name || !name[0])
        return &gltf->anims[0];
    for (int a = 0; a < gltf->anim_count; a++)
        if (std::strcmp(gltf->anims[a].name, name) == 0)
            return &gltf->anims[a];
    return nullptr;
}

// One matrix a node a frame of the model's clip, at 30 frames a second.
void bake(velk_setup *s, const velk_gltf *gltf, const velk_mesh *mesh, const char *animation, float unit)
{
    setup_free_baked(s);
    const velk_gltf_anim *clip = bake_clip(gltf, animation);
    if (!clip || !(clip->duration > 0.0f))
        return;
    std::int32_t order[VELK_MESH_NODES];
    const int nodes = velk_mesh_gltf_order(gltf, order, VELK_MESH_NODES);
    if (nodes != mesh->node_count || nodes < 1)
        return;
    const float length = clip->duration < BAKE_LIMIT ? clip->duration : BAKE_LIMIT;
    const int frames = static_cast<int>(std::trunc(length * BAKE_RATE)) + 1;
    s->baked = static_cast<float *>(velk_alloc(static_cast<std::size_t>(frames) * nodes * 16 * sizeof(float)));
    if (!s->baked)
        return;
    for (int i = 0; i < nodes; i++) {
        const velk_gltf_node &node = gltf->nodes[order[i]];
        const velk_gltf_channel *ch[3] = {};
        for (int c = 0; c < clip->channel_count; c++) {
            const velk_gltf_channel &channel = clip->channels[c];
            if (channel.node == order[i] && channel.path >= VELK_GLTF_TRANSLATION && channel.path <= VELK_GLTF_SCALE)
                ch[channel.path] = &channel;
        }
        for (int j = 0; j < frames; j++) {
            float m[16];
            if (!ch[0] && !ch[1] && !ch[2]) {
                std::memcpy(m, node.matrix, sizeof m);
            } else {
                float t[3], r[4], sc[3];
                std::memcpy(t, node.translation, sizeof t);
                std::memcpy(r, node.rotation, sizeof r);
                std::memcpy(sc, node.scale, sizeof sc);
                const float time = static_cast<float>(j) / BAKE_RATE;
                if (ch[0])
                    velk_gltf_sample(ch[0], t, time);
                if (ch[1])
                    velk_gltf_sample(ch[1], r, time);
                if (ch[2])
                    velk_gltf_sample(ch[2], sc, time);
                velk_gltf_trs_matrix(m, t, r, sc);
            }
            float *out = s->baked + (static_cast<std::size_t>(j) * nodes + i) * 16;
            for (int row = 0; row < 4; row++)
                for (int col = 0; col < 4; col++)
                    out[row * 4 + col] = m[col * 4 + row];
            out[3] *= unit;
            out[7] *= unit;
            out[11] *= unit;
        }
    }
    s->baked_frames = frames;
    s->baked_nodes = nodes;
    s->baked_rate = BAKE_RATE;
    s->baked_length = length;
}

} // namespace

void setup_free_baked(velk_setup *s)
{
    velk_free(s->baked);
    s->baked = nullptr;
    s->baked_frames = s->baked_nodes = s->baked_rate = 0;
    s->baked_length = 0.0f;
}

int velk_setup_apply_custom_stage(velk_setup *setup, const char *code)
{
    if (!setup || !code)
        return 0;
    velk_setup *s = setup;
    take_cameras(s, code);
    velk_custom_stage def{};
    if (!velk_custom_stage_get(code, &def) || !def.mesh[0])
        return 0;
    char who[64];
    std::snprintf(who, sizeof who, "custom stage %s", code);
    // The readers below name the model and the stage in what they refuse.
    velk_refusal_scope scope(who, def.mesh);
    blob file{};
    if (!blob_read_file(&file, def.mesh)) {
        if (!missing_named(def, who, "the mesh", def.mesh))
            velk_image_refuse(nullptr, 0, who, def.mesh, "the model");
        return 0;
    }
    velk_gltf gltf{};
    char reason[VELK_GLTF_NOTE] = "";
    const int read = velk_gltf_read(&gltf, file.data, file.length, reason, sizeof reason);
    blob_free(&file);
    if (!read) {
        velk_refuse(VELK_LOG_ERROR, who, def.mesh, 0, "%s", reason);
        return 0;
    }
    velk_gltf_say_notes(&gltf);
    s->stage_tims = s->stage.texture_count;
    setup_model_maps maps;
    setup_model_images(s, &gltf, def.mesh, who, &s->stage.texture_count, VELK_STAGE_TEXTURES, place_stage_image,
                       nullptr, &maps);
    const float unit = def.unit > 0.0f ? def.unit : 1.0f;
    velk_gltf_split split{};
    velk_mesh *mesh = static_cast<velk_mesh *>(velk_calloc(1, sizeof(velk_mesh)));
    if (!mesh) {
        velk_gltf_free(&gltf);
        return 0;
    }
    if (!velk_mesh_from_gltf(mesh, &gltf, maps.slots, maps.u_scales, maps.v_scales, reason, sizeof reason, unit,
                             &split)) {
        velk_refuse(VELK_LOG_ERROR, who, def.mesh, 0, "%s", reason);
        velk_mesh_free(mesh);
        velk_free(mesh);
        velk_gltf_free(&gltf);
        return 0;
    }
    if (split.tris > 0)
        velk_refuse(VELK_LOG_INFO, who, def.mesh, 0,
                    "%d triangles longer than %d units on a side are drawn as %d pieces: near the camera the "
                    "console-exact picture drops a piece instead of the whole (the enhanced picture clips it), and "
                    "each piece sorts by its own depth",
                    split.tris, VELK_GLTF_SPLIT_EDGE, split.pieces);
    bake(s, &gltf, mesh, def.animation, unit);
    velk_gltf_free(&gltf);
    velk_mesh_free(&s->stage.mesh);
    std::memcpy(&s->stage.mesh, mesh, sizeof *mesh);
    velk_free(mesh);
    return 1;
}

int velk_setup_load_own_stage(velk_setup *setup, const char *code)
{
    if (!setup || !code)
        return 0;
    velk_setup *s = setup;
    velk_stage_free(&s->stage);
    std::memset(&s->stage, 0, sizeof s->stage);
    setup_free_baked(s);
    s->stage_tims = 0;
    velk_custom_stage def{};
    if (!velk_custom_stage_get(code, &def)) {
        std::snprintf(s->error, sizeof s->error, "NO DEFINITION OF STAGE %.40s", code);
        return 0;
    }
    char(*paths)[1024] = static_cast<char(*)[1024]>(velk_calloc(VELK_STAGE_TEXTURES, 1024));
    const int count = paths ? velk_custom_stage_images(code, paths, VELK_STAGE_TEXTURES) : 0;
    // Each image's stage index (-1 when it failed) and size, for a geometry
    // function's faces.
    std::int32_t index[VELK_STAGE_TEXTURES], width[VELK_STAGE_TEXTURES], height[VELK_STAGE_TEXTURES];
    char who[64];
    std::snprintf(who, sizeof who, "stage %s", code);
    for (int i = 0; i < count; i++) {
        const velk_texture_id id =
            missing_named(def, who, "the image", paths[i]) ? 0 : setup_picture_file(s, paths[i], who, nullptr, nullptr);
        index[i] = -1;
        width[i] = height[i] = 1;
        if (id) {
            index[i] = add_picture(s, id);
            if (const velk_texture *t = velk_gfx_texture(s->gfx, id)) {
                width[i] = t->width;
                height[i] = t->height;
            }
        }
    }
    velk_free(paths);
    char reason[201] = "";
    int ok = 0;
    if (def.has_geometry) {
        take_cameras(s, code);
        ok = velk_stage_geometry_build(code, &s->stage.mesh, index, width, height, count, reason, sizeof reason);
    } else if (def.mesh[0])
        ok = velk_setup_apply_custom_stage(s, code);
    else
        std::snprintf(reason, sizeof reason,
                      "stage %.40s: a stage of its own needs a `mesh` (a .glb) or a `geometry` function", code);
    s->stage_tims = 0;
    if (!ok) {
        // The definitions file is what names the stage's geometry.
        if (reason[0])
            velk_refuse(VELK_LOG_ERROR, who, def.file, 0, "%s", reason);
        std::snprintf(s->error, sizeof s->error, "STAGE %.20s DOES NOT LOAD", code);
        for (int k = 0; k < s->stage.texture_count; k++)
            velk_gfx_free_texture(s->gfx, s->stage.texture_ids[k]);
        velk_stage_free(&s->stage);
        std::memset(&s->stage, 0, sizeof s->stage);
        return 0;
    }
    velk_sound_bank_free(&s->stage_bank);
    std::uint16_t cues[64];
    int volumes[64];
    char(*sounds)[1024] = static_cast<char(*)[1024]>(velk_calloc(64, 1024));
    const int n = sounds ? velk_custom_stage_sounds(code, cues, sounds, volumes, 64) : 0;
    if (n > 0)
        velk_setup_sound_files(&s->stage_bank, cues, sounds, volumes, n, who);
    velk_free(sounds);
    return 1;
}
