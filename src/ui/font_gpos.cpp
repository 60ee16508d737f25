// GPOS pair kerning: the lookups of the kern feature collected when a face
// opens, and a pair's adjustment from their pair-adjustment subtables.
#include <algorithm>
#include <cstring>

#include "ui/font_internal.h"
#include "util/mem.h"

namespace {

// Gathers the lookups named by the face's kern features once, at opening, and answers each pair
// query from the file's bytes in place. font_gpos_open stores the sorted lookup numbers and the
// lookup list's position; font_gpos_kerning passes each number to lookup_pair, which tries the
// subtables through pair_subtable. Within a lookup the first subtable that has the pair decides,
// while the values of different lookups add up. Reads go through reader or follow a check of the
// whole array, so damaged offsets lead to no match.
constexpr int MAX_LOOKUPS = 256;

// Bounded reads: every field is read only when it lies inside the file.
struct reader {
    const velk_font *f;
    bool fits(std::uint64_t at, std::uint64_t n) const
    {
        // Testing at first keeps the subtraction from going below zero, and no sum is formed that
        // could wrap.
        return at <= static_cast<std::uint64_t>(f->length) && n <= f->length - at;
    }
    // 0 (and ok cleared) for a field outside the file.
    std::uint32_t u16(std::uint64_t at, bool *ok) const
    {
        // ok is only ever cleared, never set, so a caller can do several reads and test it once.
        if (!fits(at, 2)) {
            *ok = false;
            return 0;
        }
        return font_u16(f->data + at);
    }
};

// The coverage index of a glyph, -1 when it is not covered.
long coverage_index(const reader &r, std::uint64_t at, int glyph)
{
    bool ok = true;
    const std::uint32_t format = r.u16(at, &ok), count = r.u16(at + 2, &ok);
    if (!ok)
        return -1;
    const std::uint32_t g = static_cast<std::uint32_t>(glyph);
    if (format == 1) {
        // The whole array is checked here, which lets the search below read entries without
        // further tests.
        if (!r.fits(at + 4, 2 * static_cast<std::uint64_t>(count)))
            return -1;
        // Glyph numbers are stored in ascending order, so a binary search works, and the position
        // found is itself the coverage index.
        std::uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            const std::uint32_t v = font_u16(r.f->data + at + 4 + 2 * mid);
            if (v == g)
                return mid;
            if (v < g)
                lo = mid + 1;
            else
                hi = mid;
        }
        return -1;
    }
    if (format == 2) {
        if (!r.fits(at + 4, 6 * static_cast<std::uint64_t>(count)))
            return -1;
        std::uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            const std::uint8_t *range = r.f->data + at + 4 + 6 * static_cast<std::uint64_t>(mid);
            const std::uint32_t start = font_u16(range), end = font_u16(range + 2);
            if (g < start)
                hi = mid;
            else if (g > end)
                lo = mid + 1;
            else
                return static_cast<long>(font_u16(range + 4)) + (g - start);
        }
    }
    return -1;
}

// The class of a glyph; 0 for any glyph the class definition does not list.
std::uint32_t class_of(const reader &r, std::uint64_t at, int glyph)
{
    bool ok = true;
    const std::uint32_t format = r.u16(at, &ok);
    const std::uint32_t g = static_cast<std::uint32_t>(glyph);
    if (!ok)
        return 0;
    if (format == 1) {
        const std::uint32_t start = r.u16(at + 2, &ok), count = r.u16(at + 4, &ok);
        // g < start is tested before the subtraction, which would otherwise wrap. With start 30
        // and count 5, glyph 32 uses entry 2 and glyph 35 is unlisted.
        if (!ok || g < start || g - start >= count)
            return 0;
        return r.u16(at + 6 + 2 * static_cast<std::uint64_t>(g - start), &ok);
    }
    if (format == 2) {
        const std::uint32_t count = r.u16(at + 2, &ok);
        if (!ok || !r.fits(at + 4, 6 * static_cast<std::uint64_t>(count)))
            return 0;
        // The ranges are sorted by glyph and do not overlap, so at most one can hold g.
        std::uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            const std::uint8_t *range = r.f->data + at + 4 + 6 * static_cast<std::uint64_t>(mid);
            if (g < font_u16(range))
                hi = mid;
            else if (g > font_u16(range + 2))
                lo = mid + 1;
            else
                return font_u16(range + 4);
        }
    }
    return 0;
}

