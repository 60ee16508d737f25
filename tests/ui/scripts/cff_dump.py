#!/usr/bin/env python3
"""Prints the outlines fontTools draws from a face's CFF charstrings, as lines
the font tests compare with the engine's reader:
  face UPEM GLYPHS
  glyph GLYPH M x y L x y C x1 y1 x2 y2 x3 y3 Z ...   (every STRIDE-th glyph)
Coordinates are font units, y up, as the pen receives them.
Usage: cff_dump.py FONT FONT_NUMBER STRIDE"""
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def main():
    path, number, stride = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    font = TTFont(path, fontNumber=number, lazy=True)
    order = font.getGlyphOrder()
    glyphs = font.getGlyphSet()
    out = ['face %d %d' % (font['head'].unitsPerEm, len(order))]
    codes = {'moveTo': 'M', 'lineTo': 'L', 'curveTo': 'C', 'closePath': 'Z', 'endPath': 'Z'}
    for i in range(0, len(order), stride):
        pen = RecordingPen()
        glyphs[order[i]].draw(pen)
        line = ['glyph', str(i)]
        for op, points in pen.value:
            line.append(codes[op])
            for x, y in points:
                line += ['%.9g' % x, '%.9g' % y]
        out.append(' '.join(line))
    sys.stdout.write('\n'.join(out) + '\n')


main()
