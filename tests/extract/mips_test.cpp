// The MIPS interpreter: memory, the rules where it departs from the hardware
// on purpose, branches and delay slots, hooks, the page cap, and programs
// built with the cross compiler run against qemu-mipsel.
#include "extract/mips.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extract/mips_words.h"
#include "support/temp_dir.h"

using namespace mw;

namespace {

constexpr std::uint32_t CODE = 0x80010000u;

struct context {
    velk_mips c;
    explicit context(int mode = VELK_MIPS_CAPTURE) { velk_mips_init(&c, mode); }
    ~context() { velk_mips_free(&c); }
    context(const context &) = delete;
    context &operator=(const context &) = delete;

    // Loads words at CODE and runs them from the first (the range ends after
    // the last word) within the budget; the count run.
    std::uint32_t run(const std::vector<std::uint32_t> &words, std::uint32_t budget = 1000, int *ok_out = nullptr)
    {
        for (std::size_t i = 0; i < words.size(); i++)
            velk_mips_w(&c, CODE + 4 * static_cast<std::uint32_t>(i), words[i], 4);
        c.pc = CODE;
        int ok = -1;
        std::uint32_t n = velk_mips_run(&c, CODE, CODE + 4 * static_cast<std::uint32_t>(words.size()), budget, &ok);
        if (ok_out)
            *ok_out = ok;
        else
            EXPECT_EQ(ok, 1) << c.message;
        return n;
    }
};

} // namespace

