// The round set-up: a battle's choices (stage, two dancers, two costumes)
// turned into the loaded stage, dancers, pictures and sound banks of a
// round, reset in place for a restart and released again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/texture.h"
#include "extract/sound_bank.h"
#include "game/anim.h"
#include "game/attack.h"
#include "game/camdir.h"
#include "game/content.h"
#include "game/early_cues.h"
#include "gfx/gfx.h"
#include "model/camera.h"
#include "model/light.h"
#include "model/panorama.h"
#include "model/stage.h"

struct velk_assets;
struct velk_archive;
struct velk_scene;
struct velk_actor;
struct velk_battle;
struct velk_sfx;

constexpr int VELK_SETUP_NAME = 96;  // a file name of the round
constexpr int VELK_SETUP_ERROR = 96; // the load error: 95 characters
constexpr int VELK_SETUP_CACHE = 4;  // entries of each texture cache
constexpr int VELK_SETUP_VOICES = 2; // voice banks a side
constexpr int VELK_SETUP_GLTF_TEXTURES = 16;

// A texture of one stage picture's pixels with another's palette.
struct velk_setup_composed {
    std::int32_t first, second;
    velk_texture_id id; // 0: a free entry
};

// An archive picture by archive name and entry.
struct velk_setup_archive_pic {
    char name[48];
    std::int32_t entry;
    velk_texture_id id; // 0: a free entry
};

// What the attack and effect code hands back to the body callbacks: whose
// body (a side's dancer or companion) and, for attacks stepped ahead, the
// step number the point cache is keyed by.
struct velk_body_ref {
    velk_scene *scene;
    std::int32_t side;
    std::uint8_t companion;
    std::uint8_t ahead;          // asked for an attack copy stepped ahead
    std::int32_t step;           // 0: no caching
    std::uint8_t no_extrapolate; // the bodies were posed ahead: take the points as they are
};

// A side's eye blinks: the pair of targets and the third set.
struct velk_setup_blink {
    std::uint8_t running;
    std::int32_t counter;
    std::int32_t last[2]; // the state last painted into each target
    std::uint8_t third_running;
    std::int32_t third_counter;
    std::int32_t third_last;
};

// A follow companion's place: its world position, the root offset its clip's
// root motion is added to, its drop after a release and its drawn position.
struct velk_setup_follow {
    float world[3], root[3];
    std::uint8_t valid, rebase;
    std::int32_t tick;          // the last tick followed, -1 none
    std::uint32_t last_start;
    std::int32_t last_key;
    std::int32_t last_fever;
    std::uint8_t dropping;
    std::int32_t drop_count;
    std::uint8_t leash_off;
    float mid_from[3], mid_to[3], last[3]; // the drawn position's smoothing
};

// The engine's voice callback for the attacks' queued voices.
using velk_setup_voice_fn = void (*)(void *user, int slot, int left, int right);

// An attack's sound found ahead of the clock: its cue and the tick it is
// heard at.
struct velk_setup_found {
    std::int32_t tick, id;
};
constexpr int VELK_SETUP_FOUND = 16;

// A sound the round asks for: a cue of its sound-effect player meant to be
// heard at a battle tick (found ahead of the clock by the cue lead, or at
// that tick); owner -1 any bank, slot -1 the first free voice. The engine
// plays it where the music stands at that tick; without the engine's hook
// the round plays it at once.
struct velk_setup_sound {
    std::int32_t id, owner, slot;
    double tick;
    std::int32_t side;  // the dancer it comes from
    const char *what;   // "clip", "attack", "release", for the cue log
};
using velk_setup_sound_fn = int (*)(void *user, velk_sfx *player, const velk_setup_sound *sound);

