#!/usr/bin/env python3
"""Writes the font reader's fuzz seed corpus (tests/fuzz/corpus/otf/): small
TrueType faces built with fontTools (simple and composite outlines, cmap
formats 4, 6 and 12, a kern table, short and long loca), and damaged copies
of them (truncated tables, offsets past the end, huge counts).
Usage: otf_corpus.py OUTPUT_FOLDER"""
import io
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._c_m_a_p import cmap_format_6
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0


def rect(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def ring():
    pen = TTGlyphPen(None)
    pen.moveTo((300, 0))
    pen.qCurveTo((0, 0), (0, 350), (0, 700), (300, 700))
    pen.qCurveTo((600, 700), (600, 350), (600, 0), (300, 0))
    pen.closePath()
    pen.moveTo((300, 150))
    pen.qCurveTo((450, 150), (450, 550), (300, 550))
    pen.qCurveTo((150, 550), (150, 150), (300, 150))
    pen.closePath()
    return pen.glyph()


def composite(parts):
    g = Glyph()
    g.numberOfContours = -1
    g.components = []
    for name, x, y, flags, transform in parts:
        c = GlyphComponent()
        c.glyphName = name
        c.x, c.y = x, y
        c.flags = flags
        if transform:
            c.transform = transform
        g.components.append(c)
    return g


def build(cmap_formats=(4,), with_kern=True, upem=1000, big_loca=False):
    order = ['.notdef', 'space', 'A', 'O', 'Agrave', 'grave', 'B', 'deep', 'emoji', 'matched']
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(order)
    cmap = {0x20: 'space', 0x41: 'A', 0x4F: 'O', 0xC0: 'Agrave', 0x60: 'grave', 0x42: 'B', 0x44: 'deep',
            0x4D: 'matched'}
    if 12 in cmap_formats:
        cmap[0x1F600] = 'emoji'
    fb.setupCharacterMap(cmap)
    glyphs = {
        '.notdef': rect(50, 0, 450, 700),
        'space': Glyph(),
        'A': rect(0, 0, 500, 700),
        'O': ring(),
        'grave': rect(150, 750, 300, 900),
        'Agrave': composite([('A', 0, 0, 0, None), ('grave', 100, 20, 0x0800, [[0.5, 0], [0, 0.5]])]),
        'B': composite([('O', 0, 0, 0, [[0.75, 0.25], [-0.25, 0.75]])]),
        'deep': composite([('Agrave', 10, 0, 0, None), ('B', 600, 0, 0, None)]),
        'emoji': ring(),
        'matched': composite([('A', 0, 0, 0, None), ('A', 0, 0, 0, None)]),
    }
    if big_loca:
        glyphs['emoji'] = rect(0, 0, 30, 30)
    fb.setupGlyf(glyphs)
    # Point matching: the second A's point 0 on the first's point 2.
    matched = fb.font['glyf']['matched']
    matched.components[1].flags = 0
    matched.components[1].firstPt, matched.components[1].secondPt = 2, 0
    del matched.components[1].x, matched.components[1].y
    fb.setupHorizontalMetrics({name: (600, 0) for name in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Seed', 'styleName': 'Regular'})
    fb.setupOS2()
    fb.setupPost()
    if 6 in cmap_formats:
        sub = cmap_format_6(6)
        sub.platformID, sub.platEncID, sub.language = 3, 1, 0
        sub.cmap = {c: n for c, n in cmap.items() if c < 0x100}
        fb.font['cmap'].tables = [sub]
    if with_kern:
        kern = newTable('kern')
        kern.version = 0
        sub = KernTable_format_0()
        sub.version, sub.coverage = 0, 1
        sub.kernTable = {('A', 'O'): -40, ('O', 'A'): -35, ('B', 'A'): 12}
        kern.kernTables = [sub]
        fb.font['kern'] = kern
    out = io.BytesIO()
    fb.font.save(out)
    data = out.getvalue()
    if big_loca:
        data = force_long_loca(data)
    return data


def tables(data):
    count = struct.unpack('>H', data[4:6])[0]
    found = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack('>4sLLL', data[12 + 16 * i:28 + 16 * i])
        found[tag.decode('latin-1')] = (12 + 16 * i, offset, length)
    return found


def patch(data, at, fmt, value):
    b = bytearray(data)
    struct.pack_into(fmt, b, at, value)
    return bytes(b)


def force_long_loca(data):
    # Only the head flag says "long": the reader must then find loca too short.
    rec, offset, _ = tables(data)['head']
    return patch(data, offset + 50, '>h', 1)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        'simple_kern.ttf': build(),
        'cmap12.ttf': build(cmap_formats=(4, 12)),
        'cmap6.ttf': build(cmap_formats=(6,), with_kern=False),
        'upem2048.ttf': build(upem=2048),
    }
    base = seeds['simple_kern.ttf']
    t = tables(base)
    seeds['true_tag.ttf'] = b'true' + base[4:]
    seeds['long_flag_short_loca.ttf'] = build(big_loca=True)
    seeds['truncated_half.ttf'] = base[:len(base) // 2]
    seeds['truncated_directory.ttf'] = base[:40]
    seeds['huge_table_count.ttf'] = patch(base, 4, '>H', 0xFFFF)
    rec, offset, length = t['glyf']
    seeds['glyf_past_end.ttf'] = patch(base, rec + 12, '>L', 0xFFFFFFF0)
    seeds['glyf_offset_past_end.ttf'] = patch(base, rec + 8, '>L', len(base) + 100)
    rec, offset, length = t['loca']
    seeds['loca_backwards.ttf'] = patch(base, offset + 4, '>H', 0xFFFF)
    rec, offset, length = t['maxp']
    seeds['huge_glyph_count.ttf'] = patch(base, offset + 4, '>H', 0xFFFF)
    rec, offset, length = t['hhea']
    seeds['huge_metric_count.ttf'] = patch(base, offset + 34, '>H', 0xFFFF)
    rec, offset, length = t['cmap']
    sub = offset + struct.unpack('>L', base[offset + 8:offset + 12])[0]
    seeds['cmap_huge_segments.ttf'] = patch(base, sub + 6, '>H', 0xFFFE)
    seeds['cmap_offset_past_end.ttf'] = patch(base, offset + 8, '>L', 0x7FFFFFF0)
    rec, offset, length = t['kern']
    seeds['kern_huge_pairs.ttf'] = patch(base, offset + 4 + 6, '>H', 0xFFFF)
    seeds['kern_huge_subtables.ttf'] = patch(base, offset + 2, '>H', 0xFFFF)
    rec, offset, length = t['head']
    seeds['head_short.ttf'] = patch(base, rec + 12, '>L', 20)
    seeds['upem_zero.ttf'] = patch(base, offset + 18, '>H', 0)
    # The first glyph with a huge contour count and end point.
    rec, glyf, length = t['glyf']
    loca = t['loca'][1]
    short = struct.unpack('>h', base[t['head'][1] + 50:t['head'][1] + 52])[0] == 0
    first = struct.unpack('>H', base[loca:loca + 2])[0] * 2 if short else struct.unpack('>L', base[loca:loca + 4])[0]
    seeds['glyph_huge_contours.ttf'] = patch(base, glyf + first, '>h', 0x7FFF)
    seeds['glyph_huge_end_point.ttf'] = patch(base, glyf + first + 10, '>H', 0xFFFF)
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


main()
