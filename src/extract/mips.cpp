// The R3000A interpreter: paged guest memory, the integer instruction set
// without traps or load delays, and the geometry coprocessor's subset.
#include "extract/mips.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "util/fixed.h"
#include "util/mem.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VELK_MIPS_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VELK_MIPS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VELK_MIPS_POISON(p, n) ((void)(p), (void)(n))
#define VELK_MIPS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

static_assert(std::endian::native == std::endian::little, "guest memory is read in host order");

namespace {

constexpr std::uint32_t PAGE = 4096;
// What a screen-coordinate read gives in capture mode with no vertex behind it.
constexpr std::uint32_t UNTAGGED = 0x00800080u;

enum flow { NEXT, JUMP, FAIL };

// ---- Memory ----------------------------------------------------------------

inline std::uint8_t *page_of(const velk_mips *c, std::uint32_t a)
{
    std::uint8_t **d = c->dir[a >> 22];
    return d ? d[(a >> 12) & 1023] : nullptr;
}

// Pages a freed context gave back, for the next context of the same thread.
// The extraction runs each of the game's routines on a fresh image of the
// executable, a few thousand times a disc: taking its hundred-odd pages from
// the heap anew each time cost more than running the routines. A kept page
// is zeroed when taken, so a context sees exactly what a fresh allocation
// gives; while kept it is poisoned, so a stale pointer into it still trips
// the address checker.
struct page_pool {
    std::uint8_t *pages[VELK_MIPS_PAGE_CAP];
    std::uint32_t count;
    ~page_pool()
    {
        while (count > 0) {
            std::uint8_t *p = pages[--count];
            VELK_MIPS_UNPOISON(p, PAGE);
            velk_free(p);
        }
    }
};
thread_local page_pool g_pool;

std::uint8_t *new_page()
{
    if (g_pool.count == 0)
        return static_cast<std::uint8_t *>(velk_calloc(1, PAGE));
    std::uint8_t *p = g_pool.pages[--g_pool.count];
    VELK_MIPS_UNPOISON(p, PAGE);
    memset(p, 0, PAGE);
    return p;
}

void drop_page(std::uint8_t *p)
{
    if (!p)
        return;
    if (g_pool.count < VELK_MIPS_PAGE_CAP) {
        VELK_MIPS_POISON(p, PAGE);
        g_pool.pages[g_pool.count++] = p;
    } else {
        velk_free(p);
    }
}

// The page holding a, made when missing; null when the cap or the heap refuses.
std::uint8_t *page_for_write(velk_mips *c, std::uint32_t a)
{
    std::uint8_t **&d = c->dir[a >> 22];
    if (d && d[(a >> 12) & 1023])
        return d[(a >> 12) & 1023];
    if (c->page_count >= c->page_cap) {
        c->page_refused = 1;
        return nullptr;
    }
    if (!d) {
        d = static_cast<std::uint8_t **>(velk_calloc(1024, sizeof *d));
        if (!d)
            return nullptr;
    }
    std::uint8_t *p = new_page();
    if (!p)
        return nullptr;
    d[(a >> 12) & 1023] = p;
    c->page_count++;
    return p;
}

inline std::uint32_t read_n(const velk_mips *c, std::uint32_t a, int len)
{
    std::uint32_t off = a & (PAGE - 1);
    if (off <= PAGE - static_cast<std::uint32_t>(len)) {
        const std::uint8_t *p = page_of(c, a);
        std::uint32_t v = 0;
        if (p)
            memcpy(&v, p + off, static_cast<std::size_t>(len));
        return v;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < len; i++) {
        const std::uint8_t *p = page_of(c, a + i);
        v |= static_cast<std::uint32_t>(p ? p[(a + i) & (PAGE - 1)] : 0) << (8 * i);
    }
    return v;
}

// 0 when a byte could not be written.
inline int write_n(velk_mips *c, std::uint32_t a, std::uint32_t v, int len)
{
    std::uint32_t off = a & (PAGE - 1);
    if (off <= PAGE - static_cast<std::uint32_t>(len)) {
        std::uint8_t *p = page_of(c, a);
        if (!p && !(p = page_for_write(c, a)))
            return 0;
        memcpy(p + off, &v, static_cast<std::size_t>(len));
        return 1;
    }
    int all = 1;
    for (int i = 0; i < len; i++) {
        std::uint8_t *p = page_for_write(c, a + i);
        if (p)
            p[(a + i) & (PAGE - 1)] = static_cast<std::uint8_t>(v >> (8 * i));
        else
            all = 0;
    }
    return all;
}

// The instruction word at pc; the last page fetched from stays cached (pages
// never move while the context lives). Memory never written fetches 0, a no-op.
inline std::uint32_t fetch(velk_mips *c, std::uint32_t pc)
{
    if (pc & 3)
        return read_n(c, pc, 4);
    std::uint32_t number = (pc >> 12) + 1;
    if (number != c->fetch_page) {
        std::uint8_t *p = page_of(c, pc);
        if (!p)
            return 0;
        c->fetch_page = number;
        c->fetch_ptr = p;
    }
    std::uint32_t w;
    memcpy(&w, c->fetch_ptr + (pc & (PAGE - 1)), 4);
    return w;
}

// ---- Geometry coprocessor ----------------------------------------------------

inline std::int32_t lo16(std::uint32_t v)
{
    return static_cast<std::int16_t>(v);
}

inline std::int32_t hi16(std::uint32_t v)
{
    return static_cast<std::int16_t>(v >> 16);
}

inline std::int64_t clamp(std::int64_t v, std::int64_t lo, std::int64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

inline std::uint32_t word(std::int64_t v)
{
    return static_cast<std::uint32_t>(v);
}

// A 3x3 matrix of the control registers from `base` (rotation 0, light 8,
// colour 16: two 16-bit elements a word, low half first) with no translation.
velk_gte_matrix matrix_at(const velk_mips *c, int base)
{
    velk_gte_matrix m{};
    const std::uint32_t *w = c->gte_ctrl + base;
    for (int i = 0; i < 9; i++)
        m.m[i / 3][i % 3] = static_cast<std::int16_t>(i & 1 ? w[i / 2] >> 16 : w[i / 2]);
    return m;
}

velk_mips_vert vector_at(const velk_mips *c, int index)
{
    return {static_cast<std::int16_t>(c->gte_data[index]), static_cast<std::int16_t>(c->gte_data[index] >> 16),
            static_cast<std::int16_t>(c->gte_data[index + 1])};
}

// The count of leading bits equal to the sign bit (32 for 0 and -1).
std::uint32_t leading_count(std::uint32_t v)
{
    return static_cast<std::uint32_t>(std::countl_zero(static_cast<std::int32_t>(v) < 0 ? ~v : v));
}

// Sets MAC1..3 and IR1..3 from three sums, shifted and limited.
void set_mac_ir(velk_mips *c, const std::int64_t sum[3], int shift, bool positive)
{
    for (int i = 0; i < 3; i++) {
        std::int64_t mac = sum[i] >> shift;
        c->gte_data[25 + i] = word(mac);
        c->gte_data[9 + i] = word(clamp(mac, positive ? 0 : -0x8000, 0x7fff));
    }
}

// The perspective transform of one vector, always shifted by 12 and limited
// to the signed range, whatever the command's bits say.
void rtps(velk_mips *c, velk_mips_vert v)
{
    velk_gte_matrix m = matrix_at(c, 0);
    std::int64_t sum[3];
    for (int i = 0; i < 3; i++)
        sum[i] = static_cast<std::int64_t>(static_cast<std::int32_t>(c->gte_ctrl[5 + i])) * 4096 +
                 static_cast<std::int64_t>(m.m[i][0]) * v.x + static_cast<std::int64_t>(m.m[i][1]) * v.y +
                 static_cast<std::int64_t>(m.m[i][2]) * v.z;
    set_mac_ir(c, sum, 12, false);
    std::uint32_t *d = c->gte_data;
    d[16] = d[17];
    d[17] = d[18];
    d[18] = d[19];
    d[19] = word(clamp(sum[2] >> 12, 0, 0xffff));

    std::uint32_t sz3 = d[19], h = c->gte_ctrl[26] & 0xffff, q = 0x1ffff;
    if (sz3 > h / 2) {
        std::uint64_t f = (static_cast<std::uint64_t>(h) * 0x20000u / sz3 + 1) / 2;
        q = f > 0x1ffff ? 0x1ffff : static_cast<std::uint32_t>(f);
    }
    std::int64_t sx = (static_cast<std::int64_t>(static_cast<std::int32_t>(c->gte_ctrl[24])) +
                       static_cast<std::int64_t>(lo16(d[9])) * q) >> 16;
    std::int64_t sy = (static_cast<std::int64_t>(static_cast<std::int32_t>(c->gte_ctrl[25])) +
                       static_cast<std::int64_t>(lo16(d[10])) * q) >> 16;
    sx = clamp(sx, -0x400, 0x3ff);
    sy = clamp(sy, -0x400, 0x3ff);
    d[12] = d[13];
    d[13] = d[14];
    d[14] = (word(sy) << 16) | (word(sx) & 0xffff);
    std::int64_t mac0 = static_cast<std::int64_t>(static_cast<std::int32_t>(c->gte_ctrl[28])) +
                        static_cast<std::int64_t>(lo16(c->gte_ctrl[27])) * q;
    d[24] = word(mac0);
    d[8] = word(clamp(mac0 >> 12, 0, 0x1000));
}

// Mode 1: the commands computed, by the word's low 6 bits.
void gte_command(velk_mips *c, std::uint32_t cmd)
{
    std::uint32_t *d = c->gte_data;
    int sf = cmd & (1u << 19) ? 12 : 0;
    bool lm = cmd & (1u << 10);
    std::int32_t ir[3] = {lo16(d[9]), lo16(d[10]), lo16(d[11])};
    std::int64_t ir0 = lo16(d[8]);
    std::int64_t sum[3];
    switch (cmd & 63) {
    case 0x01:
        rtps(c, vector_at(c, 0));
        break;
    case 0x30:
        for (int i = 0; i < 3; i++)
            rtps(c, vector_at(c, 2 * i));
        break;
    case 0x06: {
        std::int64_t x0 = lo16(d[12]), y0 = hi16(d[12]), x1 = lo16(d[13]), y1 = hi16(d[13]);
        std::int64_t x2 = lo16(d[14]), y2 = hi16(d[14]);
        d[24] = word(x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1);
        break;
    }
    case 0x0c: {
        velk_gte_matrix m = matrix_at(c, 0);
        std::int64_t d1 = m.m[0][0], d2 = m.m[1][1], d3 = m.m[2][2];
        sum[0] = ir[2] * d2 - ir[1] * d3;
        sum[1] = ir[0] * d3 - ir[2] * d1;
        sum[2] = ir[1] * d1 - ir[0] * d2;
        set_mac_ir(c, sum, sf, lm);
        break;
    }
    case 0x12: {
        static const int MATRIX_BASE[4] = {0, 8, 16, 0};
        velk_gte_matrix m = matrix_at(c, MATRIX_BASE[(cmd >> 17) & 3]);
        int vec = (cmd >> 15) & 3;
        velk_mips_vert v = vec < 3 ? vector_at(c, 2 * vec)
                                   : velk_mips_vert{static_cast<std::int16_t>(ir[0]), static_cast<std::int16_t>(ir[1]),
                                                    static_cast<std::int16_t>(ir[2])};
        int tr = (cmd >> 13) & 3;
        for (int i = 0; i < 3; i++) {
            std::int64_t t = tr == 0 ? static_cast<std::int32_t>(c->gte_ctrl[5 + i])
                             : tr == 1 ? static_cast<std::int32_t>(c->gte_ctrl[13 + i])
                                       : 0;
            sum[i] = t * 4096 + static_cast<std::int64_t>(m.m[i][0]) * v.x +
                     static_cast<std::int64_t>(m.m[i][1]) * v.y + static_cast<std::int64_t>(m.m[i][2]) * v.z;
        }
        set_mac_ir(c, sum, sf, lm);
        break;
    }
    case 0x28:
        for (int i = 0; i < 3; i++) {
            std::int64_t mac = (static_cast<std::int64_t>(ir[i]) * ir[i]) >> sf;
            d[25 + i] = word(mac);
            d[9 + i] = word(mac > 0x7fff ? 0x7fff : mac);
        }
        break;
    case 0x2d:
    case 0x2e: {
        bool four = (cmd & 63) == 0x2e;
        std::int64_t sz = static_cast<std::int64_t>(d[17] & 0xffff) + (d[18] & 0xffff) + (d[19] & 0xffff);
        if (four)
            sz += d[16] & 0xffff;
        std::int64_t mac0 = lo16(c->gte_ctrl[four ? 30 : 29]) * sz;
        d[24] = word(mac0);
        d[7] = word(clamp(mac0 >> 12, 0, 0xffff));
        break;
    }
    case 0x3d:
    case 0x3e: {
        bool add = (cmd & 63) == 0x3e;
        for (int i = 0; i < 3; i++)
            sum[i] = (add ? static_cast<std::int64_t>(static_cast<std::int32_t>(d[25 + i])) << sf : 0) + ir0 * ir[i];
        set_mac_ir(c, sum, sf, lm);
        break;
    }
    default:
        break;
    }
}

// Mode 0: projections only move the vertex window.
void capture_command(velk_mips *c, std::uint32_t cmd)
{
    if ((cmd & 63) == 0x01) {
        c->window[0] = c->window[1];
        c->window[1] = c->window[2];
        c->window_set[0] = c->window_set[1];
        c->window_set[1] = c->window_set[2];
        c->window[2] = vector_at(c, 0);
        c->window_set[2] = 1;
    } else if ((cmd & 63) == 0x30) {
        for (int i = 0; i < 3; i++) {
            c->window[i] = vector_at(c, 2 * i);
            c->window_set[i] = 1;
        }
    }
}

// Appends a vertex to the captured table and gives its tag, or the untagged
// value when the table cannot grow.
std::uint32_t capture(velk_mips *c, velk_mips_vert v)
{
    if (c->captured_count == c->captured_cap) {
        if (c->captured_cap > (1 << 29))
            return UNTAGGED;
        std::int32_t cap = c->captured_cap ? 2 * c->captured_cap : 256;
        auto *grown = static_cast<velk_mips_vert *>(
            velk_realloc(c->captured, static_cast<std::size_t>(cap) * sizeof(velk_mips_vert)));
        if (!grown)
            return UNTAGGED;
        c->captured = grown;
        c->captured_cap = cap;
    }
    std::uint32_t n = static_cast<std::uint32_t>(c->captured_count);
    c->captured[c->captured_count++] = v;
    return ((64 + ((n >> 7) & 127)) << 16) | (64 + (n & 127));
}

// What MFC2 and SWC2 read of a data register.
std::uint32_t gte_read(velk_mips *c, std::uint32_t reg)
{
    if (c->mode == VELK_MIPS_GTE)
        return c->gte_data[reg == 15 ? 14 : reg];
    switch (reg) {
    case 12:
    case 13:
    case 14:
        return c->window_set[reg - 12] ? capture(c, c->window[reg - 12]) : UNTAGGED;
    case 17:
    case 18:
    case 19:
        return 2048;
    case 8:
        return 128;
    case 24:
        return 1;
    default:
        return c->gte_data[reg];
    }
}

// MTC2 and LWC2.
void gte_write(velk_mips *c, std::uint32_t reg, std::uint32_t v)
{
    std::uint32_t *d = c->gte_data;
    if (c->mode == VELK_MIPS_GTE && reg == 30) {
        d[30] = v;
        d[31] = leading_count(v);
    } else if (c->mode == VELK_MIPS_GTE && reg == 15) {
        d[12] = d[13];
        d[13] = d[14];
        d[14] = v;
    } else {
        d[reg] = v;
    }
}

// ---- Instructions ------------------------------------------------------------

int fail_op(velk_mips *c, std::uint32_t pc, std::uint32_t w)
{
    snprintf(c->message, sizeof c->message, "op 0x%x @ 0x%08x word 0x%08x", w >> 26, pc, w);
    return FAIL;
}

// A store met the page cap: the run ends there rather than losing writes.
int fail_cap(velk_mips *c, std::uint32_t pc)
{
    snprintf(c->message, sizeof c->message, "page cap of %u pages reached @ 0x%08x", c->page_cap, pc);
    return FAIL;
}

inline int store(velk_mips *c, std::uint32_t pc, std::uint32_t a, std::uint32_t v, int len)
{
    if (write_n(c, a, v, len) || !c->page_refused)
        return NEXT;
    return fail_cap(c, pc);
}

inline int store_word(velk_mips *c, std::uint32_t pc, std::uint32_t a, std::uint32_t v)
{
    if (c->store_hook)
        c->store_hook(c->store_user, a, v);
    return store(c, pc, a, v, 4);
}

inline int branch(bool taken, std::uint32_t pc, std::uint32_t w, std::uint32_t *target)
{
    if (!taken)
        return NEXT;
    *target = pc + 4 + (static_cast<std::uint32_t>(static_cast<std::int16_t>(w)) << 2);
    return JUMP;
}

int special(velk_mips *c, std::uint32_t pc, std::uint32_t w, std::uint32_t *target)
{
    std::uint32_t *r = c->r;
    std::uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, sa = (w >> 6) & 31;
    switch (w & 63) {
    case 0x00: r[rd] = r[rt] << sa; break;
    case 0x02: r[rd] = r[rt] >> sa; break;
    case 0x03: r[rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(r[rt]) >> sa); break;
    case 0x04: r[rd] = r[rt] << (r[rs] & 31); break;
    case 0x06: r[rd] = r[rt] >> (r[rs] & 31); break;
    case 0x07: r[rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(r[rt]) >> (r[rs] & 31)); break;
    case 0x08:
        *target = r[rs];
        return JUMP;
    case 0x09:
        *target = r[rs];
        r[rd] = pc + 8;
        return JUMP;
    case 0x10: r[rd] = c->hi; break;
    case 0x11: c->hi = r[rs]; break;
    case 0x12: r[rd] = c->lo; break;
    case 0x13: c->lo = r[rs]; break;
    case 0x18: {
        std::int64_t p = static_cast<std::int64_t>(static_cast<std::int32_t>(r[rs])) *
                         static_cast<std::int32_t>(r[rt]);
        c->lo = static_cast<std::uint32_t>(p);
        c->hi = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> 32);
        break;
    }
    case 0x19: {
        std::uint64_t p = static_cast<std::uint64_t>(r[rs]) * r[rt];
        c->lo = static_cast<std::uint32_t>(p);
        c->hi = static_cast<std::uint32_t>(p >> 32);
        break;
    }
    case 0x1a: {
        // No trap and no result for a zero divisor; the quotient truncates
        // toward zero, so the most negative number over -1 is itself.
        std::uint32_t n = r[rs], m = r[rt];
        if (m == 0)
            break;
        bool nneg = static_cast<std::int32_t>(n) < 0, mneg = static_cast<std::int32_t>(m) < 0;
        std::uint32_t q = (nneg ? 0u - n : n) / (mneg ? 0u - m : m);
        if (nneg != mneg)
            q = 0u - q;
        c->lo = q;
        c->hi = n - m * q;
        break;
    }
    case 0x1b:
        if (r[rt] != 0) {
            c->lo = r[rs] / r[rt];
            c->hi = r[rs] % r[rt];
        }
        break;
    case 0x20:
    case 0x21: r[rd] = r[rs] + r[rt]; break;
    case 0x22:
    case 0x23: r[rd] = r[rs] - r[rt]; break;
    case 0x24: r[rd] = r[rs] & r[rt]; break;
    case 0x25: r[rd] = r[rs] | r[rt]; break;
    case 0x26: r[rd] = r[rs] ^ r[rt]; break;
    case 0x27: r[rd] = ~(r[rs] | r[rt]); break;
    case 0x2a: r[rd] = static_cast<std::int32_t>(r[rs]) < static_cast<std::int32_t>(r[rt]); break;
    case 0x2b: r[rd] = r[rs] < r[rt]; break;
    default:
        snprintf(c->message, sizeof c->message, "special fn 0x%x @ 0x%08x", w & 63, pc);
        return FAIL;
    }
    return NEXT;
}

void cop2(velk_mips *c, std::uint32_t w)
{
    std::uint32_t rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    switch ((w >> 21) & 31) {
    case 0:
        c->r[rt] = gte_read(c, rd);
        return;
    case 2:
        c->r[rt] = c->mode == VELK_MIPS_GTE ? c->gte_ctrl[rd] : 0;
        return;
    case 4:
        gte_write(c, rd, c->r[rt]);
        return;
    case 6:
        if (c->mode == VELK_MIPS_GTE)
            c->gte_ctrl[rd] = c->r[rt];
        return;
    default:
        if (c->cop2_hook && c->cop2_hook(c, w & 0x1ffffff, c->cop2_user))
            return;
        if (c->mode == VELK_MIPS_GTE)
            gte_command(c, w);
        else
            capture_command(c, w);
        return;
    }
}

// Executes one instruction: NEXT, JUMP with *target (a taken branch or a
// jump: the caller runs the delay slot), or FAIL with the message set.
inline int exec(velk_mips *c, std::uint32_t pc, std::uint32_t w, std::uint32_t *target)
{
    std::uint32_t *r = c->r;
    std::uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    std::uint32_t imm = w & 0xffff;
    std::uint32_t simm = static_cast<std::uint32_t>(static_cast<std::int16_t>(w));
    std::uint32_t a = r[rs] + simm;
    switch (w >> 26) {
    case 0x00:
        return special(c, pc, w, target);
    case 0x01: {
        bool taken = (w & (1u << 16)) ? static_cast<std::int32_t>(r[rs]) >= 0 : static_cast<std::int32_t>(r[rs]) < 0;
        if (w & (1u << 20))
            r[31] = pc + 8;
        return branch(taken, pc, w, target);
    }
    case 0x03:
        r[31] = pc + 8;
        [[fallthrough]];
    case 0x02:
        *target = (pc & 0xf0000000u) | ((w & 0x03ffffffu) << 2);
        return JUMP;
    case 0x04: return branch(r[rs] == r[rt], pc, w, target);
    case 0x05: return branch(r[rs] != r[rt], pc, w, target);
    case 0x06: return branch(static_cast<std::int32_t>(r[rs]) <= 0, pc, w, target);
    case 0x07: return branch(static_cast<std::int32_t>(r[rs]) > 0, pc, w, target);
    case 0x08:
    case 0x09: r[rt] = r[rs] + simm; break;
    case 0x0a: r[rt] = static_cast<std::int32_t>(r[rs]) < static_cast<std::int32_t>(simm); break;
    case 0x0b: r[rt] = r[rs] < simm; break;
    case 0x0c: r[rt] = r[rs] & imm; break;
    case 0x0d: r[rt] = r[rs] | imm; break;
    case 0x0e: r[rt] = r[rs] ^ imm; break;
    case 0x0f: r[rt] = imm << 16; break;
    case 0x12: cop2(c, w); break;
    case 0x20: r[rt] = static_cast<std::uint32_t>(static_cast<std::int8_t>(read_n(c, a, 1))); break;
    case 0x21: r[rt] = static_cast<std::uint32_t>(static_cast<std::int16_t>(read_n(c, a, 2))); break;
    case 0x22: {
        // Little-endian merges with the aligned word around the address.
        std::uint32_t m = read_n(c, a & ~3u, 4), sh = (a & 3) * 8;
        r[rt] = (r[rt] & (0x00ffffffu >> sh)) | (m << (24 - sh));
        break;
    }
    case 0x23: r[rt] = read_n(c, a, 4); break;
    case 0x24: r[rt] = read_n(c, a, 1); break;
    case 0x25: r[rt] = read_n(c, a, 2); break;
    case 0x26: {
        std::uint32_t m = read_n(c, a & ~3u, 4), sh = (a & 3) * 8;
        r[rt] = (r[rt] & ~(0xffffffffu >> sh)) | (m >> sh);
        break;
    }
    case 0x28: return store(c, pc, a, r[rt], 1);
    case 0x29: return store(c, pc, a, r[rt], 2);
    case 0x2a: {
        std::uint32_t m = read_n(c, a & ~3u, 4), sh = (a & 3) * 8;
        return store_word(c, pc, a & ~3u, (m & ~(0xffffffffu >> (24 - sh))) | (r[rt] >> (24 - sh)));
    }
    case 0x2b: return store_word(c, pc, a, r[rt]);
    case 0x2e: {
        std::uint32_t m = read_n(c, a & ~3u, 4), sh = (a & 3) * 8;
        return store_word(c, pc, a & ~3u, (m & ~(0xffffffffu << sh)) | (r[rt] << sh));
    }
    case 0x32: gte_write(c, rt, read_n(c, a, 4)); break;
    case 0x3a: return store_word(c, pc, a, gte_read(c, rt));
    default:
        return fail_op(c, pc, w);
    }
    return NEXT;
}

} // namespace

