// The font reader's tables: opening and validating the table directory, the
// Unicode cmap, horizontal metrics and the kern table's pair kerning.
#include "ui/font.h"

#include <cstdio>
#include <cstring>

#include "ui/font_internal.h"
#include "util/blob.h"
#include "util/mem.h"

namespace {

void say(char *err, std::size_t size, const char *sentence)
{
    if (err && size)
        std::snprintf(err, size, "%s", sentence);
}

struct table {
    std::uint32_t offset;
    std::uint32_t length;
};

// The first directory record with the tag; it counts only when the whole
// table lies inside the file.
int find_table(const velk_font *f, const char *tag, table *out)
{
    const std::uint32_t count = font_u16(f->data + 4);
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint8_t *rec = f->data + 12 + 16 * i;
        if (std::memcmp(rec, tag, 4) != 0)
            continue;
        const std::uint64_t offset = font_u32(rec + 8);
        const std::uint64_t length = font_u32(rec + 12);
        if (offset > static_cast<std::uint64_t>(f->length) || length > f->length - offset)
            return 0;
        out->offset = static_cast<std::uint32_t>(offset);
        out->length = static_cast<std::uint32_t>(length);
        return 1;
    }
    return 0;
}

// Rank of a Unicode subtable format: 12 over 4 over 6; 0 for any other.
int cmap_rank(std::uint32_t format)
{
    return format == 12 ? 3 : format == 4 ? 2 : format == 6 ? 1 : 0;
}

// Chooses the Unicode subtable among platform 0 and platform 3 encodings 1
// and 10; 0 when there is none.
int choose_cmap(velk_font *f, const table &cmap)
{
    if (cmap.length < 4)
        return 0;
    const std::uint8_t *base = f->data + cmap.offset;
    const std::uint32_t records = font_u16(base + 2);
    int best = 0;
    for (std::uint32_t i = 0; i < records && 4 + 8 * static_cast<std::uint64_t>(i) + 8 <= cmap.length; i++) {
        const std::uint8_t *rec = base + 4 + 8 * i;
        const std::uint32_t platform = font_u16(rec), encoding = font_u16(rec + 2);
        if (platform != 0 && !(platform == 3 && (encoding == 1 || encoding == 10)))
            continue;
        const std::uint64_t sub = static_cast<std::uint64_t>(cmap.offset) + font_u32(rec + 4);
        if (sub > static_cast<std::uint64_t>(f->length) || f->length - sub < 8)
            continue;
        const std::uint8_t *s = f->data + sub;
        const std::uint32_t format = font_u16(s);
        const int rank = cmap_rank(format);
        if (rank <= best)
            continue;
        const std::uint64_t length = format == 12 ? font_u32(s + 4) : font_u16(s + 2);
        if (length > f->length - sub)
            continue;
        best = rank;
        f->cmap_offset = static_cast<std::uint32_t>(sub);
        f->cmap_length = static_cast<std::uint32_t>(length);
        f->cmap_format = static_cast<std::int32_t>(format);
    }
    return best != 0;
}

