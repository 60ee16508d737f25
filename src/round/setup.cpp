// The round set-up's record and its round: the file list of the next round,
// loading a round's dancers, companions, pictures and voices, the reset in
// place of a restart, and the release of everything at the end.
#include "round/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/sfx.h"
#include "extract/assets.h"
#include "game/battle.h"
#include "model/actor.h"
#include "model/gltf.h"
#include "model/scene.h"
#include "round/pose.h"
#include "round/setup_local.h"
#include "round/setup_refusal.h"
#include "script/host.h"
#include "script/host_round.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"
#include "util/strings.h"

namespace {

// The last load's refused model, for the notice (velk_setup_refusal).
char g_refusal[200];


int dancer_id(int id)
{
    return id < 0 || id >= VELK_CONTENT_DANCERS ? 0 : id;
}

// Costume B when the override says 'B', A for any other override, else the
// battle's costume flag.
int costume_of(const velk_setup *s, const velk_battle *b, int side)
{
    if (s->costume_override == 'B')
        return 1;
    if (s->costume_override)
        return 0;
    return b && b->ladder.flip[side] ? 1 : 0;
}

// The stage index a battle's index plays: out of range gives 0.
int stage_index(int index)
{
    const int count = velk_content_stage_count();
    const int range = count > 0 ? count : VELK_CONTENT_DISC_STAGES;
    return index < 0 || index >= range ? 0 : index;
}

void copy_name(char *out, const char *in)
{
    velk_copy_text(out, VELK_SETUP_NAME, in);
}

// The side's costume file of one kind (1 the texture archive, 0 the model archive).
const char *costume_file(const velk_character_rec *c, int costume, int side, int texture)
{
    if (!c)
        return "";
    return texture ? c->costume_textures[costume][side] : c->costume_meshes[costume][side];
}

void free_companion(velk_actor *a)
{
    velk_mesh_free(&a->mesh);
    velk_anim_free(&a->anim);
    velk_mesh_free(&a->prop_mesh);
    std::memset(a, 0, sizeof *a);
    a->posed_clip = -1;
}

// Zeroes the actor's run-time state and keeps what a load gave it.
void clear_run_state(velk_actor *a)
{
    velk_actor *keep = static_cast<velk_actor *>(velk_alloc(sizeof(velk_actor)));
    if (!keep)
        return;
    std::memcpy(keep, a, sizeof *a);
    std::memset(a, 0, sizeof *a);
    std::memcpy(a->code, keep->code, sizeof a->code);
    a->scale = keep->scale;
    a->no_shadow = keep->no_shadow;
    std::memcpy(&a->mesh, &keep->mesh, sizeof a->mesh);
    std::memcpy(&a->anim, &keep->anim, sizeof a->anim);
    std::memcpy(&a->prop_mesh, &keep->prop_mesh, sizeof a->prop_mesh);
    a->node_map = keep->node_map;
    a->node_map_len = keep->node_map_len;
    a->body_texture = keep->body_texture;
    a->slot_textures[0] = keep->slot_textures[0];
    a->slot_textures[1] = keep->slot_textures[1];
    std::memcpy(a->textures, keep->textures, sizeof a->textures);
    a->texture_count = keep->texture_count;
    a->posed_clip = -1;
    velk_free(keep);
}

// The actor's reset for a new round without reloading it.
void reset_actor(velk_actor *a, float drop, int has_record)
{
    clear_run_state(a);
    velk_actor_reset_shadows(a);
    a->ground_drop = has_record ? velk_actor_ground_drop(a, drop) : 0.0f;
    velk_actor_rig_reset(a);
}

void copy_palette_rows(velk_setup *s, const velk_actor *a, const velk_character_rec *c)
{
    // A row outside the picture's palette is refused by both calls.
    for (int i = 0; c && i < c->palette_copy_count && i < 4; i++) {
        const velk_palette_copy &p = c->palette_copies[i];
        std::uint16_t colours[16];
        if (!p.own_tim && velk_gfx_texture_clut_row(s->gfx, a->body_texture, p.source_row, colours, 16))
            velk_gfx_texture_set_clut_row(s->gfx, a->body_texture, p.target_row, colours, 16);
    }
}

// Starts the side's attack record and the posing state's round values.
void start_side_state(velk_setup *s, velk_battle *b, int side)
{
    velk_attack_init(&s->attacks[side], s->dancer[side], side);
    velk_attack_shared_rng(&b->ctx.rng);
    s->attack_tick = static_cast<std::int32_t>(b->clock.tick & ~1u);
    s->seen_tick[0] = s->seen_tick[1] = -1;
    std::memset(s->early, 0, sizeof s->early);
    s->found_count[side] = 0;
    s->attack_on[side] = s->half_valid[side] = 0;
    s->step_tick = s->attack_tick;
    s->merged_steps = 0;
    s->follow[side] = velk_setup_follow{};
    s->follow[side].tick = -1;
    for (int k = 0; k < 3; k++)
        s->dancer_offset[side][k] = s->dancer_offset_prev[side][k] = 0.0f;
    s->blinks[side] = velk_setup_blink{};
}

// Places a loaded companion for the round.
void place_companion(velk_setup *s, velk_battle *b, int side, const velk_character_rec *c)
{
    velk_scene *sc = s->scene;
    velk_actor *a = &sc->companions[side];
    if (a->mesh.node_count <= 0)
        return;
    const velk_character_rec *cc = velk_content_character(a->code);
    reset_actor(a, cc ? cc->drop : 0.0f, cc != nullptr);
    int o = c ? c->companion.offset : 0;
    const int h = c ? c->companion.height : 0;
    float place[3] = {static_cast<float>(side ? o : -o), static_cast<float>(h), 0.0f};
    if (b->markers) {
        if (b->sides[side].giant) {
            if (o)
                o -= c ? c->companion.giant_adjust : 0;
            place[0] = static_cast<float>(side ? o : -o);
            a->scale = velk_char_scale(a->code);
        } else {
            place[0] = static_cast<float>(b->marker[side][0] + (side ? 80 : -80));
            place[1] = static_cast<float>(b->marker[side][1]);
            place[2] = static_cast<float>(b->marker[side][2]);
            a->scale = velk_char_scale(a->code) / velk_stage_world_div(b->stage);
        }
    }
    for (int k = 0; k < 3; k++) {
        s->companion_pos[side][k] = s->companion_prev[side][k] = s->companion_home[side][k] = place[k];
        sc->companion_pos[side][k] = place[k];
    }
    s->companion_held[side] = c ? c->companion.held : 0;
}

void actor_round_state(velk_setup *s, velk_battle *b, int side)
{
    velk_actor *a = &s->scene->dancers[side];
    const velk_character_rec *c = velk_content_character_id(s->dancer[side]);
    reset_actor(a, c ? c->drop : 0.0f, c != nullptr);
    place_companion(s, b, side, c);
    copy_palette_rows(s, a, c);
    // The eyes open: every blink target painted with its first command.
    velk_setup_blink_apply(s, side, 0x65);
    velk_setup_blink_apply(s, side, 0x68);
    velk_setup_blink_apply(s, side, 0x6B);
}

// The side's pictures: the atlas and the images after it, the attack sprites
// and the CPU-side copies.
void load_pictures(velk_setup *s, int side, velk_archive *tex, const velk_character_rec *c, int disc_dancer)
{
    velk_actor *a = &s->scene->dancers[side];
    const int atlas = tex ? velk_char_atlas_entry(tex) : -1;
    for (int k = 0; k < 2; k++) {
        velk_gfx_free_texture(s->gfx, a->slot_textures[k]);
        a->slot_textures[k] = 0;
    }
    for (int k = 1; k < 3; k++)
        velk_texture_free(&s->pictures[side][k]);
    if (atlas >= 0) {
        a->body_texture = setup_upload_entry(s, tex, atlas);
        a->slot_textures[0] = setup_upload_entry(s, tex, atlas + 1);
        if (disc_dancer && velk_mesh_char_materials(&a->mesh) > 1)
            a->slot_textures[1] = setup_upload_entry(s, tex, atlas + 2);
        for (int k = 1; k < 3; k++)
            if (!velk_archive_texture(tex, atlas + k, &s->pictures[side][k]))
                s->pictures[side][k] = velk_texture{};
    }
    if (s->scene->companions[side].mesh.node_count > 0)
        s->scene->companions[side].body_texture = a->body_texture;
    s->shares_atlas[side] = 0;
    if (!c)
        return;
    if (s->attack_texture[side] != s->common_sheet)
        velk_gfx_free_texture(s->gfx, s->attack_texture[side]);
    s->attack_texture[side] = 0;
    if (c->attack_art.common) {
        s->attack_texture[side] = velk_setup_common_texture(s);
    } else if (tex && c->attack_texture >= 0) {
        s->attack_texture[side] = setup_upload_entry(s, tex, c->attack_texture);
        s->shares_atlas[side] = atlas >= 0 && c->attack_texture == atlas + 1 && s->attack_texture[side] != 0;
    }
    s->attack_art[side] = c->attack_art;
}

void load_side_voices(velk_setup *s, int side, velk_archive *tex, const velk_character_rec *c)
{
    if (!c)
        return;
    for (int i = 0; tex && i < c->voice_count && i < 4 && s->voice_count[side] < VELK_SETUP_VOICES; i++) {
        velk_sound_bank *bank = &s->voices[side][s->voice_count[side]];
        *bank = velk_sound_bank{};
        if (velk_archive_sounds(tex, c->voices[i], bank))
            s->voice_count[side]++;
    }
    if (c->sounds.count > 0 && s->voice_count[side] <= 1) {
        const int n = c->sounds.count < 24 ? c->sounds.count : 24;
        char (*paths)[1024] = static_cast<char (*)[1024]>(velk_calloc(static_cast<std::size_t>(n), 1024));
        int volumes[24];
        if (!paths)
            return;
        for (int i = 0; i < n; i++) {
            std::snprintf(paths[i], 1024, "%s", c->sounds.files[i]);
            volumes[i] = c->sounds.volumes[i];
        }
        char name[64];
        std::snprintf(name, sizeof name, "dancer %s", c->code);
        velk_setup_sound_files(&s->voices[side][s->voice_count[side]], c->sounds.cues, paths, volumes, n, name);
        s->voice_count[side]++;
        velk_free(paths);
    }
}

// Loads a disc dancer's models from its model archive: 1 on success.
int load_disc_body(velk_setup *s, int side, const velk_character_rec *c, int costume)
{
    velk_actor *a = &s->scene->dancers[side];
    const char *path = costume_file(c, costume, side, 0);
    copy_name(s->model_file[side], path);
    if (!c || !path[0]) {
        std::snprintf(s->error, sizeof s->error, "NO DANCER %d IN THE CONTENT", s->dancer[side]);
        return 0;
    }
    velk_archive *archive = velk_assets_archive(s->assets, path);
    if (!archive) {
        velk_log("setup: no character %s", path);
        std::snprintf(s->error, sizeof s->error, "NO DANCER FILE %.60s", path);
        return 0;
    }
    velk_archive_keep(archive);
    s->model_archives[side] = archive;
    std::snprintf(a->code, sizeof a->code, "%s", c->code);
    std::size_t size = 0;
    const unsigned char *mesh = velk_archive_raw(archive, 0, &size);
    int ok = mesh && velk_mesh_load(&a->mesh, mesh, size);
    const unsigned char *clips = velk_archive_raw(archive, 1, &size);
    ok = clips && velk_anim_load(&a->anim, clips, size) && ok;
    velk_actor *comp = &s->scene->companions[side];
    free_companion(comp);
    if (c->companion.valid && c->companion.rig[0] && c->companion.entry > 0) {
        const unsigned char *cm = velk_archive_raw(archive, c->companion.entry, &size);
        if (cm && velk_mesh_load(&comp->mesh, cm, size)) {
            std::snprintf(comp->code, sizeof comp->code, "%s", c->companion.rig);
            if (clips) {
                std::size_t clip_size = 0;
                const unsigned char *again = velk_archive_raw(archive, 1, &clip_size);
                velk_anim_load(&comp->anim, again, clip_size);
            }
            int count = 0;
            if (c->companion_node_map_present) {
                comp->node_map = c->companion_node_map;
                count = 30;
            } else {
                comp->node_map = velk_char_node_map(comp->code, &count);
            }
            comp->node_map_len = count;
        } else {
            free_companion(comp);
        }
    }
    if (c->alt_mesh) {
        const unsigned char *alt = velk_archive_raw(archive, 2, &size);
        if (alt)
            velk_mesh_load_scaled(&a->prop_mesh, alt, size, 1.0f);
    }
    int count = 0;
    a->node_map = velk_char_node_map(a->code, &count);
    a->node_map_len = count;
    return ok;
}

// One side of a round load: 1 when its dancer loaded.
int load_side(velk_setup *s, velk_battle *b, int side)
{
    s->dancer[side] = dancer_id(b->ladder.dancers[side]);
    const int costume = costume_of(s, b, side);
    s->costume_b[side] = static_cast<std::uint8_t>(costume);
    start_side_state(s, b, side);
    const velk_character_rec *c = velk_content_character_id(s->dancer[side]);
    velk_actor *a = &s->scene->dancers[side];
    int ok = 1;
    int disc_dancer = 1;
    const char *model = c ? (costume ? c->model_b : c->model) : "";
    if (model[0]) {
        disc_dancer = 0;
        std::snprintf(a->code, sizeof a->code, "%s", c->code);
        const char *slash = std::strrchr(model, '/');
        copy_name(s->model_file[side], slash ? slash + 1 : model);
        free_companion(&s->scene->companions[side]);
        char reason[VELK_GLTF_NOTE] = "";
        // The body's loader says what it refuses; the notice takes the reason.
        if (!velk_setup_load_gltf_body(s, a, c, model, reason, sizeof reason)) {
            std::snprintf(s->error, sizeof s->error, "NO DANCER FILE %.60s", s->model_file[side]);
            const std::size_t n = std::min(std::strlen(reason), sizeof g_refusal - 1);
            std::memcpy(g_refusal, reason, n);
            g_refusal[n] = 0;
            ok = 0;
        }
    } else {
        ok = load_disc_body(s, side, c, costume);
    }
    const char *tex_path = costume_file(c, costume, side, 1);
    copy_name(s->texture_path[side], tex_path);
    velk_archive *tex = tex_path[0] ? velk_assets_archive(s->assets, tex_path) : nullptr;
    load_pictures(s, side, tex, c, disc_dancer);
    actor_round_state(s, b, side);
    load_side_voices(s, side, tex, c);
    if (b->markers)
        a->ground_drop = 0.0f;
    if (ok)
        s->scene->dancer_count++;
    else if (!s->error[0])
        std::snprintf(s->error, sizeof s->error, "DANCER %.8s DOES NOT LOAD", c ? c->code : "");
    return ok;
}

void unload_actor(velk_setup *s, int side)
{
    velk_actor *a = &s->scene->dancers[side];
    if (s->model_archives[side])
        velk_archive_unkeep(s->model_archives[side]);
    s->model_archives[side] = nullptr;
    velk_gfx_free_texture(s->gfx, a->body_texture);
    velk_gfx_free_texture(s->gfx, a->slot_textures[0]);
    velk_gfx_free_texture(s->gfx, a->slot_textures[1]);
    velk_setup_free_gltf_body(s, a);
    velk_mesh_free(&a->mesh);
    velk_mesh_free(&a->prop_mesh);
    velk_anim_free(&a->anim);
    std::memset(a, 0, sizeof *a);
    a->posed_clip = -1;
}

void free_sounds(velk_setup *s)
{
    velk_sfx_destroy(s->sfx);
    s->sfx = nullptr;
    velk_sound_bank_free(&s->stage_bank);
    for (int side = 0; side < 2; side++) {
        for (velk_sound_bank &bank : s->voices[side])
            velk_sound_bank_free(&bank);
        s->voice_count[side] = 0;
    }
}

// The round's sound-effect player over its banks; the stage bank is current.
void make_player(velk_setup *s)
{
    velk_sound_bank *banks[VELK_SFX_BANKS];
    int owners[VELK_SFX_BANKS];
    int n = 0;
    if (s->announcer_loaded) {
        banks[n] = &s->announcer;
        owners[n++] = -1;
    }
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < s->voice_count[side] && n < VELK_SFX_BANKS - 1; i++) {
            banks[n] = &s->voices[side][i];
            owners[n++] = side;
        }
    const int stage = n;
    banks[n] = &s->stage_bank;
    owners[n++] = -1;
    s->sfx = velk_sfx_create_banks(banks, owners, n);
    velk_sfx_set_name(s->sfx, "round's");
    velk_sfx_set_vag_bank(s->sfx, stage);
}