TEST(Mips, MemoryIsFlatAndReadsCreateNothing)
{
    context x;
    std::uint32_t pages = x.c.page_count;
    EXPECT_EQ(velk_mips_r(&x.c, 0x80123450, 4), 0u);
    EXPECT_EQ(velk_mips_rb(&x.c, 0xfffffff0), 0u);
    EXPECT_EQ(x.c.page_count, pages);

    // LW of memory nothing wrote gives 0 and creates no page.
    x.c.r[8] = 0x12345678;
    x.run({lui(9, 0x8012), lw(8, 9, 0x3450)});
    EXPECT_EQ(x.c.r[8], 0u);
    EXPECT_EQ(x.c.page_count, pages + 1); // the program's own page only

    // No mirroring: three segments' views of one offset are three places.
    velk_mips_w(&x.c, 0x00010000, 1, 4);
    velk_mips_w(&x.c, 0x80010100, 2, 4);
    velk_mips_w(&x.c, 0xa0010000, 3, 4);
    EXPECT_EQ(velk_mips_r(&x.c, 0x00010000, 4), 1u);
    EXPECT_EQ(velk_mips_r(&x.c, 0x80010100, 4), 2u);
    EXPECT_EQ(velk_mips_r(&x.c, 0xa0010000, 4), 3u);

    // Accesses across a page boundary, little-endian, and loads over pages.
    velk_mips_w(&x.c, 0x20000ffe, 0xa1b2c3d4, 4);
    EXPECT_EQ(velk_mips_rb(&x.c, 0x20000ffe), 0xd4);
    EXPECT_EQ(velk_mips_rb(&x.c, 0x20001001), 0xa1);
    EXPECT_EQ(velk_mips_r(&x.c, 0x20000ffe, 4), 0xa1b2c3d4u);
    EXPECT_EQ(velk_mips_r(&x.c, 0x20000fff, 2), 0xb2c3u);
    EXPECT_EQ(velk_mips_r(&x.c, 0x20000fff, 0), 0u);
    std::vector<std::uint8_t> bytes(9000);
    for (std::size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(velk_mips_load(&x.c, 0x30000f00, bytes.data(), bytes.size()), 1);
    for (std::size_t i = 0; i < bytes.size(); i += 997)
        EXPECT_EQ(velk_mips_rb(&x.c, 0x30000f00 + static_cast<std::uint32_t>(i)), bytes[i]);
    EXPECT_NE(velk_mips_wb(&x.c, 0xffffffff, 9), nullptr);
    EXPECT_EQ(velk_mips_rb(&x.c, 0xffffffff), 9);
}

TEST(Mips, EmptyMemoryRunsAsNoOpsUntilBudgetOrRange)
{
    context x;
    x.c.pc = 0x80100000;
    int ok = 0;
    EXPECT_EQ(velk_mips_run(&x.c, 0x80100000, 0x80200000, 100, &ok), 100u);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(x.c.pc, 0x80100000u + 400);
    EXPECT_EQ(velk_mips_run(&x.c, 0x80100000, 0x80100800, 100000, &ok), 0x800u / 4 - 100);
    EXPECT_EQ(x.c.pc, 0x80100800u);
    // A pc below the range stops at once.
    x.c.pc = 0x800ffffc;
    EXPECT_EQ(velk_mips_run(&x.c, 0x80100000, 0x80100800, 100, &ok), 0u);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(x.c.page_count, 0u);
}

// Where the interpreter departs from the console on purpose: no overflow
// traps, no alignment faults, no result for a zero divisor, and system calls
// and breakpoints stop the run.
TEST(Mips, RulesThatDifferFromTheHardware)
{
    {
        context x;
        x.c.r[8] = 0x7fffffff;
        x.c.r[9] = 1;
        x.run({add(10, 8, 9), addi(11, 8, 2), sub(12, 10, 9)});
        EXPECT_EQ(x.c.r[10], 0x80000000u);
        EXPECT_EQ(x.c.r[11], 0x80000001u);
        EXPECT_EQ(x.c.r[12], 0x7fffffffu);
    }
    {
        context x;
        velk_mips_w(&x.c, 0x80100000, 0x44332211, 4);
        velk_mips_w(&x.c, 0x80100004, 0x88776655, 4);
        x.run({lui(9, 0x8010), lw(8, 9, 1), lh(10, 9, 3), sw(8, 9, 0x103), sh(10, 9, 0x201)});
        EXPECT_EQ(x.c.r[8], 0x55443322u);
        EXPECT_EQ(x.c.r[10], 0x00005544u);
        EXPECT_EQ(velk_mips_r(&x.c, 0x80100103, 4), 0x55443322u);
        EXPECT_EQ(velk_mips_r(&x.c, 0x80100100, 4), 0x22000000u);
        EXPECT_EQ(velk_mips_r(&x.c, 0x80100201, 2), 0x5544u);
    }
    {
        context x;
        x.c.r[8] = 1234;
        x.c.r[10] = 0x11;
        x.c.r[11] = 0x22;
        x.run({mthi(10), mtlo(11), div_(8, 0), divu(8, 0), mfhi(12), mflo(13)});
        EXPECT_EQ(x.c.r[12], 0x11u);
        EXPECT_EQ(x.c.r[13], 0x22u);
        x.c.r[8] = 0x80000000;
        x.c.r[9] = 0xffffffff;
        x.run({div_(8, 9), mfhi(12), mflo(13)});
        EXPECT_EQ(x.c.r[13], 0x80000000u);
        EXPECT_EQ(x.c.r[12], 0u);
    }
    struct stop_case {
        std::uint32_t word;
        const char *message;
    };
    const stop_case stops[] = {
        {syscall(), "special fn 0xc @ 0x80010004"},
        {brk(), "special fn 0xd @ 0x80010004"},
        {0x40000000u, "op 0x10 @ 0x80010004 word 0x40000000"}, // coprocessor 0
        {0x9c000000u, "op 0x27 @ 0x80010004 word 0x9c000000"},
        {0xcc000000u, "op 0x33 @ 0x80010004 word 0xcc000000"},
        {0x0000003fu, "special fn 0x3f @ 0x80010004"},
    };
    for (const stop_case &s : stops) {
        context x;
        int ok = -1;
        EXPECT_EQ(x.run({addiu(8, 0, 5), s.word, addiu(8, 0, 6)}, 100, &ok), 1u);
        EXPECT_EQ(ok, 0);
        EXPECT_STREQ(x.c.message, s.message);
        EXPECT_EQ(x.c.pc, CODE + 4);
        EXPECT_EQ(x.c.r[8], 5u);
        // The context stays readable and runs again from the stored pc.
        x.c.pc = CODE + 8;
        EXPECT_EQ(velk_mips_step(&x.c), 1);
        EXPECT_EQ(x.c.r[8], 6u);
    }
}

TEST(Mips, BranchesJumpsAndDelaySlots)
{
    {
        // BLTZAL of a non-negative register links but does not branch; the
        // next instruction runs as an ordinary one.
        context x;
        EXPECT_EQ(x.run({bltzal(0, 10), addiu(8, 0, 1), addiu(8, 8, 2)}), 3u);
        EXPECT_EQ(x.c.r[31], CODE + 8);
        EXPECT_EQ(x.c.r[8], 3u);
        EXPECT_EQ(x.c.pc, CODE + 12);
    }
    {
        // An unsupported instruction in a delay slot: the slot's address in
        // the message, pc left at the branch, nothing counted.
        context x;
        int ok = -1;
        EXPECT_EQ(x.run({nop(), beq(0, 0, 4), 0x4c000000u, nop()}, 100, &ok), 1u);
        EXPECT_EQ(ok, 0);
        EXPECT_STREQ(x.c.message, "op 0x13 @ 0x80010008 word 0x4c000000");
        EXPECT_EQ(x.c.pc, CODE + 4);
    }
    {
        // A budget of 1 runs a jump with its delay slot.
        context x;
        x.c.r[9] = 0x90000000;
        EXPECT_EQ(x.run({jalr(7, 9), addiu(8, 0, 42)}, 1), 1u);
        EXPECT_EQ(x.c.pc, 0x90000000u);
        EXPECT_EQ(x.c.r[8], 42u);
        EXPECT_EQ(x.c.r[7], CODE + 8);
    }
    {
        // A branch in a delay slot links but its target is dropped; JAL
        // links pc + 8 and J keeps the jump's own top bits.
        context x;
        x.run({j(CODE + 0x40), jal(CODE + 0x80)}, 1);
        EXPECT_EQ(x.c.pc, CODE + 0x40);
        EXPECT_EQ(x.c.r[31], CODE + 12);
        velk_mips_w(&x.c, 0x0ffffffc, j(0x100), 4);
        x.c.pc = 0x0ffffffc;
        EXPECT_EQ(velk_mips_step(&x.c), 1);
        EXPECT_EQ(x.c.pc, 0x00000100u);
    }
    {
        // A loop whose delay slot changes the register its branch tested.
        context x;
        x.c.r[8] = 3;
        EXPECT_EQ(x.run({bne(8, 0, -1), addiu(8, 8, -1), addiu(9, 0, 7)}), 6u);
        EXPECT_EQ(x.c.r[8], 0xffffffffu);
        EXPECT_EQ(x.c.r[9], 7u);
    }
    {
        // Register 0 stays zero.
        context x;
        x.run({addiu(0, 0, 5), lui(0, 1), addu(8, 0, 0)});
        EXPECT_EQ(x.c.r[0], 0u);
        EXPECT_EQ(x.c.r[8], 0u);
    }
}

namespace {

struct stores {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
};

void on_store(void *user, std::uint32_t addr, std::uint32_t value)
{
    static_cast<stores *>(user)->seen.emplace_back(addr, value);
}

} // namespace

TEST(Mips, StoreHookSeesWordStoresOnly)
{
    context x;
    stores s;
    x.c.store_hook = on_store;
    x.c.store_user = &s;
    velk_mips_w(&x.c, 0x80100000, 0x44332211, 4);
    x.c.r[8] = 0xaabbccdd;
    x.c.r[9] = 0x80100000;
    x.run({sw(8, 9, 8), sb(8, 9, 12), sh(8, 9, 14), swl(8, 9, 1), swr(8, 9, 2), swc2(0, 9, 16)});
    ASSERT_EQ(s.seen.size(), 4u);
    EXPECT_EQ(s.seen[0], std::make_pair(0x80100008u, 0xaabbccddu));
    EXPECT_EQ(s.seen[1], std::make_pair(0x80100000u, 0x4433aabbu)); // SWL at offset 1
    EXPECT_EQ(s.seen[2], std::make_pair(0x80100000u, 0xccddaabbu)); // then SWR at offset 2
    EXPECT_EQ(s.seen[3].first, 0x80100010u);
    EXPECT_EQ(velk_mips_r(&x.c, 0x80100000, 4), s.seen[2].second);
}

TEST(Mips, PageCapEndsARunawayRoutine)
{
    // A loop that stores a word into a new page each time round.
    context x;
    x.c.page_cap = 8;
    x.c.r[9] = 0x80100000;
    x.c.r[10] = 0x1000;
    int ok = -1;
    std::uint32_t n = x.run({sw(0, 9, 0), addu(9, 9, 10), j(CODE), nop()}, 100000, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(x.c.page_count, 8u);
    EXPECT_EQ(x.c.pc, CODE);
    EXPECT_STREQ(x.c.message, "page cap of 8 pages reached @ 0x80010000");
    EXPECT_EQ(n, 3u * 7); // the program's page and seven stores' pages
    // Host writes meet the same cap without stopping anything.
    EXPECT_EQ(velk_mips_wb(&x.c, 0x90000000, 1), nullptr);
    std::uint8_t data[8] = {};
    EXPECT_EQ(velk_mips_load(&x.c, 0x90000000, data, sizeof data), 0);
}

// ---- The geometry coprocessor --------------------------------------------

namespace {

// Command word runs through the interpreter as a COP2 instruction.
void command(context &x, std::uint32_t cmd)
{
    velk_mips_w(&x.c, 0x80010000, cop2(cmd), 4);
    x.c.pc = 0x80010000;
    ASSERT_EQ(velk_mips_step(&x.c), 1) << x.c.message;
}

// An independent reading of the coprocessor's formulas: every quantity
// widened to 64 bits and limited where the formula says.
struct gte_ref {
    std::uint32_t d[32];
    std::uint32_t c[32];
};

std::int64_t s16(std::uint32_t v)
{
    return static_cast<std::int16_t>(v & 0xffff);
}

std::int64_t s32(std::uint32_t v)
{
    return static_cast<std::int32_t>(v);
}

std::int64_t lim(std::int64_t v, std::int64_t lo, std::int64_t hi)
{
    return std::min(std::max(v, lo), hi);
}

// Element (row, col) of the matrix whose first control register is base.
std::int64_t element(const gte_ref &g, int base, int row, int col)
{
    int i = row * 3 + col;
    return s16(g.c[base + i / 2] >> (i % 2 ? 16 : 0));
}

void ref_rtps(gte_ref &g, int v)
{
    std::int64_t in[3] = {s16(g.d[v]), s16(g.d[v] >> 16), s16(g.d[v + 1])};
    std::int64_t mac[3];
    for (int i = 0; i < 3; i++) {
        std::int64_t sum = s32(g.c[5 + i]) * 4096;
        for (int k = 0; k < 3; k++)
            sum += element(g, 0, i, k) * in[k];
        mac[i] = sum >> 12;
        g.d[25 + i] = static_cast<std::uint32_t>(mac[i]);
        g.d[9 + i] = static_cast<std::uint32_t>(lim(mac[i], -32768, 32767));
    }
    g.d[16] = g.d[17];
    g.d[17] = g.d[18];
    g.d[18] = g.d[19];
    g.d[19] = static_cast<std::uint32_t>(lim(mac[2], 0, 65535));
    std::int64_t h = g.c[26] & 0xffff, sz = g.d[19];
    std::int64_t q = sz <= h / 2 ? 0x1ffff : std::min<std::int64_t>(((h * 131072) / sz + 1) / 2, 0x1ffff);
    std::int64_t sx = lim((s32(g.c[24]) + s16(g.d[9]) * q) >> 16, -1024, 1023);
    std::int64_t sy = lim((s32(g.c[25]) + s16(g.d[10]) * q) >> 16, -1024, 1023);
    g.d[12] = g.d[13];
    g.d[13] = g.d[14];
    g.d[14] = static_cast<std::uint32_t>(sy * 65536 + (sx & 0xffff));
    std::int64_t mac0 = s32(g.c[28]) + s16(g.c[27]) * q;
    g.d[24] = static_cast<std::uint32_t>(mac0);
    g.d[8] = static_cast<std::uint32_t>(lim(mac0 >> 12, 0, 4096));
}

void ref_set(gte_ref &g, int i, std::int64_t mac, bool lm)
{
    g.d[25 + i] = static_cast<std::uint32_t>(mac);
    g.d[9 + i] = static_cast<std::uint32_t>(lim(mac, lm ? 0 : -32768, 32767));
}

void ref_command(gte_ref &g, std::uint32_t cmd)
{
    int sf = (cmd >> 19) & 1 ? 12 : 0;
    bool lm = (cmd >> 10) & 1;
    std::int64_t ir[3] = {s16(g.d[9]), s16(g.d[10]), s16(g.d[11])};
    switch (cmd & 63) {
    case 0x01: ref_rtps(g, 0); break;
    case 0x30: ref_rtps(g, 0); ref_rtps(g, 2); ref_rtps(g, 4); break;
    case 0x06: {
        std::int64_t x[3], y[3];
        for (int i = 0; i < 3; i++) {
            x[i] = s16(g.d[12 + i]);
            y[i] = s16(g.d[12 + i] >> 16);
        }
        g.d[24] = static_cast<std::uint32_t>(x[0] * y[1] + x[1] * y[2] + x[2] * y[0] - x[0] * y[2] - x[1] * y[0] - x[2] * y[1]);
        break;
    }
    case 0x0c: {
        std::int64_t d1 = element(g, 0, 0, 0), d2 = element(g, 0, 1, 1), d3 = element(g, 0, 2, 2);
        ref_set(g, 0, (ir[2] * d2 - ir[1] * d3) >> sf, lm);
        ref_set(g, 1, (ir[0] * d3 - ir[2] * d1) >> sf, lm);
        ref_set(g, 2, (ir[1] * d1 - ir[0] * d2) >> sf, lm);
        break;
    }
    case 0x12: {
        int mx = (cmd >> 17) & 3, v = (cmd >> 15) & 3, cv = (cmd >> 13) & 3;
        int base = mx == 1 ? 8 : mx == 2 ? 16 : 0;
        std::int64_t in[3];
        for (int k = 0; k < 3; k++)
            in[k] = v == 3 ? ir[k] : k < 2 ? s16(g.d[2 * v] >> (16 * k)) : s16(g.d[2 * v + 1]);
        for (int i = 0; i < 3; i++) {
            std::int64_t sum = cv == 0 ? s32(g.c[5 + i]) * 4096 : cv == 1 ? s32(g.c[13 + i]) * 4096 : 0;
            for (int k = 0; k < 3; k++)
                sum += element(g, base, i, k) * in[k];
            ref_set(g, i, sum >> sf, lm);
        }
        break;
    }
    case 0x28:
        for (int i = 0; i < 3; i++) {
            std::int64_t mac = (ir[i] * ir[i]) >> sf;
            g.d[25 + i] = static_cast<std::uint32_t>(mac);
            g.d[9 + i] = static_cast<std::uint32_t>(std::min<std::int64_t>(mac, 32767));
        }
        break;
    case 0x2d:
    case 0x2e: {
        bool four = (cmd & 63) == 0x2e;
        std::int64_t sum = (g.d[17] & 0xffff) + (g.d[18] & 0xffff) + (g.d[19] & 0xffff) + (four ? g.d[16] & 0xffff : 0);
        std::int64_t mac0 = s16(g.c[four ? 30 : 29]) * sum;
        g.d[24] = static_cast<std::uint32_t>(mac0);
        g.d[7] = static_cast<std::uint32_t>(lim(mac0 >> 12, 0, 65535));
        break;
    }
    case 0x3d:
        for (int i = 0; i < 3; i++)
            ref_set(g, i, (s16(g.d[8]) * ir[i]) >> sf, lm);
        break;
    case 0x3e:
        for (int i = 0; i < 3; i++)
            ref_set(g, i, (s32(g.d[25 + i]) * (std::int64_t{1} << sf) + s16(g.d[8]) * ir[i]) >> sf, lm);
        break;
    default:
        break;
    }
}

std::uint32_t next_random(std::uint64_t &state)
{
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 32);
}

// Registers as the coprocessor keeps them: IR0..IR3 sign-extended, the depth
// FIFO unsigned 16-bit, the rest any 32-bit value. Small values now and
// then, so that projections land on screen and limits are both met and not.
void randomise(gte_ref &g, std::uint64_t &state)
{
    for (int i = 0; i < 32; i++) {
        g.d[i] = next_random(state);
        g.c[i] = next_random(state);
        if (next_random(state) % 2)
            g.c[i] = static_cast<std::uint32_t>(static_cast<std::int16_t>(g.c[i] & 0x0fff)) |
                     (static_cast<std::uint32_t>(static_cast<std::int16_t>(g.c[i] >> 20) & 0x0fff) << 16);
    }
    for (int i = 8; i < 12; i++)
        g.d[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(g.d[i])));
    for (int i = 16; i < 20; i++)
        g.d[i] &= 0xffff;
    g.c[26] &= next_random(state) % 2 ? 0x7ff : 0xffff;
}

} // namespace

