// The editions' constants and timing, the current edition, the reading of
// SYSTEM.CNF's BOOT line, and the address maps between PAL and each edition.
#include "extract/region.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "extract/region_maps.h"
#include "util/log.h"
#include "util/mem.h"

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
std::atomic<int> g_detected{0};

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
    e = known(e);
    g_region.store(e);
}

void velk_region_set_detected(int e)
{
    g_detected.store(e >= 0 && e < 3);
    velk_region_set(e);
}

int velk_region_detected()
{
    return g_detected.load();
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

// ---- Address maps --------------------------------------------------------

namespace {

// The mapped part of the console's main memory (inclusive bounds).
constexpr std::uint32_t MAPPED_LO = 0x80010000u;
constexpr std::uint32_t MAPPED_HI = 0x801fffffu;
// The dancer slot overlay's area, the block it keeps twice, and the stage
// overlay's area that follows it.
constexpr std::uint32_t SLOT_AREA = 0x801da000u;
constexpr std::uint32_t TWIN_BLOCK = 0x801de000u;
constexpr std::uint32_t STAGE_AREA = 0x801e1828u;
// Distance between the two copies of the shared block on PAL.
constexpr std::uint32_t PAL_TWIN = 14364;
// Entry words present in every slot or stage overlay.
constexpr std::uint32_t SLOT_ENTRY_1 = 0x801da7e4u;
constexpr std::uint32_t SLOT_ENTRY_2 = 0x801da7f0u;
constexpr std::uint32_t STAGE_ENTRY_2 = 0x801e182cu;
// The mode overlays' area on PAL.
constexpr std::uint32_t MODE_LO = 0x8009cca8u;
constexpr std::uint32_t MODE_HI = 0x801d9fffu;
constexpr std::uint32_t KSEG1_BITS = 0xa0000000u;
constexpr int REPORTED_MAX = 32;

struct addr_map {
    const velk_range_table *exe;
    std::uint32_t slot_delta;      // PAL minus edition address in the slot area
    std::uint32_t stage_delta;     // PAL minus edition address in the stage area
    std::uint32_t mode_overlay_base;
    std::uint32_t twin_distance;   // the shared block's two copies apart
    const velk_range_table *modes[5];
    const velk_range_table *slots;  // per slot, Japanese edition only
    const velk_range_table *stages; // per stage, Japanese edition only
};

const addr_map MAPS[3] = {
    {},
    {&velk_region_ntsc_exe, 120, 120, 0x8009cc50u, 14364,
     {&velk_region_ntsc_adver, &velk_region_ntsc_ending, &velk_region_ntsc_select, &velk_region_ntsc_select2p,
      &velk_region_ntsc_view},
     nullptr, nullptr},
    {&velk_region_ja_exe, 20328, 18992, 0x80098758u, 15032,
     {&velk_region_ja_adver, &velk_region_ja_ending, &velk_region_ja_select, &velk_region_ja_select2p,
      &velk_region_ja_view},
     velk_region_ja_slot, velk_region_ja_stage},
};

// Per thread: extraction on one thread sets its overlay while lookups run on
// others.
thread_local int t_stage;
thread_local int t_slot;
thread_local std::uint32_t t_reported[REPORTED_MAX];
thread_local int t_reported_count;

// A row holds (start, end, target): forward rows map PAL to the edition,
// inverse rows (edition start, edition end, PAL start) map back.
bool lookup(const velk_range_table &t, std::uint32_t a, std::uint32_t *out)
{
    const velk_range_row *end = t.rows + t.count;
    const velk_range_row *r = std::upper_bound(t.rows, end, a,
        [](std::uint32_t v, const velk_range_row &row) { return v < row.pal_start; });
    if (r == t.rows)
        return false;
    r--;
    if (a >= r->pal_end)
        return false;
    *out = r->edition_start + (a - r->pal_start);
    return true;
}

// Logs an unmapped address the first time this thread meets it; once the
// list is full, every new address is logged each time.
void report(std::uint32_t pal)
{
    for (int i = 0; i < t_reported_count; i++)
        if (t_reported[i] == pal)
            return;
    if (t_reported_count < REPORTED_MAX)
        t_reported[t_reported_count++] = pal;
    velk_log_at(VELK_LOG_WARN, "region: the PAL address 0x%08x has no %s equivalent in the map; used as is\n", pal,
                velk_region_name(velk_region_get()));
}

// The slot's or stage's table of the calling thread, when the edition keeps
// one per overlay and the index names one.
const velk_range_table *overlay_table(const addr_map &m, bool slot_area)
{
    if (slot_area)
        return m.slots && t_slot >= 0 && t_slot < VELK_REGION_JA_SLOTS ? &m.slots[t_slot] : nullptr;
    return m.stages && t_stage >= 0 && t_stage < VELK_REGION_JA_STAGES ? &m.stages[t_stage] : nullptr;
}

// PAL to edition below the shared block's second copy.
std::uint32_t forward(const addr_map &m, std::uint32_t pal)
{
    std::uint32_t out;
    if (pal >= SLOT_AREA) {
        if (pal == STAGE_AREA || pal == STAGE_ENTRY_2)
            return pal - m.stage_delta;
        if (pal == SLOT_ENTRY_1 || pal == SLOT_ENTRY_2)
            return pal - m.slot_delta;
        bool slot_area = pal < STAGE_AREA;
        if (const velk_range_table *t = overlay_table(m, slot_area)) {
            if (lookup(*t, pal, &out))
                return out;
            report(pal);
        }
        return pal - (slot_area ? m.slot_delta : m.stage_delta);
    }
    if (lookup(*m.exe, pal, &out))
        return out;
    report(pal);
    return pal;
}

// The inverse tables of one edition, made once and kept for the process.
struct inverse_set {
    velk_range_table exe;
    velk_range_table slots[VELK_REGION_JA_SLOTS];
    velk_range_table stages[VELK_REGION_JA_STAGES];
    // every table's rows follow the record in the same block
};

std::atomic<inverse_set *> g_inverse[3];
std::mutex g_inverse_lock;

velk_range_row *invert(const velk_range_table &from, velk_range_row *to, velk_range_table *out)
{
    for (int i = 0; i < from.count; i++) {
        const velk_range_row &r = from.rows[i];
        to[i] = {r.edition_start, r.edition_start + (r.pal_end - r.pal_start), r.pal_start};
    }
    std::sort(to, to + from.count,
              [](const velk_range_row &a, const velk_range_row &b) { return a.pal_start < b.pal_start; });
    *out = {to, from.count};
    return to + from.count;
}

inverse_set *build_inverse(const addr_map &m)
{
    std::size_t rows = static_cast<std::size_t>(m.exe->count);
    for (int i = 0; m.slots && i < VELK_REGION_JA_SLOTS; i++)
        rows += static_cast<std::size_t>(m.slots[i].count);
    for (int i = 0; m.stages && i < VELK_REGION_JA_STAGES; i++)
        rows += static_cast<std::size_t>(m.stages[i].count);
    auto *set = static_cast<inverse_set *>(velk_calloc(1, sizeof(inverse_set) + rows * sizeof(velk_range_row)));
    if (!set)
        return nullptr;
    velk_range_row *next = invert(*m.exe, reinterpret_cast<velk_range_row *>(set + 1), &set->exe);
    for (int i = 0; m.slots && i < VELK_REGION_JA_SLOTS; i++)
        next = invert(m.slots[i], next, &set->slots[i]);
    for (int i = 0; m.stages && i < VELK_REGION_JA_STAGES; i++)
        next = invert(m.stages[i], next, &set->stages[i]);
    return set;
}

// Made on first use under a lock, published whole; a failed allocation is
// tried again on the next call.
const inverse_set *inverse_of(int e)
{
    inverse_set *set = g_inverse[e].load(std::memory_order_acquire);
    if (set)
        return set;
    std::lock_guard<std::mutex> hold(g_inverse_lock);
    set = g_inverse[e].load(std::memory_order_relaxed);
    if (!set) {
        set = build_inverse(MAPS[e]);
        g_inverse[e].store(set, std::memory_order_release);
    }
    return set;
}

} // namespace

void velk_region_set_stage(int i)
{
    t_stage = i;
}

void velk_region_set_slot(int i)
{
    t_slot = i;
}

std::uint32_t velk_ra(std::uint32_t pal)
{
    if ((pal >> 29) == 5)
        return pal & ~0x60000000u;
    int e = g_region.load();
    if (e == VELK_REGION_PAL || pal < MAPPED_LO || pal > MAPPED_HI)
        return pal;
    const addr_map &m = MAPS[e];
    // The shared block's second copy maps as its first copy, moved by the
    // edition's distance between the two.
    std::uint32_t extra = 0;
    while (pal >= TWIN_BLOCK && pal < STAGE_AREA) {
        pal -= PAL_TWIN;
        extra += m.twin_distance;
    }
    return forward(m, pal) + extra;
}

std::uint32_t velk_ra_ovl(int k, std::uint32_t pal)
{
    int e = g_region.load();
    if (e == VELK_REGION_PAL)
        return pal;
    std::uint32_t out;
    if (k >= 0 && k < 5 && lookup(*MAPS[e].modes[k], pal, &out))
        return out;
    if (pal < MODE_LO || pal > MODE_HI)
        return velk_ra(pal);
    report(pal);
    return pal;
}

int velk_ra_known(std::uint32_t pal)
{
    return velk_ra_known_of(g_region.load(), pal);
}

int velk_ra_ovl_known(int k, std::uint32_t pal)
{
    return velk_ra_ovl_known_of(g_region.load(), k, pal);
}

int velk_ra_known_of(int e, std::uint32_t pal)
{
    e = known(e);
    if ((pal >> 29) == 5 || e == VELK_REGION_PAL || pal < MAPPED_LO || pal > MAPPED_HI)
        return 1;
    const addr_map &m = MAPS[e];
    while (pal >= TWIN_BLOCK && pal < STAGE_AREA)
        pal -= PAL_TWIN;
    std::uint32_t out;
    if (pal >= SLOT_AREA) {
        if (pal == STAGE_AREA || pal == STAGE_ENTRY_2 || pal == SLOT_ENTRY_1 || pal == SLOT_ENTRY_2)
            return 1;
        const velk_range_table *t = overlay_table(m, pal < STAGE_AREA);
        return !t || lookup(*t, pal, &out);
    }
    return lookup(*m.exe, pal, &out);
}

int velk_ra_ovl_known_of(int e, int k, std::uint32_t pal)
{
    e = known(e);
    if (e == VELK_REGION_PAL)
        return 1;
    std::uint32_t out;
    if (k >= 0 && k < 5 && lookup(*MAPS[e].modes[k], pal, &out))
        return 1;
    if (pal < MODE_LO || pal > MODE_HI)
        return velk_ra_known_of(e, pal);
    return 0;
}

std::uint32_t velk_ra_pal(std::uint32_t address)
{
    int e = g_region.load();
    if (e == VELK_REGION_PAL || address < MAPPED_LO || address > MAPPED_HI)
        return address;
    // Without a PAL equivalent the address comes back as its KSEG1 alias,
    // which velk_ra folds back to this same address.
    const std::uint32_t none = address | KSEG1_BITS;
    const inverse_set *inv = inverse_of(e);
    if (!inv)
        return none;
    const addr_map &m = MAPS[e];
    const std::uint32_t area_end = STAGE_AREA - m.stage_delta;
    const std::uint32_t twin_lo = SLOT_ENTRY_1 + m.twin_distance - m.slot_delta;
    std::uint32_t a = address, offset = 0;
    while (m.twin_distance > 0 && a >= twin_lo && a < area_end) {
        a -= m.twin_distance;
        offset += PAL_TWIN;
        if (a < MAPPED_LO || a > MAPPED_HI)
            return a + offset;
    }
    std::uint32_t pal;
    if (a >= SLOT_AREA - m.slot_delta) {
        bool slot_area = a < area_end;
        if (overlay_table(m, slot_area)) {
            const velk_range_table &t = slot_area ? inv->slots[t_slot] : inv->stages[t_stage];
            return lookup(t, a, &pal) ? pal + offset : none;
        }
        return a + (slot_area ? m.slot_delta : m.stage_delta) + offset;
    }
    // A candidate counts only when it maps forward to this same address.
    std::uint32_t back;
    if (lookup(inv->exe, a, &pal) && lookup(*m.exe, pal, &back) && back == a)
        return pal + offset;
    return none;
}

std::uint32_t velk_region_mode_overlay_base()
{
    int e = g_region.load();
    return e == VELK_REGION_PAL ? MODE_LO : MAPS[e].mode_overlay_base;
}