// One for the whole run, inside the application record; velk_setup_init
// zeroes it whole. Fields in the order of what a round holds.
struct velk_setup {
    velk_assets *assets; // none of the three is owned
    velk_gfx *gfx;
    velk_scene *scene;
    char costume_override; // 'A', 'B' or 0 (--variant)
    // The fixed camera (--cam) and the engine's flag that something else
    // places the camera this frame.
    std::uint8_t fixed_camera;
    std::uint8_t camera_elsewhere;
    float fixed_eye[3], fixed_target[3];
    // The stage, its pictures and what custom content added to it.
    velk_stage stage;
    std::int32_t stage_tims;     // pictures from the stage file before custom images
    std::int32_t floor_grid;     // 2v / d of the floor grid parameters
    std::int32_t floor_picture;  // the floor tile picture's index, -1 none
    std::uint8_t custom_camera;  // the stage's paths were replaced by custom ones
    // A custom stage's model animation baked at 30 frames a second: frames x
    // nodes row-major 4x4 matrices, parents first, translations in world units.
    float *baked;
    std::int32_t baked_frames, baked_nodes, baked_rate;
    float baked_length; // seconds, at most 120
    std::uint8_t stage_loaded;
    velk_stage_anim stage_anim;
    velk_light_anim light_anim;
    velk_light stage_light;      // the stage scripts' light override
    std::uint8_t stage_light_on;
    velk_texture_id pano_textures[8];
    velk_setup_composed composed[VELK_SETUP_CACHE];
    velk_setup_archive_pic archive_textures[VELK_SETUP_CACHE];
    velk_pano_def pano;
    // Clip sets the stage scripts load from the stage archive, and their
    // floor-row override (up to 256 row numbers, or null).
    velk_anim script_clips[2];
    std::int32_t script_clip_count;
    const std::uint8_t *floor_rows;
    // Per side: the attack record with its two ahead copies, the attack art
    // and the attack-sprite texture.
    velk_attack attacks[2];
    velk_attack attacks_ahead[2][2];
    // Per side: the copy run ahead of the clock for the attack's sounds, and
    // the sounds it found and had played, each at its tick (so that the step
    // or event that reaches them plays them no more).
    velk_attack attacks_sound[2];
    velk_body_ref sound_companion_refs[2]; // the run-ahead copies' companion descriptions' references
    velk_setup_found found[2][VELK_SETUP_FOUND];
    std::int32_t found_count[2];
    velk_attack_art attack_art[2];
    velk_texture_id attack_texture[2];
    // The posing state a round load starts.
    std::int32_t attack_tick;
    std::int32_t seen_tick[2];   // the last tick posed, the last tick whose step flags were merged
    velk_early_cues early[2];
    std::uint8_t pose_flags;     // accumulated by posing, cleared by a reset
    std::uint32_t merged_steps;  // step flags since the last attack step
    std::uint8_t attack_on[2];
    std::uint8_t half_valid[2];  // attacks_ahead[side][1] holds the half-step copy
    std::int32_t step_tick;      // the tick of the last attack step
    std::int32_t step_length;    // 1 or 2 ticks, for drawing between steps
    std::uint8_t pose_between;   // the first posing of this call drew between ticks
    velk_body_ref companion_refs[2][3]; // the companion descriptions' references: record, ahead copies
    velk_setup_blink blinks[2];
    velk_setup_follow follow[2];
    std::uint32_t rng, rng2;     // without a battle; early cues
    std::uint8_t dview;          // the round is shown in the Dance View
    std::uint8_t draw_between;   // the engine draws pictures between ticks
    double cue_lead;             // ticks ahead sounds are found (0..60): the sound's lag and a margin
    velk_setup_voice_fn voice;
    void *voice_user;
    velk_setup_sound_fn sound;
    void *sound_user;
    float dancer_offset[2][3], dancer_offset_prev[2][3]; // the stage scripts' offsets
    std::int32_t offset_tick[2];
    std::uint8_t wind;
    velk_texture_id common_sheet;
    // Per side three CPU-side pictures (the atlas's second and third images
    // in 1 and 2) and whether the attack sprites are the atlas's second image.
    velk_texture pictures[2][3];
    std::uint8_t shares_atlas[2];
    velk_battle *battle; // the battle being set up, null before the first load
    // Sound: the stage bank, the announcer bank, two voice banks a side and
    // the sound-effect player over them.
    velk_sound_bank stage_bank;
    velk_sound_bank announcer;
    std::uint8_t announcer_loaded;
    velk_sound_bank voices[2][VELK_SETUP_VOICES];
    std::int32_t voice_count[2];
    velk_sfx *sfx;
    std::int32_t stage_index;    // -1 none
    std::uint8_t stage_from_dancer;
    std::uint8_t camera_override[2]; // the stage script's camera override flags
    std::int32_t dancer[2];      // below 64
    std::uint8_t costume_b[2];
    std::uint8_t on_debug_stage;
    char error[VELK_SETUP_ERROR];
    std::int32_t rounds_played;  // the battle's at load time
    std::int32_t asset_mark;     // -1 none
    velk_archive *model_archives[2]; // kept while their dancers are loaded
    // The companions' places (current, previous and placement) and whether
    // a dancer starts the round holding its companion.
    float companion_pos[2][3], companion_prev[2][3], companion_home[2][3];
    std::uint8_t companion_held[2];
    // The round camera: the description handed to the scene's camera, the
    // stage's path playhead, the director with its environment (and the copy
    // a step behind), the cut lists, the views between director steps, and
    // the stage hooks' and a script's camera.
    velk_camera_desc camera;
    velk_cam_playhead playhead;
    velk_camdir camdir;
    std::uint8_t director_on;
    velk_camdir_env cam_env, cam_env_delayed;
    std::uint8_t cam_env_delayed_valid;
    velk_camcut generic_cuts[VELK_CAMCUTS], stage_cuts[VELK_CAMCUTS];
    std::int32_t generic_cut_count, stage_cut_count;
    std::uint8_t *cut_bytes; // the common archive's cuts, owned
    std::int32_t cam_pending;
    float cam_prev[7], cam_now[7]; // eye, target, roll in degrees
    std::uint8_t cam_cut;
    std::uint8_t hook_on, override_on;
    float hook_view[7], override_view[7];
    std::int32_t score_tier; // of the human side: 0, 1 or 2
    char model_file[2][VELK_SETUP_NAME];
    char texture_path[2][VELK_SETUP_NAME];
};

