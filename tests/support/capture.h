// Reading a sound capture of SDL's disk driver. The driver's thread can run
// before the device is unpaused and then writes whole buffers of silence
// ahead of the first callback (more likely on a loaded machine); tests skip
// them before lining the capture up with what was mixed.
#pragma once

#include <cstddef>
#include <cstdint>

// Frames of whole silent stereo buffers of `block` frames at the start of the
// capture.
inline std::size_t velk_test_silent_lead(const std::int16_t *pcm, std::size_t frames, std::size_t block)
{
    std::size_t lead = 0;
    while (block && lead + block <= frames) {
        for (std::size_t i = 2 * lead; i < 2 * (lead + block); i++)
            if (pcm[i])
                return lead;
        lead += block;
    }
    return lead;
}
