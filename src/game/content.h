// The content record: every stage, chart, dancer, move table and front-end
// layout of the loaded content, published whole, and the accessors over it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/engine_file.h"

struct velk_script;

constexpr int VELK_CONTENT_STAGES = 21;       // 12 disc stages and at most 9 custom ones
constexpr int VELK_CONTENT_DISC_STAGES = 12;
constexpr int VELK_CONTENT_CHARTS = 42;       // two song charts a stage slot
constexpr int VELK_CONTENT_DANCERS = 64;      // roster slots
constexpr int VELK_CONTENT_DISC_DANCERS = 14;
constexpr int VELK_CONTENT_CODE = 8;          // a code: at most 7 characters and a NUL
constexpr int VELK_CONTENT_CLIPS = 84;        // dancer clip slots
constexpr int VELK_CHART_SECTIONS = 64;

// ---------------------------------------------------------------------------
// Charts

// One song chart. A packed chart keeps its `packed` value in lead_in and its
// codes in sections.
struct velk_chart {
    std::int32_t start_tick;  // vblank tick of the first beat
    std::int32_t total_ticks; // the song's length in vblank ticks
    std::int32_t beats;
    std::int32_t lead_in;     // beats of the free lead-in row
    // Beats (1..255) in the low byte, the turn (0 free, 1 player 1, 2 player
    // 2) in the high byte.
    std::int16_t sections[VELK_CHART_SECTIONS];
    std::int32_t section_count;
    // names[0] is the lead-in's, names[n] section n's.
    char names[VELK_CHART_SECTIONS + 1][16];
};

// ---------------------------------------------------------------------------
// Stages

enum velk_stage_module : int {
    VELK_STAGE_MODULE_PANORAMA = 0,
    VELK_STAGE_MODULE_CLEAR_FADE = 1,
    VELK_STAGE_MODULE_CLEAR_TIER = 2,
};

enum velk_stage_shadows : std::uint8_t {
    VELK_SHADOWS_ALL = 0,
    VELK_SHADOWS_NONE = 1,
    VELK_SHADOWS_SPECIAL = 2,
};

constexpr int VELK_FLOOR_TILES = 1024;

// The stage's floor grid of textured tiles.
struct velk_stage_floor {
    std::uint8_t present;
    std::int16_t x0, z0, step;
    std::uint8_t cols, rows;
    std::uint8_t ncds;      // colour "ncds" (lit by the stage's lights) rather than "rgb"
    std::int8_t tim;        // picture index; negative counts from the end of the stage's TIMs
    std::uint8_t eye_above;
    std::uint8_t rgb[3];
    std::int16_t normal[3];
    std::uint8_t uv[VELK_FLOOR_TILES][8]; // u0 v0 u1 v1 u2 v2 u3 v3
    std::uint8_t clut_row[VELK_FLOOR_TILES];
    std::uint8_t bin[VELK_FLOOR_TILES];
};

// One light of a light set.
struct velk_stage_light {
    std::int16_t lcm[9];  // colour matrix
    std::uint8_t bk[3];   // back colour
    std::int32_t has_dir; // the direction matrix was given
    std::int16_t e0[3];
    std::int16_t e2[3];
    std::int16_t dir[9];  // direction matrix
};

// A light set: lights in the order light1, light2, light0.
struct velk_light_block {
    std::uint8_t present;
    velk_stage_light lights[3];
};

struct velk_stage_sounds {
    std::uint8_t ok;
    std::int32_t entry; // the archive entry of the stage's sound bank
    std::int32_t always[8];
    std::int32_t always_count;
    std::int32_t pick[8];
    std::int32_t pick_count;
};

struct velk_stage_param {
    std::uint8_t module; // velk_stage_module
    std::uint8_t count;  // values 0..12
    char name[22];       // at most 19 characters stored
    std::int32_t values[12];
};

struct velk_cue_remap {
    std::uint16_t cue;
    std::uint16_t replacement;
};

struct velk_retarget_light {
    std::uint8_t bk[3];
    std::int16_t lcm[9];
    std::int16_t e0[3];
    std::int16_t e2[3];
};

// A light retarget: how the stage's lights change on a trigger.
struct velk_light_retarget {
    const char *code;    // the owning stage's code in the published record
    std::int32_t trigger; // 0..6, velk_light_trigger_name
    std::uint32_t blends; // 1 colour, 2 matrix, 4 euler
    std::int32_t interval;
    velk_retarget_light lights[3];
    std::int32_t light_count; // 2, or 3 with light0
    std::int32_t beat;
};

