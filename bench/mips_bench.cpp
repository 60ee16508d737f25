// The interpreter's speed: instructions a second on a tight guest loop (a
// xorshift step, nine instructions), against the same loop compiled natively.
#include "bench.h"

#include <cstdint>

#include "extract/mips.h"

namespace {

constexpr std::uint32_t CODE = 0x80100000u;
constexpr std::uint32_t ITERATIONS = 5000000;
constexpr double WORDS_PER_ITERATION = 9;

std::uint32_t rtype(std::uint32_t fn, int rs, int rt, int rd, int sa)
{
    return (static_cast<std::uint32_t>(rs) << 21) | (static_cast<std::uint32_t>(rt) << 16) |
           (static_cast<std::uint32_t>(rd) << 11) | (static_cast<std::uint32_t>(sa) << 6) | fn;
}

std::uint32_t itype(std::uint32_t op, int rs, int rt, std::int32_t imm)
{
    return (op << 26) | (static_cast<std::uint32_t>(rs) << 21) | (static_cast<std::uint32_t>(rt) << 16) |
           (static_cast<std::uint32_t>(imm) & 0xffff);
}

volatile std::uint32_t g_sink;
volatile std::uint32_t g_iterations = ITERATIONS;

} // namespace

VELK_BENCH(mips_interpreter)
{
    // t0 (8) the state, t1 (9) scratch, t2 (10) the counter.
    const std::uint32_t loop[] = {
        rtype(0x00, 0, 8, 9, 13), rtype(0x26, 8, 9, 8, 0), // t1 = t0 << 13; t0 ^= t1
        rtype(0x02, 0, 8, 9, 17), rtype(0x26, 8, 9, 8, 0), // t1 = t0 >> 17; t0 ^= t1
        rtype(0x00, 0, 8, 9, 5),  rtype(0x26, 8, 9, 8, 0), // t1 = t0 << 5;  t0 ^= t1
        itype(0x09, 10, 10, -1),                           // t2 -= 1
        itype(0x07, 10, 0, -8),                            // bgtz t2, loop
        0,                                                 // delay slot
    };
    velk_mips c;
    velk_mips_init(&c, VELK_MIPS_CAPTURE);
    for (std::uint32_t i = 0; i < sizeof loop / sizeof loop[0]; i++)
        velk_mips_w(&c, CODE + 4 * i, loop[i], 4);
    std::uint32_t guest = 0;
    double ours = velk_bench_seconds(3, [&] {
        c.pc = CODE;
        c.r[8] = 2463534242u;
        c.r[10] = g_iterations;
        int ok = 0;
        velk_mips_run(&c, CODE, CODE + sizeof loop, 0xffffffffu, &ok);
        guest = c.r[8];
    });
    velk_mips_free(&c);

    std::uint32_t native = 0;
    double base = velk_bench_seconds(3, [&] {
        std::uint32_t x = 2463534242u;
        for (std::uint32_t n = g_iterations; n > 0; n--) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
        }
        native = x;
    });
    g_sink = guest ^ native;
    if (guest != native)
        velk_bench_report("mips: guest and native disagree", 0, 1, "");
    double words = WORDS_PER_ITERATION * ITERATIONS;
    velk_bench_report("mips: tight loop", words / ours / 1e6, words / base / 1e6, "Minstr/s");
}