void velk_setup_init(velk_setup *setup, velk_assets *assets, velk_gfx *gfx, velk_scene *scene);
// The files of the battle's next round, at most max names of 96 characters:
// the stage file, each side's texture and model archives, the common sheet
// and, while no announcer is loaded, its archive. ids and texture_paths get
// the two dancer ids and texture-archive paths. Loads nothing.
int velk_setup_round_files(velk_setup *setup, const velk_battle *battle, char (*names)[VELK_SETUP_NAME], int max,
                           int ids[2], char (*texture_paths)[VELK_SETUP_NAME]);
// Frees the last round and loads the battle's round: 1 when the stage (or
// the debug stage) and both dancers loaded, else 0 with `error` set.
int velk_setup_load_round(velk_setup *setup, velk_battle *battle);
// A restart: 1 when the round was reset in place, else a load's result.
int velk_setup_reset_round(velk_setup *setup, velk_battle *battle);
void velk_setup_free(velk_setup *setup);

// Round textures. Each answers a texture id, 0 on failure.
velk_texture_id velk_setup_composed_texture(velk_setup *setup, int first, int second);
// 16 colours of palette row `row` of the stage's TIM `tim`: 1 on success.
int velk_setup_stage_clut_row(velk_setup *setup, int tim, int row, std::uint16_t out[16]);
velk_texture_id velk_setup_common_texture(velk_setup *setup);
velk_texture_id velk_setup_archive_texture(velk_setup *setup, const char *archive, int entry);
// The first TIM entry that decodes to an indexed 256 x 256 picture with
// palette rows, -1 when none.
int velk_char_atlas_entry(velk_archive *archive);
// A PNG or JPEG in memory as an RGBA texture of the set-up's renderer.
velk_texture_id velk_setup_upload_image(velk_setup *setup, const void *bytes, std::size_t size, int *width,
                                        int *height);

// Round sounds.
velk_sound_bank *velk_setup_load_announcer(velk_setup *setup);
velk_sound_bank *velk_setup_reload_announcer(velk_setup *setup);
int velk_setup_load_voices(velk_setup *setup, int dancer, const char *archive_path, velk_sound_bank *banks, int max);
// A bank of mono samples from 16-bit FLAC or PCM WAVE files; files that do
// not decode are skipped with a line naming `name`.
void velk_setup_sound_files(velk_sound_bank *bank, const std::uint16_t *cues, const char (*paths)[1024],
                            const int *volumes, int count, const char *name);

// Inner steps shared by the set-up's sources.
// Loads a stage by its code: 1, or 0 with `error` set.
int velk_setup_load_stage(velk_setup *setup, const char *code);
// Releases the loaded stage; nothing when none is loaded.
void velk_setup_unload_stage(velk_setup *setup);
// Hands the stage's marker points to the battle when the stage has them.
void velk_setup_round_markers(velk_setup *setup, velk_battle *battle);
// The finishing steps of every load and reset: positions, shadows, lights,
// the first pose and the binding of the dancers' clips.
void velk_setup_round_tail(velk_setup *setup, velk_battle *battle);
// The content record of the stage with that code, or null.
const velk_stage_rec *velk_setup_stage_rec(const char *code);

// Custom and own stages: lays a custom definition over the loaded stage (1
// when a model was applied), or loads a stage defined wholly by content
// (1, or 0 with `error` set).
int velk_setup_apply_custom_stage(velk_setup *setup, const char *code);
int velk_setup_load_own_stage(velk_setup *setup, const char *code);

// glTF dancer bodies: 1 when the actor holds the dancer, else 0 with one
// sentence in reason; and the release of the actor's glTF textures.
int velk_setup_load_gltf_body(velk_setup *setup, velk_actor *actor, const velk_character_rec *dancer,
                              const char *path, char *reason, std::size_t reason_size);
void velk_setup_free_gltf_body(velk_setup *setup, velk_actor *actor);

// A body's head (which 0) or chest (1) node: a glTF body's own joints, else
// the character's nodes (0 in the record: 12 and 8).
int velk_body_node(const velk_mesh *mesh, const velk_character_rec *c, int which);
// The dancer's head point in world units (rounded half away from zero): 1,
// or 0 for a side without a dancer in the scene or one the scene hides.
int velk_setup_head_point(const velk_setup *setup, int side, std::int32_t out[3]);

// The round camera.
void velk_setup_reset_camera(velk_setup *setup);
// Advances by `ticks` battle ticks (0: rebuild for a picture between ticks).
void velk_setup_step_camera(velk_setup *setup, int ticks);
int velk_setup_camera_path_done(const velk_setup *setup);
// The Dance View's shot: 0 the default view, 1..21 a generic cut, then the
// stage's own shots, above them a random shot (last keeps the random choice).
void velk_setup_dview_camera(velk_setup *setup, int choice, int *last);
// A script's camera (eye, target, roll); fewer than six numbers remove it.
void velk_setup_set_camera(velk_setup *setup, const float *values, int count);
// A camera placed by its owner (the Dance View's orbit): the description
// taken and the scene's camera built from it.
void velk_setup_place_camera(velk_setup *setup, const velk_camera_desc *desc);