// Chooses and loads the round's stage, falling back to the debug stage.
void choose_stage(velk_setup *s, velk_battle *b)
{
    int ok = 0;
    int index = -1;
    if (b->stage < 0) {
        s->stage_from_dancer = 1;
        const velk_character_rec *c = velk_content_character_id(dancer_id(b->ladder.dancers[1 - b->human]));
        const char *name = c ? (c->stage_code[0] ? c->stage_code : c->code) : "";
        std::snprintf(s->error, sizeof s->error, "%.40s", name);
    } else {
        index = stage_index(b->stage);
        const char *code = velk_stage_code(index);
        if (!code || !code[0]) {
            std::snprintf(s->error, sizeof s->error, "NO STAGE %d IN THE CONTENT", index);
        } else {
            s->stage_index = index;
            ok = velk_setup_load_stage(s, code);
            if (!ok)
                s->stage_index = -1;
        }
    }
    if (ok)
        return;
    const int debug = velk_debug_stage_id();
    if (debug < 0 || debug == index)
        return;
    velk_log_at(VELK_LOG_WARN, "setup: %s; the round plays on the debug stage\n", s->error[0] ? s->error : "no stage");
    velk_setup_unload_stage(s);
    velk_battle_set_stage(b, debug);
    s->stage_from_dancer = 0;
    s->error[0] = 0;
    s->stage_index = debug;
    s->on_debug_stage = static_cast<std::uint8_t>(velk_setup_load_stage(s, velk_stage_code(debug)));
    if (!s->on_debug_stage)
        s->stage_index = -1;
}

