#!/usr/bin/env python3
# Draws the engine's pad icon pictures (scripts/assets/icons/*.png): round
# face buttons with a letter or a number, shoulder and trigger caps, START
# and SELECT pills and d-pad arrows, 8-bit RGBA, from a small dot font. The
# pictures are the project's own; run it again after changing a shape.
import os
import struct
import sys
import zlib

# 5 x 7 dots, one string a row, for the characters the icons need.
FONT = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'B': ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    'X': ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    'Y': ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '3': ["11111", "00010", "00100", "00010", "00001", "10001", "01110"],
    '4': ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
}


def png(path, w, h, pixels):
    raw = b''.join(b'\0' + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


class Picture:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [0] * (w * h * 4)

    def set(self, x, y, rgba):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[(y * self.w + x) * 4:(y * self.w + x) * 4 + 4] = list(rgba)

    def text(self, s, scale, rgba):
        width = (6 * len(s) - 1) * scale
        x0, y0 = (self.w - width) // 2, (self.h - 7 * scale) // 2
        for k, ch in enumerate(s):
            for r, row in enumerate(FONT[ch]):
                for c, bit in enumerate(row):
                    if bit == '1':
                        for dy in range(scale):
                            for dx in range(scale):
                                self.set(x0 + (6 * k + c) * scale + dx, y0 + r * scale + dy, rgba)


def shape(w, h, inside, fill, rim):
    p = Picture(w, h)
    for y in range(h):
        for x in range(w):
            d = inside(x + 0.5, y + 0.5)
            if d <= 1.0:
                p.set(x, y, rim if d > 0.8 else fill)
    return p


def disc(size, fill, rim):
    c = size / 2.0
    return shape(size, size, lambda x, y: ((x - c) ** 2 + (y - c) ** 2) ** 0.5 / c, fill, rim)


def cap(w, h, fill, rim):
    r = h / 2.0

    def inside(x, y):
        cx = min(max(x, r), w - r)
        return ((x - cx) ** 2 + (y - r) ** 2) ** 0.5 / r
    return shape(w, h, inside, fill, rim)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    white, dark = (240, 240, 240, 255), (40, 40, 48, 255)
    faces = {'A': (60, 170, 80), 'B': (200, 60, 60), 'X': (60, 110, 210), 'Y': (220, 190, 50),
             '1': (90, 90, 100), '2': (90, 90, 100), '3': (90, 90, 100), '4': (90, 90, 100)}
    for ch, rgb in faces.items():
        p = disc(24, rgb + (255,), dark)
        p.text(ch, 2, white)
        png(os.path.join(folder, 'face_%s.png' % ch.lower()), 24, 24, p.px)
        # The symbol form: the letter alone on a plain disc.
        p = disc(24, (70, 70, 78, 255), dark)
        p.text(ch, 2, rgb + (255,))
        png(os.path.join(folder, 'sym_%s.png' % ch.lower()), 24, 24, p.px)
    for name in ('L1', 'R1', 'L2', 'R2'):
        p = cap(32, 20, (90, 90, 100, 255), dark)
        p.text(name, 1, white)
        png(os.path.join(folder, 'shoulder_%s.png' % name.lower()), 32, 20, p.px)
    for name, mark in (('start', 'tri'), ('select', 'bar')):
        p = cap(32, 16, (70, 70, 78, 255), dark)
        for y in range(16):
            for x in range(32):
                if mark == 'tri' and 13 <= x <= 19 and abs(y - 7.5) <= (19 - x) * 0.6 + 0.5:
                    p.set(x, y, white)
                if mark == 'bar' and 11 <= x <= 20 and 6 <= y <= 9:
                    p.set(x, y, white)
        png(os.path.join(folder, name + '.png'), 32, 16, p.px)
    for name, (dx, dy) in (('up', (0, -1)), ('down', (0, 1)), ('left', (-1, 0)), ('right', (1, 0))):
        p = Picture(20, 20)
        for y in range(20):
            for x in range(20):
                a = (x - 9.5) * dx + (y - 9.5) * dy  # along the arrow
                b = abs((x - 9.5) * dy - (y - 9.5) * dx)  # across it
                if -8 <= a < 0 and b <= 2.5:
                    p.set(x, y, white)
                if 0 <= a <= 7 and b <= 7 - a:
                    p.set(x, y, white)
        png(os.path.join(folder, 'dpad_%s.png' % name), 20, 20, p.px)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'scripts',
                                                           'assets', 'icons'))