int velk_mips_init(velk_mips *ctx, int mode)
{
    memset(ctx, 0, sizeof *ctx);
    ctx->mode = mode;
    ctx->page_cap = VELK_MIPS_PAGE_CAP;
    if (mode == VELK_MIPS_GTE) {
        // The screen centre, projection distance, depth cueing and average-Z
        // factors the game's start-up sets.
        ctx->gte_ctrl[24] = 0x1000000;
        ctx->gte_ctrl[25] = 0x800000;
        ctx->gte_ctrl[26] = 0x180;
        ctx->gte_ctrl[27] = 0xffffef9e;
        ctx->gte_ctrl[28] = 0x1400000;
        ctx->gte_ctrl[29] = 0x155;
        ctx->gte_ctrl[30] = 0x100;
    }
    return 1;
}

void velk_mips_free(velk_mips *ctx)
{
    for (std::uint8_t **d : ctx->dir) {
        if (!d)
            continue;
        for (int i = 0; i < 1024; i++)
            drop_page(d[i]);
        velk_free(d);
    }
    velk_free(ctx->captured);
    memset(ctx, 0, sizeof *ctx);
}

std::uint8_t velk_mips_rb(const velk_mips *ctx, std::uint32_t addr)
{
    const std::uint8_t *p = page_of(ctx, addr);
    return p ? p[addr & (PAGE - 1)] : 0;
}