struct velk_stage_table {
    char name[24];
    std::int32_t count;
    std::uint16_t values[64];
    std::uint8_t bytes[64]; // the same values' low bytes
};

// Patches of the stage's disc data: runs of bytes in a shared pool.
struct velk_disc_bytes {
    std::uint8_t pool[512];
    struct {
        std::int32_t offset; // into the stage's disc data
        std::int16_t length;
        std::int16_t start;  // in the pool
    } runs[32];
    std::int32_t run_count;
};

// A palette cycler.
struct velk_cycler {
    std::uint8_t dst[2]; // texture entry, first palette row
    std::uint8_t rows;
    std::uint8_t tier;
    std::uint16_t first;
    std::uint16_t step;
    std::uint16_t start2; // a second start offset, 0 as the tables fill it
    std::uint8_t source_count; // row pairs
    std::uint8_t sources[64][2]; // archive entry, palette row
    std::uint16_t delays[64];    // one per source when step is 0
};

// A depth-refine group: a value and the nodes it marks.
struct velk_stage_layer {
    std::int32_t under;
    std::int32_t over[8];
    std::int32_t over_count;
};

// A `[texel_moves]` row: texture entry, scale, source x, y, destination x, y,
// width, height, then phase and period.
struct velk_texel_move {
    std::uint8_t bytes[8];
    std::int16_t phase;
    std::int16_t period;
};

// The direction planar shadows fall in when the sides are not lit: given
// directly, or as three 12-bit angles.
struct velk_shadow_dir {
    std::uint8_t present;
    std::uint8_t direct;
    std::int16_t vector[3];
    std::int16_t angles[3];
};

// One stage slot; empty when its code is empty.
struct velk_stage_rec {
    std::int32_t index;
    std::int32_t base;  // the disc stage (0..11) it is built on; a disc stage's own id
    std::uint8_t own;   // a custom stage with no disc stage under it
    std::uint8_t debug; // bit 0: the debug stage
    char name[32];      // a custom stage's display name
    char code[VELK_CONTENT_CODE];
    char song[48];      // song title
    char file[32];      // the stage's disc file; empty for a stage of its own
    std::int32_t master;     // master volume 0..127
    std::int32_t alt_volume; // 1..255
    std::int32_t music[2];   // song indices, -1..255
    std::int32_t chart;
    std::int32_t alt_chart;
    velk_stage_floor floor;
    velk_light_block lights;
    velk_light_block lights_alt;
    velk_stage_sounds sounds;
    std::uint8_t shadows;       // velk_stage_shadows
    std::uint32_t module_mask;  // bit n: stage module n
    std::int32_t world_div;     // 1..64
    std::uint8_t camera;        // bit 0: camera = special
    std::int32_t needs_clear;   // the stage's own clear condition, -1 none
    std::int32_t stage_depth;   // depth offset
    std::uint8_t versus;        // may be chosen in versus
    std::int32_t dview_cameras[2]; // first own Dance View shot, own shot count
    std::int32_t floor_sort;
    std::uint8_t markers_present;
    std::int32_t markers[2];    // marker node, marker scale (4.12)
    velk_stage_param params[32];
    std::int32_t param_count;
    char behaviours[8][48];          // Lua modules of the stage's behaviours
    std::int32_t behaviour_entries[8]; // 1-based positions in stage_modules[code]
    std::int32_t behaviour_count;
    velk_cue_remap cue_remaps[16];
    std::int32_t cue_remap_count;
    velk_light_retarget retargets[8];
    std::int32_t retarget_count;
    velk_stage_table tables[24];
    std::int32_t table_count;
    velk_disc_bytes disc_bytes;
    velk_cycler cyclers[32];
    std::int32_t cycler_count;
    velk_stage_layer layers[4];
    std::int32_t layer_count;
    velk_texel_move texel_moves[64];
    std::int32_t texel_move_count;
    // Read by the battle and the round set-up.
    std::uint8_t single_dancer; // the giant rule's stage: one dancer may take the floor alone
    velk_shadow_dir shadow_dir;
};

// ---------------------------------------------------------------------------
// Dancers

// The art of a dancer's attack effect.
struct velk_attack_art {
    std::uint8_t frames[14][2]; // texel pairs u, v
    std::uint8_t tex_u, tex_v;  // origin
    std::int16_t vectors[2][3];
    std::uint8_t common;        // the shared effects sheet (texture < 0)
    std::uint8_t rows[4];       // palette rows
    std::int16_t table[14];
    std::int16_t cells[16][4];
    std::int16_t points[4][3];
};