// The checks of the open in their order; 0 with the sentence on failure.
int parse(velk_font *f, char *err, std::size_t size)
{
    const std::uint8_t *d = f->data;
    if (std::memcmp(d, "ttcf", 4) == 0) {
        say(err, size, "a font collection (.ttc) is not read");
        return 0;
    }
    if (std::memcmp(d, "\0\1\0\0", 4) != 0 && std::memcmp(d, "OTTO", 4) != 0 && std::memcmp(d, "true", 4) != 0) {
        say(err, size, "not an OpenType font");
        return 0;
    }
    if (12 + 16 * static_cast<std::uint64_t>(font_u16(d + 4)) > static_cast<std::uint64_t>(f->length)) {
        say(err, size, "the table directory runs past the file");
        return 0;
    }

    table head{}, maxp{}, hhea{}, hmtx{}, cmap{};
    if (!find_table(f, "head", &head) || head.length < 54) {
        say(err, size, "no head table");
        return 0;
    }
    f->units_per_em = static_cast<std::int32_t>(font_u16(d + head.offset + 18));
    f->long_loca = font_i16(d + head.offset + 50) != 0;
    if (f->units_per_em < 16 || f->units_per_em > 16384) {
        say(err, size, "head: units per em out of range");
        return 0;
    }
    if (!find_table(f, "maxp", &maxp) || maxp.length < 6) {
        say(err, size, "no maxp table");
        return 0;
    }
    f->glyph_count = static_cast<std::int32_t>(font_u16(d + maxp.offset + 4));
    if (!find_table(f, "hhea", &hhea) || hhea.length < 36) {
        say(err, size, "no hhea table");
        return 0;
    }
    f->ascender = font_i16(d + hhea.offset + 4);
    f->descender = font_i16(d + hhea.offset + 6);
    f->line_gap = font_i16(d + hhea.offset + 8);
    f->hmetric_count = static_cast<std::int32_t>(font_u16(d + hhea.offset + 34));
    if (!find_table(f, "hmtx", &hmtx) || hmtx.length < 4 * static_cast<std::uint64_t>(f->hmetric_count)) {
        say(err, size, "no hmtx table");
        return 0;
    }
    f->hmtx_offset = hmtx.offset;
    f->hmtx_length = static_cast<std::int32_t>(hmtx.length);
    if (!find_table(f, "cmap", &cmap) || !choose_cmap(f, cmap)) {
        say(err, size, "no Unicode cmap");
        return 0;
    }

    table glyf{}, loca{}, cff{};
    const std::uint64_t loca_need = (static_cast<std::uint64_t>(f->glyph_count) + 1) * (f->long_loca ? 4 : 2);
    if (find_table(f, "glyf", &glyf) && find_table(f, "loca", &loca) && loca.length >= loca_need) {
        f->has_glyf = 1;
        f->glyf_offset = glyf.offset;
        f->glyf_length = static_cast<std::int32_t>(glyf.length);
        f->loca_offset = loca.offset;
        f->loca_length = static_cast<std::int32_t>(loca.length);
    } else if (find_table(f, "CFF ", &cff)) {
        if (!font_cff_open(f, cff.offset, cff.length, err, size)) {
            if (!err || !size || !err[0])
                say(err, size, "malformed CFF table");
            return 0;
        }
    } else {
        say(err, size, find_table(f, "CFF2", &cff) ? "CFF2 outlines (variable .otf) are not read"
                                                   : "no outlines (glyf / loca or CFF)");
        return 0;
    }

    table kern{}, gpos{};
    if (find_table(f, "kern", &kern)) {
        f->kern_offset = kern.offset;
        f->kern_length = static_cast<std::int32_t>(kern.length);
    }
    if (find_table(f, "GPOS", &gpos))
        font_gpos_open(f, gpos.offset, gpos.length);
    return 1;
}

int glyph_format12(const velk_font *f, std::uint32_t code)
{
    const std::uint8_t *s = f->data + f->cmap_offset;
    if (f->cmap_length < 16)
        return 0;
    const std::uint32_t groups = font_u32(s + 12);
    if ((f->cmap_length - 16) / 12 < groups)
        return 0;
    std::uint32_t lo = 0, hi = groups;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const std::uint8_t *g = s + 16 + 12 * static_cast<std::size_t>(mid);
        if (code < font_u32(g))
            hi = mid;
        else if (code > font_u32(g + 4))
            lo = mid + 1;
        else {
            const std::uint64_t glyph = static_cast<std::uint64_t>(font_u32(g + 8)) + (code - font_u32(g));
            return glyph < static_cast<std::uint64_t>(f->glyph_count) ? static_cast<int>(glyph) : 0;
        }
    }
    return 0;
}

int glyph_format4(const velk_font *f, std::uint32_t code)
{
    const std::uint8_t *s = f->data + f->cmap_offset;
    const std::uint32_t length = f->cmap_length;
    if (code > 0xFFFF || length < 16)
        return 0;
    const std::uint32_t segs = font_u16(s + 6) / 2;
    if (length < 16 + 8 * segs)
        return 0;
    std::uint32_t lo = 0, hi = segs;
    while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        if (font_u16(s + 14 + 2 * mid) < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == segs)
        return 0;
    const std::uint32_t start = font_u16(s + 16 + 2 * segs + 2 * lo);
    if (code < start)
        return 0;
    const std::uint32_t delta = font_u16(s + 16 + 4 * segs + 2 * lo);
    const std::uint32_t range_at = 16 + 6 * segs + 2 * lo;
    const std::uint32_t range = font_u16(s + range_at);
    std::uint32_t glyph;
    if (range == 0) {
        glyph = (code + delta) & 0xFFFF;
    } else {
        const std::uint64_t at = static_cast<std::uint64_t>(range_at) + range + 2 * (code - start);
        if (at + 2 > length)
            return 0;
        glyph = font_u16(s + at);
        if (glyph != 0)
            glyph = (glyph + delta) & 0xFFFF;
    }
    return glyph < static_cast<std::uint32_t>(f->glyph_count) ? static_cast<int>(glyph) : 0;
}

int glyph_format6(const velk_font *f, std::uint32_t code)
{
    const std::uint8_t *s = f->data + f->cmap_offset;
    if (f->cmap_length < 10)
        return 0;
    const std::uint32_t first = font_u16(s + 6), count = font_u16(s + 8);
    if (code < first || code - first >= count)
        return 0;
    const std::uint64_t at = 10 + 2 * static_cast<std::uint64_t>(code - first);
    if (at + 2 > f->cmap_length)
        return 0;
    const std::uint32_t glyph = font_u16(s + at);
    return glyph < static_cast<std::uint32_t>(f->glyph_count) ? static_cast<int>(glyph) : 0;
}