std::uint8_t *velk_mips_wb(velk_mips *ctx, std::uint32_t addr, std::uint8_t value)
{
    std::uint8_t *p = page_for_write(ctx, addr);
    if (p)
        p[addr & (PAGE - 1)] = value;
    return p;
}

std::uint32_t velk_mips_r(const velk_mips *ctx, std::uint32_t addr, int len)
{
    if (len <= 0)
        return 0;
    return read_n(ctx, addr, len > 4 ? 4 : len);
}

void velk_mips_w(velk_mips *ctx, std::uint32_t addr, std::uint32_t value, int len)
{
    if (len > 0)
        write_n(ctx, addr, value, len > 4 ? 4 : len);
}

int velk_mips_load(velk_mips *ctx, std::uint32_t addr, const void *src, std::size_t len)
{
    const auto *s = static_cast<const std::uint8_t *>(src);
    while (len > 0) {
        std::uint8_t *p = page_for_write(ctx, addr);
        if (!p)
            return 0;
        std::uint32_t off = addr & (PAGE - 1);
        std::size_t n = PAGE - off < len ? PAGE - off : len;
        memcpy(p + off, s, n);
        s += n;
        len -= n;
        addr += static_cast<std::uint32_t>(n);
    }
    return 1;
}

void velk_mips_vertex(const velk_mips *ctx, int index, velk_mips_vert *out)
{
    *out = index >= 0 && index < 31 ? vector_at(ctx, index) : velk_mips_vert{};
}

