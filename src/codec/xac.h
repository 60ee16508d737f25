// The xac coder: lossless coding of CD-XA ADPCM sound groups (the set-apart
// records of a CDS1 stream) with an adaptive range coder and a trained model.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int VELK_XAC_MODELS = 784;              // 0-511 samples, 512-527 shifts, 528-783 filters
constexpr std::size_t VELK_XAC_MODEL_BYTES = 25192; // the serialised model
constexpr std::size_t VELK_XAC_RECORD = 2160;      // one sector's set-apart sound groups

struct velk_xac_freq {
    std::uint16_t f[16];
    std::uint16_t total;
};

// A model (frequencies, predictor weights, error averages) with the working
// state of one coding run (histories, the left unit's samples, last parameters).
struct velk_xac_model {
    velk_xac_freq models[VELK_XAC_MODELS];
    std::int32_t weights[2][12]; // 1-4 back, 5-8 back, the other channel's 4
    std::int32_t average[2];     // error average per channel
    std::int32_t hist[2][8];     // last 8 decoded samples, most recent first
    std::int32_t left[32];       // previous left unit's last 4, then the current 28
    std::uint8_t prev[2];        // previous unit's parameter byte per channel
};

struct velk_xac_decoder {
    velk_xac_model model;
    const std::uint8_t *in;
    const std::uint8_t *end;
    std::uint32_t range;
    std::uint32_t code;
};

// One training part's statistics (50400 bytes).
struct velk_xac_train_stats {
    std::uint32_t counts[VELK_XAC_MODELS][16];
    std::int64_t weight_sums[2][12];
    std::int64_t average_sums[2];
    std::uint64_t units[2];
};

// Codes count sectors' records (2160 bytes each) with a fresh copy of model
// (flat when null); stereo holds one flag per sector. New bytes and their
// length, or null when memory runs out.
std::uint8_t *velk_xac_encode(const std::uint8_t *records, std::size_t count, const std::uint8_t *stereo,
                              const velk_xac_model *model, std::size_t *out_len);
// Starts a decoder over the bytes (not copied) with a fresh copy of model (flat when null).
void velk_xac_decode_begin(velk_xac_decoder *dec, const std::uint8_t *data, std::size_t len,
                           const velk_xac_model *model);
// Decodes the next sector's record into out (2160 bytes, zeroed first); 0 only
// when the decoder has no data. Past the end the input reads as zero bytes.
int velk_xac_decode_sector(velk_xac_decoder *dec, int stereo, std::uint8_t *out);

// Gathers one training part's statistics; 0 when memory runs out.
int velk_xac_train_part(const std::uint8_t *records, std::size_t count, const std::uint8_t *stereo,
                        velk_xac_train_stats *stats);
// Merges parts into a model (flat with no parts).
void velk_xac_train_finish(const velk_xac_train_stats *parts, std::size_t part_count, velk_xac_model *model);

// Writes the 25,192-byte serialised form.
void velk_xac_model_write(const velk_xac_model *model, std::uint8_t *out);
// Reads it back (model zeroed first); 0 for a zero frequency, a model total
// above 6000, a weight outside +-0x100000 or an average outside 0..0x1000000.
int velk_xac_model_read(velk_xac_model *model, const std::uint8_t *data);
