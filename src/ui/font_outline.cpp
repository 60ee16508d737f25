// The font reader's outline path: glyf outlines (composites resolved) read
// into points, flattened into straight edges, and rasterised by signed area.
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/font.h"
#include "ui/font_internal.h"
#include "util/mem.h"

namespace {

constexpr int MAX_DEPTH = 8;         // composite nesting below the glyph itself
constexpr int MAX_POINTS = 65536;    // points of one glyph, components included
constexpr int MAX_COMPONENTS = 65536; // glyph reads of one glyph, components included
constexpr int MAX_SIDE = 4096;       // pixels a side of a rendered bitmap

// The three arrays grow against separate copies of the old capacity, because velk_grow takes it by
// address and a shared one could already show the new size when the second array's turn comes.
// p->capacity changes only once all three have grown, so after a failure it may understate an
// array but does not overstate one.
int reserve_points(font_points *p, int count)
{
    int cx = p->capacity, cy = p->capacity, con = p->capacity;
    if (!velk_grow(&p->x, &cx, count, 64) || !velk_grow(&p->y, &cy, count, 64) || !velk_grow(&p->on, &con, count, 64)) {
        p->failed = 1;
        return 0;
    }
    p->capacity = cx;
    return 1;
}

// The state of one top-level read, handed down the recursion: components append to the same point
// list and count against the same budget.
struct reader {
    const velk_font *font;
    font_points *points;
    int reads; // glyph reads so far: a composite tree of shared components stays bounded
};

// The glyph's bytes in glyf; 0 when the loca entries are damaged.
int glyph_range(const velk_font *f, int glyph, std::uint32_t *start, std::uint32_t *end)
{
    // Glyph g lies between entries g and g + 1, so the table needs one entry more than there are
    // glyphs. The short form stores half the offset: an entry of 100 means byte 200.
    const std::uint8_t *loca = f->data + f->loca_offset;
    const std::size_t g = static_cast<std::size_t>(glyph);
    if (f->long_loca) {
        *start = font_u32(loca + 4 * g);
        *end = font_u32(loca + 4 * g + 4);
    } else {
        *start = font_u16(loca + 2 * g) * 2;
        *end = font_u16(loca + 2 * g + 2) * 2;
    }
    // Equal offsets pass: they mark a glyph without an outline, which read_glyph accepts.
    return *end >= *start && *end <= static_cast<std::uint32_t>(f->glyf_length);
}

// Reads a glyph with its own contours: end indices, instructions (skipped), flags, x deltas, y
// deltas. Points are written past p->count and transformed there, and the counts rise only at the
// end, so damaged data leaves the list as it was. The caller has checked that length is at least
// 10 and contours above 0.
int read_simple(reader *r, const std::uint8_t *data, std::uint32_t length, int contours, const font_transform *t)
{
    font_points *p = r->points;
    // 64 bits, so that adding lengths taken from the file cannot wrap past the checks. With two
    // contours pos is 14 and the instruction length fills bytes 14 and 15, so at least 16 bytes
    // are needed.
    std::uint64_t pos = 10 + 2 * static_cast<std::uint64_t>(contours);
    if (pos + 2 > length)
        return 0;
    int last = -1;
    // End indices must rise strictly, which rules out empty contours and makes the final one the
    // highest: ends 3 and 7 mean 8 points. Starting from -1 lets the first contour consist of
    // point 0 alone.
    for (int i = 0; i < contours; i++) {
        const int e = static_cast<int>(font_u16(data + 10 + 2 * i));
        if (e <= last)
            return 0;
        last = e;
    }
    pos += 2 + font_u16(data + pos);
    if (pos > length)
        return 0;
    const int count = last + 1;
    // The limit counts points already in the list from other components. It is written as a
    // subtraction so that the sum cannot overflow before it is tested.
    if (count > MAX_POINTS - p->count || !reserve_points(p, p->count + count))
        return 0;
    // Taken only after reserve_points, since growing may move the arrays.
    float *xs = p->x + p->count, *ys = p->y + p->count;
    std::uint8_t *flags = p->on + p->count;

    // A flag with 0x08 is followed by a repeat count: 0x09 then 3 describes four points. A run
    // longer than the points left is cut off at count, which keeps the writes inside the reserved
    // space.
    for (int i = 0; i < count;) {
        if (pos >= length)
            return 0;
        const std::uint8_t flag = data[pos++];
        flags[i++] = flag;
        if (flag & 0x08) {
            if (pos >= length)
                return 0;
            for (int repeat = data[pos++]; repeat > 0 && i < count; repeat--)
                flags[i++] = flag;
        }
    }
    // x then y: a short delta with its sign in the flag, the same value
    // again, or a signed 16-bit delta.
    for (int axis = 0; axis < 2; axis++) {
        // same_bit has two meanings. For x, flag 0x12 with byte 5 is +5 and 0x02 with byte 5 is
        // -5, while 0x10 alone repeats the value and reads no byte. The whole x stream comes
        // before the y stream, so both passes share pos.
        const std::uint8_t short_bit = axis ? 0x04 : 0x02, same_bit = axis ? 0x20 : 0x10;
        float *out = axis ? ys : xs;
        std::int32_t value = 0;
        for (int i = 0; i < count; i++) {
            if (flags[i] & short_bit) {
                if (pos >= length)
                    return 0;
                const int delta = data[pos++];
                value += (flags[i] & same_bit) ? delta : -delta;
            } else if (!(flags[i] & same_bit)) {
                if (pos + 2 > length)
                    return 0;
                value += font_i16(data + pos);
                pos += 2;
            }
            out[i] = static_cast<float>(value);
        }
    }
    for (int i = 0; i < count; i++) {
        // Both coordinates are copied first because the new y also needs the old x. The flags are
        // cut down to the on-curve bit only now, as the delta passes needed the others.
        const float x = xs[i], y = ys[i];
        xs[i] = t->e + t->a * x + t->c * y;
        ys[i] = t->f + t->b * x + t->d * y;
        flags[i] &= 0x01;
    }
    // End indices in the file count from this glyph's own first point. With 8 points already in
    // the list, an end of 3 becomes 11.
    const int base = p->count;
    if (!velk_grow(&p->ends, &p->end_capacity, p->contours + contours, 64)) {
        p->failed = 1;
        return 0;
    }
    for (int i = 0; i < contours; i++)
        p->ends[p->contours++] = base + static_cast<int>(font_u16(data + 10 + 2 * i));
    p->count += count;
    return 1;
}

// Signed fixed point with 14 fraction bits: 0x4000 gives 1.0, 0xC000 gives -1.0, and the range is
// -2 to just under 2.
float f2dot14(const std::uint8_t *p)
{
    return static_cast<float>(font_i16(p)) / 16384.0f;
}

// Declared ahead because read_composite and read_glyph call each other.
int read_glyph(reader *r, int glyph, int depth, const font_transform *t);

// Walks the component records, reading each component into the shared list through its matrix
// combined with the parent's. A failure partway leaves earlier components in the list, so a caller
// must drop the points when the result is 0.
int read_composite(reader *r, const std::uint8_t *data, std::uint32_t length, int depth, const font_transform *t)
{
    font_points *p = r->points;
    // Point matching counts from here and not from the start of the list, since a nested composite
    // may follow points of other components.
    const int first = p->count;
    std::uint64_t pos = 10;
    for (;;) {
        if (pos + 4 > length)
            return 0;
        const std::uint32_t flags = font_u16(data + pos);
        const int component = static_cast<int>(font_u16(data + pos + 2));
        pos += 4;
        int arg1, arg2;
        // 0x0002 tells signed offsets from unsigned point numbers, and 0x0001 tells words from
        // bytes. The byte 0xFE is -2 as an offset but 254 as a point number.
        const bool offsets = flags & 0x0002;
        if (flags & 0x0001) {
            if (pos + 4 > length)
                return 0;
            arg1 = offsets ? font_i16(data + pos) : static_cast<int>(font_u16(data + pos));
            arg2 = offsets ? font_i16(data + pos + 2) : static_cast<int>(font_u16(data + pos + 2));
            pos += 4;
        } else {
            if (pos + 2 > length)
                return 0;
            arg1 = offsets ? static_cast<std::int8_t>(data[pos]) : data[pos];
            arg2 = offsets ? static_cast<std::int8_t>(data[pos + 1]) : data[pos + 1];
            pos += 2;
        }
        float ma = 1, mb = 0, mc = 0, md = 1;
        // The scale forms exclude one another: one factor, separate x and y factors, or a full
        // matrix. If several bits are set the first one tested wins, and with none the identity
        // stays.
        if (flags & 0x0008) {
            if (pos + 2 > length)
                return 0;
            ma = md = f2dot14(data + pos);
            pos += 2;
        } else if (flags & 0x0040) {
            if (pos + 4 > length)
                return 0;
            ma = f2dot14(data + pos);
            md = f2dot14(data + pos + 2);
            pos += 4;
        } else if (flags & 0x0080) {
            if (pos + 8 > length)
                return 0;
            ma = f2dot14(data + pos);
            mb = f2dot14(data + pos + 2);
            mc = f2dot14(data + pos + 4);
            md = f2dot14(data + pos + 6);
            pos += 8;
        }
        // The component's matrix applies first and the parent's second. With a parent of a = 0.02,
        // d = -0.02 and a component scale of 0.5, the child gets 0.01 and -0.01.
        font_transform child;
        child.a = t->a * ma + t->c * mb;
        child.b = t->b * ma + t->d * mb;
        child.c = t->a * mc + t->c * md;
        child.d = t->b * mc + t->d * md;
        if (offsets) {
            float ox = static_cast<float>(arg1), oy = static_cast<float>(arg2);
            // Apple's fonts scale the offset with the component; Microsoft's
            // (and fonts that say neither) do not.
            if ((flags & 0x0800) && !(flags & 0x1000)) {
                // A scale of 0.5 turns an offset of 100 into 50. If both flag bits are set, the
                // offset stays unscaled.
                const float sx = ma * ox + mc * oy, sy = mb * ox + md * oy;
                ox = sx;
                oy = sy;
            }
            // The offset is in the composite's font units, so it goes through the parent's matrix
            // before joining the parent's translation.
            child.e = t->e + t->a * ox + t->c * oy;
            child.f = t->f + t->b * ox + t->d * oy;
            if (!read_glyph(r, component, depth + 1, &child))
                return 0;
        } else {
            // Point matching: the component moves so that its point arg2
            // lands on this composite's point arg1.
            child.e = t->e;
            child.f = t->f;
            // The shift depends on where the component's points land, so it is read at the
            // parent's origin first and moved afterwards.
            const int start = p->count;
            if (!read_glyph(r, component, depth + 1, &child))
                return 0;
            // arg1 must name a point placed before this component and arg2 one of its own. A first
            // component has nothing before it to match and therefore fails here.
            if (arg1 >= start - first || arg2 >= p->count - start)
                return 0;
            // Both points are already transformed, so the difference needs no scaling: a target at
            // 12 and a component point at 9 move the component by 3.
            const float dx = p->x[first + arg1] - p->x[start + arg2];
            const float dy = p->y[first + arg1] - p->y[start + arg2];
            for (int i = start; i < p->count; i++) {
                p->x[i] += dx;
                p->y[i] += dy;
            }
        }
        // Bit 0x0020 announces another record.
        if (!(flags & 0x0020))
            return 1;
    }
}

// The gate for the glyph itself and for its components: it checks index, depth and budget, finds
// the bytes and picks the reader by contour count.
int read_glyph(reader *r, int glyph, int depth, const font_transform *t)
{
    const velk_font *f = r->font;
    // Depth alone does not bound the work: ten components at each of eight levels would make 10^8
    // reads, which the shared read counter stops.
    if (glyph < 0 || glyph >= f->glyph_count || depth > MAX_DEPTH || ++r->reads > MAX_COMPONENTS)
        return 0;
    std::uint32_t start, end;
    if (!glyph_range(f, glyph, &start, &end))
        return 0;
    if (start == end)
        return 1;
    const std::uint32_t length = end - start;
    // The fixed header is ten bytes: the contour count and four box values, which are not used
    // here.
    if (length < 10)
        return 0;
    const std::uint8_t *data = f->data + f->glyf_offset + start;
    // A negative count marks a composite, and zero succeeds without adding points.
    const int contours = font_i16(data);
    if (contours < 0)
        return read_composite(r, data, length, depth, t);
    return contours == 0 || read_simple(r, data, length, contours, t);
}

// Accumulates one edge's signed area into the rows it crosses.
void accumulate(float *acc, int w, int h, float x0, float y0, float x1, float y1)
{
    // Besides covering almost no area, a nearly flat edge would make the slope below blow up.
    if (std::fabs(y1 - y0) <= 0.000001f)
        return;
    // Edges are turned to run downwards and dir keeps the original direction, so that the two
    // sides of a shape cancel to the right of it.
    float dir = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    const double dxdy = (static_cast<double>(x1) - x0) / (static_cast<double>(y1) - y0);
    // The rows touched: y from 1.2 to 3.0 gives rows 1 and 2.
    int row = static_cast<int>(std::floor(y0));
    int last = static_cast<int>(std::ceil(y1)) - 1;
    if (row < 0)
        row = 0;
    if (last > h - 1)
        last = h - 1;
    const double width = w;
    for (; row <= last; row++) {
        const double ya = std::max<double>(y0, row), yb = std::min<double>(y1, row + 1.0);
        if (yb <= ya)
            continue;
        // Clamping to 0..w keeps the indices in the row. An edge at exactly w still writes cells w
        // and w + 1, which is why a row has w + 2 floats.
        double xa = x0 + (ya - y0) * dxdy, xb = x0 + (yb - y0) * dxdy;
        xa = std::clamp(xa, 0.0, width);
        xb = std::clamp(xb, 0.0, width);
        // The signed height covered in this row. Cells store changes in coverage, which
        // font_rasterise sums from left to right, so the shares added for one row total d.
        const double d = dir * (yb - ya);
        const double lo = std::min(xa, xb), hi = std::max(xa, xb);
        float *line = acc + static_cast<std::size_t>(row) * static_cast<std::size_t>(w + 2);
        const int i0 = static_cast<int>(std::floor(lo)), i1 = static_cast<int>(std::ceil(hi));
        // The edge stays within one pixel column. At x = 2.25 over a full row m is 0.25, so cells
        // 2 and 3 get 0.75 and 0.25, and the running sum is 0.75 in pixel 2 and 1 from there on.
        if (i1 <= i0 + 1) {
            const double m = (lo + hi) / 2 - i0;
            line[i0] += static_cast<float>(d * (1 - m));
            line[i0 + 1] += static_cast<float>(d * m);
            continue;
        }
        // k is the height gained per pixel of x. a0 is the triangle covered in the first pixel and
        // am the one left uncovered in the last. From x = 0.5 to 1.5, k is 1 and both are 0.125,
        // so the cells get 0.125, 0.75 and 0.125.
        const double k = 1 / (hi - lo);
        const double f0 = lo - i0;
        const double a0 = k / 2 * (1 - f0) * (1 - f0);
        const double f1 = hi - i1 + 1;
        const double am = k / 2 * f1 * f1;
        line[i0] += static_cast<float>(d * a0);
        if (i1 - i0 == 2) {
            line[i0 + 1] += static_cast<float>(d * (1 - a0 - am));
        } else {
            // second is the coverage reached in the second pixel. Coverage then climbs by k a
            // pixel, and cell i1 - 1 takes what is left. From x = 0 to 4 the cells get 0.125,
            // 0.25, 0.25, 0.25 and 0.125.
            const double second = k * (1.5 - f0);
            line[i0 + 1] += static_cast<float>(d * (second - a0));
            for (int x = i0 + 2; x <= i1 - 2; x++)
                line[x] += static_cast<float>(d * k);
            line[i1 - 1] += static_cast<float>(d * (1 - (second + (i1 - i0 - 3) * k) - am));
        }
        line[i1] += static_cast<float>(d * am);
    }
}

} // namespace

