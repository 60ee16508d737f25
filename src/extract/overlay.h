// Loading the boot executable and a "DBI_" overlay into an interpreter
// context, calling one of the overlay's routines, and walking its packets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/mips.h"

// Where a call begins and ends: the stack the routine gets, and the return
// address that ends it.
constexpr std::uint32_t VELK_OVL_STACK = 0x801ffc00u;
constexpr std::uint32_t VELK_OVL_RETURN = 0xdeadbeecu;
// The executable's body (the file less its 2048-byte header) loads here.
constexpr std::uint32_t VELK_OVL_EXE_BASE = 0x80010000u;

struct velk_ovl_range {
    std::uint32_t lo, hi;
};

// Told of every packet routine the call carries out.
using velk_ovl_setpoly_fn = void (*)(void *user, std::uint32_t packet, std::uint8_t code);
// Called whenever pc lies in the executable's range, before that call is
// answered; it may change the context, pc included.
using velk_ovl_enter_fn = void (*)(void *user, velk_mips *ctx);
// The answer (register 2) for a call into the executable.
using velk_ovl_call_fn = std::int32_t (*)(void *user, std::uint32_t addr);

// One call's configuration.
struct velk_ovl_cfg {
    std::uint32_t lo, hi;                // the overlay's code range [lo, hi)
    std::uint32_t budget;                // the most instructions the call runs
    velk_ovl_setpoly_fn on_setpoly;
    velk_ovl_enter_fn on_enter;
    void *user;
    const velk_ovl_range *step_ranges;   // code outside the overlay run step by step
    std::int32_t step_count;
    velk_ovl_call_fn on_call;
    std::uint32_t exe_limit;             // end of the executable's range; 0: lo
};

// One packet found by velk_ovl_prims.
struct velk_ovl_prim {
    std::uint32_t addr;
    std::uint8_t code;
    std::uint8_t size; // bytes
};

// Loads the executable's body at 0x80010000 and the overlay entry's body (the
// entry less its 16-byte header, which must begin "DBI_") at base; the body's
// length through body_length when given. 1 when loaded; 0, with nothing
// written, for a short or missing executable (under 2048 bytes) or overlay.
int velk_ovl_load(velk_mips *ctx, const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *entry,
                  std::size_t entry_length, std::uint32_t base, std::uint32_t *body_length);
// Calls the routine at entry with register 4 = a0; null when it returned,
// else the context's message naming the failure.
const char *velk_ovl_call(velk_mips *ctx, const velk_ovl_cfg *cfg, std::uint32_t entry, std::uint32_t a0);
// Walks the packets laid one after another from addr; records up to max.
int velk_ovl_prims(const velk_mips *ctx, std::uint32_t addr, velk_ovl_prim *out, int max);