TEST(MipsGte, ProjectionOfAKnownPoint)
{
    // Identity rotation, the point 1000 units ahead, the start-up presets:
    // q = ((384 * 131072) / 1000 + 1) / 2 = 25166.
    context x(VELK_MIPS_GTE);
    x.c.gte_ctrl[0] = 0x1000;
    x.c.gte_ctrl[2] = 0x1000;
    x.c.gte_ctrl[4] = 0x1000;
    x.c.gte_ctrl[7] = 1000;
    x.c.gte_data[0] = (50u << 16) | 100u;
    x.c.gte_data[1] = 0;
    command(x, 0x01);
    EXPECT_EQ(x.c.gte_data[25], 100u);
    EXPECT_EQ(x.c.gte_data[26], 50u);
    EXPECT_EQ(x.c.gte_data[27], 1000u);
    EXPECT_EQ(x.c.gte_data[19], 1000u);
    EXPECT_EQ(x.c.gte_data[14], (147u << 16) | 294u); // (0x1000000 + 100q) >> 16, (0x800000 + 50q) >> 16
    EXPECT_EQ(x.c.gte_data[24], static_cast<std::uint32_t>(0x1400000 - 4194 * 25166));
    EXPECT_EQ(x.c.gte_data[8], 0u);

    // With nothing ahead (SZ3 = 0) the factor is 0x1ffff.
    x.c.gte_ctrl[7] = 0;
    command(x, 0x01);
    EXPECT_EQ(x.c.gte_data[19], 0u);
    EXPECT_EQ(x.c.gte_data[24], static_cast<std::uint32_t>(0x1400000 - 4194 * 0x1ffff));
    EXPECT_EQ(x.c.gte_data[14], (227u << 16) | 455u); // (0x1000000 + 100 * 0x1ffff) >> 16, ...
    // The screen FIFO moved on.
    EXPECT_EQ(x.c.gte_data[13], (147u << 16) | 294u);
}

