// A scene of the sample disc as a round would set it up: a stage with its
// pictures, floor, lights and panorama, and two dancers with their clips and
// atlases, read through the model readers straight from the disc's archives.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/texture.h"
#include "extract/assets.h"
#include "gfx/gfx.h"
#include "model/actor.h"
#include "model/camera.h"
#include "model/floor.h"
#include "model/gltf.h"
#include "model/gltf_dancer.h"
#include "model/gltf_fixture.h"
#include "model/light.h"
#include "model/model_fixture.h"
#include "model/panorama.h"
#include "model/scene.h"
#include "model/scene_render.h"
#include "model/stage.h"
#include "round/setup.h"
#include "util/mem.h"

namespace scf {

// The content records the scene reads of the sample disc's stages and
// dancers. The content extraction writes them from the disc; until its tables
// land the fields the scene needs are filled here from the disc's design.
inline void sample_content()
{
    // Records go in between content_begin and velk_content_publish, so a lookup by stage or dancer
    // code has to wait until this function has returned.
    mdt::content_begin();
    for (int s = 0; s < SD_STAGES; s++) {
        velk_stage_rec *r = mdt::add_stage(SD_STAGE_CODES[s]);
        r->shadows = VELK_SHADOWS_ALL;
        r->floor_sort = -1; // the content's default: the floor tiles lie behind everything
        // The dance floor in the middle: 6 x 6 tiles of the stage's first picture.
        velk_stage_floor &f = r->floor;
        f.present = 1;
        // Six tiles of 200 make 1200 units, so a corner at -600 on both axes centres the floor on
        // the origin, between the dancers that place() sets at x -700 and 700.
        f.x0 = -600;
        f.z0 = -600;
        f.step = 200;
        f.cols = 6;
        f.rows = 6;
        f.tim = 0;
        f.ncds = static_cast<std::uint8_t>(s % 2);
        f.rgb[0] = 128;
        f.rgb[1] = 128;
        f.rgb[2] = 128;
        // 4096 stands for 1.0 in 4.12 fixed point, so the floor faces along the y axis.
        f.normal[1] = 4096;
        // 36 is cols times rows; the divisor 6 below is cols. All three change together.
        for (int t = 0; t < 36; t++) {
            // Odd tiles take the right half of a 64 texel square and odd rows the lower half: tile
            // 7 is in row 1, so it gets u 32 and v 32.
            const std::uint8_t u = static_cast<std::uint8_t>(t % 2 ? 32 : 0), v = static_cast<std::uint8_t>((t / 6) % 2 ? 32 : 0);
            // Corners run left to right, then down. Adding 31 rather than 32 names the last texel
            // inside the tile, so the largest coordinate is 63.
            const std::uint8_t uv[8] = {u, v, static_cast<std::uint8_t>(u + 31), v, u, static_cast<std::uint8_t>(v + 31),
                                        static_cast<std::uint8_t>(u + 31), static_cast<std::uint8_t>(v + 31)};
            std::memcpy(f.uv[t], uv, 8);
            // Adding the row number shifts each row by one and gives a checkerboard: tile 0 gets
            // row 0, tile 6 just below it (6 + 1) % 2 = 1. With an even column count, t % 2 alone
            // would give stripes.
            f.clut_row[t] = static_cast<std::uint8_t>((t + t / 6) % 2);
        }
        // Lights: the dancers' two from the front sides and above, the stage's own.
        r->lights.present = 1;
        for (int k = 0; k < 3; k++) {
            velk_stage_light &l = r->lights.lights[k];
            // Strength grows with the light and the stage, so a mixed-up light or stage changes
            // the picture. Light 2 of stage 5 gets 2600 + 400 + 200 = 3200.
            const std::int16_t strength = static_cast<std::int16_t>(2600 + 200 * k + 40 * s);
            // Elements 0, 4 and 8 are the diagonal of a 3 x 3 matrix stored row by row; the next
            // line fills two cells beside it.
            l.lcm[0] = l.lcm[4] = l.lcm[8] = strength;
            l.lcm[1] = l.lcm[5] = static_cast<std::int16_t>(300 + 50 * (s % 4));
            l.bk[0] = static_cast<std::uint8_t>(40 + 4 * s);
            l.bk[1] = 36;
            l.bk[2] = static_cast<std::uint8_t>(48 + 2 * s);
            l.e0[0] = static_cast<std::int16_t>(-300 - 60 * k);
            l.e0[1] = static_cast<std::int16_t>(k == 1 ? 700 : -500);
            l.e2[0] = static_cast<std::int16_t>(-900 + 100 * k);
            l.e2[1] = static_cast<std::int16_t>(300 * k);
        }
        // The panorama: one band of the sky picture.
        r->module_mask = 1u << VELK_STAGE_MODULE_PANORAMA;
        // Appends one panorama parameter to the current stage's record. It counts up param_count
        // and count in place, so both must start at zero in the record that add_stage returns.
        auto param = [&](const char *name, std::initializer_list<int> values) {
            velk_stage_param &p = r->params[r->param_count++];
            p.module = VELK_STAGE_MODULE_PANORAMA;
            std::snprintf(p.name, sizeof p.name, "%s", name);
            for (int v : values)
                p.values[p.count++] = v;
        };
        param("layers", {1});
        param("dist", {6});
        param("tex", {2});
        // Odd stages choose their slots by index and even ones do not, so the sample stages cover
        // both ways.
        param("by_index", {s % 2});
    }
    for (int d = 0; d < SD_DANCERS; d++) {
        velk_character_rec *r = mdt::add_dancer(d, SD_DANCER_CODES[d]);
        // The scale cycles through 124, 127, 130, 133 and 136, so dancer 5 has the same scale as
        // dancer 0.
        r->scale = 124 + 3 * (d % 5); // the executable's dancer scales
        r->node_map_present = 1;
        // The first 19 nodes map to themselves and the other 11 entries are -1, which is why the
        // element type has to be signed.
        for (int n = 0; n < 30; n++)
            r->node_map[n] = static_cast<std::int8_t>(n < 19 ? n : -1);
    }
    velk_content_publish();
}

// The stage script's part of the panorama, as a stage behaviour's quads hook
// gives it: an untextured dusk behind, then two strips of the sky picture.
inline int sample_pano_quads(void *, int band, int slot, velk_pano_quad *quads, int capacity)
{
    // The three quads are given together or not at all; with less room nothing is written and the
    // count is 0.
    if (capacity < 3)
        return 0;
    // The loop sets only some fields, such as one element of x_weight, so the rest must be cleared
    // first.
    std::memset(quads, 0, 3 * sizeof *quads);
    // Corner order is upper left, upper right, lower left, lower right. Bit 0 of c therefore means
    // right and bit 1 means lower, which the u, v and colour lines below rely on.
    const std::int16_t across[4] = {0, 256, 0, 256}, down[4] = {0, 0, 256, 256};
    for (int q = 0; q < 3; q++) {
        velk_pano_quad &p = quads[q];
        for (int c = 0; c < 4; c++) {
            p.band[c] = across[c];
            // The untextured background reaches down to row 512, twice as far as the strips in
            // front of it.
            p.row[c] = static_cast<std::int16_t>(down[c] * (q == 0 ? 2 : 1));
            p.u[c] = static_cast<std::uint8_t>(c & 1 ? 127 : 0);
            p.v[c] = static_cast<std::uint8_t>(c & 2 ? 63 : 0);
            p.colour[c][0] = static_cast<std::uint8_t>(40 + 30 * slot);
            p.colour[c][1] = static_cast<std::uint8_t>(c & 2 ? 20 : 60);
            p.colour[c][2] = static_cast<std::uint8_t>(90 + 20 * band);
        }
        // -1 means no texture. 0 is an index into the scene's pano_textures, not a renderer's
        // texture id.
        p.texture = q == 0 ? -1 : 0;
        p.y_offset = static_cast<std::int16_t>(q == 2 ? -40 : 0);
        p.x_weight[1] = q == 2 ? 0.5f : 0.0f;
        p.blend = static_cast<std::uint8_t>(q == 2 ? VELK_BLEND_ADD : VELK_BLEND_OPAQUE);
    }
    return 3;
}

// The identity node map of glTF actors.
inline const std::int8_t *identity_map()
{
    // Static because actors keep the returned pointer after the call. Each call writes the same
    // values again, so several actors can share the table.
    static std::int8_t map[VELK_MESH_NODES];
    for (int i = 0; i < VELK_MESH_NODES; i++)
        map[i] = static_cast<std::int8_t>(i);
    return map;
}

// Owns the renderer, scene, stage and glTF data of one test. Load the stage before look_along,
// which samples its paths, and load a dancer before posing it. Choose the projection before the
// view, then render, and read the pixels last.
struct sample_scene {
    velk_gfx *gfx = nullptr;
    velk_scene *scene = nullptr;
    velk_stage *stage = nullptr;
    velk_gltf *gltf = nullptr;

