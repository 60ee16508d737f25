// Test fonts with CFF outlines and GPOS kerning written byte by byte: Type 2
// charstrings, name-keyed and CID-keyed tables (FDSelect 0 or 3, subroutines
// global and per font dict), and GPOS pair-adjustment lookups.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/sfnt_builder.h"

// A charstring written as numbers and operators: cs_num(v) for an operand,
// cs_op(x) for a one-byte operator, cs_esc(x) for 12 x.
struct cs_token {
    int kind; // 0 number (16-bit), 1 operator, 2 escape, 3 16.16 fixed, 4 a raw byte
    double value;
};
inline cs_token cs_raw(int byte) { return {4, static_cast<double>(byte)}; }
inline cs_token cs_num(double v) { return {v == static_cast<int>(v) ? 0 : 3, v}; }
inline cs_token cs_op(int x) { return {1, static_cast<double>(x)}; }
inline cs_token cs_esc(int x) { return {2, static_cast<double>(x)}; }

inline sfnt_bytes cs(std::initializer_list<cs_token> tokens)
{
    sfnt_bytes b;
    for (const cs_token &t : tokens) {
        if (t.kind == 1 || t.kind == 4) {
            b.push_back(static_cast<std::uint8_t>(t.value));
        } else if (t.kind == 2) {
            b.push_back(12);
            b.push_back(static_cast<std::uint8_t>(t.value));
        } else if (t.kind == 3) {
            b.push_back(255);
            sfnt_put32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(t.value * 65536)));
        } else {
            const int v = static_cast<int>(t.value);
            if (v >= -107 && v <= 107) {
                b.push_back(static_cast<std::uint8_t>(v + 139));
            } else {
                b.push_back(28);
                sfnt_put16(b, static_cast<std::uint16_t>(v));
            }
        }
    }
    return b;
}

inline sfnt_bytes cff_index(const std::vector<sfnt_bytes> &items)
{
    sfnt_bytes b;
    sfnt_put16(b, static_cast<std::uint32_t>(items.size()));
    if (items.empty())
        return b;
    b.push_back(4);
    std::uint32_t at = 1;
    for (const sfnt_bytes &i : items) {
        sfnt_put32(b, at);
        at += static_cast<std::uint32_t>(i.size());
    }
    sfnt_put32(b, at);
    for (const sfnt_bytes &i : items)
        b.insert(b.end(), i.begin(), i.end());
    return b;
}

// A DICT operand as a five-byte integer (so offsets never change a size).
inline void cff_dict_int(sfnt_bytes &b, std::int32_t v)
{
    b.push_back(29);
    sfnt_put32(b, static_cast<std::uint32_t>(v));
}

struct cff_font {
    std::vector<sfnt_bytes> charstrings;
    std::vector<sfnt_bytes> gsubrs;
    // One font dict's local Subrs each; a name-keyed font has exactly one.
    std::vector<std::vector<sfnt_bytes>> locals = {{}};
    bool cid = false;
    int fdselect_format = 3;
    std::vector<int> fd_of; // per glyph (CID fonts)
    int charstring_type = 2;
};