struct velk_hand_swap {
    std::uint16_t command;
    std::uint8_t node;
    std::uint8_t replacement;
};

struct velk_shadow_write {
    std::int32_t command;
    std::uint8_t piece;
    std::uint8_t node;
};

struct velk_cue_chance {
    std::uint16_t cue;
    std::uint16_t one_in;
};

struct velk_blink {
    std::int16_t command;
    std::uint8_t source_tim;
    std::uint8_t target_tim;
    std::int16_t x, y, w, h, tx, ty;
};

struct velk_palette_copy {
    std::uint8_t own_tim; // non-zero: skipped
    std::uint8_t source_row;
    std::uint8_t target_row;
};

struct velk_rig_node {
    std::int8_t first_child, next_sibling, matrix_from, rest_from; // -1 none
};

struct velk_rig_write {
    std::int32_t command;
    std::uint8_t node;
    std::uint8_t field; // 0 first child, 1 next sibling, 2 matrix-from, 3 rest-from
    std::int8_t value;  // a node or -1
};

// A companion that dances beside the dancer.
struct velk_companion {
    char rig[VELK_CONTENT_CODE]; // the companion's code
    std::int32_t mode;           // 1 follow, 2 mirror; 0 after an error
    std::int32_t entry;          // its mesh's entry in the dancer's model archive
    std::int32_t home[2];
    std::int32_t offset;         // o: the companion stands at -o (side 0) or +o (side 1)
    std::int32_t pair_clip;      // -1 none
    std::int32_t pair_turn;
    struct {
        std::int32_t cmd, rig, combo, node, cue, lift, slide_x;
    } release; // the held companion's release rule
    std::uint8_t release_present;
    std::uint8_t valid;
    // Read by the round set-up and the attack bodies.
    std::uint8_t offset_flag;  // the attack body follows the placed companion
    std::int32_t shift;        // x shift of the attack body otherwise
    std::int32_t height;       // h: the height it stands at
    std::int32_t giant_adjust; // subtracted from o on a giant side
    std::uint8_t held;         // the round starts with the companion held
};

struct velk_dangle {
    std::int32_t kind;        // 1 pendulum, 2 tail, 3 spring; 0 after an error
    std::int32_t piece_count; // 0..6
    std::int32_t pieces[6][3]; // node, plane node, plane step (at least 1)
    std::uint8_t floor_first;
    std::uint8_t wind;
    std::int32_t tip, chain, ref, wind_push, wind_shift;
};

struct velk_spin {
    std::int32_t count; // 0..2
    std::int32_t rows[2][4]; // on, off, node, rate
};

struct velk_palette_swaps {
    std::int32_t count;
    struct {
        std::int32_t cmd;
        std::uint8_t source;
        std::uint8_t target;
    } rows[8];
};

struct velk_clip_start {
    std::int32_t commands[4];
    std::int32_t count;
};

struct velk_camera_shake {
    std::int32_t cmd;
    std::int32_t amount;
    std::uint8_t valid;
};

struct velk_stand {
    std::int32_t x; // default 784
    std::int32_t y;
};

struct velk_couple {
    std::int32_t marker_x, dance_view_x, partner_x, pair_shift;
    std::uint8_t valid;
};

struct velk_special {
    std::int32_t ready_anim, ready_clip, raise;
    std::uint8_t valid;
};

struct velk_result_shot {
    std::int32_t clip; // -1 none
    std::int32_t swap; // 0 none, 1 far, 2 both; -1 after an error
};

struct velk_effect_target {
    std::uint8_t beam_ground;
    std::uint8_t squash_companion;
    std::int32_t head_offset[3];
    std::int32_t prop_scale_add;
    std::int32_t squash_floor;
};

// A glTF body's own sound cues.
struct velk_dancer_sounds {
    std::int32_t count;
    std::uint16_t cues[24];
    std::uint8_t volumes[24];
    char files[24][256];
};