TEST(MipsGte, CommandsAgainstTheFormulas)
{
    const std::uint32_t commands[] = {
        0x01, 0x01 | SF, 0x30, 0x06, 0x0c, 0x0c | SF, 0x0c | SF | LM, 0x28, 0x28 | SF, 0x2d, 0x2e,
        0x3d, 0x3d | SF, 0x3d | SF | LM, 0x3e, 0x3e | SF, 0x3e | SF | LM, 0x00, 0x13, 0x3f,
    };
    std::vector<std::uint32_t> all(std::begin(commands), std::end(commands));
    for (int mx = 0; mx < 4; mx++)
        for (int v = 0; v < 4; v++)
            for (int cv = 0; cv < 4; cv++)
                all.push_back(mvmva(mx, v, cv) | ((mx + v + cv) % 2 ? SF : 0) | ((mx * cv) % 3 ? LM : 0));
    std::uint64_t state = 12345;
    for (std::uint32_t cmd : all) {
        for (int trial = 0; trial < 40; trial++) {
            SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << cmd << " trial " << std::dec << trial);
            gte_ref g;
            randomise(g, state);
            context x(VELK_MIPS_GTE);
            memcpy(x.c.gte_data, g.d, sizeof g.d);
            memcpy(x.c.gte_ctrl, g.c, sizeof g.c);
            command(x, cmd);
            ref_command(g, cmd);
            for (int i = 0; i < 32; i++)
                ASSERT_EQ(x.c.gte_data[i], g.d[i]) << "data register " << i;
            ASSERT_EQ(memcmp(x.c.gte_ctrl, g.c, sizeof g.c), 0);
        }
    }
}