// The CFF table: header, Name, Top DICT, String and Global Subrs INDEXes,
// then the charset, CharStrings, the private dicts with their Subrs and, for
// a CID font, the FDArray and FDSelect.
inline sfnt_bytes cff_build(const cff_font &f)
{
    // Every DICT integer takes five bytes, so the Top DICT's size does not
    // depend on the offsets it holds.
    auto make_top = [&f](std::size_t charset_at, std::size_t chars_at, std::size_t private_size,
                         std::size_t private_at, std::size_t fd_array_at, std::size_t fd_select_at) {
        sfnt_bytes top;
        if (f.cid) {
            cff_dict_int(top, 391);
            cff_dict_int(top, 392);
            cff_dict_int(top, 0);
            top.push_back(12);
            top.push_back(30); // ROS
            cff_dict_int(top, static_cast<std::int32_t>(fd_array_at));
            top.push_back(12);
            top.push_back(36);
            cff_dict_int(top, static_cast<std::int32_t>(fd_select_at));
            top.push_back(12);
            top.push_back(37);
        } else {
            cff_dict_int(top, static_cast<std::int32_t>(private_size));
            cff_dict_int(top, static_cast<std::int32_t>(private_at));
            top.push_back(18);
        }
        cff_dict_int(top, static_cast<std::int32_t>(charset_at));
        top.push_back(15);
        cff_dict_int(top, static_cast<std::int32_t>(chars_at));
        top.push_back(17);
        top.push_back(static_cast<std::uint8_t>(f.charstring_type + 139));
        top.push_back(12);
        top.push_back(6);
        return top;
    };
    const std::size_t top_size = make_top(0, 0, 0, 0, 0, 0).size();
    sfnt_bytes head = {1, 0, 4, 4};
    const sfnt_bytes names = cff_index({sfnt_bytes{'T'}});
    const sfnt_bytes strings = cff_index({sfnt_bytes{'A', 'd', 'o', 'b', 'e'}, sfnt_bytes{'I', 'd', 'e', 'n', 't', 'i', 't', 'y'}});
    const sfnt_bytes gsubrs = cff_index(f.gsubrs);
    const std::size_t top_index = 2 + 1 + 8 + top_size;
    std::size_t at = head.size() + names.size() + top_index + strings.size() + gsubrs.size();

    const std::size_t glyphs = f.charstrings.size();
    sfnt_bytes charset = {0};
    for (std::size_t i = 1; i < glyphs; i++)
        sfnt_put16(charset, static_cast<std::uint32_t>(i));
    const std::size_t charset_at = at;
    at += charset.size();
    const sfnt_bytes chars = cff_index(f.charstrings);
    const std::size_t chars_at = at;
    at += chars.size();

    // Private dicts: Subrs right after each 6-byte dict (or an empty dict).
    std::vector<sfnt_bytes> privates;
    std::vector<std::size_t> private_at;
    for (const auto &subrs : f.locals) {
        sfnt_bytes p;
        if (!subrs.empty()) {
            cff_dict_int(p, 6);
            p.push_back(19);
            const sfnt_bytes x = cff_index(subrs);
            p.insert(p.end(), x.begin(), x.end());
        }
        private_at.push_back(at);
        at += p.size();
        privates.push_back(p);
    }
    auto private_size = [&f](std::size_t i) { return f.locals[i].empty() ? 0 : 6; };

    sfnt_bytes fd_array, fd_select;
    std::size_t fd_array_at = 0, fd_select_at = 0;
    if (f.cid) {
        std::vector<sfnt_bytes> dicts;
        for (std::size_t i = 0; i < f.locals.size(); i++) {
            sfnt_bytes d;
            cff_dict_int(d, static_cast<std::int32_t>(private_size(i)));
            cff_dict_int(d, static_cast<std::int32_t>(private_at[i]));
            d.push_back(18);
            dicts.push_back(d);
        }
        fd_array = cff_index(dicts);
        fd_array_at = at;
        at += fd_array.size();
        fd_select_at = at;
        fd_select.push_back(static_cast<std::uint8_t>(f.fdselect_format));
        if (f.fdselect_format == 0) {
            for (int fd : f.fd_of)
                fd_select.push_back(static_cast<std::uint8_t>(fd));
        } else {
            std::vector<std::pair<int, int>> ranges;
            for (std::size_t g = 0; g < f.fd_of.size(); g++)
                if (ranges.empty() || ranges.back().second != f.fd_of[g])
                    ranges.push_back({static_cast<int>(g), f.fd_of[g]});
            sfnt_put16(fd_select, static_cast<std::uint32_t>(ranges.size()));
            for (const auto &[first, fd] : ranges) {
                sfnt_put16(fd_select, static_cast<std::uint32_t>(first));
                fd_select.push_back(static_cast<std::uint8_t>(fd));
            }
            sfnt_put16(fd_select, static_cast<std::uint32_t>(f.fd_of.size()));
        }
    }

    const sfnt_bytes top = make_top(charset_at, chars_at, private_size(0), private_at[0], fd_array_at, fd_select_at);

    sfnt_bytes out = head;
    out.insert(out.end(), names.begin(), names.end());
    const sfnt_bytes top_x = cff_index({top});
    out.insert(out.end(), top_x.begin(), top_x.end());
    for (const sfnt_bytes *part : std::initializer_list<const sfnt_bytes *>{&strings, &gsubrs, &charset, &chars})
        out.insert(out.end(), part->begin(), part->end());
    for (const sfnt_bytes &p : privates)
        out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), fd_array.begin(), fd_array.end());
    out.insert(out.end(), fd_select.begin(), fd_select.end());
    return out;
}

