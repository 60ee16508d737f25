// Decoded pictures: the record the PNG and JPEG decoders fill, the size cap
// they share, and the one entry point that picks a decoder by the file's start.
#pragma once

#include <cstddef>
#include <cstdint>

// 8-bit samples, rows top to bottom without padding; the caller owns the
// pixels after a successful decode and releases them with velk_free.
struct velk_image {
    std::uint32_t width;
    std::uint32_t height;
    int channels;          // 1 grey, 3 RGB, 4 RGBA
    std::uint8_t *pixels;  // width x height x channels bytes
};

// The largest picture a decoder accepts, as width x height x channels bytes
// (16384 x 16384 grey); a larger one is refused before anything is allocated.
constexpr std::uint64_t VELK_IMAGE_MAX_BYTES = 16384ull * 16384;

// A JPEG when the data begins 0xFF 0xD8, otherwise a PNG. 1 with the picture;
// 0 with the pixels null.
int velk_image_decode(const void *data, std::size_t len, velk_image *image);
// For a picture whose header asks for what the decoders do not read (a PNG
// of palette colours, an RGB-coded JPEG, ...): what it is, as a phrase; else
// null.
const char *velk_image_unread_kind(const void *data, std::size_t len);
// Why a picture the game takes for a model or a stage is refused, as the
// rest of a line after its name: what it is and what to save it as (the
// forms that are read), or that it is no readable PNG or JPEG (null data:
// it could not be read).
void velk_image_refusal(const void *data, std::size_t len, char *out, std::size_t out_size);
// Says through the refusals (util/refusal.h), of `who`, why a picture is not
// read: `file` is the picture's file, or the file it is stored in with
// `what` naming it there ("image 0"; null or "" for a file of its own);
// bytes null: the file could not be read (missing, or no file).
void velk_image_refuse(const void *data, std::size_t len, const char *who, const char *file, const char *what);
