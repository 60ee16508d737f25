// Writer of camera paths (the stages' path blocks, which the camera director
// also reads as cuts): a key count, flags and keys of eye, target and extra.
#pragma once

#include <cstdint>
#include <vector>

#include "sampledisc/bytes.h"

enum sd_cam_flags : std::uint16_t {
    SD_CAM_TARGETS = 0x4000, // each key has its own target
    SD_CAM_EXTRA = 0x8000,   // each key has a seventh value: field of view, or roll
};

struct sd_cam_key {
    std::int16_t eye[3];
    std::int16_t target[3];
    std::int16_t extra;
};

struct sd_cam_path {
    std::uint16_t flags;      // the low 12 bits: speed, or projection distance
    std::int16_t target[3];   // the shared target, without SD_CAM_TARGETS
    std::vector<sd_cam_key> keys;
};

// One block without its length word: key count, flags, shared target and
// keys. The list writer needs blocks of whole words: the key count must make
// the size a multiple of 4 (shared-target paths an odd count of plain keys).
sd_bytes sd_cam_block(const sd_cam_path &path);

// The blocks as a block list ending in a zero word; empty when a block is
// not a whole number of words or has no keys.
sd_bytes sd_cam_list(const std::vector<sd_cam_path> &paths);