// A whole OpenType face around a CFF table: glyph i at code point 'A' + i.
inline sfnt_font cff_face(const sfnt_bytes &cff, int glyphs)
{
    sfnt_font f;
    f.tag = "OTTO";
    f.glyphs.resize(static_cast<std::size_t>(glyphs));
    f.advances.assign(static_cast<std::size_t>(glyphs), 600);
    sfnt_cmap_sub map{3, 1, 4, {}};
    for (int i = 1; i < glyphs && i < 26; i++)
        map.map.push_back({static_cast<std::uint32_t>('A' + i), i});
    f.cmaps.push_back(map);
    f.drop = {"glyf", "loca"};
    f.extra["CFF "] = cff;
    return f;
}

// GPOS: a pair-adjustment subtable of format 1 (explicit pairs) or format 2
// (classes), each value record XAdvance only (format 4) unless told.
struct gpos_pair_sub {
    int format = 1;
    std::vector<int> coverage;                            // first glyphs, ascending
    std::vector<std::vector<std::pair<int, int>>> pairs;  // format 1: per covered glyph, {second, xadvance}
    std::vector<std::pair<int, int>> class1, class2;      // format 2: {glyph, class}, ascending glyphs
    std::vector<std::vector<int>> matrix;                 // format 2: [class1][class2] xadvance
    std::uint16_t vf1 = 4, vf2 = 0;
    int placement2 = 0; // XPlacement of the second record when vf2 has it
};

struct gpos_lookup {
    std::vector<gpos_pair_sub> subs;
    bool extension = false;
    int type = 2; // another type is skipped
};

struct gpos_feature {
    std::string tag;
    std::vector<int> lookups;
};

inline sfnt_bytes gpos_value(const gpos_pair_sub &s, int xadvance, bool second)
{
    sfnt_bytes b;
    const std::uint16_t vf = second ? s.vf2 : s.vf1;
    for (int bit = 0; bit < 8; bit++)
        if (vf & (1 << bit))
            sfnt_put16(b, static_cast<std::uint16_t>(bit == 2 ? xadvance : bit == 0 && second ? s.placement2 : 0));
    return b;
}

inline sfnt_bytes gpos_class_def(const std::vector<std::pair<int, int>> &classes)
{
    sfnt_bytes b; // format 2, one range a glyph
    sfnt_put16(b, 2);
    sfnt_put16(b, static_cast<std::uint32_t>(classes.size()));
    for (const auto &[g, c] : classes) {
        sfnt_put16(b, static_cast<std::uint32_t>(g));
        sfnt_put16(b, static_cast<std::uint32_t>(g));
        sfnt_put16(b, static_cast<std::uint32_t>(c));
    }
    return b;
}