TEST(MipsGte, MovesInGteMode)
{
    context x(VELK_MIPS_GTE);
    EXPECT_EQ(x.c.gte_ctrl[26], 0x180u); // presets
    EXPECT_EQ(x.c.gte_ctrl[27], 0xffffef9eu);
    struct lz_case {
        std::uint32_t value, count;
    };
    for (lz_case l : {lz_case{0, 32}, {0xffffffff, 32}, {1, 31}, {0x80000000, 1}, {0x40000000, 1},
                      {0xc0000000, 2}, {0x00010000, 15}, {0xfffe0000, 15}}) {
        x.c.r[8] = l.value;
        x.run({mtc2(8, 30), mfc2(9, 31), mfc2(10, 30)});
        EXPECT_EQ(x.c.r[9], l.count) << std::hex << l.value;
        EXPECT_EQ(x.c.r[10], l.value);
    }
    // Writing SXYP pushes the screen FIFO; reading it gives SXY2.
    x.c.r[8] = 0x11;
    x.c.r[9] = 0x22;
    x.c.r[10] = 0x33;
    x.run({mtc2(8, 15), mtc2(9, 15), mtc2(10, 15), mfc2(11, 15), mfc2(12, 12), ctc2(9, 26), cfc2(13, 26)});
    EXPECT_EQ(x.c.r[11], 0x33u);
    EXPECT_EQ(x.c.r[12], 0x11u);
    EXPECT_EQ(x.c.r[13], 0x22u);
    // LWC2 writes as MTC2 does; SWC2 stores what MFC2 reads.
    velk_mips_w(&x.c, 0x80100000, 0x7000, 4);
    x.c.r[9] = 0x80100000;
    x.run({lwc2(30, 9, 0), swc2(31, 9, 4), swc2(15, 9, 8)});
    EXPECT_EQ(velk_mips_r(&x.c, 0x80100004, 4), 17u);
    EXPECT_EQ(velk_mips_r(&x.c, 0x80100008, 4), 0x33u);
}