    explicit sample_scene(int width = 512, int height = 256)
    {
        gfx = velk_gfx_create(width, height);
        // With another picture width the view stays 512 x 256, so the scene is laid out in the
        // same coordinates at a different resolution. Only the width is tested.
        if (width != 512)
            velk_gfx_set_view(gfx, 512, 256);
        scene = static_cast<velk_scene *>(velk_calloc(1, sizeof(velk_scene)));
        velk_scene_init(scene);
        // The scene and its camera each hold an exact flag; the two are set together here and in
        // projection().
        scene->exact = scene->camera.exact = 1;
    }
    ~sample_scene()
    {
        // The scene goes first because it points at the stage, and the renderer goes last. For
        // scene, stage and glTF, one call releases the contents and velk_free the block itself.
        velk_scene_free(scene);
        velk_free(scene);
        velk_stage_free(stage);
        velk_free(stage);
        if (gltf)
            velk_gltf_free(gltf);
        velk_free(gltf);
        velk_gfx_destroy(gfx);
    }
    // A copy would hold the same pointers, and both destructors would free them.
    sample_scene(const sample_scene &) = delete;
    sample_scene &operator=(const sample_scene &) = delete;

    velk_texture_id upload(velk_archive *archive, int entry)
    {
        // An entry that does not read as a texture gives id 0, and the panorama leaves out quads
        // whose texture id is 0.
        velk_texture tex{};
        if (!velk_archive_texture(archive, entry, &tex))
            return 0;
        return velk_gfx_upload_texture(gfx, &tex);
    }

