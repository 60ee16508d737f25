// The sandboxed MIPS R3000A interpreter that runs routines of the game's own
// code: flat paged memory, the integer core, a geometry-coprocessor subset.
#pragma once

#include <cstddef>
#include <cstdint>

// mode 0 replaces projected screen coordinates by tags naming the captured
// 3-D vertex; mode 1 computes the geometry subset in integer arithmetic.
enum velk_mips_mode : int {
    VELK_MIPS_CAPTURE = 0,
    VELK_MIPS_GTE = 1,
};

// The most pages (4 KiB each) a context creates unless its caller sets
// page_cap: the console has 2 MiB of memory, so a routine that needs more
// than 16 MiB of it has run away.
constexpr std::uint32_t VELK_MIPS_PAGE_CAP = 4096;

struct velk_mips_vert {
    std::int16_t x, y, z;
};

struct velk_mips;

// Called for a coprocessor-2 command (the word's low 25 bits); true when the
// hook carried it out.
using velk_mips_cop2_hook = bool (*)(velk_mips *ctx, std::uint32_t command, void *user);
// Called before every 32-bit store with its address and value.
using velk_mips_store_hook = void (*)(void *user, std::uint32_t addr, std::uint32_t value);

// One run of the game's code. Zeroed by velk_mips_init; owns its pages, their
// directory arrays and the captured table.
struct velk_mips {
    std::uint8_t **dir[1024];      // address >> 22: null or 1024 page pointers
    std::uint32_t r[32];
    std::uint32_t hi, lo;
    std::uint32_t pc;
    std::uint32_t gte_data[32];
    std::uint32_t gte_ctrl[32];
    std::int32_t mode;             // velk_mips_mode
    velk_mips_cop2_hook cop2_hook;
    void *cop2_user;
    velk_mips_store_hook store_hook;
    void *store_user;
    velk_mips_vert window[3];      // the vertex window of capture mode
    std::uint8_t window_set[3];
    velk_mips_vert *captured;
    std::int32_t captured_count;
    std::int32_t captured_cap;
    char message[96];              // the last error
    std::uint32_t fetch_page;      // page number + 1 of fetch_ptr, 0 = none
    std::uint8_t *fetch_ptr;
    std::uint32_t page_cap;        // the most pages this context creates
    std::uint32_t page_count;      // pages created so far
    std::int32_t page_refused;     // a write met the cap since the last run began
};

// Zeroes the context and sets its mode (mode 1 presets the screen offset,
// projection distance, depth cueing and average-Z factors). Returns 1.
int velk_mips_init(velk_mips *ctx, int mode);
// Frees every page and the captured table, then zeroes the context.
void velk_mips_free(velk_mips *ctx);

// Guest memory. Reads of memory never written give 0 and create nothing;
// writes create pages, and are dropped when no page can be had.
std::uint8_t velk_mips_rb(const velk_mips *ctx, std::uint32_t addr);
// The page written, or null when nothing was written.
std::uint8_t *velk_mips_wb(velk_mips *ctx, std::uint32_t addr, std::uint8_t value);
// len (0..4) bytes, little-endian.
std::uint32_t velk_mips_r(const velk_mips *ctx, std::uint32_t addr, int len);
void velk_mips_w(velk_mips *ctx, std::uint32_t addr, std::uint32_t value, int len);
// Copies len bytes in; 1 when every byte was written.
int velk_mips_load(velk_mips *ctx, std::uint32_t addr, const void *src, std::size_t len);

// The geometry input vector in data registers index, index + 1 (0 V0, 2 V1, 4 V2).
void velk_mips_vertex(const velk_mips *ctx, int index, velk_mips_vert *out);
// 1 with the captured vertex when value is the tag of a captured entry.
int velk_mips_detag(const velk_mips *ctx, std::uint32_t value, velk_mips_vert *out);

// Runs the instruction at pc (with its delay slot when it branches); the ok flag.
int velk_mips_step(velk_mips *ctx);
// Runs from pc while pc lies in [lo, hi) and fewer than budget instructions
// have run (a branch with its delay slot counts one); the number run. ok is
// 0 after an error, whose text is in message, with pc at the failing
// instruction (its branch when it sat in a delay slot).
std::uint32_t velk_mips_run(velk_mips *ctx, std::uint32_t lo, std::uint32_t hi, std::uint32_t budget, int *ok);
