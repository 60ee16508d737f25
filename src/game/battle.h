// The battle record: the whole state of one dance battle (rules, clock,
// chart stream, ladder, both dancers' clips and places, the round's phase,
// results, finale, effects and crowd), its starts in six modes, its tick,
// and the queries the engine, the HUD, posing and the camera make of it.
#pragma once

#include <cstdint>

#include "extract/tables.h"
#include "game/ambience.h"
#include "game/beat.h"
#include "game/chart.h"
#include "game/fx.h"
#include "game/ladder.h"
#include "game/rules_ctx.h"

struct velk_anim;
struct velk_assets;
struct velk_mods;
struct velk_records;

// Clip ids the battle itself asks for.
enum velk_battle_clip : int {
    VELK_CLIP_PLAIN = 0,
    VELK_CLIP_REFUSED = 124,
    VELK_CLIP_INTRO = 105,
    VELK_CLIP_IDLE = 106,
    VELK_CLIP_WIN = 140,   // 140..142
    VELK_CLIP_LOSE = 150,  // 150..151
    VELK_CLIP_FEVER = 160, // 160..161
    VELK_CLIP_PAIRS = 200, // 200..207
};
constexpr int VELK_CLIP_FALLBACK = 60; // the clip index of an id that maps to nothing

enum velk_battle_phase : int {
    VELK_PHASE_DANCING = 0,
    VELK_PHASE_SONG_OVER = 1,
    VELK_PHASE_RESULTS = 2,
    VELK_PHASE_OVER = 3,
};

// The round's outcome once it is over.
enum velk_battle_outcome : int {
    VELK_OUTCOME_LOST = 0,
    VELK_OUTCOME_NEXT = 1,     // story: the next round; versus and free play: side 0 won
    VELK_OUTCOME_FINISHED = 2, // story: the ladder is finished
    VELK_OUTCOME_CONTINUE = 3, // story: continue after a loss
};

// The continue question after a story loss.
enum velk_loss_state : std::uint8_t {
    VELK_LOSS_NONE = 0,
    VELK_LOSS_COUNTING = 1,
    VELK_LOSS_ENDING = 2,
    VELK_LOSS_DECIDED = 3,
    VELK_LOSS_ASKING = 4,
};

enum velk_autoplay : int {
    VELK_AUTOPLAY_OFF = 0,
    VELK_AUTOPLAY_LOW = 1,
    VELK_AUTOPLAY_GOOD = 2,
    VELK_AUTOPLAY_BEST = 3,
};

enum velk_tutorial_part : std::uint8_t {
    VELK_TUTORIAL_NONE = 0,
    VELK_TUTORIAL_COACHING = 1,
    VELK_TUTORIAL_DUEL = 2,
};

// One side's dancer: which clip plays, since when, how it blends in, and
// where the dancer stands. Fields in record order.
struct velk_battle_side {
    std::int32_t clip;   // the clip id asked for
    std::int32_t anim;   // its index in the side's clip set (60 when nothing)
    std::uint32_t start; // the tick the clip started
    std::uint32_t length; // ticks, at least 1
    std::uint8_t loop, natural, finished;
    std::int32_t blend, blend_start, blend_rate; // the crossfade 0..4096
    std::int32_t cap;         // the crossfade weight's cap (4096 none)
    std::int32_t queued;      // a clip index waiting for queue_delay, -1 none
    std::int32_t queue_delay; // ticks
    std::int32_t base[3];     // the point the root motion is added to
    std::int32_t pos[3];
    std::int32_t prev_pos[3]; // before the last placement step
    std::uint32_t step_tick;
    std::int32_t home[3];
    std::int32_t roam, roam_start; // how far from home before it is drawn back
    std::int32_t scale;            // the dancer's scale over the stage's divisor
    std::int32_t scale_z;          // the root's z scale (0: scale)
    std::uint32_t last_start;      // the clip start and keyframe of the last placement
    std::int32_t last_key;
    std::uint8_t placed, stay_home;
    std::int32_t fever_clips;
    std::uint8_t cpu_side, giant, giant_in_force;
};