    // The stage as the round's stage loading gives it to the scene.
    void load_stage(int s)
    {
        const char *code = SD_STAGE_CODES[s];
        velk_archive *archive = mdt::archive(sd_stage_path(s));
        // Stored in the member before loading, so the destructor frees it even when the assertion
        // below ends this function early. scene->stage is then still null.
        stage = static_cast<velk_stage *>(velk_calloc(1, sizeof(velk_stage)));
        ASSERT_EQ(velk_stage_load(stage, archive), 1) << code;
        for (int k = 0; k < stage->texture_count; k++)
            stage->texture_ids[k] = upload(archive, stage->textures[k].entry);
        stage->floor_tiles = velk_floor_tiles_for(code);
        // An index into texture_ids, or -1 when the stage has no floor tiles.
        stage->floor_texture = stage->floor_tiles ? stage->floor_tiles->picture : -1;
        scene->stage = stage;
        velk_pano_def_for(code, &scene->pano);
        scene->pano_quads = sample_pano_quads;
        // Translates the panorama's picture numbers into renderer ids for at most 8 entries. If
        // tex[0] is 2, pano_textures[0] becomes texture_ids[2], which the quads hook then names as
        // texture 0. Numbers outside the stage's pictures are skipped.
        for (int k = 0; k < scene->pano.tex_count && k < 8; k++)
            if (scene->pano.tex[k] >= 0 && scene->pano.tex[k] < stage->texture_count)
                scene->pano_textures[k] = stage->texture_ids[scene->pano.tex[k]];
        scene->shadows_on = 1;
        scene->shadow_dir[1] = 4096;
        // The scene counts as lit only if both sides' lights are found; when the first is missing,
        // the second is not looked up.
        scene->lit = velk_light_for_stage_alt(code, 0, 0, &scene->lights[0]) &&
                     velk_light_for_stage_alt(code, 0, 1, &scene->lights[1]);
        velk_light_anim anim;
        velk_light_anim_init_alt(&anim, code, 0);
        if (anim.own_valid) {
            scene->stage_light = anim.own;
            scene->stage_light_on = 1;
        }
    }

    void place(velk_actor *a, int side, float angle)
    {
        // No clip has this number, so a dancer starts without a pose. The ground drop is worked
        // out from the actor itself, so its mesh, clips and node map must be in place before this
        // call.
        a->posed_clip = -1;
        velk_actor_reset_shadows(a);
        velk_actor_rig_reset(a);
        a->ground_drop = velk_actor_ground_drop(a, 0.0f);
        scene->dancer_pos[side][0] = side ? 700.0f : -700.0f;
        scene->dancer_angle[side] = angle;
        // The count is the highest side used plus one, so sides may load in either order. Loading
        // side 1 alone already makes it 2.
        scene->dancer_count = side + 1 > scene->dancer_count ? side + 1 : scene->dancer_count;
    }

    // A disc dancer as the round loader gives it to a side.
    void load_dancer(int side, int dancer, int costume, float angle)
    {
        velk_actor *a = &scene->dancers[side];
        // The code is set first because the node map below is looked up by it.
        std::snprintf(a->code, sizeof a->code, "%s", SD_DANCER_CODES[dancer]);
        velk_archive *models = mdt::archive(sd_dancer_mesh_path(dancer, costume));
        std::size_t size = 0;
        const unsigned char *mesh = velk_archive_raw(models, 0, &size);
        // A failed assertion returns only from this function, before place(), so dancer_count is
        // not raised for this side.
        ASSERT_TRUE(mesh && velk_mesh_load(&a->mesh, mesh, size));
        const unsigned char *clips = velk_archive_raw(models, 1, &size);
        ASSERT_TRUE(clips && velk_anim_load(&a->anim, clips, size));
        int count = 0;
        a->node_map = velk_char_node_map(a->code, &count);
        a->node_map_len = count;
        velk_archive *pictures = mdt::archive(sd_dancer_texture_path(dancer, costume, side));
        a->body_texture = upload(pictures, velk_char_atlas_entry(pictures));
        place(a, side, angle);
    }

