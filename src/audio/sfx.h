// The sound-effect player: a cue id found in up to 16 sound banks becomes a
// mono sample with left and right gains, handed to the engine's callbacks.
#pragma once

#include <cstdint>

struct velk_sound_bank;

constexpr int VELK_SFX_BANKS = 16;
constexpr int VELK_SFX_SLOTS = 32; // voice slots whose pan gains are kept
constexpr int VELK_SFX_MUTED = 32; // ids in the muted list at most
constexpr int VELK_SFX_ANY_OWNER = -1;

// Plays mono samples once on a slot with one volume (gains out of 128); the
// samples are freed right after the call, so the callback copies them.
typedef void (*velk_sfx_play_fn)(void *user, int slot, const std::int16_t *samples, std::uint32_t frames,
                                 std::uint32_t rate, int volume, int left, int right);
// Plays mono samples on a slot with separate gains and a loop start (-1 none).
typedef void (*velk_sfx_play_ex_fn)(void *user, int slot, const std::int16_t *samples, std::uint32_t frames,
                                    std::uint32_t rate, std::int32_t loop_start, int left, int right);

struct velk_sfx {
    velk_sound_bank *current;
    velk_sound_bank *banks[VELK_SFX_BANKS];
    std::int32_t owners[VELK_SFX_BANKS]; // a player number, -1 any
    std::int32_t bank_count;
    velk_sfx_play_fn play;
    void *play_user;
    velk_sfx_play_ex_fn play_ex;
    void *play_ex_user;
    std::int32_t master_num, master_den;
    float pan_left[VELK_SFX_SLOTS], pan_right[VELK_SFX_SLOTS]; // the last cue's pans on each slot
    const char *name; // what cue debugging calls the player (a static text), null "unnamed"
};

// A player over one bank (owner any, master 1/1); null for a null bank.
velk_sfx *velk_sfx_create(velk_sound_bank *bank);
// A player over count banks (1..16) with their owners (null: all any); the
// first bank must be given and becomes current.
velk_sfx *velk_sfx_create_banks(velk_sound_bank *const *banks, const int *owners, int count);
void velk_sfx_destroy(velk_sfx *sfx);
void velk_sfx_set_vag_bank(velk_sfx *sfx, int i);
void velk_sfx_set_player(velk_sfx *sfx, velk_sfx_play_fn fn, void *user);
void velk_sfx_set_player_ex(velk_sfx *sfx, velk_sfx_play_ex_fn fn, void *user);
// The player's name in the cue debugging lines (a static text).
void velk_sfx_set_name(velk_sfx *sfx, const char *name);
// Kept only when numerator >= 0 and denominator > 0.
void velk_sfx_set_master(velk_sfx *sfx, int numerator, int denominator);
// Plays cue id from the owner's banks first (-1 any) on a slot (-1 none) at a
// volume 0..127 (negative: the cue's own). 1 when played or muted; 0 without
// a play callback or a playable cue. With cue debugging on, each call logs
// the player, bank and sample that played the cue, or that none did.
int velk_sfx_play_cue(velk_sfx *sfx, int id, int owner, int slot, int volume);
// The same with separate left and right volumes, always through the
// extended callback (0 without one).
int velk_sfx_play_cue_ex(velk_sfx *sfx, int id, int owner, int slot, int left_volume, int right_volume);
// A new copy of the cue's mono samples (velk_free) with its frames, rate and
// the gain it plays with at its own volume; null when no bank has it.
std::int16_t *velk_sfx_cue_clip(velk_sfx *sfx, int id, std::uint32_t *frames, std::uint32_t *rate, int *gain);
// Scales a gain pair by the pan gains last stored for slot 0..31.
void velk_sfx_slot_volume(velk_sfx *sfx, int slot, int *left, int *right);

// The process-wide muted list (ids as 16-bit values).
int velk_sfx_cue_muted(int id);
void velk_sfx_mute_cue(int id, int on);