// A move the HUD shows: its code and step record.
struct velk_prompt {
    std::int32_t code;
    velk_step_list steps;
};
constexpr int VELK_PROMPTS = 4;

// Fields in record order; zeroed whole by every start.
struct velk_battle {
    std::uint8_t rules_loaded;
    velk_game_tables tables; // the battle's own copy, with its own matcher sets
    velk_battle_ctx ctx;
    velk_beat_clock clock;
    velk_chart_stream stream;
    velk_ladder ladder; // its dancers and flips are the battle's dancer ids and costumes
    std::int32_t human;
    std::int32_t stage;
    std::int32_t chart_beats; // beats fed to the chart stream
    std::uint32_t pad;        // player one's buttons (velk_pad_bits)
    std::int32_t phase;       // velk_battle_phase
    std::int32_t outcome;     // velk_battle_outcome, valid in phase 3
    velk_battle_side sides[2];
    velk_battle_side sides_prev[2]; // before the last placement step
    std::int32_t sides_prev_tick[2];
    const velk_anim *anims[2]; // the dancers' clip sets, not owned
    std::int32_t bar;
    std::uint8_t running;
    float sub_tick;          // written by the engine between ticks
    std::uint8_t interpolate;
    velk_prompt prompts[2][VELK_PROMPTS];
    std::int32_t prompt_count[2];
    std::int32_t pending_voice; // a voice waiting for its beat, 0xFFFF none
    std::uint8_t mods_started;
    std::int32_t rounds;
    // Modes.
    std::uint8_t practice, picker_shown, picker_confirmed, versus, free;
    std::uint8_t tutorial; // velk_tutorial_part
    // The tutorial's switches, written by its coach.
    std::uint8_t tut_gauge_cap;      // the human's meter stays below level 1
    std::uint8_t tut_hold;           // turns and section starts are held back
    std::uint8_t tut_attack_off[2];  // the side's attack stock is held at 0
    std::int32_t tut_saved_attacks[2]; // -1 none
    std::uint8_t tut_hud_parts;      // 2 the level gauge, 4 the attacks, 8 the opponent
    std::uint8_t tut_freeze;         // the engine holds the battle
    std::uint8_t tut_release;        // the next free turn or section ends the hold
    std::uint8_t tut_fade[3];        // HUD fades 0..128: gauge, attacks, opponent
    std::int32_t tut_gauge_floor;
    std::uint8_t tut_armed;          // the attack display was armed
    std::int32_t autoplay;           // velk_autoplay
    std::uint8_t markers;            // the stage placed the dancers on markers
    std::uint8_t dview;              // the Dance View's placement
    std::int32_t lead;               // the side that leads in marker placement
    std::int32_t marker[2][3];
    std::uint8_t demo;
    std::uint32_t pad2; // player two's buttons (versus)
    // Practice.
    std::int32_t points, hits, bonus, attempts;
    std::int32_t levelup_timer; // -1 none
    std::uint8_t levelup_shown;
    std::int32_t bar_end;  // the practice bar's end beat
    std::int32_t press_at; // the press marker 0..170
    std::int32_t miss_kind, miss_timer, miss_shown; // the practice miss notice
    std::uint32_t bar_last_pad;
    // The miss notices of story, free play and versus.
    std::uint8_t notice[2], notice_shown[2];
    std::int32_t notice_timer[2];
    std::int32_t chart; // -1 none
    // Results.
    std::uint8_t draw;
    std::uint8_t result_state[2]; // 0 waiting, 1 on the idle clip, 2 result clip started
    std::uint8_t result_voice[2];
    std::uint8_t result_ready;
    std::uint8_t voice_playing, voices_on; // written by the engine before every tick
    std::int32_t voice_tick;
    std::int32_t results_tick;
    std::int32_t music_fade; // ticks; the engine starts the fade and clears it
    std::uint8_t loss_state; // velk_loss_state
    std::int32_t loss_timer;
    std::uint32_t loss_last_pad, loss_presses;
    std::uint8_t continue_yes;
    // Effects.
    velk_fx fx[2];
    velk_fx_sprite fx_sprites[2][VELK_FX_SPRITES];
    std::int32_t fx_count[2];
    velk_fx_sprite fx_ahead[2][VELK_FX_SPRITES];
    std::int32_t fx_ahead_count[2];
    std::uint8_t ring_valid[4]; // side 0 now, ahead; side 1 now, ahead
    velk_fx_ring rings[4];
    std::int32_t fx_tick;
    // The crowd.
    velk_ambience crowd;
    std::int32_t crowd_level; // to apply, -1 none; the engine resets it
    std::uint8_t crowd_start; // the engine starts the crowd loop and clears it
    // The finale.
    std::uint8_t finale; // 0..7
    std::int32_t finale_count;
    std::uint8_t fever_hold, skip_fade_on;
    std::int32_t fever_ticks;
    std::uint8_t fever_clip_on;
    std::int32_t music_request; // a song to start, -1 none; the engine resets it
    std::uint8_t music_ended;   // set by the engine when its fade ended the music
    std::uint8_t intro[2];      // 0..5
    std::uint8_t leadin_cue_played;
    std::int32_t first_beat_wait;
    // Settings the engine writes before every tick.
    std::uint8_t no_loss_countdown, fever_skip;
    std::int32_t dancer_roam;
    // The HUD's result words: shown outside phase 2 while result_open is
    // set, and not while result_hide is (written by the engine's screens).
    std::uint8_t result_open, result_hide;
};