void font_edges_free(font_edges *e)
{
    velk_free(e->v);
    *e = font_edges{};
}

void font_edges_line(font_edges *e, float x0, float y0, float x1, float y1)
{
    if (e->failed)
        return;
    // One NaN or infinity would spoil the bounding box in font_rasterise, so it fails the whole
    // list.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        e->failed = 1;
        return;
    }
    if (y0 == y1)
        return;
    // Capacity starts at 64 floats, or 16 edges, and doubles, so one step is enough for four more.
    // The new pointer is held apart so that on failure e->v is still there for font_edges_free.
    if (e->count + 4 > e->capacity) {
        const std::size_t cap = e->capacity ? e->capacity * 2 : 64;
        float *bigger = static_cast<float *>(velk_realloc(e->v, cap * sizeof(float)));
        if (!bigger) {
            e->failed = 1;
            return;
        }
        e->v = bigger;
        e->capacity = cap;
    }
    float *v = e->v + e->count;
    v[0] = x0;
    v[1] = y0;
    v[2] = x1;
    v[3] = y1;
    e->count += 4;
}

// The pieces a curve is cut into: ceil(sqrt(k x dev)) for a curve whose
// largest second difference is dev pixels, 1..most; 0 (and the list failed)
// when dev is not finite.
static int pieces(font_edges *e, float dev, float k, int most)
{
    if (!std::isfinite(dev)) {
        e->failed = 1;
        return 0;
    }
    // With k = 8 for quadratics and 24 for cubics the chords stay within 1/32 pixel of the curve,
    // until most caps the count. A quadratic with dev 2 gets sqrt(16) = 4 pieces, a straight one
    // gets 1. dev is limited before the cast because a float too large for int has no defined
    // conversion.
    return std::clamp(static_cast<int>(std::ceil(std::sqrt(k * std::min(dev, 1e6f)))), 1, most);
}

