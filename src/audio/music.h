// The music player: one song at a time as 37800 Hz stereo frames, handed to
// the mixer through a 4-second ring; its state changes go through a hook.
#pragma once

#include <cstdint>

#include "audio/xa.h"

constexpr std::uint32_t VELK_MUSIC_RATE = 37800;
constexpr std::uint32_t VELK_MUSIC_RING = 151200; // frames, 4 s
constexpr std::uint32_t VELK_MUSIC_STEP = 9450;   // frames a refill step, 0.25 s

struct velk_music;

// Called with event 0 before every change of the player's state, 1 after it
// and 2 when the player is destroyed (the platform locks, unlocks, detaches).
typedef void (*velk_music_hook)(void *user, velk_music *player, int event);

struct velk_music {
    char folder[512];       // the content folder, without trailing '/'
    std::int16_t *pcm;      // a song given whole: interleaved stereo, owned
    std::uint32_t pcm_frames;
    std::uint32_t pcm_next; // the next frame to take
    std::int32_t song;      // 0..39 a song of the table, -2 PCM given whole, -1 none
    std::uint8_t playing;
    std::int32_t channel;   // the song's XA channel
    std::uint32_t next_sector;
    double position;        // seconds of the frames handed out since the song started
    velk_xa_decoder xa;
    velk_music_hook hook;
    void *hook_user;
    std::int16_t *ring;     // VELK_MUSIC_RING stereo frames
    std::uint32_t ring_count;
    std::uint32_t ring_read;
    std::uint64_t ring_write; // taken modulo VELK_MUSIC_RING
    std::uint8_t ended;       // the song's frames are exhausted
    std::uint64_t decode_pos; // the next song frame the refill produces
};

// A player over a content folder (null for a null folder or no memory).
velk_music *velk_music_create(const char *folder);
void velk_music_set_hook(velk_music *player, velk_music_hook hook, void *user);
// Calls the hook with event 2 and frees the player; null is ignored.
void velk_music_destroy(velk_music *player);
// Plays interleaved stereo PCM given whole, taking the samples (freed in every
// case); other rates than 37800 are resampled. 1 on success.
int velk_music_play_pcm(velk_music *player, std::int16_t *samples, std::uint32_t frames, std::uint32_t rate);
// Decodes a 16-bit FLAC or PCM WAVE file and plays it; 0 (logged) when it
// cannot be read or decoded.
int velk_music_play_file(velk_music *player, const char *path);
void velk_music_stop(velk_music *player);
// Up to n frames into out; the count given. Called with the audio lock held
// (by the mixer), or on a player attached to no mixer.
std::uint32_t velk_music_read(velk_music *player, std::int16_t *out, std::uint32_t n);
std::uint32_t velk_music_rate();
// Seconds of the frames handed out since the song started (0 for null).
double velk_music_position(velk_music *player);
