// The mdc coder: a lossless re-coder of the console's MDEC movie frames (BS
// version 2), one coder object per movie, frames coded in movie order.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_mdc;

// A zeroed coder in encoding mode; null when memory runs out.
velk_mdc *velk_mdc_new();
void velk_mdc_free(velk_mdc *coder);

// Codes one BS frame of size bytes; 1 when accepted and coded, 0 when refused
// (the coder is as before the call) or when memory ran out.
int velk_mdc_encode_frame(velk_mdc *coder, const std::uint8_t *frame, std::size_t size, int width, int height);
// Flushes and hands over the coded bytes (the caller frees them); the coder
// takes no more frames. Null when memory ran out earlier or when decoding.
std::uint8_t *velk_mdc_encode_end(velk_mdc *coder, std::size_t *out_len);

// Switches a fresh coder to decoding over the bytes (not copied: they must
// outlive the decoding); 0 when the coder has already coded or decoded.
int velk_mdc_decode_begin(velk_mdc *coder, const std::uint8_t *data, std::size_t len);
// Rebuilds the next frame into out, exactly size bytes, with the width and
// height it was coded with; 1 on success, 0 on any failure, after which every
// later call fails too.
int velk_mdc_decode_frame(velk_mdc *coder, int width, int height, std::uint8_t *out, std::size_t size);