void font_edges_quad(font_edges *e, float x0, float y0, float x1, float y1, float x2, float y2)
{
    // A failed list gives n = 0, so the loop adds nothing.
    const int n = pieces(e, std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2), 8, 64);
    float px = x0, py = y0;
    for (int i = 1; i <= n; i++) {
        // At i = n, t is exactly 1 and the last piece ends exactly on the end point, which leaves
        // no gap before the next segment.
        const float t = static_cast<float>(i) / static_cast<float>(n), mt = 1 - t;
        const float x = mt * mt * x0 + 2 * mt * t * x1 + t * t * x2;
        const float y = mt * mt * y0 + 2 * mt * t * y1 + t * t * y2;
        font_edges_line(e, px, py, x, y);
        px = x;
        py = y;
    }
}

void font_edges_cubic(font_edges *e, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                      float y3)
{
    // A cubic's second derivative runs linearly between these two differences, so the larger one
    // bounds its bend.
    const float dev = std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                               std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
    const int n = pieces(e, dev, 24, 128);
    float px = x0, py = y0;
    for (int i = 1; i <= n; i++) {
        const float t = static_cast<float>(i) / static_cast<float>(n), mt = 1 - t;
        const float b0 = mt * mt * mt, b1 = 3 * mt * mt * t, b2 = 3 * mt * t * t, b3 = t * t * t;
        const float x = b0 * x0 + b1 * x1 + b2 * x2 + b3 * x3;
        const float y = b0 * y0 + b1 * y1 + b2 * y2 + b3 * y3;
        font_edges_line(e, px, py, x, y);
        px = x;
        py = y;
    }
}

