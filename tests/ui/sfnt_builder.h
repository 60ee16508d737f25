// Writes small TrueType files for the font reader's tests: glyf outlines,
// cmap subtables of formats 4, 6 and 12, metrics and kern pairs, byte-exact.
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using sfnt_bytes = std::vector<std::uint8_t>;

inline void sfnt_put16(sfnt_bytes &b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

inline void sfnt_put32(sfnt_bytes &b, std::uint32_t v)
{
    sfnt_put16(b, v >> 16);
    sfnt_put16(b, v & 0xFFFF);
}

inline void sfnt_set16(sfnt_bytes &b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

inline void sfnt_set32(sfnt_bytes &b, std::size_t at, std::uint32_t v)
{
    sfnt_set16(b, at, v >> 16);
    sfnt_set16(b, at + 2, v & 0xFFFF);
}

struct sfnt_point {
    int x, y;
    bool on;
};

// A simple glyph: contours of points; every coordinate a 16-bit delta.
inline sfnt_bytes sfnt_simple_glyph(const std::vector<std::vector<sfnt_point>> &contours)
{
    sfnt_bytes b;
    std::vector<sfnt_point> all;
    for (const auto &c : contours)
        all.insert(all.end(), c.begin(), c.end());
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    for (const sfnt_point &p : all) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    sfnt_put16(b, static_cast<std::uint32_t>(contours.size()));
    for (int v : {xmin, ymin, xmax, ymax})
        sfnt_put16(b, static_cast<std::uint16_t>(v));
    int end = -1;
    for (const auto &c : contours) {
        end += static_cast<int>(c.size());
        sfnt_put16(b, static_cast<std::uint32_t>(end));
    }
    sfnt_put16(b, 0); // no instructions
    for (const sfnt_point &p : all)
        b.push_back(p.on ? 1 : 0);
    int last = 0;
    for (const sfnt_point &p : all) {
        sfnt_put16(b, static_cast<std::uint16_t>(p.x - last));
        last = p.x;
    }
    last = 0;
    for (const sfnt_point &p : all) {
        sfnt_put16(b, static_cast<std::uint16_t>(p.y - last));
        last = p.y;
    }
    return b;
}

// An axis-aligned rectangle as one clockwise contour (y up).
inline sfnt_bytes sfnt_rect_glyph(int x0, int y0, int x1, int y1)
{
    return sfnt_simple_glyph({{{x0, y0, true}, {x0, y1, true}, {x1, y1, true}, {x1, y0, true}}});
}

struct sfnt_component {
    int glyph;
    std::uint16_t flags; // 0x0002 (offsets) and the scale flags; the rest is set here
    int arg1, arg2;
    std::vector<int> matrix; // F2Dot14 values: 1 (0x0008), 2 (0x0040) or 4 (0x0080)
};

inline sfnt_bytes sfnt_composite_glyph(const std::vector<sfnt_component> &parts)
{
    sfnt_bytes b;
    sfnt_put16(b, 0xFFFF); // -1 contours
    for (int i = 0; i < 4; i++)
        sfnt_put16(b, 0);
    for (std::size_t i = 0; i < parts.size(); i++) {
        const sfnt_component &c = parts[i];
        std::uint16_t flags = static_cast<std::uint16_t>(c.flags | 0x0001); // 16-bit arguments
        if (i + 1 < parts.size())
            flags |= 0x0020;
        sfnt_put16(b, flags);
        sfnt_put16(b, static_cast<std::uint32_t>(c.glyph));
        sfnt_put16(b, static_cast<std::uint16_t>(c.arg1));
        sfnt_put16(b, static_cast<std::uint16_t>(c.arg2));
        for (int m : c.matrix)
            sfnt_put16(b, static_cast<std::uint16_t>(m));
    }
    return b;
}

struct sfnt_cmap_sub {
    int platform, encoding, format;
    std::vector<std::pair<std::uint32_t, int>> map; // code point -> glyph, ascending
};

struct sfnt_kern_sub {
    std::uint16_t coverage; // format << 8 | flags
    std::vector<std::tuple<int, int, int>> pairs; // ascending by (left, right)
};

struct sfnt_font {
    std::string tag = std::string("\0\1\0\0", 4);
    int units_per_em = 1000;
    int ascender = 800, descender = -200, line_gap = 90;
    int long_loca = 1;
    std::vector<sfnt_bytes> glyphs;
    std::vector<int> advances; // long metrics; glyphs past them repeat the last
    std::vector<sfnt_cmap_sub> cmaps;
    int kern_version = 0;
    std::vector<sfnt_kern_sub> kerns;
    std::map<std::string, sfnt_bytes> extra; // further tables, or replacements by tag
    std::vector<std::string> drop;           // tables left out
};

inline sfnt_bytes sfnt_cmap_subtable(const sfnt_cmap_sub &s)
{
    sfnt_bytes b;
    if (s.format == 12) {
        sfnt_put16(b, 12);
        sfnt_put16(b, 0);
        sfnt_put32(b, static_cast<std::uint32_t>(16 + 12 * s.map.size()));
        sfnt_put32(b, 0);
        sfnt_put32(b, static_cast<std::uint32_t>(s.map.size()));
        for (const auto &[code, glyph] : s.map) {
            sfnt_put32(b, code);
            sfnt_put32(b, code);
            sfnt_put32(b, static_cast<std::uint32_t>(glyph));
        }
    } else if (s.format == 6) {
        const std::uint32_t first = s.map.empty() ? 0 : s.map.front().first;
        const std::uint32_t count = s.map.empty() ? 0 : s.map.back().first - first + 1;
        std::vector<int> entries(count, 0);
        for (const auto &[code, glyph] : s.map)
            entries[code - first] = glyph;
        sfnt_put16(b, 6);
        sfnt_put16(b, 10 + 2 * count);
        sfnt_put16(b, 0);
        sfnt_put16(b, first);
        sfnt_put16(b, count);
        for (int g : entries)
            sfnt_put16(b, static_cast<std::uint32_t>(g));
    } else {
        // Format 4: one segment a code point through the glyph index array
        // (odd code points) or the delta (even ones), then the end segment.
        const std::size_t segs = s.map.size() + 1;
        std::vector<std::uint32_t> ends, starts, deltas, ranges, array;
        for (std::size_t i = 0; i < s.map.size(); i++) {
            const auto [code, glyph] = s.map[i];
            ends.push_back(code);
            starts.push_back(code);
            if (code & 1) {
                deltas.push_back(0);
                ranges.push_back(static_cast<std::uint32_t>(2 * (segs - i + array.size())));
                array.push_back(static_cast<std::uint32_t>(glyph));
            } else {
                deltas.push_back((static_cast<std::uint32_t>(glyph) - code) & 0xFFFF);
                ranges.push_back(0);
            }
        }
        ends.push_back(0xFFFF);
        starts.push_back(0xFFFF);
        deltas.push_back(1);
        ranges.push_back(0);
        sfnt_put16(b, 4);
        sfnt_put16(b, static_cast<std::uint32_t>(16 + 8 * segs + 2 * array.size()));
        sfnt_put16(b, 0);
        sfnt_put16(b, static_cast<std::uint32_t>(2 * segs));
        sfnt_put16(b, 0);
        sfnt_put16(b, 0);
        sfnt_put16(b, 0);
        for (auto v : ends)
            sfnt_put16(b, v);
        sfnt_put16(b, 0);
        for (const auto *list : {&starts, &deltas, &ranges, &array})
            for (auto v : *list)
                sfnt_put16(b, v);
    }
    return b;
}

inline sfnt_bytes sfnt_build(const sfnt_font &f)
{
    std::map<std::string, sfnt_bytes> tables;
    const int glyphs = static_cast<int>(f.glyphs.size());

    sfnt_bytes head(54, 0);
    sfnt_set32(head, 0, 0x00010000);
    sfnt_set32(head, 12, 0x5F0F3CF5);
    sfnt_set16(head, 18, static_cast<std::uint32_t>(f.units_per_em));
    sfnt_set16(head, 50, static_cast<std::uint32_t>(f.long_loca));
    tables["head"] = head;

    sfnt_bytes maxp(6, 0);
    sfnt_set32(maxp, 0, 0x00005000);
    sfnt_set16(maxp, 4, static_cast<std::uint32_t>(glyphs));
    tables["maxp"] = maxp;

    sfnt_bytes hhea(36, 0);
    sfnt_set32(hhea, 0, 0x00010000);
    sfnt_set16(hhea, 4, static_cast<std::uint16_t>(f.ascender));
    sfnt_set16(hhea, 6, static_cast<std::uint16_t>(f.descender));
    sfnt_set16(hhea, 8, static_cast<std::uint16_t>(f.line_gap));
    sfnt_set16(hhea, 34, static_cast<std::uint32_t>(f.advances.size()));
    tables["hhea"] = hhea;

    sfnt_bytes hmtx;
    for (int a : f.advances) {
        sfnt_put16(hmtx, static_cast<std::uint32_t>(a));
        sfnt_put16(hmtx, 0);
    }
    for (int i = static_cast<int>(f.advances.size()); i < glyphs; i++)
        sfnt_put16(hmtx, 0);
    tables["hmtx"] = hmtx;

    sfnt_bytes glyf, loca;
    for (const sfnt_bytes &g : f.glyphs) {
        f.long_loca ? sfnt_put32(loca, static_cast<std::uint32_t>(glyf.size()))
                    : sfnt_put16(loca, static_cast<std::uint32_t>(glyf.size() / 2));
        glyf.insert(glyf.end(), g.begin(), g.end());
        if (glyf.size() & 1)
            glyf.push_back(0);
    }
    f.long_loca ? sfnt_put32(loca, static_cast<std::uint32_t>(glyf.size()))
                : sfnt_put16(loca, static_cast<std::uint32_t>(glyf.size() / 2));
    tables["glyf"] = glyf;
    tables["loca"] = loca;

    sfnt_bytes cmap;
    sfnt_put16(cmap, 0);
    sfnt_put16(cmap, static_cast<std::uint32_t>(f.cmaps.size()));
    std::vector<sfnt_bytes> subs;
    std::size_t at = 4 + 8 * f.cmaps.size();
    for (const sfnt_cmap_sub &s : f.cmaps) {
        subs.push_back(sfnt_cmap_subtable(s));
        sfnt_put16(cmap, static_cast<std::uint32_t>(s.platform));
        sfnt_put16(cmap, static_cast<std::uint32_t>(s.encoding));
        sfnt_put32(cmap, static_cast<std::uint32_t>(at));
        at += subs.back().size();
    }
    for (const sfnt_bytes &s : subs)
        cmap.insert(cmap.end(), s.begin(), s.end());
    tables["cmap"] = cmap;

    if (!f.kerns.empty()) {
        sfnt_bytes kern;
        sfnt_put16(kern, static_cast<std::uint32_t>(f.kern_version));
        sfnt_put16(kern, static_cast<std::uint32_t>(f.kerns.size()));
        for (const sfnt_kern_sub &s : f.kerns) {
            sfnt_put16(kern, 0);
            sfnt_put16(kern, static_cast<std::uint32_t>(14 + 6 * s.pairs.size()));
            sfnt_put16(kern, s.coverage);
            sfnt_put16(kern, static_cast<std::uint32_t>(s.pairs.size()));
            for (int i = 0; i < 3; i++)
                sfnt_put16(kern, 0);
            for (const auto &[l, r, v] : s.pairs) {
                sfnt_put16(kern, static_cast<std::uint32_t>(l));
                sfnt_put16(kern, static_cast<std::uint32_t>(r));
                sfnt_put16(kern, static_cast<std::uint16_t>(v));
            }
        }
        tables["kern"] = kern;
    }
    for (const auto &[tag, bytes] : f.extra)
        tables[tag] = bytes;
    for (const std::string &tag : f.drop)
        tables.erase(tag);

    sfnt_bytes out(f.tag.begin(), f.tag.end());
    sfnt_put16(out, static_cast<std::uint32_t>(tables.size()));
    for (int i = 0; i < 3; i++)
        sfnt_put16(out, 0);
    std::size_t offset = 12 + 16 * tables.size();
    for (const auto &[tag, bytes] : tables) {
        out.insert(out.end(), tag.begin(), tag.end());
        sfnt_put32(out, 0);
        sfnt_put32(out, static_cast<std::uint32_t>(offset));
        sfnt_put32(out, static_cast<std::uint32_t>(bytes.size()));
        offset += (bytes.size() + 3) & ~static_cast<std::size_t>(3);
    }
    for (const auto &[tag, bytes] : tables) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        while (out.size() & 3)
            out.push_back(0);
    }
    return out;
}

// The position of a table's directory record in a built font (0 when none).
inline std::size_t sfnt_record(const sfnt_bytes &b, const char *tag)
{
    const std::size_t count = static_cast<std::size_t>(b[4]) << 8 | b[5];
    for (std::size_t i = 0; i < count; i++)
        if (std::memcmp(b.data() + 12 + 16 * i, tag, 4) == 0)
            return 12 + 16 * i;
    return 0;
}

// The offset of a table in a built font.
inline std::size_t sfnt_font_table(const sfnt_bytes &b, const char *tag)
{
    const std::size_t r = sfnt_record(b, tag);
    return static_cast<std::size_t>(b[r + 8]) << 24 | static_cast<std::size_t>(b[r + 9]) << 16 |
           static_cast<std::size_t>(b[r + 10]) << 8 | b[r + 11];
}