// Bytes of a value record: two for each bit of the format's low byte.
std::uint32_t value_size(std::uint32_t format)
{
    // Format 0x5 has two bits set, so its record is 4 bytes; format 0 takes no room at all.
    return 2 * static_cast<std::uint32_t>(__builtin_popcount(format & 0xFF));
}

// XAdvance of the first value record plus XPlacement of the second.
int adjustment(const reader &r, std::uint64_t at, std::uint32_t vf1, std::uint32_t vf2, bool *ok)
{
    int v = 0;
    // Fields are packed in bit order and absent ones take no space, so XAdvance comes after
    // whichever placements are present: at byte 2 for format 0x5, at byte 0 for 0x4. The cast
    // restores the sign, 0xFFCE being -50.
    if (vf1 & 0x4)
        v += static_cast<std::int16_t>(r.u16(at + 2 * static_cast<std::uint32_t>(__builtin_popcount(vf1 & 0x3)), ok));
    // XPlacement is the lowest bit and so the first field of the second record, which starts right
    // after the first record.
    if (vf2 & 0x1)
        v += static_cast<std::int16_t>(r.u16(at + value_size(vf1), ok));
    return v;
}

// One pair-adjustment subtable; 1 when it has the pair.
int pair_subtable(const reader &r, std::uint64_t at, int left, int right, int *value)
{
    bool ok = true;
    const std::uint32_t format = r.u16(at, &ok), coverage = r.u16(at + 2, &ok);
    const std::uint32_t vf1 = r.u16(at + 4, &ok), vf2 = r.u16(at + 6, &ok);
    if (!ok)
        return 0;
    // Coverage lists left glyphs only; the right glyph is matched further down, by number or by
    // class.
    const long index = coverage_index(r, at + coverage, left);
    if (index < 0)
        return 0;
    const std::uint32_t record = value_size(vf1) + value_size(vf2);
    if (format == 1) {
        const std::uint32_t sets = r.u16(at + 8, &ok);
        if (!ok || static_cast<std::uint32_t>(index) >= sets)
            return 0;
        // Format 1 has one pair set per covered left glyph, picked by coverage index, with its
        // offset counted from the subtable's start.
        const std::uint64_t set = at + r.u16(at + 10 + 2 * static_cast<std::uint64_t>(index), &ok);
        const std::uint32_t count = r.u16(set, &ok);
        // A pair record is the right glyph's number followed by both value records; the records
        // are sorted by that number.
        const std::uint32_t size = 2 + record;
        if (!ok || !r.fits(set + 2, static_cast<std::uint64_t>(count) * size))
            return 0;
        std::uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            const std::uint64_t rec = set + 2 + static_cast<std::uint64_t>(mid) * size;
            const std::uint32_t second = font_u16(r.f->data + rec);
            if (second == static_cast<std::uint32_t>(right)) {
                *value = adjustment(r, rec + 2, vf1, vf2, &ok);
                return ok;
            }
            if (second < static_cast<std::uint32_t>(right))
                lo = mid + 1;
            else
                hi = mid;
        }
        return 0;
    }
    if (format == 2) {
        const std::uint32_t def1 = r.u16(at + 8, &ok), def2 = r.u16(at + 10, &ok);
        const std::uint32_t count1 = r.u16(at + 12, &ok), count2 = r.u16(at + 14, &ok);
        if (!ok)
            return 0;
        const std::uint32_t c1 = class_of(r, at + def1, left), c2 = class_of(r, at + def2, right);
        if (c1 >= count1 || c2 >= count2)
            return 0;
        // The values form a matrix with a row per left class and a column per right class. With
        // count2 4, classes 2 and 3 and 2-byte records, the entry is (2 * 4 + 3) * 2 = 22 bytes
        // past the header.
        const std::uint64_t rec = at + 16 + (static_cast<std::uint64_t>(c1) * count2 + c2) * record;
        if (!r.fits(rec, record))
            return 0;
        *value = adjustment(r, rec, vf1, vf2, &ok);
        // A matrix entry of 0 still counts as having the pair, so later subtables of the lookup
        // are not tried.
        return ok;
    }
    return 0;
}