void font_points_free(font_points *p)
{
    velk_free(p->x);
    velk_free(p->y);
    velk_free(p->on);
    velk_free(p->ends);
    *p = font_points{};
}

int font_glyf_points(const velk_font *font, int glyph, const font_transform *t, font_points *p)
{
    if (!font->has_glyf)
        return 0;
    // A new reader gives this glyph a read budget of its own, while points already in p stay and
    // count towards MAX_POINTS.
    reader r{font, p, 0};
    return read_glyph(&r, glyph, 0, t) && !p->failed;
}

void font_points_edges(const font_points *p, font_edges *e)
{
    int first = 0;
    for (int c = 0; c < p->contours; c++) {
        // Ends that fall back or run past the points stop the walk before an index leaves the
        // arrays.
        const int last = p->ends[c];
        if (last < first || last >= p->count)
            break;
        // The start point: the first point when on the curve, else the last
        // (then not walked again), else the midpoint of the two.
        int from = first, to = last;
        float sx, sy;
        if (p->on[first]) {
            sx = p->x[first];
            sy = p->y[first];
            from = first + 1;
        } else if (p->on[last]) {
            sx = p->x[last];
            sy = p->y[last];
            to = last - 1;
        } else {
            sx = (p->x[first] + p->x[last]) / 2;
            sy = (p->y[first] + p->y[last]) / 2;
        }
        // (cx, cy) is the pen and (qx, qy) an off-curve point waiting for its end point; control
        // tells whether one is waiting.
        float cx = sx, cy = sy, qx = 0, qy = 0;
        bool control = false;
        for (int i = from; i <= to; i++) {
            const float x = p->x[i], y = p->y[i];
            if (p->on[i]) {
                if (control)
                    font_edges_quad(e, cx, cy, qx, qy, x, y);
                else
                    font_edges_line(e, cx, cy, x, y);
                cx = x;
                cy = y;
                control = false;
            } else {
                if (control) {
                    // Two off-curve points imply an on-curve point between.
                    const float mx = (qx + x) / 2, my = (qy + y) / 2;
                    font_edges_quad(e, cx, cy, qx, qy, mx, my);
                    cx = mx;
                    cy = my;
                }
                qx = x;
                qy = y;
                control = true;
            }
        }
        // Closes the contour back to its start, using up a waiting control point. The area sums
        // depend on this: an open contour would leave coverage running on to the right edge.
        if (control)
            font_edges_quad(e, cx, cy, qx, qy, sx, sy);
        else
            font_edges_line(e, cx, cy, sx, sy);
        first = last + 1;
    }
}

