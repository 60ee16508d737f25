// Sound banks: the engine's record of clips (encoded samples with rate and
// loop) and cues (the game's sound ids), built from the disc's SEDT containers.
#pragma once

#include <cstddef>
#include <cstdint>

enum velk_clip_kind : std::uint8_t {
    VELK_CLIP_PCM = 0,  // only the PCM the clip holds
    VELK_CLIP_VAG = 1,  // console ADPCM
    VELK_CLIP_FLAC = 2, // a mono FLAC file
};

struct velk_sound_clip {
    char name[32];      // "v%02u" with the sample number for VAB samples
    std::int16_t *pcm;  // decoded mono samples held by the clip, else null
    std::int32_t frames;
    std::int32_t rate;  // Hz
    std::int32_t loop;  // loop start sample, -1 none
    std::uint8_t *data; // the encoded samples
    std::uint32_t size; // bytes of data
    std::uint8_t kind;  // velk_clip_kind
};

// Unity of the mix value: master x program x tone volume at 127 each.
constexpr std::int32_t VELK_MIX_UNITY = 127 * 127 * 127;
constexpr std::uint8_t VELK_PAN_CENTRE = 64;

struct velk_sound_cue {
    std::uint16_t id;         // the game's sound id
    std::int32_t clip;        // clip index in the bank, -1 none
    std::uint32_t rate;       // playback rate in Hz, 0 for the clip's own
    std::int32_t volume;      // 0..127
    std::int32_t bank;        // the SEDT entry of the VAB it came from
    std::int32_t mix;         // master x program x tone volume (VELK_MIX_UNITY = 1.0)
    std::uint8_t tone_pan;    // 0..127, 64 centre
    std::uint8_t program_pan; // 0..127, 64 centre
};
static_assert(sizeof(velk_sound_cue) == 28, "the players read cues as seven 32-bit words");

// Owns everything it points to.
struct velk_sound_bank {
    velk_sound_clip *clips;
    std::int32_t clip_count;
    velk_sound_cue *cues;
    std::int32_t cue_count;
};

struct velk_sedt_entry {
    std::uint32_t offset; // from the start of the container
    std::uint32_t size;
};

// A reader over an SEDT container the caller keeps.
struct velk_sedt {
    const std::uint8_t *bytes; // not owned
    std::uint64_t size;
    velk_sedt_entry *entries;  // owned
    std::uint32_t count;
};

// 1 when the bytes are an SEDT container whose entries lie inside them.
int sedt_open(velk_sedt *sedt, const void *bytes, std::size_t size);
void sedt_close(velk_sedt *sedt);
// Pairs VAB header entries with the body entries whose size matches their
// sample table; returns how many pairs were found, the first max written.
int sedt_pair_vabs(const velk_sedt *sedt, std::uint32_t *headers, std::uint32_t *bodies, int max);

// Builds a bank (zeroed first) from an SEDT container: one VAG clip a VAB
// sample and the cues of each VAB's cue table. 1 when it holds a clip.
int velk_sound_decode_sedt(velk_sound_bank *bank, const void *bytes, std::size_t size);
// A clip's 16-bit mono samples, or null. Samples decoded for this call are
// also returned in *owned for the caller to velk_free; a clip's own PCM
// comes back with *owned null.
std::int16_t *velk_sound_samples(const velk_sound_clip *clip, std::int16_t **owned);
// Frees every clip's PCM and data, both arrays, and zeroes the bank; null is ignored.
void velk_sound_bank_free(velk_sound_bank *bank);