// A lookup's first pair-adjustment subtable (direct or behind an extension)
// that has the pair; 1 with its value.
int lookup_pair(const reader &r, const velk_font *f, int index, int left, int right, int *value)
{
    bool ok = true;
    const std::uint64_t list = f->gpos_lookup_list;
    if (static_cast<std::uint32_t>(index) >= r.u16(list, &ok) || !ok)
        return 0;
    const std::uint64_t lookup = list + r.u16(list + 2 + 2 * static_cast<std::uint64_t>(index), &ok);
    const std::uint32_t type = r.u16(lookup, &ok), count = r.u16(lookup + 4, &ok);
    if (!ok)
        return 0;
    for (std::uint32_t i = 0; i < count; i++) {
        std::uint64_t sub = lookup + r.u16(lookup + 6 + 2 * static_cast<std::uint64_t>(i), &ok);
        std::uint32_t sub_type = type;
        if (!ok)
            return 0;
        // An extension subtable holds the real type and a 32-bit offset, counted from the
        // extension itself, for data beyond the reach of 16-bit offsets.
        if (type == 9) {
            if (r.u16(sub, &ok) != 1 || !ok || !r.fits(sub + 4, 4))
                continue;
            sub_type = r.u16(sub + 2, &ok);
            sub += font_u32(f->data + sub + 4);
        }
        if (sub_type == 2 && pair_subtable(r, sub, left, right, value))
            return 1;
    }
    return 0;
}

} // namespace

void font_gpos_open(velk_font *f, std::uint32_t offset, std::uint32_t length)
{
    const reader r{f};
    bool ok = true;
    if (length < 10 || r.u16(offset, &ok) != 1 || !ok)
        return;
    // Both offsets count from the start of GPOS. The script list is not consulted, so kern
    // features of every script and language are taken together.
    const std::uint64_t features = offset + static_cast<std::uint64_t>(r.u16(offset + 6, &ok));
    const std::uint64_t lookups = offset + static_cast<std::uint64_t>(r.u16(offset + 8, &ok));
    if (!ok || !r.fits(features, 2) || !r.fits(lookups, 2))
        return;
    std::uint16_t found[MAX_LOOKUPS];
    int count = 0;
    const std::uint32_t records = r.u16(features, &ok);
    for (std::uint32_t i = 0; ok && i < records; i++) {
        const std::uint64_t rec = features + 2 + 6 * static_cast<std::uint64_t>(i);
        if (!r.fits(rec, 6))
            break;
        if (std::memcmp(f->data + rec, "kern", 4) != 0)
            continue;
        // A feature's offset counts from the feature list, not from its record.
        const std::uint64_t feature = features + font_u16(f->data + rec + 4);
        const std::uint32_t n = r.u16(feature + 2, &ok);
        for (std::uint32_t k = 0; ok && k < n; k++) {
            const std::uint32_t index = r.u16(feature + 4 + 2 * static_cast<std::uint64_t>(k), &ok);
            // Features of several scripts often share a lookup. It must be kept once, because
            // values are summed and a repeat would count its kerning twice.
            if (!ok || std::find(found, found + count, index) != found + count)
                continue;
            // Further distinct lookups beyond the array's size are dropped; those already found
            // stay in use.
            if (count == MAX_LOOKUPS)
                break;
            found[count++] = static_cast<std::uint16_t>(index);
        }
    }
    if (count == 0)
        return;
    // Restores the order of the lookup list, whatever order the features named them in.
    std::sort(found, found + count);
    f->kern_lookups = static_cast<std::uint16_t *>(velk_alloc(sizeof(std::uint16_t) * count));
    // Without memory the face simply gets no GPOS kerning. The count is set only after the array
    // is filled, so it does not describe a missing one.
    if (!f->kern_lookups)
        return;
    std::memcpy(f->kern_lookups, found, sizeof(std::uint16_t) * count);
    f->kern_lookup_count = count;
    f->gpos_offset = offset;
    f->gpos_length = static_cast<std::int32_t>(length);
    f->gpos_lookup_list = static_cast<std::uint32_t>(lookups);
}

void font_gpos_free(velk_font *font)
{
    velk_free(font->kern_lookups);
    font->kern_lookups = nullptr;
    // With the count at 0, later kerning queries find nothing and do not touch the freed array.
    font->kern_lookup_count = 0;
}

int font_gpos_kerning(const velk_font *font, int left, int right, int *value)
{
    *value = 0;
    // Glyph numbers in the tables are 16 bits wide, so nothing outside that range can match.
    if (left < 0 || right < 0 || left > 0xFFFF || right > 0xFFFF)
        return 0;
    const reader r{font};
    int hit = 0;
    for (int i = 0; i < font->kern_lookup_count; i++) {
        int v = 0;
        // Two lookups giving -40 and 10 add up to -30. hit is kept apart from the sum, so a pair
        // listed with 0 can be told from a pair not listed.
        if (lookup_pair(r, font, font->kern_lookups[i], left, right, &v)) {
            *value += v;
            hit = 1;
        }
    }
    return hit;
}
