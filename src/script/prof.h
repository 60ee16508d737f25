// The script profiler: calls, time and allocated bytes of the Lua hooks,
// summed per module and hook, and reported as a text table.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int VELK_SCRIPT_PROF_ENTRIES = 128;

// Taken at the start of a sample and handed back at its end.
struct velk_script_prof_token {
    bool on;
    std::uint64_t start_us;
    std::uint64_t start_bytes;
};

void velk_script_prof_set(int on);
int velk_script_prof_on();
// Empties the table; the on flag stays.
void velk_script_prof_reset();

velk_script_prof_token velk_script_prof_begin();
// Adds one call of `hook` of `module` (null counts as "?"); nothing for a
// token taken while the profiler was off.
void velk_script_prof_end(velk_script_prof_token token, const char *module, const char *hook);
// The table sorted by time into buffer (cut to size - 1 characters); the
// length written.
std::size_t velk_script_prof_report(char *buffer, std::size_t size);
