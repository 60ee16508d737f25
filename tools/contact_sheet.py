#!/usr/bin/env python3
"""Lays a folder of the game's screenshots out on one contact sheet.

usage: contact_sheet.py OUT.png TITLE SHOT.png...

Each shot (an 8-bit RGB or RGBA PNG as the engine writes them) keeps its
size and gets its file name, without the number that orders it, as a
caption; the shots stand four to a row in the order given, under the title.
Only the standard library: the PNGs are read and written here.
"""
import os
import struct
import sys
import zlib

COLUMNS = 4
GAP = 6
CAPTION = 12
BACK = (24, 24, 32)
INK = (230, 230, 230)

# A 5x7 font for the captions: each glyph five columns, bit r of a column is
# row r from the top.
FONT = {
    'A': (0x7E, 0x11, 0x11, 0x11, 0x7E), 'B': (0x7F, 0x49, 0x49, 0x49, 0x36), 'C': (0x3E, 0x41, 0x41, 0x41, 0x22),
    'D': (0x7F, 0x41, 0x41, 0x22, 0x1C), 'E': (0x7F, 0x49, 0x49, 0x49, 0x41), 'F': (0x7F, 0x09, 0x09, 0x09, 0x01),
    'G': (0x3E, 0x41, 0x49, 0x49, 0x7A), 'H': (0x7F, 0x08, 0x08, 0x08, 0x7F), 'I': (0x00, 0x41, 0x7F, 0x41, 0x00),
    'J': (0x20, 0x40, 0x41, 0x3F, 0x01), 'K': (0x7F, 0x08, 0x14, 0x22, 0x41), 'L': (0x7F, 0x40, 0x40, 0x40, 0x40),
    'M': (0x7F, 0x02, 0x0C, 0x02, 0x7F), 'N': (0x7F, 0x04, 0x08, 0x10, 0x7F), 'O': (0x3E, 0x41, 0x41, 0x41, 0x3E),
    'P': (0x7F, 0x09, 0x09, 0x09, 0x06), 'Q': (0x3E, 0x41, 0x51, 0x21, 0x5E), 'R': (0x7F, 0x09, 0x19, 0x29, 0x46),
    'S': (0x46, 0x49, 0x49, 0x49, 0x31), 'T': (0x01, 0x01, 0x7F, 0x01, 0x01), 'U': (0x3F, 0x40, 0x40, 0x40, 0x3F),
    'V': (0x1F, 0x20, 0x40, 0x20, 0x1F), 'W': (0x3F, 0x40, 0x38, 0x40, 0x3F), 'X': (0x63, 0x14, 0x08, 0x14, 0x63),
    'Y': (0x07, 0x08, 0x70, 0x08, 0x07), 'Z': (0x61, 0x51, 0x49, 0x45, 0x43),
    '0': (0x3E, 0x51, 0x49, 0x45, 0x3E), '1': (0x00, 0x42, 0x7F, 0x40, 0x00), '2': (0x42, 0x61, 0x51, 0x49, 0x46),
    '3': (0x21, 0x41, 0x45, 0x4B, 0x31), '4': (0x18, 0x14, 0x12, 0x7F, 0x10), '5': (0x27, 0x45, 0x45, 0x45, 0x39),
    '6': (0x3C, 0x4A, 0x49, 0x49, 0x30), '7': (0x01, 0x71, 0x09, 0x05, 0x03), '8': (0x36, 0x49, 0x49, 0x49, 0x36),
    '9': (0x06, 0x49, 0x49, 0x29, 0x1E), '-': (0x08, 0x08, 0x08, 0x08, 0x08), '.': (0x00, 0x60, 0x60, 0x00, 0x00),
    ':': (0x00, 0x36, 0x36, 0x00, 0x00), '(': (0x00, 0x1C, 0x22, 0x41, 0x00), ')': (0x00, 0x41, 0x22, 0x1C, 0x00),
    ' ': (0, 0, 0, 0, 0),
}


def read_png(path):
    """The picture's width, height and rows of RGB bytes."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(f'{path}: not a PNG')
    at, idat, head = 8, b'', None
    while at + 8 <= len(data):
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if kind == b'IHDR':
            head = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
        at += 12 + size
    if not head:
        raise ValueError(f'{path}: no header')
    w, h, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f'{path}: only 8-bit RGB or RGBA without interlace')
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(h):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        unfilter(kind, line, prev, bpp)
        rows.append(line)
        prev = line
    if bpp == 4:
        rows = [bytearray(b for i in range(0, stride, 4) for b in line[i:i + 3]) for line in rows]
    return w, h, rows


def unfilter(kind, line, prev, bpp):
    n = len(line)
    if kind == 1:
        for i in range(bpp, n):
            line[i] = (line[i] + line[i - bpp]) & 255
    elif kind == 2:
        for i in range(n):
            line[i] = (line[i] + prev[i]) & 255
    elif kind == 3:
        for i in range(n):
            left = line[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
    elif kind == 4:
        for i in range(n):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255


def write_png(path, w, h, rows):
    raw = b''.join(b'\x00' + bytes(r) for r in rows)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path + '.tmp', 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))
    os.replace(path + '.tmp', path)


def text(canvas, x, y, words, colour):
    for ch in words.upper():
        cols = FONT.get(ch, FONT[' '])
        for c, bits in enumerate(cols):
            for r in range(7):
                if bits >> r & 1:
                    put(canvas, x + c, y + r, colour)
        x += 6


def put(canvas, x, y, colour):
    rows, w = canvas
    if 0 <= y < len(rows) and 0 <= x < w:
        rows[y][3 * x:3 * x + 3] = bytes(colour)


def caption_of(path):
    name = os.path.splitext(os.path.basename(path))[0]
    head, _, rest = name.partition('_')
    return (rest if head.isdigit() and rest else name).replace('_', ' ')


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out, title, paths = argv[1], argv[2], argv[3:]
    shots = []
    for p in paths:
        try:
            shots.append((caption_of(p), read_png(p)))
        except (OSError, ValueError, zlib.error) as e:
            print(f'contact_sheet: {e}', file=sys.stderr)
    if not shots:
        print('contact_sheet: no shot to lay out', file=sys.stderr)
        return 1
    cell_w = max(s[1][0] for s in shots)
    cell_h = max(s[1][1] for s in shots) + CAPTION
    cols = min(COLUMNS, len(shots))
    lines = (len(shots) + cols - 1) // cols
    w = GAP + cols * (cell_w + GAP)
    top = GAP + 7 + GAP
    h = top + lines * (cell_h + GAP)
    rows = [bytearray(bytes(BACK) * w) for _ in range(h)]
    canvas = (rows, w)
    text(canvas, GAP, GAP, title, INK)
    for i, (caption, (sw, sh, pixels)) in enumerate(shots):
        x = GAP + (i % cols) * (cell_w + GAP)
        y = top + (i // cols) * (cell_h + GAP)
        text(canvas, x, y + 2, caption, INK)
        for r in range(sh):
            rows[y + CAPTION + r][3 * x:3 * (x + sw)] = pixels[r]
    write_png(out, w, h, rows)
    print(f'{out}: {len(shots)} shots')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