    // A glTF dancer (one of the test models) on a side.
    void load_gltf_dancer(int side, const char *file, float scale, float angle)
    {
        velk_actor *a = &scene->dancers[side];
        std::snprintf(a->code, sizeof a->code, "GLTF%d", side);
        const std::vector<std::uint8_t> bytes = gft::fixture(file);
        // Held by the fixture rather than the actor, so the data read from the file lasts until
        // the destructor.
        gltf = static_cast<velk_gltf *>(velk_calloc(1, sizeof(velk_gltf)));
        char message[256] = "";
        ASSERT_EQ(velk_gltf_read(gltf, bytes.data(), bytes.size(), message, sizeof message), 1) << message;
        velk_dancer_gltf_opts opts{};
        opts.scale = scale;
        opts.smooth = 1;
        // By reference, so that -1 reaches the options themselves; they start out zeroed.
        for (std::int32_t &slot : opts.slots)
            slot = -1;
        ASSERT_EQ(velk_dancer_from_gltf(&a->mesh, &a->anim, gltf, &opts, message, sizeof message), 1) << message;
        a->node_map = identity_map();
        // The node count is known only once the mesh has been built from the glTF data.
        a->node_map_len = a->mesh.node_count;
        // 4096 is a factor of one in 4.12; the size asked for went into opts.scale instead.
        a->scale = 4096;
        place(a, side, angle);
    }

    void pose(int side, int clip, int frame, float fraction = 0.0f)
    {
        velk_actor *a = &scene->dancers[side];
        // The placement comes from the position and angle that place() stored, and is refreshed
        // before the pose is applied. A fraction of 0.5 with frame 0 poses half way between frames
        // 0 and 1.
        a->placement = velk_scene_placement(scene, side);
        velk_actor_apply_pose(a, clip, frame, frame + 1, 4096, fraction);
    }

    // The console-exact pair (the settings' "original") or the enhanced pair.
    void projection(bool enhanced)
    {
        // The old pair is released before it is replaced, so a test can switch back and forth on
        // one scene.
        velk_projection_destroy(&scene->main);
        velk_projection_destroy(&scene->overlay);
        scene->main = enhanced ? velk_projection_enhanced() : velk_projection_original();
        scene->overlay = enhanced ? velk_projection_enhanced_overlay() : velk_projection_overlay();
        // Exact is the opposite of the enhanced switches, and the renderer's depth, colour and
        // dither modes follow the same choice. Changing only some of them would mix the two looks.
        scene->exact = scene->camera.exact = enhanced ? 0 : 1;
        scene->enhanced_texturing = enhanced ? 1 : 0;
        scene->lighting_model = enhanced ? 1 : 0;
        velk_gfx_set_depth_mode(gfx, enhanced ? VELK_DEPTH_REFINED : VELK_DEPTH_SORT);
        velk_gfx_set_ps1_colour(gfx, enhanced ? 0 : 1);
        velk_gfx_set_dither(gfx, enhanced ? 0 : 1);
    }

    void look(velk_vec3 eye, velk_vec3 target)
    {
        const velk_camera_desc desc{eye, target, 0.0f};
        // The build is handed the camera that carries the exact flag, so set the view again after
        // changing the projection.
        velk_camera_build(&scene->view, &scene->camera, &desc);
    }

    // The stage's own camera path at t.
    void look_along(int path, float t)
    {
        float eye[3], target[3];
        // A path that cannot be sampled ends the function here and leaves the earlier view in
        // place.
        ASSERT_EQ(velk_cam_sample(&stage->paths, path, eye, target, nullptr, t), 1);
        look(v3(eye[0], eye[1], eye[2]), v3(target[0], target[1], target[2]));
    }

    void render(std::uint32_t clear = 0x101820)
    {
        velk_gfx_begin(gfx, clear);
        velk_scene_render(scene, gfx);
        velk_gfx_end(gfx);
    }

    std::vector<std::uint32_t> pixels() const
    {
        // Copied out, so a test can keep one frame and compare it with the next from the same
        // renderer. The size is the renderer's pixel size, which can differ from the 512 x 256
        // view.
        const std::uint32_t *p = velk_gfx_pixels(gfx);
        return std::vector<std::uint32_t>(p, p + static_cast<std::size_t>(velk_gfx_pixel_width(gfx)) * velk_gfx_pixel_height(gfx));
    }
};

} // namespace scf