// Starts (each zeroes the record, begins round one, and answers 1; 0 for a
// null battle). The record is a zeroed one or a battle started before, whose
// rule tables a start gives back first.
int velk_battle_start(velk_battle *b, velk_assets *assets, std::uint32_t seed, int dancer, int difficulty, int stage);
int velk_battle_start_versus(velk_battle *b, velk_assets *assets, std::uint32_t seed, int dancer1, int dancer2,
                             int alternate1, int alternate2, int stage);
int velk_battle_start_free(velk_battle *b, velk_assets *assets, std::uint32_t seed, int dancer, int opponent,
                           int difficulty);
int velk_battle_start_tutorial(velk_battle *b, velk_assets *assets, std::uint32_t seed, int dancer, int opponent);
void velk_battle_tutorial_duel(velk_battle *b);
int velk_battle_start_demo(velk_battle *b, velk_assets *assets, std::uint32_t seed, int demo);
int velk_battle_start_practice(velk_battle *b, velk_assets *assets, std::uint32_t seed, int dancer, int level);

// Round control.
void velk_battle_restart(velk_battle *b);
// In phase 3 after a won story round: the next opponent's dancer id, -1 none.
int velk_battle_next_round(velk_battle *b);
void velk_battle_force_end(velk_battle *b, int win);
void velk_battle_free(velk_battle *b);
// One tick of the battle clock.
void velk_battle_tick(velk_battle *b);

// Setters.
void velk_battle_set_stage(velk_battle *b, int stage);
void velk_battle_set_order(velk_battle *b, const int *order, const int *stages, int length);
void velk_battle_set_alt_song(int on);
int velk_battle_alt_song();
void velk_battle_set_intro_poses(int value);
void velk_battle_set_mods(const velk_mods *mods);
void velk_battle_set_records(const velk_records *records);
void velk_battle_set_human_costume(velk_battle *b, int on);
void velk_battle_set_ai_level(velk_battle *b, int level);
void velk_battle_set_pad(velk_battle *b, std::uint32_t bits);
void velk_battle_set_pad2(velk_battle *b, std::uint32_t bits);
int velk_battle_vs_stage(int dancer);

// The engine's side of the story ladder and free play.
// The weighted story order of battle seed k: built, taken and printed
// ("stage order (weighted): ..."); its length, 0 when none was built.
int velk_battle_weighted_story(velk_battle *b, std::uint32_t k);
// Free play's CPU level by the free_play_curve modifier; won_rounds and
// won_total describe the save's won story rounds. Logs it and answers it.
int velk_battle_free_play_level(velk_battle *b, int won_rounds, std::int64_t won_total);

