// Fuzz target for the interpreter: arbitrary instruction words run in both
// modes with a small budget and page cap, directly or as an overlay call,
// then the captured tags and the packet walk over what the code left.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "extract/mips.h"
#include "extract/overlay.h"

namespace {

constexpr std::uint32_t CODE = 0x80100000u;

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 8)
        return 0;
    std::uint8_t flags = data[0];
    velk_mips c;
    velk_mips_init(&c, flags & 1 ? VELK_MIPS_GTE : VELK_MIPS_CAPTURE);
    c.page_cap = 64;
    // Registers point into the code so loads and stores meet it.
    for (int i = 1; i < 32; i++)
        c.r[i] = CODE + static_cast<std::uint32_t>(data[1 + i % 7]) * 16u;
    for (int i = 0; i < 32; i++)
        c.gte_data[i] = c.gte_ctrl[i] = static_cast<std::uint32_t>(data[(i * 3) % size]) * 0x01010101u;
    const std::uint8_t *code = data + 8;
    std::size_t length = size - 8;

    std::uint32_t budget = 2000;
    if (flags & 2) {
        // As an overlay call: a tiny executable and the code as the body.
        std::uint8_t exe[2048 + 16] = {};
        std::uint8_t *entry = static_cast<std::uint8_t *>(malloc(length + 16));
        memcpy(entry, "DBI_", 4);
        memset(entry + 4, 0, 12);
        if (length)
            memcpy(entry + 16, code, length);
        std::uint32_t body = 0;
        if (velk_ovl_load(&c, exe, sizeof exe, entry, length + 16, CODE, &body)) {
            velk_ovl_range steps[] = {{0x80010000u, 0x80010010u}};
            velk_ovl_cfg cfg{};
            cfg.lo = CODE;
            cfg.hi = CODE + body;
            cfg.budget = budget;
            cfg.step_ranges = flags & 4 ? steps : nullptr;
            cfg.step_count = 1;
            velk_ovl_call(&c, &cfg, CODE + (flags & 0x70), c.r[4]);
        }
        free(entry);
    } else {
        velk_mips_load(&c, CODE, code, length);
        c.pc = CODE;
        int ok = 0;
        std::uint32_t n = velk_mips_run(&c, 0x80000000u, 0x80200000u, budget, &ok);
        check(n <= budget);
        check(ok || c.message[0] != 0);
    }
    check(c.r[0] == 0);
    check(c.page_count <= c.page_cap);

    velk_mips_vert v;
    for (int i = 0; i < 32; i++)
        velk_mips_detag(&c, c.r[i], &v);
    for (int i = 0; i < c.captured_count; i++)
        check(velk_mips_detag(&c, ((64u + ((static_cast<std::uint32_t>(i) >> 7) & 127)) << 16) |
                                      (64u + (static_cast<std::uint32_t>(i) & 127)), &v) == 1);
    velk_ovl_prim prims[64];
    check(velk_ovl_prims(&c, c.r[4], prims, 64) <= 64);
    velk_mips_free(&c);
    return 0;
}