// The set-up's dancers and where the scene has them, the round camera's
// description and the human side's score tier, as the script host's ctx
// tables receive them.
void host_values(const velk_setup *setup, velk_host_round_values *v)
{
    v->has_setup = true;
    v->has_scene = setup->scene != nullptr;
    const velk_camera_desc &cam = setup->camera;
    const float view[7] = {cam.eye.x, cam.eye.y, cam.eye.z, cam.target.x, cam.target.y, cam.target.z, cam.roll};
    std::memcpy(v->camera, view, sizeof v->camera);
    v->scene_tier = setup->score_tier;
    for (int side = 0; setup->battle && side < 2; side++) {
        const velk_character_rec *c = velk_content_character_id(setup->dancer[side]);
        v->codes[side] = c ? c->code : "";
        v->costume_b[side] = setup->costume_b[side] != 0;
        for (int k = 0; setup->scene && k < 3; k++)
            v->positions[side][k] = setup->scene->dancer_pos[side][k];
    }
}

} // namespace

void velk_setup_init(velk_setup *setup, velk_assets *assets, velk_gfx *gfx, velk_scene *scene)
{
    if (!setup)
        return;
    std::memset(setup, 0, sizeof *setup);
    // The script host reads a set-up's fields for the ctx tables through here.
    velk_host_set_setup_reader(host_values);
    setup->assets = assets;
    setup->gfx = gfx;
    setup->scene = scene;
    setup->stage_index = -1;
    setup->asset_mark = -1;
    setup->floor_picture = -1;
}