int font_rasterise(const font_edges *e, velk_font_bitmap *out)
{
    *out = velk_font_bitmap{};
    // A glyph without edges, such as a space, succeeds with an empty bitmap.
    if (e->count == 0)
        return 1;
    float minx = e->v[0], maxx = e->v[0], miny = e->v[1], maxy = e->v[1];
    for (std::size_t i = 0; i < e->count; i += 2) {
        minx = std::min(minx, e->v[i]);
        maxx = std::max(maxx, e->v[i]);
        miny = std::min(miny, e->v[i + 1]);
        maxy = std::max(maxy, e->v[i + 1]);
    }
    // The box grows outwards to whole pixels: x from -0.3 to 5.2 gives bx = -1 and a width of 7.
    // The sides are compared with the limit as doubles, before they become ints.
    const double bx = std::floor(minx), by = std::floor(miny);
    const double dw = std::ceil(maxx) - bx, dh = std::ceil(maxy) - by;
    if (dw <= 0 || dh <= 0)
        return 1;
    if (dw > MAX_SIDE || dh > MAX_SIDE)
        return 0;
    const int w = static_cast<int>(dw), h = static_cast<int>(dh);
    float *acc = static_cast<float *>(velk_calloc(static_cast<std::size_t>(h) * (w + 2), sizeof(float)));
    std::uint8_t *pixels = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(w) * h));
    if (!acc || !pixels) {
        velk_free(acc);
        velk_free(pixels);
        return 0;
    }
    const float ox = static_cast<float>(bx), oy = static_cast<float>(by);
    // Moves the edges so that the box's corner is at 0, 0, as accumulate expects.
    for (std::size_t i = 0; i < e->count; i += 4)
        accumulate(acc, w, h, e->v[i] - ox, e->v[i + 1] - oy, e->v[i + 2] - ox, e->v[i + 3] - oy);
    for (int y = 0; y < h; y++) {
        const float *line = acc + static_cast<std::size_t>(y) * (w + 2);
        std::uint8_t *px = pixels + static_cast<std::size_t>(y) * w;
        // The running sum turns the stored changes into coverage. Its sign depends only on contour
        // direction, so it is dropped, and overlapping contours that add up to 2 are held at 1. A
        // sum of -0.5 gives 128.
        float sum = 0;
        for (int x = 0; x < w; x++) {
            sum += line[x];
            px[x] = static_cast<std::uint8_t>(std::min(std::fabs(sum), 1.0f) * 255 + 0.5f);
        }
    }
    velk_free(acc);
    // left and top place the bitmap relative to the outline's origin, with top negative above it.
    // The pixels now belong to out, until velk_font_bitmap_free.
    out->width = w;
    out->height = h;
    out->left = static_cast<int>(bx);
    out->top = static_cast<int>(by);
    out->pixels = pixels;
    return 1;
}