// ---- Capture mode ------------------------------------------------------------

TEST(MipsCapture, ProjectionsBecomeTagsOfCapturedVertices)
{
    context x;
    velk_mips_vert v;
    // Without a projection the window is empty: the untagged value.
    x.run({mfc2(8, 14), mfc2(9, 17), mfc2(10, 8), mfc2(11, 24), mfc2(12, 25), cfc2(13, 26)});
    EXPECT_EQ(x.c.r[8], 0x00800080u);
    EXPECT_EQ(x.c.r[9], 2048u);
    EXPECT_EQ(x.c.r[10], 128u);
    EXPECT_EQ(x.c.r[11], 1u);
    EXPECT_EQ(x.c.r[12], 0u);
    EXPECT_EQ(x.c.r[13], 0u);
    EXPECT_EQ(x.c.captured_count, 0);

    // RTPS then two reads of SXY2: two captures of the same vertex.
    x.c.r[8] = (0xfff6u << 16) | 5u; // x 5, y -10
    x.c.r[9] = 300;
    x.c.r[10] = 77;
    x.run({mtc2(8, 0), mtc2(9, 1), ctc2(10, 26), cop2(0x01), mfc2(11, 14), mfc2(12, 14)});
    EXPECT_EQ(x.c.gte_ctrl[26], 0u); // CTC2 is ignored in this mode
    EXPECT_EQ(x.c.r[11], 0x00400040u);
    EXPECT_EQ(x.c.r[12], 0x00400041u);
    ASSERT_EQ(velk_mips_detag(&x.c, x.c.r[12], &v), 1);
    EXPECT_EQ(v.x, 5);
    EXPECT_EQ(v.y, -10);
    EXPECT_EQ(v.z, 300);
    velk_mips_vertex(&x.c, 0, &v);
    EXPECT_EQ(v.z, 300);

    // RTPT fills the window; reading SXY0..SXY2 appends V0, V1, V2.
    x.c.gte_data[2] = 2;
    x.c.gte_data[3] = 20;
    x.c.gte_data[4] = 3;
    x.c.gte_data[5] = 30;
    x.run({cop2(0x30), mfc2(13, 12), mfc2(14, 13), swc2(14, 0, 0x100)});
    ASSERT_EQ(x.c.captured_count, 5);
    EXPECT_EQ(x.c.captured[2].x, 5);
    EXPECT_EQ(x.c.captured[3].z, 20);
    EXPECT_EQ(x.c.captured[4].z, 30);
    EXPECT_EQ(velk_mips_r(&x.c, 0x100, 4), 0x00400044u);
    // RTPS moves the window along: V1 and V2 slide to slots 0 and 1.
    x.c.gte_data[0] = 9;
    x.c.gte_data[1] = 90;
    x.run({cop2(0x01), mfc2(15, 12), mfc2(16, 14)});
    ASSERT_EQ(velk_mips_detag(&x.c, x.c.r[15], &v), 1);
    EXPECT_EQ(v.z, 20);
    ASSERT_EQ(velk_mips_detag(&x.c, x.c.r[16], &v), 1);
    EXPECT_EQ(v.z, 90);

    // Values that are no tags, or name no entry.
    for (std::uint32_t bad : {0x00800080u, 0x0040003fu, 0x004000c0u, 0x003f0040u, 0x00c00040u, 0x00400050u})
        EXPECT_EQ(velk_mips_detag(&x.c, bad, &v), 0) << std::hex << bad;
}