// Queries and answers.
int velk_battle_music_behind(const velk_battle *b, double heard_seconds);
// The step flags (velk_step_flag) the next n ticks will have as the clock
// and the chart run on from here, into out[0..n-1]; n, or 0 for a battle
// not running. Nothing of the battle changes.
int velk_battle_steps_ahead(const velk_battle *b, int n, std::uint32_t *out);
// A cue that a coming tick will play, known now: the tick whose run plays it
// (the clock's tick then), its voice slot and id.
struct velk_cue_ahead {
    std::uint32_t tick;
    std::int32_t slot, id;
};
// The cues the ticks up to `until` will play that the battle knows already
// (the lead-in at its point, a voice waiting for its beat, the story's result
// voice when the human side's clip plays out after the song), at most `most`
// into out; how many. Nothing of the battle changes.
int velk_battle_cues_ahead(const velk_battle *b, std::uint32_t until, velk_cue_ahead *out, int most);
int velk_battle_in_finale(const velk_battle *b);
// Whether autoplay can play the human side: not in versus, practice, the
// demo or the Dance View, whose turns take no autoplay.
int velk_battle_autoplays(const velk_battle *b);
void velk_battle_skip_finale(velk_battle *b);
int velk_battle_skip_fade(const velk_battle *b);
void velk_battle_loss_answer(velk_battle *b, int yes);
int velk_battle_hud_on(const velk_battle *b);
// 1 (2 in free play) the round-start banner, 3 the lead-in, 4 the last
// ticks before the first beat, 0 none.
int velk_battle_intro_banner(const velk_battle *b, int show_free);

// Clips and placement.
int velk_anim_clip_in_context(int clip, int current);
int velk_anim_pair_first(int clip);
int velk_anim_pair_second(int clip);
void velk_battle_bind_anims(velk_battle *b, const velk_anim *set0, const velk_anim *set1);
void velk_battle_fit_intro(velk_battle *b);
void velk_battle_set_markers(velk_battle *b, const std::int32_t markers[2][3]);
void velk_battle_set_lead(velk_battle *b, int side);
void velk_battle_set_dview(velk_battle *b);
int velk_battle_giant_rule(const velk_battle *b, int side);
int velk_battle_dancer_div(const velk_battle *b, int side);
void velk_battle_set_scale_z(velk_battle *b, int side, int value, int redo);
int velk_battle_dancer_keyframe(const velk_battle *b, int side);
// The pose of a side's clip: clip index, the two keys, the fraction between
// them and the crossfade weight.
void velk_battle_dancer_pose(const velk_battle *b, int side, int *index, int *key0, int *key1, float *fraction,
                             int *weight);
void velk_battle_dancer_pose_at(const velk_battle *b, int side, float sub_tick, int *index, int *key0, int *key1,
                                float *fraction, int *weight);
void velk_battle_dancer_pose_ahead(const velk_battle *b, int side, int ticks, int *index, int *key0, int *key1,
                                   float *fraction, int *weight);
// The clip's frame at a tick; also its key-space position and key span.
float velk_battle_clip_frame(const velk_battle *b, int side, std::uint32_t tick, float *key_pos, int *key_span);
// The root of the side's clip in world units (interpolated, or at the keyframe).
void velk_battle_root_world(const velk_battle *b, int side, std::int32_t out[3], int interpolated);
void velk_battle_dview_place(velk_battle *b);
void velk_battle_dview_move(velk_battle *b, int side, int clip, int duration, int stay_home);
void velk_battle_dview_step(velk_battle *b, int ticks);

// Prompts, HUD, effects and practice.
int velk_battle_steps_entered(const velk_battle *b, int side, int prompt);
int velk_battle_code_face(const velk_battle *b, int side, int code);
int velk_battle_attack_ready(const velk_battle *b, int side);
int velk_battle_attack_button_side(const velk_battle *b, int side);
int velk_battle_practice_input(velk_battle *b, std::uint32_t bits);
int velk_practice_select_shown(const velk_battle *b);
int velk_practice_playhead_at(const velk_battle *b, float fraction);
int velk_practice_rate(const velk_battle *b);
int velk_practice_total(const velk_battle *b);
void velk_battle_fx_start(velk_battle *b, int side, int kind);
int velk_battle_fx_sprite_at(const velk_battle *b, int side, int i, velk_fx_sprite *out);
int velk_battle_fx_ring_at(const velk_battle *b, int side, velk_fx_ring *out);
