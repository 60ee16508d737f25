// Helpers of the sound tests: sample buffers allocated as the engine's own,
// so that whoever takes them frees them with velk_free; the log's last line;
// a record of the music player's hook events.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "util/log.h"
#include "util/mem.h"

inline std::int16_t *pcm_of(std::initializer_list<int> values)
{
    auto *p = static_cast<std::int16_t *>(velk_alloc(values.size() * 2));
    std::size_t i = 0;
    for (int v : values)
        p[i++] = static_cast<std::int16_t>(v);
    return p;
}

// Frame i holds (i mod 30011, -(i mod 29989)): every frame tells where it came from.
inline std::int16_t *numbered(std::uint32_t frames)
{
    auto *p = static_cast<std::int16_t *>(velk_alloc(4u * (frames ? frames : 1)));
    for (std::uint32_t i = 0; i < frames; i++) {
        p[2 * i] = static_cast<std::int16_t>(i % 30011);
        p[2 * i + 1] = static_cast<std::int16_t>(-static_cast<int>(i % 29989));
    }
    return p;
}

inline std::string last_log_line()
{
    char line[VELK_LOG_LINE_SIZE] = "";
    int level = 0;
    velk_log_get(velk_log_count() - 1, line, sizeof line, &level);
    return line;
}

struct velk_music;

// The hook's events, how deep the brackets are now and were at most.
struct hook_log {
    std::vector<int> events;
    int depth = 0;
    int deepest = 0;
};

inline void record(void *user, velk_music *, int event)
{
    auto *log = static_cast<hook_log *>(user);
    log->events.push_back(event);
    log->depth += event == 0 ? 1 : event == 1 ? -1 : 0;
    log->deepest = log->depth > log->deepest ? log->depth : log->deepest;
}