// Clears out before anything can fail, so a result of 0 leaves it empty. Pixels it still holds
// must be freed beforehand, because clearing drops the pointer.
int velk_font_render(const velk_font *font, int glyph, velk_font_bitmap *out, float pixel_size, float x_offset)
{
    if (!out)
        return 0;
    *out = velk_font_bitmap{};
    // Written as a negated range, here and for the size below, so that NaN is refused too.
    if (!font || !(x_offset >= 0 && x_offset <= 1))
        return 0;
    const float s = pixel_size / static_cast<float>(font->units_per_em);
    if (!(s > 0) || !(pixel_size <= 2048))
        return 0;
    if (!font->has_glyf && !font->has_cff)
        return 0;
    // Font units point up and pixels down, hence -s. At 20 pixels and 1000 units an em s is 0.02,
    // and a point 700 units up lands at y = -14.
    const font_transform t{s, 0, 0, -s, x_offset, 0};
    font_points points{};
    font_edges edges{};
    int ok;
    if (font->has_glyf) {
        ok = font_glyf_points(font, glyph, &t, &points);
        if (ok)
            font_points_edges(&points, &edges);
    } else {
        ok = font_cff_edges(font, glyph, &t, &edges);
    }
    // The edge functions return nothing, so their failures show only in edges.failed.
    ok = ok && !edges.failed && font_rasterise(&edges, out);
    font_points_free(&points);
    font_edges_free(&edges);
    return ok;
}

void velk_font_bitmap_free(velk_font_bitmap *bitmap)
{
    if (!bitmap)
        return;
    velk_free(bitmap->pixels);
    *bitmap = velk_font_bitmap{};
}