int velk_setup_round_files(velk_setup *setup, const velk_battle *battle, char (*names)[VELK_SETUP_NAME], int max,
                           int ids[2], char (*texture_paths)[VELK_SETUP_NAME])
{
    if (!setup || !battle)
        return 0;
    int n = 0;
    auto add = [&](const char *name) {
        if (names && name && name[0] && n < max)
            copy_name(names[n++], name);
    };
    const char *code = velk_stage_code(stage_index(battle->stage));
    const velk_stage_rec *rec = velk_setup_stage_rec(code);
    add(rec && rec->file[0] ? rec->file : velk_assets_stage_path(setup->assets, code));
    for (int side = 0; side < 2; side++) {
        const int id = dancer_id(battle->ladder.dancers[side]);
        if (ids)
            ids[side] = id;
        const velk_character_rec *c = velk_content_character_id(id);
        const int costume = costume_of(setup, battle, side);
        const char *tex = costume_file(c, costume, side, 1);
        if (texture_paths)
            copy_name(texture_paths[side], tex);
        add(tex);
        add(costume_file(c, costume, side, 0));
    }
    add("DFS1/G_COMM_E.DFS");
    if (!setup->announcer_loaded)
        add("DFS1/JOCYUS_E.DFS");
    return n;
}

int velk_setup_load_round(velk_setup *setup, velk_battle *battle)
{
    if (!setup || !battle || !setup->scene)
        return 0;
    // Both sides may read one model, its pictures and sounds: said once.
    velk_refusal_once once;
    velk_setup *s = setup;
    velk_scene *sc = s->scene;
    velk_host_round_start();
    s->battle = battle;
    s->error[0] = 0;
    g_refusal[0] = 0;
    s->camera_override[0] = s->camera_override[1] = 0;
    for (int side = 0; side < 2; side++) {
        unload_actor(s, side);
        free_companion(&sc->companions[side]);
    }
    sc->dancer_count = 0;
    free_sounds(s);
    velk_setup_unload_stage(s);
    if (s->asset_mark >= 0)
        velk_assets_release_since(s->assets, s->asset_mark);
    s->asset_mark = velk_assets_mark(s->assets);
    s->rounds_played = battle->rounds;
    velk_setup_load_announcer(s);
    s->stage_from_dancer = 0;
    s->on_debug_stage = 0;
    s->stage_index = -1;
    choose_stage(s, battle);
    int ok = s->stage_loaded;
    velk_setup_round_markers(s, battle);
    for (int side = 0; side < 2; side++)
        ok = load_side(s, battle, side) && ok;
    make_player(s);
    velk_setup_round_tail(s, battle);
    return ok;
}