// One roster slot; empty when its code is empty.
struct velk_character_rec {
    std::int32_t id;
    char code[VELK_CONTENT_CODE];
    std::int32_t scale; // 1..65535
    // [costume A 0 / B 1][player 1 0 / player 2 1]
    char costume_textures[2][2][32];
    char costume_meshes[2][2][32];
    velk_hand_swap hand_swaps[32];
    std::int32_t hand_swap_count;
    std::int8_t node_map[30]; // -1 none
    std::uint8_t shadow_nodes[20];
    std::int32_t shadow_node_count;
    std::uint8_t head_nodes[2]; // head, chest; 0 reads as 12 and 8
    velk_shadow_write shadow_writes[32];
    std::int32_t shadow_write_count;
    std::int32_t voices[4];
    std::int16_t announce[2]; // announcer cues: as player one, as player two
    velk_cue_chance cue_chances[4];
    std::int32_t cue_chance_count;
    std::int16_t cue_dview_off[4]; // cues silenced in the Dance View
    struct {
        std::int16_t first;
        std::int32_t count;
    } special_voice;
    std::int32_t signature_row; // -1 none
    std::int32_t steal_clip;    // -1 none
    char mirror_as[VELK_CONTENT_CODE];
    char ending[16]; // ending movie
    std::int32_t announce_p2;       // default 1
    std::int32_t loading_name_x[2]; // default 384, 128
    std::int32_t cue_dview_count;
    std::int32_t aim_plus_scale;
    std::int32_t attack_texture; // -1: the shared effects sheet
    velk_attack_art attack_art;
    velk_blink blinks[16];
    std::int32_t blink_count;
    std::uint8_t blink_b;     // costume B blinks too
    std::uint8_t frame_rands; // 0..8
    velk_palette_copy palette_copies[4];
    std::int32_t palette_copy_count;
    std::int32_t voice_count;
    std::uint8_t node_map_present;
    velk_rig_node rig[64];
    std::int32_t rig_count;
    velk_rig_write rig_writes[192];
    std::int32_t rig_write_count;
    std::int8_t companion_node_map[30];
    std::uint8_t companion_node_map_present;
    velk_companion companion;
    velk_dangle dangle;
    velk_spin spin;
    velk_palette_swaps palette_swap;
    velk_clip_start clip_start;
    velk_camera_shake camera_shake;
    velk_stand stand;
    velk_couple couple;
    velk_special special;
    velk_result_shot result_shot;
    char select_name[24];
    char author[48];
    char name[24]; // display name
    char stage_code[VELK_CONTENT_CODE]; // home stage; empty: its own code
    char rules_code[VELK_CONTENT_CODE]; // the dancer whose rules it shares
    char base_code[VELK_CONTENT_CODE];  // a custom dancer's base
    std::int32_t stage_index;           // -1 until resolved
    std::uint8_t props;
    std::int32_t sets_unlock, needs_unlock, needs_clear; // -1 none
    char attack_effect[48]; // Lua module of the attack effect
    velk_effect_target target;
    char model[256];   // glTF body, empty for the disc body
    char model_b[256]; // second costume's model
    velk_dancer_sounds sounds;
    float unit;        // glTF model unit, default 1
    std::uint8_t smooth; // smooth skinning
    char clips[VELK_CONTENT_CLIPS][32]; // glTF animation per clip slot
    char head_joint[64]; // glTF: the rig's head joint by name, empty to find it
    // Read by the front end, the round set-up and posing.
    char tag[24];          // the select screen's corner tag, empty for none
    float drop;            // ground-drop offset handed to the actor
    std::uint8_t alt_mesh; // the model archive's entry 2 is an alternative mesh
};

// ---------------------------------------------------------------------------
// Moves and front end

struct velk_moves {
    std::uint8_t present;
    std::uint8_t commands[36];       // clip slot per move command
    std::uint8_t alternates[15][4];  // base, alt, cond0, cond1
    std::uint8_t solos[9];
    std::uint8_t states[80];         // clip slot per dancer state; 255 none
    std::uint8_t pairs_first[8];
    std::uint8_t pairs_second[8];
};

struct velk_fe_glyph {
    std::uint8_t u, v, w; // u 255: no glyph
};

struct velk_fe_credit_glyph {
    std::uint8_t u, v, w, h;
};

struct velk_fe_sprite {
    std::int16_t x, y, w, h, u0, v0, u1, v1;
    std::uint8_t material, row, text_material, zero;
};

struct velk_fe_text {
    std::int16_t x, y;
    char text[32];
    std::uint8_t font, palette;
};

struct velk_fe_state {
    std::uint16_t first_prim, prims, first_text, texts;
};

constexpr int VELK_FE_PRIMS = 32768;
constexpr int VELK_FE_TEXTS = 2048;
constexpr int VELK_VIEW_MOVES = 66;

enum velk_view_x : int {
    VELK_VIEW_X_LABEL = 0,
    VELK_VIEW_X_DISPLAY = 1,
    VELK_VIEW_X_CROSS = 2,
    VELK_VIEW_X_ONOFF = 3,
    VELK_VIEW_X_ONOFF_FREE = 4,
};

