// CFF outlines: the Compact Font Format table (version 1, name-keyed or
// CID-keyed) opened for the font reader, and Type 2 charstrings run into edges.
#include <cmath>
#include <cstdio>

#include "ui/font_internal.h"
#include "util/mem.h"

namespace {

// Opens a CFF table by walking its INDEXes and DICTs once, keeping only positions in the
// velk_font, and later turns one glyph's charstring into edges on demand. font_cff_open has to
// succeed first, since font_cff_edges refuses a face without has_cff. There, the glyph picks its
// charstring and its font dict's local subroutines; run pushes numbers on the machine's stack and
// operate spends them, while call_subr leads back into run. The pen stays in font units, and
// points go through the caller's transform only as they are handed to the edge list. Malformed
// data ends the work with 0.
constexpr int MAX_OPERANDS = 48;
constexpr int MAX_SUBR_DEPTH = 10;    // subroutine levels below the glyph's charstring
constexpr long MAX_TOKENS = 200000;   // operands and operators of one glyph, all levels
// FDSelect names a font dict with one byte, so entries past 256 could not be chosen.
constexpr int MAX_FONT_DICTS = 256;

void say(char *err, std::size_t size, const char *sentence)
{
    // The caller may pass no buffer or a zero size; a sentence too long for the buffer is cut but
    // still terminated.
    if (err && size)
        std::snprintf(err, size, "%s", sentence);
}

// An offset of off_size bytes, big-endian.
std::uint32_t read_offset(const std::uint8_t *p, int off_size)
{
    // Bytes 01 2C with off_size 2 give 0x012C, that is 300. Callers keep off_size within 1..4, so
    // the value fits 32 bits.
    std::uint32_t v = 0;
    for (int i = 0; i < off_size; i++)
        v = v << 8 | p[i];
    return v;
}

// Reads the INDEX at `at` (inside the table that ends at `end`); 0 when it
// or its last offset runs out of the table.
int read_index(const velk_font *f, std::uint32_t at, std::uint32_t end, font_cff_index *out)
{
    *out = font_cff_index{};
    // The order matters: once at <= end is known, the unsigned subtraction cannot wrap.
    if (at > end || end - at < 2)
        return 0;
    const std::uint8_t *d = f->data;
    const std::uint32_t count = font_u16(d + at);
    // An empty INDEX is just its two count bytes, with no offset size or offsets. It still
    // succeeds with a valid end, because the next INDEX is found from there.
    if (count == 0) {
        out->end = at + 2;
        return 1;
    }
    if (end - at < 3)
        return 0;
    const int off_size = d[at + 2];
    if (off_size < 1 || off_size > 4)
        return 0;
    // Worked out in 64 bits, so that a start near the top of the 32-bit range cannot wrap past the
    // bounds check.
    const std::uint64_t offsets = static_cast<std::uint64_t>(at) + 3;
    // There is one offset more than there are elements: the extra one marks where the last element
    // ends.
    const std::uint64_t array = (static_cast<std::uint64_t>(count) + 1) * off_size;
    if (offsets + array > end)
        return 0;
    const std::uint32_t last = read_offset(d + offsets + static_cast<std::uint64_t>(count) * off_size, off_size);
    // Offsets count from the byte before the data, so 1 is the first data byte. With at 100, two
    // elements and off_size 1, the offsets sit at 103..105, base is 105 and the data starts at
    // 106.
    const std::uint64_t base = offsets + array - 1;
    if (last == 0 || base + last > end)
        return 0;
    out->count = static_cast<std::int32_t>(count);
    out->off_size = off_size;
    out->offsets = static_cast<std::uint32_t>(offsets);
    out->base = static_cast<std::uint32_t>(base);
    out->end = static_cast<std::uint32_t>(base + last);
    return 1;
}

// Element i of an INDEX: its first byte and its end; 0 when the offsets are
// not at least 1, go backwards or leave the INDEX.
int index_element(const velk_font *f, const font_cff_index &x, int i, std::uint32_t *start, std::uint32_t *end)
{
    if (i < 0 || i >= x.count)
        return 0;
    const std::uint8_t *p = f->data + x.offsets + static_cast<std::size_t>(i) * x.off_size;
    // An element ends where its successor starts, so entries i and i + 1 are read; for the last
    // element i + 1 is the extra offset. Equal values give an empty element, which is accepted.
    const std::uint32_t a = read_offset(p, x.off_size), b = read_offset(p + x.off_size, x.off_size);
    if (a < 1 || b < a || static_cast<std::uint64_t>(x.base) + b > x.end)
        return 0;
    *start = x.base + a;
    *end = x.base + b;
    return 1;
}

// The operands of the first occurrence of `op` in DICT data from..to (12 x is
// 1200 + x); 0 when it is missing or the data is malformed.
int dict_find(const velk_font *f, std::uint32_t from, std::uint32_t to, int op, double *operands, int *count)
{
    const std::uint8_t *d = f->data;
    int n = 0;
    std::uint32_t p = from;
    while (p < to) {
        const int b = d[p];
        // Bytes up to 21 are operators and follow their operands. Whatever has been gathered
        // belongs to this operator, so the count restarts when it is not the one sought.
        if (b <= 21) {
            int code = b;
            p++;
            if (b == 12) {
                if (p >= to)
                    return 0;
                // The second byte is folded into one code: 12 followed by 36 becomes 1236, which
                // cannot collide with a one-byte operator.
                code = 1200 + d[p++];
            }
            if (code == op) {
                *count = n;
                return 1;
            }
            n = 0;
            continue;
        }
        // Checked before every store, so the caller's array must have room for MAX_OPERANDS
        // values.
        if (n == MAX_OPERANDS)
            return 0;
        double v;
        if (b == 28) {
            if (to - p < 3)
                return 0;
            v = font_i16(d + p + 1);
            p += 3;
        } else if (b == 29) {
            if (to - p < 5)
                return 0;
            v = static_cast<std::int32_t>(font_u32(d + p + 1));
            p += 5;
        } else if (b == 30) {
            // A real number: nibbles up to the end nibble 0xf; valued 0
            // (no operand this reader needs is ever a real).
            p++;
            for (;;) {
                if (p >= to)
                    return 0;
                const int byte = d[p++];
                // Either half of a byte can hold the end nibble; a low nibble after a high 0xf is
                // padding.
                if ((byte >> 4) == 0xF || (byte & 0xF) == 0xF)
                    break;
            }
            v = 0;
        } else if (b >= 32 && b <= 246) {
            // One byte covers -107..107, with 139 standing for 0.
            v = b - 139;
            p++;
        } else if (b >= 247 && b <= 250) {
            if (to - p < 2)
                return 0;
            // Two bytes cover 108..1131: 248 then 10 gives 256 + 10 + 108 = 374. The next branch
            // mirrors this for -1131..-108, so 252 then 10 gives -374.
            v = (b - 247) * 256 + d[p + 1] + 108;
            p += 2;
        } else if (b >= 251 && b <= 254) {
            if (to - p < 2)
                return 0;
            v = -(b - 251) * 256 - d[p + 1] - 108;
            p += 2;
        } else {
            return 0;
        }
        operands[n++] = v;
    }
    return 0;
}

// A DICT operand that is a whole number in 0..limit.
int whole(double v, double limit)
{
    // Callers cast the value to an unsigned offset afterwards; a negative, fractional or oversized
    // operand has to fail here, before the cast.
    return v >= 0 && v <= limit && v == std::floor(v);
}

// The local Subrs of the font dict in from..to; left empty when any piece is
// missing (no failure).
void read_private(const velk_font *f, std::uint32_t from, std::uint32_t to, font_cff_index *out)
{
    *out = font_cff_index{};
    double ops[MAX_OPERANDS];
    int n = 0;
    const double table = f->cff_end - f->cff_offset;
    // Operator 18 holds the Private DICT's size and then its offset from the start of the table.
    // Both are checked alone and then as a sum, so the DICT lies wholly inside the table.
    if (!dict_find(f, from, to, 18, ops, &n) || n != 2 || !whole(ops[0], table) || !whole(ops[1], table) ||
        ops[0] + ops[1] > table)
        return;
    const std::uint32_t at = f->cff_offset + static_cast<std::uint32_t>(ops[1]);
    const std::uint32_t end = at + static_cast<std::uint32_t>(ops[0]);
    // The Subrs offset of operator 19 counts from the Private DICT's own start, not from the
    // table's, so the limit is what remains of the table after that start.
    if (!dict_find(f, at, end, 19, ops, &n) || n < 1 || !whole(ops[n - 1], table - (at - f->cff_offset)))
        return;
    if (!read_index(f, at + static_cast<std::uint32_t>(ops[n - 1]), f->cff_end, out))
        *out = font_cff_index{};
}

// The charstring machine of one glyph.
struct machine {
    const velk_font *font;
    font_edges *edges;
    font_transform t;
    // Local subroutines of the glyph's own font dict; the global ones are reached through font.
    const font_cff_index *local;
    // Filled from the bottom, as operators read their operands in the order they were pushed; only
    // call_subr takes from the top.
    float stack[MAX_OPERANDS];
    int sp;
    // Stem hints declared so far. Nothing is hinted with them; the count only tells how many mask
    // bytes follow hintmask and cntrmask.
    int stems;
    // Shared by all subroutine levels and never reset within a glyph.
    long tokens;
    float x, y;   // current point, font units
    float sx, sy; // the open path's start
    bool open;
    bool width_seen;
    // Set by endchar. Every level of run tests it, so an endchar inside a subroutine also stops
    // its callers.
    bool ended;
};

void line(machine *m, float x1, float y1)
{
    // Both ends are transformed, but the untransformed end is kept as the current point, because
    // the operators' deltas are in font units.
    const font_transform &t = m->t;
    font_edges_line(m->edges, t.e + t.a * m->x + t.c * m->y, t.f + t.b * m->x + t.d * m->y,
                    t.e + t.a * x1 + t.c * y1, t.f + t.b * x1 + t.d * y1);
    m->x = x1;
    m->y = y1;
}

void begin_draw(machine *m)
{
    // A drawing operator that comes without a move before it starts its path at the current point,
    // so that close_path has a start to return to.
    if (!m->open) {
        m->open = true;
        m->sx = m->x;
        m->sy = m->y;
    }
}

void rline(machine *m, float dx, float dy)
{
    begin_draw(m);
    line(m, m->x + dx, m->y + dy);
}

void rcurve(machine *m, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3)
{
    begin_draw(m);
    const font_transform &t = m->t;
    // Each delta pair is relative to the point before it, not to the curve's start. From (0, 0),
    // deltas 10 0, 5 5, 0 10 give controls (10, 0) and (15, 5) and end at (15, 15).
    const float x1 = m->x + dx1, y1 = m->y + dy1, x2 = x1 + dx2, y2 = y1 + dy2, x3 = x2 + dx3, y3 = y2 + dy3;
    auto tx = [&t](float x, float y) { return t.e + t.a * x + t.c * y; };
    auto ty = [&t](float x, float y) { return t.f + t.b * x + t.d * y; };
    font_edges_cubic(m->edges, tx(m->x, m->y), ty(m->x, m->y), tx(x1, y1), ty(x1, y1), tx(x2, y2), ty(x2, y2),
                     tx(x3, y3), ty(x3, y3));
    m->x = x3;
    m->y = y3;
}

// The closing edge back to the start; the current point stays where the
// path ended (a following move is relative to it).
void close_path(machine *m)
{
    // No edge is added when the path already ends on its start, which also covers a move with
    // nothing drawn after it.
    if (m->open && (m->x != m->sx || m->y != m->sy)) {
        const float x = m->x, y = m->y;
        line(m, m->sx, m->sy);
        m->x = x;
        m->y = y;
    }
    m->open = false;
}

void moveto(machine *m, float dx, float dy)
{
    // Closing comes first, since the closing edge needs the old current point and the old start,
    // both overwritten below.
    close_path(m);
    m->x += dx;
    m->y += dy;
    m->open = true;
    m->sx = m->x;
    m->sy = m->y;
}

// The first operand is the advance width (ignored: hmtx gives advances)
// when the operator's count has the odd extra one and no width was seen.
int take_width(machine *m, bool extra)
{
    int first = 0;
    // Only the first operator that reaches this function can carry a width. The result is the
    // index of the first real operand: 1 past a width, otherwise 0.
    if (!m->width_seen && extra)
        first = 1;
    m->width_seen = true;
    return first;
}

// Alternating horizontal and vertical lines (hlineto, vlineto).
void alt_lines(machine *m, bool horizontal)
{
    // With horizontal true, operands 10 20 30 move x by 10, y by 20, then x by 30.
    for (int i = 0; i < m->sp; i++, horizontal = !horizontal) {
        if (horizontal)
            rline(m, m->stack[i], 0);
        else
            rline(m, 0, m->stack[i]);
    }
}

// vhcurveto (horizontal false) and hvcurveto (true): curves whose tangents
// alternate; the last may carry an extra final delta.
void alt_curves(machine *m, bool horizontal)
{
    const float *s = m->stack;
    for (int i = 0; i + 4 <= m->sp; i += 4, horizontal = !horizontal) {
        // The extra delta exists only when exactly one operand is left after this group of four.
        // With nine operands it is s[8], used by the second curve; it bends the end tangent off
        // its axis.
        const float last = (i + 5 == m->sp) ? s[i + 4] : 0;
        if (horizontal)
            rcurve(m, s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
        else
            rcurve(m, 0, s[i], s[i + 1], s[i + 2], s[i + 3], last);
    }
}

// Declared ahead because call_subr and run call each other.
int run(machine *m, std::uint32_t start, std::uint32_t end, int depth);

int call_subr(machine *m, const font_cff_index *subrs, int depth)
{
    if (m->sp < 1 || !subrs || subrs->count == 0)
        return 0;
    const int count = subrs->count;
    // Subroutine numbers are stored minus a bias that depends on the count, so that small operands
    // reach more of them. With 200 subroutines the bias is 107: operand -107 is the first and 92
    // the last.
    const int bias = count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
    // Only the number is popped. Operands below it stay on the stack as the subroutine's input.
    const float n = m->stack[--m->sp] + static_cast<float>(bias);
    if (!(n >= 0) || n >= static_cast<float>(count))
        return 0;
    std::uint32_t a, b;
    if (!index_element(m->font, *subrs, static_cast<int>(n), &a, &b))
        return 0;
    return run(m, a, b, depth + 1);
}

// One two-byte operator (12 x); 0 for any that is not a flex.
int escape_op(machine *m, int op)
{
    const float *s = m->stack;
    switch (op) {
    case 34: // hflex
        if (m->sp < 7)
            return 0;
        rcurve(m, s[0], 0, s[1], s[2], s[3], 0);
        // The second curve takes back the first one's vertical delta s[2], so the flex ends at the
        // height where it began.
        rcurve(m, s[4], 0, s[5], -s[2], s[6], 0);
        return 1;
    case 35: // flex (the depth operand is not used: always two curves)
        if (m->sp < 13)
            return 0;
        rcurve(m, s[0], s[1], s[2], s[3], s[4], s[5]);
        rcurve(m, s[6], s[7], s[8], s[9], s[10], s[11]);
        return 1;
    case 36: // hflex1
        if (m->sp < 9)
            return 0;
        rcurve(m, s[0], s[1], s[2], s[3], s[4], 0);
        // The last vertical delta is the negated sum of the earlier ones, which returns the pen to
        // its starting height.
        rcurve(m, s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
        return 1;
    case 37: { // flex1
        if (m->sp < 11)
            return 0;
        // The eleventh operand moves along the axis that travelled further over the first five
        // points; the other axis returns to its start. With dx 100 and dy 8, s[10] is a horizontal
        // delta and the vertical one is -8.
        const float dx = s[0] + s[2] + s[4] + s[6] + s[8], dy = s[1] + s[3] + s[5] + s[7] + s[9];
        rcurve(m, s[0], s[1], s[2], s[3], s[4], s[5]);
        if (std::fabs(dx) > std::fabs(dy))
            rcurve(m, s[6], s[7], s[8], s[9], s[10], -dy);
        else
            rcurve(m, s[6], s[7], s[8], s[9], -dx, s[10]);
        return 1;
    }
    default:
        return 0;
    }
}

// Runs one operator on the stack; 0 on an operator this reader refuses.
int operate(machine *m, int op, std::uint32_t *p, std::uint32_t end, int depth)
{
    float *s = m->stack;
    switch (op) {
    case 1:  // hstem
    case 3:  // vstem
    case 18: // hstemhm
    case 23: // vstemhm
        // Stems come as pairs of position and width, so an odd count reveals a leading advance
        // width.
        take_width(m, m->sp % 2 == 1);
        m->stems += m->sp / 2;
        break;
    case 19: // hintmask
    case 20: { // cntrmask
        take_width(m, m->sp % 2 == 1);
        // Vertical stems may stand directly before a mask without their own operator, so pairs
        // still on the stack are counted before the mask is sized.
        m->stems += m->sp / 2;
        // One bit per stem, rounded up to whole bytes: 9 stems take 2. The mask has to be skipped,
        // or its bytes would be run as operators.
        const std::uint32_t bytes = static_cast<std::uint32_t>(m->stems + 7) / 8;
        if (end - *p < bytes)
            return 0;
        *p += bytes;
        break;
    }
    case 21: { // rmoveto
        const int first = take_width(m, m->sp > 2);
        if (m->sp - first < 2)
            return 0;
        moveto(m, s[first], s[first + 1]);
        break;
    }
    case 22: // hmoveto
    case 4: { // vmoveto
        const int first = take_width(m, m->sp > 1);
        if (m->sp - first < 1)
            return 0;
        if (op == 22)
            moveto(m, s[first], 0);
        else
            moveto(m, 0, s[first]);
        break;
    }
    case 5: // rlineto
        for (int i = 0; i + 2 <= m->sp; i += 2)
            rline(m, s[i], s[i + 1]);
        break;
    case 6: // hlineto
    case 7: // vlineto
        alt_lines(m, op == 6);
        break;
    case 8: // rrcurveto
        for (int i = 0; i + 6 <= m->sp; i += 6)
            rcurve(m, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
        break;
    case 24: { // rcurveline
        int i = 0;
        // Stops while two operands remain for the closing line: with 8 operands, one curve uses
        // s[0]..s[5] and the line s[6] and s[7].
        for (; i + 6 <= m->sp - 2; i += 6)
            rcurve(m, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
        if (i + 2 <= m->sp)
            rline(m, s[i], s[i + 1]);
        break;
    }
    case 25: { // rlinecurve
        int i = 0;
        // Leaves six operands for the curve: with 10, two lines use s[0]..s[3] and the curve
        // starts at s[4].
        for (; i + 2 <= m->sp - 6; i += 2)
            rline(m, s[i], s[i + 1]);
        if (i + 6 <= m->sp)
            rcurve(m, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
        break;
    }
    case 26: { // vvcurveto
        int i = 0;
        float dx1 = 0;
        // An odd count means a leading horizontal delta for the first curve only; the loop step
        // sets it to 0, so later curves start vertically.
        if (m->sp % 2 == 1)
            dx1 = s[i++];
        for (; i + 4 <= m->sp; i += 4, dx1 = 0)
            rcurve(m, dx1, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
        break;
    }
    case 27: { // hhcurveto
        int i = 0;
        float dy1 = 0;
        // The counterpart for horizontal curves: the odd operand tilts the first start tangent
        // only.
        if (m->sp % 2 == 1)
            dy1 = s[i++];
        for (; i + 4 <= m->sp; i += 4, dy1 = 0)
            rcurve(m, s[i], dy1, s[i + 1], s[i + 2], s[i + 3], 0);
        break;
    }
    case 30: // vhcurveto
    case 31: // hvcurveto
        alt_curves(m, op == 31);
        break;
    case 14: // endchar
        take_width(m, false);
        close_path(m);
        m->ended = true;
        break;
    case 10: // callsubr
    case 29: // callgsubr
        // Returns without clearing the stack, since a subroutine may leave operands for the
        // operator that follows the call.
        return call_subr(m, op == 10 ? m->local : &m->font->gsubrs, depth);
    default:
        if (op >= 1200 && escape_op(m, op - 1200))
            break;
        return 0; // arithmetic, storage, conditionals, dotsection, reserved
    }
    // Every operator that breaks out of the switch uses up the whole stack, surplus operands
    // included.
    m->sp = 0;
    return 1;
}

int run(machine *m, std::uint32_t start, std::uint32_t end, int depth)
{
    // Subroutines can call themselves, directly or in a ring; the level limit bounds the
    // recursion.
    if (depth > MAX_SUBR_DEPTH)
        return 0;
    const std::uint8_t *d = m->font->data;
    std::uint32_t p = start;
    while (p < end && !m->ended) {
        // The depth limit alone does not bound the work, because each level may call many
        // subroutines in turn. This total does.
        if (++m->tokens > MAX_TOKENS)
            return 0;
        const int b = d[p++];
        // 28 is the one byte below 32 that starts a number; it is followed by a 16-bit value.
        if (b >= 32 || b == 28) {
            float v;
            if (b == 28) {
                if (end - p < 2)
                    return 0;
                v = static_cast<float>(font_i16(d + p));
                p += 2;
            } else if (b <= 246) {
                v = static_cast<float>(b - 139);
            } else if (b <= 250) {
                if (p >= end)
                    return 0;
                v = static_cast<float>((b - 247) * 256 + d[p++] + 108);
            } else if (b <= 254) {
                if (p >= end)
                    return 0;
                v = static_cast<float>(-(b - 251) * 256 - d[p++] - 108);
            } else {
                if (end - p < 4)
                    return 0;
                // A leading 255 means 16.16 fixed point: 0x00018000 is 98304, and divided by 65536
                // gives 1.5.
                v = static_cast<float>(static_cast<std::int32_t>(font_u32(d + p))) / 65536.0f;
                p += 4;
            }
            if (m->sp == MAX_OPERANDS)
                return 0;
            m->stack[m->sp++] = v;
            continue;
        }
        // Ends this level only, and the caller goes on after its call. Running off the end of the
        // data counts as success too.
        if (b == 11) // return
            return 1;
        int op = b;
        if (b == 12) {
            if (p >= end)
                return 0;
            op = 1200 + d[p++];
        }
        // The read position goes by pointer because the mask operators move it past their mask
        // bytes.
        if (!operate(m, op, &p, end, depth))
            return 0;
    }
    return 1;
}

// The font dict of a glyph: 0 without FDSelect; -1 when FDSelect has none.
int font_dict_of(const velk_font *f, int glyph)
{
    // Offset 0 marks a name-keyed face, whose single private record is at index 0.
    if (!f->fdselect)
        return 0;
    const std::uint8_t *d = f->data;
    const std::uint64_t at = f->fdselect;
    if (f->fdselect_format == 0) {
        // Format 0 is the format byte followed by one font dict byte per glyph.
        if (at + 1 + static_cast<std::uint64_t>(glyph) >= static_cast<std::uint64_t>(f->length))
            return -1;
        return d[at + 1 + glyph];
    }
    if (at + 3 > static_cast<std::uint64_t>(f->length))
        return -1;
    const std::uint32_t ranges = font_u16(d + at + 1);
    // Format 3 has three bytes per range, its first glyph and its font dict, then a final glyph
    // number that closes the last range. Those two extra bytes are part of the check.
    if (ranges < 1 || at + 3 + 3 * static_cast<std::uint64_t>(ranges) + 2 > static_cast<std::uint64_t>(f->length))
        return -1;
    const std::uint8_t *r = d + at + 3;
    for (std::uint32_t i = 0; i < ranges; i++) {
        // A range ends where the next begins. With ranges starting at 0 and 100 and a closing 200,
        // glyph 150 falls in the second one and glyph 200 in none.
        const std::uint32_t first = font_u16(r + 3 * i), next = font_u16(r + 3 * (i + 1));
        if (first <= static_cast<std::uint32_t>(glyph) && static_cast<std::uint32_t>(glyph) < next)
            return r[3 * i + 2];
    }
    return -1;
}

} // namespace

int font_cff_open(velk_font *f, std::uint32_t offset, std::uint32_t length, char *err, std::size_t size)
{
    if (length < 4)
        return 0;
    const std::uint8_t *d = f->data;
    // Read without a check against the file's length, so the caller must pass a table that lies
    // inside the file.
    if (d[offset] != 1) {
        say(err, size, "CFF: not version 1");
        return 0;
    }
    f->cff_offset = offset;
    f->cff_end = offset + length;
    const std::uint32_t end = f->cff_end;
    font_cff_index names{}, top{}, strings{};
    // These four INDEXes have no directory: each starts where the one before it ends, so they must
    // be read in this order. The strings are walked only to find the global subroutines behind
    // them.
    if (!read_index(f, offset + d[offset + 2], end, &names) || !read_index(f, names.end, end, &top) ||
        top.count < 1 || !read_index(f, top.end, end, &strings) || !read_index(f, strings.end, end, &f->gsubrs))
        return 0;
    std::uint32_t top_start, top_end;
    if (!index_element(f, top, 0, &top_start, &top_end))
        return 0;
    double ops[MAX_OPERANDS];
    int n = 0;
    // A missing operator means Type 2, the format's default, so only an explicit other value is
    // refused.
    if (dict_find(f, top_start, top_end, 1206, ops, &n) && n >= 1 && ops[n - 1] != 2) {
        say(err, size, "CFF: not Type 2 charstrings");
        return 0;
    }
    if (!dict_find(f, top_start, top_end, 17, ops, &n) || n < 1 || !whole(ops[n - 1], length) ||
        !read_index(f, offset + static_cast<std::uint32_t>(ops[n - 1]), end, &f->charstrings))
        return 0;

    // Operator 12 30 with its three operands marks a CID-keyed font. Without it, the top DICT
    // itself points to the one Private DICT.
    if (!dict_find(f, top_start, top_end, 1230, ops, &n) || n != 3) {
        f->privates = static_cast<font_cff_index *>(velk_calloc(1, sizeof(font_cff_index)));
        if (!f->privates)
            return 0;
        f->fd_count = 1;
        read_private(f, top_start, top_end, &f->privates[0]);
        // Set last on both paths, so an open that fails midway does not turn the face into one
        // font_cff_edges accepts.
        f->has_cff = 1;
        return 1;
    }
    // CID-keyed: one private record per font dict, chosen by FDSelect.
    font_cff_index fd_array{};
    if (!dict_find(f, top_start, top_end, 1236, ops, &n) || n < 1 || !whole(ops[n - 1], length) ||
        !read_index(f, offset + static_cast<std::uint32_t>(ops[n - 1]), end, &fd_array) || fd_array.count < 1 ||
        fd_array.count > MAX_FONT_DICTS)
        return 0;
    // An offset equal to length would pass whole, yet the format byte is read there, hence the
    // stricter test.
    if (!dict_find(f, top_start, top_end, 1237, ops, &n) || n < 1 || !whole(ops[n - 1], length) ||
        ops[n - 1] >= length)
        return 0;
    f->fdselect = offset + static_cast<std::uint32_t>(ops[n - 1]);
    f->fdselect_format = d[f->fdselect];
    if (f->fdselect_format != 0 && f->fdselect_format != 3) {
        say(err, size, "CFF: FDSelect format not 0 or 3");
        return 0;
    }
    // Zeroed records matter: a font dict that cannot be read keeps an empty INDEX, and only glyphs
    // that call a local subroutine then fail.
    f->privates = static_cast<font_cff_index *>(velk_calloc(fd_array.count, sizeof(font_cff_index)));
    if (!f->privates)
        return 0;
    f->fd_count = fd_array.count;
    for (int i = 0; i < fd_array.count; i++) {
        std::uint32_t a, b;
        if (index_element(f, fd_array, i, &a, &b))
            read_private(f, a, b, &f->privates[i]);
    }
    f->has_cff = 1;
    return 1;
}

void font_cff_free(velk_font *font)
{
    // has_cff is left as it is, but with fd_count at 0 font_cff_edges refuses every glyph.
    velk_free(font->privates);
    font->privates = nullptr;
    font->fd_count = 0;
}

int font_cff_edges(const velk_font *font, int glyph, const font_transform *t, font_edges *edges)
{
    // The face's glyph count and the number of charstrings come from different places and may
    // differ, so the glyph must be below both.
    if (!font->has_cff || glyph < 0 || glyph >= font->glyph_count || glyph >= font->charstrings.count)
        return 0;
    std::uint32_t start, end;
    if (!index_element(font, font->charstrings, glyph, &start, &end))
        return 0;
    const int fd = font_dict_of(font, glyph);
    if (fd < 0 || fd >= font->fd_count)
        return 0;
    // Zeroing puts the pen at the origin with an empty stack, no open path and no width seen.
    machine m{};
    m.font = font;
    m.edges = edges;
    m.t = *t;
    m.local = &font->privates[fd];
    if (!run(&m, start, end, 0))
        return 0;
    // Needed for a charstring that ends without endchar; after endchar the path is already closed
    // and this does nothing.
    close_path(&m);
    // Adding edges reports nothing on the spot; a failure is kept in the list and tested once
    // here. On 0 the list may hold part of an outline.
    return !edges->failed;
}