TEST(MipsCapture, TagsCarryFourteenBits)
{
    // 16,385 reads of one projected vertex: the last tag is the first one's.
    context x;
    x.c.gte_data[1] = 1;
    x.c.r[9] = 16385;
    x.run({cop2(0x01), mfc2(8, 14), addiu(9, 9, -1), bgtz_(9, -3), nop()}, 100000);
    ASSERT_EQ(x.c.captured_count, 16385);
    EXPECT_EQ(x.c.r[8], 0x00400040u);
    x.c.captured[0].x = 1;
    velk_mips_vert v;
    ASSERT_EQ(velk_mips_detag(&x.c, 0x00400040u, &v), 1);
    EXPECT_EQ(v.x, 1); // the lower entry
    ASSERT_EQ(velk_mips_detag(&x.c, 0x00bf00bfu, &v), 1); // index 16,383
}

namespace {

struct hook_log {
    std::vector<std::uint32_t> commands;
};

bool take_ncds(velk_mips *ctx, std::uint32_t command, void *user)
{
    static_cast<hook_log *>(user)->commands.push_back(command);
    if ((command & 63) != 0x13)
        return false;
    ctx->gte_data[20] = 0xa00007;
    return true;
}

} // namespace

TEST(MipsCapture, Cop2HookComesFirst)
{
    context x;
    hook_log log;
    x.c.cop2_hook = take_ncds;
    x.c.cop2_user = &log;
    x.run({cop2(0x0e80413), cop2(0x01), mfc2(8, 20), mfc2(9, 14)});
    ASSERT_EQ(log.commands.size(), 2u);
    EXPECT_EQ(log.commands[0], 0x0e80413u); // the word's low 25 bits
    EXPECT_EQ(x.c.r[8], 0xa00007u);
    EXPECT_EQ(x.c.r[9], 0x00400040u); // RTPS still went to the capture
}