// The language's front-end tables.
struct velk_frontend {
    std::uint8_t present;
    std::uint8_t font_cells[4];
    struct {
        std::int16_t face_u, face_v, face_row;
    } font_faces[4];
    velk_fe_glyph glyphs[4][160]; // from character 0x20
    velk_fe_credit_glyph credit_glyphs[96];
    struct {
        std::int8_t dx, dy;
    } credit_emblem_offsets[45]; // extra codes 0xb1..0xdd
    char view_move_names[VELK_VIEW_MOVES][32];
    std::uint8_t view_moves[VELK_VIEW_MOVES];
    std::uint8_t view_beats[VELK_VIEW_MOVES]; // 0: natural speed
    std::uint8_t presets[8];
    char view_labels[12][32]; // velk_view_label_key order
    std::int16_t x_pos[5];    // velk_view_x
    std::int16_t camera[10];
    velk_fe_sprite prims[VELK_FE_PRIMS];
    velk_fe_text texts[VELK_FE_TEXTS];
    std::int32_t prim_count;
    std::int32_t text_count;
    velk_fe_state page0[4];
    velk_fe_state page1[32];
    velk_fe_state page2[18];
    velk_fe_sprite tests[12][2]; // the test-music labels' sprites
    std::uint8_t test_count[12];
    std::uint8_t test_xa[12];    // XA channel per track
    velk_fe_text sfx[37];
    std::uint8_t options_present;
};

// ---------------------------------------------------------------------------
// The record

struct velk_content {
    std::uint8_t loaded; // bit 0: a load has been published
    velk_frontend frontend;
    velk_moves moves;
    velk_stage_rec stages[VELK_CONTENT_STAGES];
    std::int32_t stage_count; // 12 plus the custom stages loaded
    velk_chart charts[VELK_CONTENT_CHARTS];
    velk_character_rec dancers[VELK_CONTENT_DANCERS];
};

// The published record (never null; test its loaded flag).
velk_content *velk_content_get();
// Raised by one at each published load.
int velk_content_generation();

// The runtime script record of the loaded content, or null.
velk_script *velk_content_runtime();
// Raised by one each time a new runtime record replaces the old one.
int velk_content_runtime_gen();
// Makes `runtime` (or null) the content's runtime record; the caller keeps
// ownership and destroys the record it replaces.
void velk_content_set_runtime(velk_script *runtime);

// The engine's script folder (velk_content_engine_scripts) is kept by the
// engine data lookup, extract/engine_file.h.

// The load's side: the staging copy (zeroed by velk_content_staging_reset at
// the start of every load), the publish step and a reload's unloading.
velk_content *velk_content_staging();
void velk_content_staging_reset();
// Publishes the staging copy whole: sets its loaded flag, copies it over the
// published record, raises the generation, commits the staged rules, hands
// the dancer codes and entries to the roster and points every light
// retarget at its stage's published code.
void velk_content_publish();
// Clears the published record's loaded flag (a reload before its load).
void velk_content_unload();

// Stages. A stage index is a slot 0..20, valid when content is loaded and it
// is below the stage count.
velk_stage_rec *velk_content_stage(int index);
int velk_content_stage_count();
const char *velk_stage_code(int index);
const char *velk_content_song_title(int index);
int velk_stage_base(int index);
int velk_stage_camera_special(int index);
int velk_stage_world_div(int index);
int velk_debug_stage_id();
int velk_stage_has_module(const char *code, int module);
int velk_stage_module_param(const char *code, int module, const char *name, int fallback);
int velk_stage_module_params(const char *code, int module, const char *name, int *out, int max);
const std::uint16_t *velk_content_table16(const char *code, const char *name, int *out_count);
int velk_content_light_retargets(const char *code, const velk_light_retarget **out);

// Dancers (an id is a roster slot 0..63).
velk_character_rec *velk_content_character(const char *code);
velk_character_rec *velk_content_character_id(int id);
int velk_dancer_stage(int id);
int velk_dancer_mirror_id(int id);
int velk_stage_dancer(int stage);

// Fixed name tables shared with the extraction.
const char *velk_light_trigger_name(int i);
const char *velk_light_key_name(int i);
const char *velk_view_label_key(int i);
// "<dir>/language-<letter>" with the voice/data language's letter.
int velk_content_language_dir(const char *dir, char *buf, std::size_t size);