int velk_mips_detag(const velk_mips *ctx, std::uint32_t value, velk_mips_vert *out)
{
    std::uint32_t low = value & 0xffff;
    if (value < 0x400000u || value >= 0xc00000u || low < 64 || low >= 192)
        return 0;
    std::uint32_t n = (low - 64) | (((value >> 16) - 64) << 7);
    if (n >= static_cast<std::uint32_t>(ctx->captured_count))
        return 0;
    *out = ctx->captured[n];
    return 1;
}

std::uint32_t velk_mips_run(velk_mips *ctx, std::uint32_t lo, std::uint32_t hi, std::uint32_t budget, int *ok)
{
    if (ok)
        *ok = 1;
    ctx->page_refused = 0;
    std::uint32_t count = 0, span = hi - lo, pc = ctx->pc, target = 0, ignored = 0;
    while (count < budget && pc - lo < span) {
        int f = exec(ctx, pc, fetch(ctx, pc), &target);
        ctx->r[0] = 0;
        if (f == NEXT) {
            pc += 4;
            count++;
            continue;
        }
        if (f == JUMP) {
            // The delay slot runs at once, whatever the range and budget; a
            // branch there links but its target is dropped.
            f = exec(ctx, pc + 4, fetch(ctx, pc + 4), &ignored);
            ctx->r[0] = 0;
            if (f != FAIL) {
                pc = target;
                count++;
                continue;
            }
        }
        if (ok)
            *ok = 0;
        break;
    }
    ctx->pc = pc;
    return count;
}

int velk_mips_step(velk_mips *ctx)
{
    int ok = 1;
    velk_mips_run(ctx, ctx->pc, ctx->pc + 4, 1, &ok);
    return ok;
}
