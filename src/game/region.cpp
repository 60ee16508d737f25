// The editions' constants and timing, the current edition, and the reading of
// SYSTEM.CNF's BOOT line.
#include "game/region.h"

#include <atomic>
#include <cstring>

namespace {

struct timing {
    const char *name;
    const char *exe;
    std::uint32_t clock;
    std::uint32_t clocks_per_line;
    std::uint32_t lines;
};

const timing TIMINGS[3] = {
    {"PAL", "PALX_731.46", 53203425, 3406, 314},
    {"NTSC-U", "NTSU_731.47", 53693175, 3413, 263},
    {"JA", "JPNX_731.48", 53693175, 3413, 263},
};

// The Japanese disc has no per-language folders: PAL paths map onto its own.
const velk_path_remap JA_REMAPS[] = {
    {"PLAYER1E/", "PLAYER1/"},
    {"PLAYER3E/", "PLAYER3/"},
    {"STAGEE/", "STAGE/"},
    {"DFS1/G_COMM_E.DFS", "DFS1/G_COMMON.DFS"},
    {"DFS1/JOCYUS_E.DFS", "DFS1/JOCYUSEP.DFS"},
    {"DFS1/PRACTI_E.DFS", "DFS1/PRACTICE.DFS"},
    {"DFS1/SELECT_E.BPE", "DFS1/SELECT.BPE"},
};

const velk_edition EDITIONS[3] = {
    {0, 1, 0, 5, 30, 31, 0, 1, 1, 40, nullptr, 0},
    {0, 1, 0, 5, 30, 31, 0, 1, 1, 40, nullptr, 0},
    {1, 0, 108, 4, 28, 29, 1, 0, 2, 32, JA_REMAPS, sizeof JA_REMAPS / sizeof JA_REMAPS[0]},
};

std::atomic<int> g_region{VELK_REGION_PAL};

int known(int e)
{
    return e >= 0 && e < 3 ? e : VELK_REGION_PAL;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// One line of SYSTEM.CNF: -1 when it is not a BOOT line with '=', else the
// edition it boots (3 when none).
int boot_line(const char *p, const char *end)
{
    while (p < end && blank(*p))
        p++;
    if (end - p <= 3 || strncmp(p, "BOOT", 4) != 0)
        return -1;
    p += 4;
    while (p < end && blank(*p))
        p++;
    if (p >= end || *p != '=')
        return -1;
    p++;
    while (p < end && blank(*p))
        p++;
    while (end > p && blank(end[-1]))
        end--;
    if (end - p <= 6 || strncmp(p, "cdrom:", 6) != 0)
        return VELK_REGION_NONE;
    p += 6;
    if (p < end && *p == '\\')
        p++;
    if (end - p != 13 || strncmp(end - 2, ";1", 2) != 0)
        return VELK_REGION_NONE;
    for (int e = 0; e < 3; e++)
        if (strncmp(p, TIMINGS[e].exe, 11) == 0)
            return e;
    return VELK_REGION_NONE;
}

} // namespace

int velk_region_get()
{
    return g_region.load();
}

void velk_region_set(int e)
{
    g_region.store(known(e));
}

const velk_edition *velk_edition_get()
{
    return &EDITIONS[g_region.load()];
}

const velk_edition *velk_edition_of(int e)
{
    return &EDITIONS[known(e)];
}

int velk_region_is_ntsc()
{
    return g_region.load() != VELK_REGION_PAL;
}

int velk_region_hz()
{
    return velk_region_is_ntsc() ? 60 : 50;
}

const char *velk_region_name(int e)
{
    return TIMINGS[known(e)].name;
}

const char *velk_region_exe_name(int e)
{
    return TIMINGS[known(e)].exe;
}

double velk_region_vblank_hz_of(int e, std::uint32_t *clocks_per_frame, std::uint32_t *lines)
{
    const timing &t = TIMINGS[known(e)];
    std::uint32_t per_frame = t.clocks_per_line * t.lines;
    if (clocks_per_frame)
        *clocks_per_frame = per_frame;
    if (lines)
        *lines = t.lines;
    return static_cast<double>(t.clock) / static_cast<double>(per_frame);
}

double velk_region_vblank_hz(std::uint32_t *clocks_per_frame, std::uint32_t *lines)
{
    return velk_region_vblank_hz_of(g_region.load(), clocks_per_frame, lines);
}

int velk_region_has_lang(int l)
{
    return l >= 0 && l < 5 && (l == 0 || g_region.load() != VELK_REGION_JA);
}

int velk_region_by_name(const char *text)
{
    if (!text)
        return VELK_REGION_NONE;
    for (int e = 0; e < 3; e++)
        if (strcmp(text, TIMINGS[e].name) == 0 || strcmp(text, TIMINGS[e].exe) == 0)
            return e;
    return VELK_REGION_NONE;
}

int velk_region_from_system_cnf(const char *bytes, std::size_t length)
{
    if (!bytes)
        return VELK_REGION_NONE;
    const char *p = bytes, *end = bytes + length;
    while (p < end) {
        const char *eol = p;
        while (eol < end && *eol != '\n' && *eol != '\r')
            eol++;
        int e = boot_line(p, eol);
        if (e >= 0)
            return e;
        p = eol < end ? eol + 1 : end;
    }
    return VELK_REGION_NONE;
}