int velk_setup_reset_round(velk_setup *setup, velk_battle *battle)
{
    if (!setup || !battle || !setup->scene)
        return 0;
    velk_setup *s = setup;
    bool same = s->stage_loaded && s->stage_index == battle->stage;
    for (int side = 0; same && side < 2; side++)
        same = s->dancer[side] == dancer_id(battle->ladder.dancers[side]) &&
               s->costume_b[side] == costume_of(s, battle, side);
    if (!same)
        return velk_setup_load_round(s, battle);
    velk_host_round_start();
    s->battle = battle;
    velk_gfx *g = s->gfx;
    for (int i = 0; i < s->stage.texture_count; i++)
        velk_gfx_texture_revert(g, s->stage.texture_ids[i]);
    for (const velk_setup_composed &c : s->composed)
        velk_gfx_texture_revert(g, c.id);
    for (const velk_setup_archive_pic &t : s->archive_textures)
        velk_gfx_texture_revert(g, t.id);
    velk_gfx_texture_revert(g, s->common_sheet);
    for (velk_texture_id id : s->pano_textures)
        velk_gfx_texture_revert(g, id);
    for (int side = 0; side < 2; side++) {
        const velk_actor *a = &s->scene->dancers[side];
        velk_gfx_texture_revert(g, a->body_texture);
        velk_gfx_texture_revert(g, a->slot_textures[0]);
        velk_gfx_texture_revert(g, a->slot_textures[1]);
        velk_gfx_texture_revert(g, s->attack_texture[side]);
    }
    setup_restart_stage(s);
    velk_setup_round_markers(s, battle);
    for (int side = 0; side < 2; side++) {
        if (s->scene->dancers[side].mesh.node_count <= 0)
            continue;
        start_side_state(s, battle, side);
        actor_round_state(s, battle, side);
        if (battle->markers)
            s->scene->dancers[side].ground_drop = 0.0f;
    }
    s->pose_flags = 0;
    velk_setup_round_tail(s, battle);
    return 1;
}