// ---- Programs built with the cross compiler, against qemu-mipsel -------------

namespace {

#if defined(VELK_MIPS_ORACLE_DIR) && defined(VELK_QEMU_MIPSEL)

// Oracle programs' layout (tests/extract/mips/link.ld and start.S).
constexpr std::uint32_t IMAGE = 0x00400000, DONE = 0x00400100, ENTRY = 0x00401000;
constexpr std::uint32_t ARENA = 0x00410000, ARENA_SIZE = 0x10000, STACK = 0x0041fff0;

std::vector<std::uint8_t> read_all(FILE *f)
{
    std::vector<std::uint8_t> out;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    return out;
}

void compare_with_qemu(const std::string &name)
{
    SCOPED_TRACE(name);
    std::string dir = VELK_MIPS_ORACLE_DIR;
    std::string cmd = std::string(VELK_QEMU_MIPSEL) + " " + dir + "/" + name + ".elf";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::uint8_t> want = read_all(p);
    ASSERT_EQ(pclose(p), 0);
    ASSERT_EQ(want.size(), ARENA_SIZE + 136u);

    FILE *f = fopen((dir + "/" + name + ".bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<std::uint8_t> image = read_all(f);
    fclose(f);

    context x;
    ASSERT_EQ(velk_mips_load(&x.c, IMAGE, image.data(), image.size()), 1);
    x.c.r[29] = STACK;
    x.c.r[31] = DONE;
    x.c.pc = ENTRY;
    int ok = 0;
    velk_mips_run(&x.c, ENTRY, ARENA, 50000000, &ok);
    ASSERT_EQ(ok, 1) << x.c.message;
    ASSERT_EQ(x.c.pc, DONE);

    std::uint32_t regs[34];
    memcpy(regs, want.data() + ARENA_SIZE, sizeof regs);
    for (int i = 0; i < 32; i++) {
        if (i != 26) { // the harness's own base register
            EXPECT_EQ(x.c.r[i], regs[i]) << "register " << i;
        }
    }
    EXPECT_EQ(x.c.hi, regs[32]);
    EXPECT_EQ(x.c.lo, regs[33]);
    for (std::uint32_t i = 0; i < ARENA_SIZE; i += 4) {
        std::uint32_t w;
        memcpy(&w, want.data() + i, 4);
        ASSERT_EQ(velk_mips_r(&x.c, ARENA + i, 4), w) << "arena word at 0x" << std::hex << ARENA + i;
    }
}

#endif

} // namespace

TEST(MipsOracle, CompiledProgramsMatchQemu)
{
#if !defined(VELK_MIPS_ORACLE_DIR)
    GTEST_SKIP() << "no mipsel cross compiler";
#elif !defined(VELK_QEMU_MIPSEL)
    GTEST_SKIP() << "no qemu-mipsel";
#else
    for (const char *name : {"arith_O0", "arith_O2", "memory_O0", "memory_O2", "control_O0", "control_O2",
                             "muldiv_O0", "muldiv_O2", "edges_O0"})
        compare_with_qemu(name);
#endif
}
