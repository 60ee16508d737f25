// The battle camera director's record: its tables (sine, beat timeline,
// camera table rows, neutral shot) and their reading from the executable.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_exe;

constexpr int VELK_CAMDIR_SINE = 5120;     // a turn and a quarter, 4096 = 1.0
constexpr int VELK_CAMDIR_TIMELINE = 162;  // 81 pairs of tick marks
constexpr int VELK_CAMDIR_ROWS = 8;        // room for camera table rows
constexpr int VELK_CAMDIR_EXE_ROWS = 7;    // rows the executable holds
constexpr int VELK_CAMDIR_ROW_BYTES = 194; // a 16-bit key count and 16 keys of 12 bytes

constexpr int VELK_CAMCUTS = 24; // cuts taken from a cut list

// One camera cut as the director reads it: a key count, flags (projection
// distance, key form, shared target) and the keys; not owned.
struct velk_camcut {
    const std::uint8_t *data;
    std::size_t size;
};

// A side as the director sees it.
struct velk_camdir_side {
    std::int32_t dancer; // -1 none
    std::uint8_t cpu_side, giant_in_force;
    std::uint8_t couple, special;
    std::int32_t result_clip, result_swap;
    std::int32_t zero0;
    std::int32_t pos[3];
    std::int32_t zero1;
    std::int32_t pos2[3]; // the partner's place for a pair
    std::int32_t head;    // head height
    std::int32_t stand_x;
    std::int32_t zero2;
    std::int32_t anim;
    std::int32_t orbit_heights[2];
};

// The director's view of the battle, filled before every step.
struct velk_camdir_env {
    std::uint32_t flags; // turn owner bits 0x0c, 0x100 results, 0x200 fever finale
    std::int32_t tick;
    std::int32_t step;   // ticks a step covers: 2
    std::int32_t score[2];
    std::uint16_t player_flags[2];
    std::int32_t camera_mode; // 4 Dance View, 3 practice, 0 otherwise
    std::int32_t stage;
    std::uint8_t special_stage, special_on;
    std::int32_t special_eye[3], special_target[3];
    std::int32_t human;
    std::int32_t beat0, beat16; // ticks of beats 0 and 16 of the song
    velk_camdir_side sides[2];
    int (*rand)(void *user);
    const velk_camcut *(*cut)(void *user, int n);
    const velk_camcut *(*stage_cut)(void *user, int n);
    void (*clip_root)(void *user, int side, int end, std::int32_t out[3]);
    void *user;
};

enum velk_camdir_mode : std::int32_t {
    VELK_CAMDIR_IDLE = 0,
    VELK_CAMDIR_PATH = 1,
    VELK_CAMDIR_FOLLOW = 2,
    VELK_CAMDIR_BLEND = 4,
};

// The director's state and tables, zeroed whole before they are filled.
// The cosine of angle i is sine[i + 1024].
struct velk_camdir {
    std::int32_t eye[3], target[3], roll;
    std::int32_t distance; // the projection distance of the current cut
    std::int32_t mode;     // velk_camdir_mode
    const velk_camcut *cut;
    std::int32_t position, speed;
    std::int32_t offset[3];
    std::int32_t offset_flags; // bit 2 mirror x; low bits 1 translate, 2 also raise the target
    std::int32_t raise;
    std::int32_t follow_kind, follow_counter, shake, lean, follow_side;
    std::int32_t follow_eye[3], follow_target[3];
    std::int32_t blend_counter, blend_length;
    std::int32_t blend_from_eye[3], blend_from_target[3];
    std::int32_t blend_to_eye[3], blend_to_target[3], blend_to_roll;
    std::int32_t row, row_key, row_countdown, row_key_length;
    std::uint8_t row_first;
    std::int32_t row_velocity[3];
    std::int32_t start_state;
    std::uint32_t last_flags;
    std::int32_t winner;
    std::int16_t finale_index;
    std::int8_t last_cut;
    std::uint8_t finale_started, orbit, toggle;
    std::int32_t default_eye[3], default_target[3];
    std::int16_t sine[VELK_CAMDIR_SINE];
    std::uint16_t timeline[VELK_CAMDIR_TIMELINE];
    // Set when the tables are missing: the director builds its timeline from
    // the song's beats and uses its fall-back shots.
    std::uint8_t build_timeline;
    std::uint8_t rows[VELK_CAMDIR_ROWS][VELK_CAMDIR_ROW_BYTES];
    std::int32_t row_count;
    std::int32_t neutral_eye[3];
    std::int32_t neutral_target[3];
};

// Zeroes the record and reads the tables from the executable: 1, or 0 when
// the executable does not hold the sine table.
int velk_camdir_load(velk_camdir *camdir, const velk_exe *exe);

// Pairs i of tick marks from n, the song's length of 16 beats in ticks.
void velk_camdir_beat_timeline(velk_camdir *camdir, int n);
void velk_camdir_start(velk_camdir *camdir, const velk_camdir_env *env);
// One step of the director (env->step ticks).
void velk_camdir_frame(velk_camdir *camdir, const velk_camdir_env *env);
// Starts a cut as a path over `length` ticks (below 1: -length as the speed)
// shifted by offset (x, y, z, flags).
void velk_camdir_path_start(velk_camdir *camdir, const velk_camcut *cut, int length, const std::int32_t offset[4]);
// Reads key `key` of a cut into the view: 1, or 0 for a key outside the cut.
int velk_camdir_path_fetch(velk_camdir *camdir, const velk_camcut *cut, int key);
void velk_camdir_path_update(velk_camdir *camdir, int ticks);
void velk_camdir_follow_update(velk_camdir *camdir, const velk_camdir_env *env);
void velk_camdir_reset_default(velk_camdir *camdir);
// The couple and special flags and result shot of a side's dancer.
void velk_camdir_dancer_traits(velk_camdir_side *side);
// The key count of a cut, 0 for none.
int velk_camcut_keys(const velk_camcut *cut);

// Cut lists: up to VELK_CAMCUTS cuts of a block list (pointers into data);
// the count.
int velk_camcuts_read(const void *data, std::size_t size, velk_camcut *out, int max);
// The built-in lists (21 generic cuts, one intro cut), built once a process.
const std::uint8_t *velk_camcuts_generic(std::size_t *size);
const std::uint8_t *velk_camcuts_intro(std::size_t *size);
