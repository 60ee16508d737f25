// The software mixer: 24 voices and the music stream into interleaved stereo
// 16-bit frames at the device's rate, with gains, holds, hush and mono.
#pragma once

#include <cstdint>

struct velk_music;
struct velk_mixer_ops;

constexpr int VELK_MIXER_VOICES = 24;
constexpr int VELK_MIXER_PULL = 64;       // music frames pulled at a time
constexpr int VELK_SLOT_MOVIE = 256;      // skips the sound gain, survives stop_voices
constexpr int VELK_MIXER_ALL_SLOTS = -2;  // velk_mixer_active: every voice

enum velk_hold_mode : std::int32_t {
    VELK_HOLD_NONE = 0,
    VELK_HOLD_DUCK = 1,    // held voices and the music play at the hold level
    VELK_HOLD_SILENCE = 2, // held voices and the music stop and keep their place
};

struct velk_mixer_voice {
    std::int16_t *samples; // owned; interleaved left/right when stereo
    std::uint32_t frames;
    std::uint32_t rate;
    double position;       // in frames of the sample
    double step;           // rate / output rate
    std::int32_t left_gain, right_gain; // out of 128
    std::int32_t loop_start; // -1 one-shot
    std::int32_t slot;       // -1 none
    std::uint8_t stereo;
    std::uint8_t active;
    std::int32_t age;
    std::uint8_t held;
    std::uint32_t wait;      // output frames still to pass before it starts
    // A gain ramp over the mixer's fade (a few milliseconds), so that no stop,
    // hold or resume steps the wave: frames of it left and which way it goes.
    std::uint32_t fade;
    std::uint8_t fade_kind;  // velk_mixer_fade
};

enum velk_mixer_fade : std::uint8_t {
    VELK_FADE_NONE = 0,
    VELK_FADE_RELEASE = 1, // stopped: sounds on, falling, while no longer active
    VELK_FADE_HOLD = 2,    // held silent: falls, then keeps its place
    VELK_FADE_IN = 3,      // resumed from a silent hold: rises
};

// The settings words (music volume, the two gains, hush, mono) may be written
// from another thread than the audio thread's: they are only ever accessed
// as whole atomic words (velk_mixer_set_levels) and re-read every frame.
struct velk_mixer {
    std::uint32_t rate;
    velk_mixer_voice voices[VELK_MIXER_VOICES];
    std::int32_t age_counter;
    velk_music *music;
    std::int32_t music_volume; // 0..128
    std::int32_t music_gain;   // 0..100 percent
    std::int32_t sound_gain;   // 0..100 percent, for voices
    std::uint8_t hush;
    std::uint8_t mono;
    std::int32_t hold_mode;    // velk_hold_mode
    std::int32_t hold_level;   // 0..100 percent
    // The music resampler.
    std::int16_t prev[2], cur[2];
    double phase;
    std::int16_t pull[2 * VELK_MIXER_PULL];
    std::uint32_t pull_count, pull_next;
    // The music's own fades: into a silent hold and out of it, and the last
    // frame of a music that was detached or replaced, falling to zero.
    std::uint32_t music_fade;
    std::uint8_t music_fade_kind; // VELK_FADE_HOLD or VELK_FADE_IN
    std::int32_t last_music[2];   // the music's share of the last frame made
    std::int32_t tail[2];
    std::uint32_t tail_left;
};

// Frames of every fade: 5 ms of the output.
std::uint32_t velk_mixer_fade_frames(const velk_mixer *mixer);
// The soft limit above the knee: the mix is exact below it, and a sum of any
// size maps strictly inside the 16-bit range, so that loud sounds together
// bend instead of clipping.
constexpr std::int32_t VELK_MIXER_KNEE = 24576;
std::int16_t velk_mixer_limit(std::int64_t sum);

// Zeroes the mixer for an output rate (44100 for 0): music volume 100, both
// gains 100, no voices.
void velk_mixer_init(velk_mixer *mixer, std::uint32_t rate);
// Frees every voice's samples and stops them.
void velk_mixer_free(velk_mixer *mixer);
// Starts samples on a voice (the voice owns them from now on) and returns the
// buffer that voice held before, for the caller to free outside the audio
// lock; null samples or 0 frames play nothing and return the samples.
std::int16_t *velk_mixer_play(velk_mixer *mixer, int slot, std::int16_t *samples, std::uint32_t frames,
                              std::uint32_t rate, int stereo, std::int32_t loop_start, std::int32_t left,
                              std::int32_t right);
// The same, the voice starting `wait` output frames after the next one the
// mixer makes: a sound timed to a moment inside a later block starts on its
// own frame of it. The voice is taken at once (it counts as active).
std::int16_t *velk_mixer_play_after(velk_mixer *mixer, int slot, std::int16_t *samples, std::uint32_t frames,
                                    std::uint32_t rate, int stereo, std::int32_t loop_start, std::int32_t left,
                                    std::int32_t right, std::uint32_t wait);
void velk_mixer_set_slot_volume(velk_mixer *mixer, int slot, std::int32_t left, std::int32_t right);
// Stopping a voice frees it at once (it no longer counts as active and its
// slot takes a new voice), while what it was playing fades out over the
// fade, unless it had not started yet.
void velk_mixer_stop_slot(velk_mixer *mixer, int slot);
// Stops every voice except those on the movie slot.
void velk_mixer_stop_voices(velk_mixer *mixer);
// Active voices on a slot; VELK_MIXER_ALL_SLOTS counts them all.
int velk_mixer_active(const velk_mixer *mixer, int slot);
// Attaches a music player (null detaches) and resets the resampler; what the
// previous music last gave falls to zero over the fade.
void velk_mixer_set_music(velk_mixer *mixer, velk_music *music);
// Into a silent hold the held voices and the music fall over the fade and
// then stand; out of it they rise over the fade from where they stood.
void velk_mixer_set_hold(velk_mixer *mixer, int mode, int level);
// Writes the settings words, clamped: music volume 0..128, gains 0..100.
void velk_mixer_set_levels(velk_mixer *mixer, int music_volume, int music_gain, int sound_gain, int hush,
                           int mono);
// Mixes `frames` interleaved stereo frames into out (the audio thread).
void velk_mixer_mix(velk_mixer *mixer, std::int16_t *out, std::uint32_t frames);
// The attached music's time (seconds of the song) at the next frame the
// mixer makes, from what it has pulled and not yet mixed; -1 without music
// or while the music is held silent (it does not advance then).
double velk_mixer_music_time(const velk_mixer *mixer);

// The operations the platform's audio device runs this mixer and the music
// player through (install with velk_platform_set_mixer_ops).
const velk_mixer_ops *velk_mixer_platform_ops();