// The pair's value in one format-0 kern subtable of count pairs; 0 when absent.
int kern_pairs(const std::uint8_t *pairs, std::uint32_t count, std::uint32_t key)
{
    std::uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const std::uint8_t *p = pairs + 6 * static_cast<std::size_t>(mid);
        const std::uint32_t k = font_u32(p);
        if (k == key)
            return font_i16(p + 4);
        if (k < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

} // namespace

velk_font *velk_font_open(const void *bytes, std::size_t length, char *err, std::size_t size)
{
    if (err && size)
        err[0] = '\0';
    if (!bytes || length < 12 || length > 0x7FFFFFFF) {
        say(err, size, "not a font (too small)");
        return nullptr;
    }
    velk_font *f = static_cast<velk_font *>(velk_calloc(1, sizeof(velk_font)));
    std::uint8_t *copy = static_cast<std::uint8_t *>(velk_alloc(length));
    if (!f || !copy) {
        velk_free(f);
        velk_free(copy);
        say(err, size, "out of memory");
        return nullptr;
    }
    std::memcpy(copy, bytes, length);
    f->data = copy;
    f->length = static_cast<std::int32_t>(length);
    if (!parse(f, err, size)) {
        velk_font_free(f);
        return nullptr;
    }
    return f;
}

velk_font *velk_font_load(const char *path, char *err, std::size_t size)
{
    if (err && size)
        err[0] = '\0';
    blob b{};
    if (!path || !blob_read_file(&b, path)) {
        say(err, size, "cannot read the file");
        return nullptr;
    }
    velk_font *f = velk_font_open(b.data, b.length, err, size);
    blob_free(&b);
    return f;
}

void velk_font_free(velk_font *font)
{
    if (!font)
        return;
    font_cff_free(font);
    font_gpos_free(font);
    velk_free(font->data);
    velk_free(font);
}

velk_font_metrics velk_font_get_metrics(const velk_font *font)
{
    velk_font_metrics m{};
    if (font) {
        m.units_per_em = font->units_per_em;
        m.ascender = font->ascender;
        m.descender = font->descender;
        m.line_gap = font->line_gap;
        m.glyph_count = font->glyph_count;
    }
    return m;
}

int velk_font_glyph(const velk_font *font, std::uint32_t code)
{
    if (!font || !font->cmap_offset)
        return 0;
    switch (font->cmap_format) {
    case 12:
        return glyph_format12(font, code);
    case 4:
        return glyph_format4(font, code);
    case 6:
        return glyph_format6(font, code);
    default:
        return 0;
    }
}

int velk_font_advance(const velk_font *font, int glyph)
{
    if (!font || glyph < 0 || glyph >= font->glyph_count || font->hmetric_count <= 0)
        return 0;
    const int metric = glyph < font->hmetric_count ? glyph : font->hmetric_count - 1;
    return static_cast<int>(font_u16(font->data + font->hmtx_offset + 4 * static_cast<std::size_t>(metric)));
}

int velk_font_kerning(const velk_font *font, int left, int right)
{
    // GPOS kerning, when the face has kern lookups, is the only answer.
    if (font && font->kern_lookup_count > 0) {
        int value = 0;
        font_gpos_kerning(font, left, right, &value);
        return value;
    }
    if (!font || !font->kern_offset || font->kern_length < 10 || left < 0 || right < 0 || left > 0xFFFF ||
        right > 0xFFFF)
        return 0;
    const std::uint8_t *k = font->data + font->kern_offset;
    const std::uint32_t length = static_cast<std::uint32_t>(font->kern_length);
    if (font_u16(k) != 0) // Apple's version-1 table is not read
        return 0;
    const std::uint32_t key = static_cast<std::uint32_t>(left) << 16 | static_cast<std::uint32_t>(right);
    const std::uint32_t subtables = font_u16(k + 2);
    std::uint64_t at = 4;
    int sum = 0;
    for (std::uint32_t i = 0; i < subtables; i++) {
        if (at + 6 > length)
            break;
        const std::uint8_t *s = k + at;
        const std::uint32_t sub_length = font_u16(s + 2), coverage = font_u16(s + 4);
        if (sub_length < 6 || at + sub_length > length)
            break;
        const std::uint32_t format = coverage >> 8, flags = coverage & 0xFF;
        // Format 0, horizontal, neither minimum values nor cross-stream.
        if (format == 0 && (flags & 0x07) == 0x01 && sub_length >= 14) {
            std::uint32_t pairs = font_u16(s + 6);
            if (pairs > (sub_length - 14) / 6)
                pairs = (sub_length - 14) / 6;
            sum += kern_pairs(s + 14, pairs, key);
        }
        at += sub_length;
    }
    return sum;
}