void velk_setup_free(velk_setup *setup)
{
    if (!setup)
        return;
    velk_setup *s = setup;
    velk_host_round_end(s);
    velk_attack_shared_rng(nullptr);
    for (int side = 0; side < 2; side++) {
        velk_attack_free(&s->attacks[side]);
        for (velk_attack &copy : s->attacks_ahead[side])
            velk_attack_free(&copy);
        velk_attack_free(&s->attacks_sound[side]);
    }
    velk_free(s->cut_bytes);
    s->cut_bytes = nullptr;
    s->generic_cut_count = 0;
    if (s->scene)
        for (int side = 0; side < 2; side++) {
            unload_actor(s, side);
            free_companion(&s->scene->companions[side]);
        }
    velk_gfx_free_texture(s->gfx, s->common_sheet);
    for (velk_setup_archive_pic &t : s->archive_textures)
        velk_gfx_free_texture(s->gfx, t.id);
    std::memset(s->archive_textures, 0, sizeof s->archive_textures);
    free_sounds(s);
    velk_sound_bank_free(&s->announcer);
    s->announcer_loaded = 0;
    for (int side = 0; side < 2; side++) {
        if (s->attack_texture[side] != s->common_sheet)
            velk_gfx_free_texture(s->gfx, s->attack_texture[side]);
        s->attack_texture[side] = 0;
        for (velk_texture &p : s->pictures[side])
            velk_texture_free(&p);
    }
    s->common_sheet = 0;
    velk_setup_unload_stage(s);
    if (s->asset_mark >= 0)
        velk_assets_release_since(s->assets, s->asset_mark);
    s->asset_mark = -1;
}

const char *velk_setup_refusal()
{
    return g_refusal;
}
