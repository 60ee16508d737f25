// Writer of the console's animation archive: clip blocks of delta-coded
// channels (root translation, then three rotation angles a node) with each
// clip's extra area of wrap, list and events.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sampledisc/bytes.h"

struct sd_clip {
    int frames;                                     // values a channel
    int speed;                                      // 1..255
    std::vector<std::uint8_t> node_ids;             // one a node channel group
    std::vector<std::vector<std::int32_t>> channels; // 3 + 3 x nodes, each `frames` values
    std::uint16_t wrap;
    bool no_wrap;
    bool flag2;
    std::vector<std::int16_t> list;                 // at most 15 values
    std::vector<std::array<std::uint16_t, 3>> events; // kind (not 0), frame, argument; at most 31
};

// The archive of the clips in order; empty when a channel's step between two
// frames cannot be coded (more than 16 bits for a translation, 12 for an angle).
sd_bytes sd_anim_build(const std::vector<sd_clip> &clips);