inline sfnt_bytes gpos_subtable(const gpos_pair_sub &s)
{
    sfnt_bytes coverage; // format 1
    sfnt_put16(coverage, 1);
    sfnt_put16(coverage, static_cast<std::uint32_t>(s.coverage.size()));
    for (int g : s.coverage)
        sfnt_put16(coverage, static_cast<std::uint32_t>(g));
    sfnt_bytes b, tail;
    sfnt_put16(b, static_cast<std::uint32_t>(s.format));
    if (s.format == 1) {
        const std::size_t header = 10 + 2 * s.pairs.size();
        sfnt_put16(b, static_cast<std::uint32_t>(header));
        tail = coverage;
        sfnt_put16(b, s.vf1);
        sfnt_put16(b, s.vf2);
        sfnt_put16(b, static_cast<std::uint32_t>(s.pairs.size()));
        for (const auto &set : s.pairs) {
            sfnt_put16(b, static_cast<std::uint32_t>(header + tail.size()));
            sfnt_put16(tail, static_cast<std::uint32_t>(set.size()));
            for (const auto &[second, v] : set) {
                sfnt_put16(tail, static_cast<std::uint32_t>(second));
                const sfnt_bytes v1 = gpos_value(s, v, false), v2 = gpos_value(s, 0, true);
                tail.insert(tail.end(), v1.begin(), v1.end());
                tail.insert(tail.end(), v2.begin(), v2.end());
            }
        }
    } else {
        sfnt_bytes records;
        for (const auto &row : s.matrix)
            for (int v : row) {
                const sfnt_bytes v1 = gpos_value(s, v, false), v2 = gpos_value(s, 0, true);
                records.insert(records.end(), v1.begin(), v1.end());
                records.insert(records.end(), v2.begin(), v2.end());
            }
        const std::size_t header = 16 + records.size();
        const sfnt_bytes c1 = gpos_class_def(s.class1), c2 = gpos_class_def(s.class2);
        sfnt_put16(b, static_cast<std::uint32_t>(header));
        sfnt_put16(b, s.vf1);
        sfnt_put16(b, s.vf2);
        sfnt_put16(b, static_cast<std::uint32_t>(header + coverage.size()));
        sfnt_put16(b, static_cast<std::uint32_t>(header + coverage.size() + c1.size()));
        sfnt_put16(b, static_cast<std::uint32_t>(s.matrix.size()));
        sfnt_put16(b, static_cast<std::uint32_t>(s.matrix.empty() ? 0 : s.matrix[0].size()));
        b.insert(b.end(), records.begin(), records.end());
        tail = coverage;
        tail.insert(tail.end(), c1.begin(), c1.end());
        tail.insert(tail.end(), c2.begin(), c2.end());
    }
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

inline sfnt_bytes gpos_build(const std::vector<gpos_feature> &features, const std::vector<gpos_lookup> &lookups)
{
    sfnt_bytes feature_list;
    sfnt_put16(feature_list, static_cast<std::uint32_t>(features.size()));
    sfnt_bytes feature_tables;
    const std::size_t records = 2 + 6 * features.size();
    for (const gpos_feature &f : features) {
        feature_list.insert(feature_list.end(), f.tag.begin(), f.tag.end());
        sfnt_put16(feature_list, static_cast<std::uint32_t>(records + feature_tables.size()));
        sfnt_put16(feature_tables, 0);
        sfnt_put16(feature_tables, static_cast<std::uint32_t>(f.lookups.size()));
        for (int l : f.lookups)
            sfnt_put16(feature_tables, static_cast<std::uint32_t>(l));
    }
    feature_list.insert(feature_list.end(), feature_tables.begin(), feature_tables.end());

    sfnt_bytes lookup_list;
    sfnt_put16(lookup_list, static_cast<std::uint32_t>(lookups.size()));
    sfnt_bytes bodies;
    const std::size_t heads = 2 + 2 * lookups.size();
    for (const gpos_lookup &l : lookups) {
        sfnt_put16(lookup_list, static_cast<std::uint32_t>(heads + bodies.size()));
        sfnt_bytes lk;
        sfnt_put16(lk, l.extension ? 9 : static_cast<std::uint32_t>(l.type));
        sfnt_put16(lk, 0);
        sfnt_put16(lk, static_cast<std::uint32_t>(l.subs.size()));
        const std::size_t first = 6 + 2 * l.subs.size();
        sfnt_bytes subs;
        for (const gpos_pair_sub &s : l.subs) {
            sfnt_put16(lk, static_cast<std::uint32_t>(first + subs.size()));
            const sfnt_bytes body = gpos_subtable(s);
            if (l.extension) {
                sfnt_put16(subs, 1);
                sfnt_put16(subs, static_cast<std::uint32_t>(l.type));
                sfnt_put32(subs, 8);
            }
            subs.insert(subs.end(), body.begin(), body.end());
        }
        lk.insert(lk.end(), subs.begin(), subs.end());
        bodies.insert(bodies.end(), lk.begin(), lk.end());
    }
    lookup_list.insert(lookup_list.end(), bodies.begin(), bodies.end());

    sfnt_bytes g;
    sfnt_put32(g, 0x00010000);
    sfnt_put16(g, 10); // ScriptList: an empty one right after the header
    sfnt_put16(g, static_cast<std::uint32_t>(12));
    sfnt_put16(g, static_cast<std::uint32_t>(12 + feature_list.size()));
    sfnt_put16(g, 0);
    g.insert(g.end(), feature_list.begin(), feature_list.end());
    g.insert(g.end(), lookup_list.begin(), lookup_list.end());
    return g;
}
