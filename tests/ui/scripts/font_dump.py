#!/usr/bin/env python3
"""Prints what fontTools reads of a TrueType font, as lines the font tests
compare with the engine's reader:
  metrics UPEM ASCENDER DESCENDER LINEGAP GLYPHS
  cmap CODEPOINT GLYPH            (the best Unicode cmap)
  advance GLYPH WIDTH             (every glyph)
  kern LEFT RIGHT VALUE           (format-0 horizontal pairs of the kern table)
  glyph GLYPH N END... M X Y ON...  (every STRIDE-th glyph; composites resolved)
  area GLYPH AREA                 (the same glyphs' exact outline area, font units squared)
Usage: font_dump.py FONT STRIDE"""
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.ttLib import TTFont


def main():
    path, stride = sys.argv[1], int(sys.argv[2])
    font = TTFont(path, lazy=True)
    order = font.getGlyphOrder()
    gid = {name: i for i, name in enumerate(order)}
    out = []
    hhea = font['hhea']
    out.append('metrics %d %d %d %d %d' % (font['head'].unitsPerEm, hhea.ascent, hhea.descent, hhea.lineGap,
                                             font['maxp'].numGlyphs))
    for cp, name in sorted(font.getBestCmap().items()):
        out.append('cmap %d %d' % (cp, gid[name]))
    hmtx = font['hmtx'].metrics
    for i, name in enumerate(order):
        out.append('advance %d %d' % (i, hmtx[name][0]))
    if 'kern' in font and font['kern'].version == 0:
        for sub in font['kern'].kernTables:
            if getattr(sub, 'format', None) == 0 and sub.coverage & 7 == 1:
                for (left, right), value in sorted(sub.kernTable.items()):
                    out.append('kern %d %d %d' % (gid[left], gid[right], value))
    glyf = font['glyf']
    glyphs = font.getGlyphSet()
    for i in range(0, len(order), stride):
        coords, ends, flags = glyf[order[i]].getCoordinates(glyf)
        line = ['glyph', str(i), str(len(ends))] + [str(e) for e in ends] + [str(len(coords))]
        for (x, y), f in zip(coords, flags):
            line += ['%g' % x, '%g' % y, str(f & 1)]
        out.append(' '.join(line))
        pen = AreaPen(glyphs)
        glyphs[order[i]].draw(pen)
        out.append('area %d %.6f' % (i, abs(pen.value)))
    sys.stdout.write('\n'.join(out) + '\n')


main()
