#!/usr/bin/env python3
"""Writes the CFF reader's fuzz seed corpus (tests/fuzz/corpus/cff/): bare CFF
tables (the fuzz target wraps each in a face) that are name-keyed with local
and global subroutines, CID-keyed with FDSelect formats 0 and 3, use every
path and hint operator, and damaged copies of them.
Usage: cff_corpus.py OUTPUT_FOLDER"""
import os
import struct
import sys


def num(v):
    if isinstance(v, float):
        return bytes([255]) + struct.pack('>i', int(v * 65536))
    if -107 <= v <= 107:
        return bytes([v + 139])
    return bytes([28]) + struct.pack('>h', v)


def cs(*tokens):
    """Numbers, operator names ('op:N', 'esc:N') and raw bytes ('raw:N')."""
    out = b''
    for t in tokens:
        if isinstance(t, str):
            kind, value = t.split(':')
            value = int(value)
            out += bytes([12, value]) if kind == 'esc' else bytes([value])
        else:
            out += num(t)
    return out


def index(items):
    if not items:
        return struct.pack('>H', 0)
    out = struct.pack('>HB', len(items), 4)
    at = 1
    for i in items:
        out += struct.pack('>I', at)
        at += len(i)
    out += struct.pack('>I', at)
    return out + b''.join(items)


def dint(v):
    return bytes([29]) + struct.pack('>i', v)


def build(charstrings, locals_=((),), gsubrs=(), cid=False, fd_of=(), fdformat=3):
    def top(charset_at, chars_at, psize, pat, fdarray_at, fdselect_at):
        t = b''
        if cid:
            t += dint(391) + dint(392) + dint(0) + bytes([12, 30])
            t += dint(fdarray_at) + bytes([12, 36]) + dint(fdselect_at) + bytes([12, 37])
        else:
            t += dint(psize) + dint(pat) + bytes([18])
        return t + dint(charset_at) + bytes([15]) + dint(chars_at) + bytes([17, 141, 12, 6])

    head = bytes([1, 0, 4, 4])
    names = index([b'T'])
    strings = index([b'Adobe', b'Identity'])
    gs = index(list(gsubrs))
    at = len(head) + len(names) + len(index([top(0, 0, 0, 0, 0, 0)])) + len(strings) + len(gs)
    charset = b'\0' + b''.join(struct.pack('>H', i) for i in range(1, len(charstrings)))
    charset_at = at
    at += len(charset)
    chars = index(list(charstrings))
    chars_at = at
    at += len(chars)
    privates, private_at = [], []
    for subrs in locals_:
        p = dint(6) + bytes([19]) + index(list(subrs)) if subrs else b''
        private_at.append(at)
        at += len(p)
        privates.append(p)
    fdarray = fdselect = b''
    fdarray_at = fdselect_at = 0
    if cid:
        fdarray = index([dint(6 if locals_[i] else 0) + dint(private_at[i]) + bytes([18]) for i in range(len(locals_))])
        fdarray_at = at
        at += len(fdarray)
        fdselect_at = at
        if fdformat == 0:
            fdselect = bytes([0]) + bytes(fd_of)
        else:
            ranges = []
            for g, fd in enumerate(fd_of):
                if not ranges or ranges[-1][1] != fd:
                    ranges.append((g, fd))
            fdselect = bytes([3]) + struct.pack('>H', len(ranges))
            fdselect += b''.join(struct.pack('>HB', g, fd) for g, fd in ranges) + struct.pack('>H', len(fd_of))
    t = top(charset_at, chars_at, 6 if locals_[0] else 0, private_at[0], fdarray_at, fdselect_at)
    return (head + names + index([t]) + strings + gs + charset + chars + b''.join(privates) + fdarray +
            fdselect)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    R, E = 'op:', 'esc:'
    glyphs = [
        cs(500, 0, 0, R + '21', 400, 0, R + '5', 0, 700, R + '5', R + '14'),
        cs(500, 10, 20, 30, 40, R + '1', 50, 60, R + '3', R + '19', 'raw:224', 100, 100, R + '21', 200, 0, 0, 50,
           R + '5', -50, 30, -50, R + '6', 40, -100, R + '7', -20, 0, -30, -20, -30, -50, R + '8', R + '14'),
        cs(0, 20, 100, 20, R + '18', 5, 10, R + '23', 10, 20, R + '19', 'raw:240', R + '20', 'raw:160', 150,
           R + '22', 0, 50, 20, 30, 50, 0, 50, 0, 20, -30, 0, -50, -20, -10, R + '24', -10, -10, -20, 0, -30, 0,
           -20, 20, 0, 30, R + '25', 200, R + '4', 10, 40, 20, 30, 40, 30, 20, -10, 30, R + '26', 5, 40, 20, -30,
           40, 30, -20, -10, 30, R + '27', R + '14'),
        cs(50, 50, R + '21', 100, 50, 50, 100, 100, 50, -50, -100, 20, R + '30', -100, -50, -50, -100, R + '31',
           10, 20, -5, 20, 20, 20, 10, E + '34', 10, 5, 10, 5, 10, 0, 10, -5, 10, -5, 10, 0, 50, E + '35',
           R + '14'),
        cs(20, 20, R + '21', 10, 5, 10, 5, 10, 10, 10, -5, 10, E + '36', 10, 5, 10, 5, 10, 0, 10, -5, 10, -3, 10,
           E + '37', 5, 10, 5, 10, 0, 10, -5, 10, -3, 10, 10, E + '37', R + '14'),
        cs(100, 100, R + '21', -107, R + '10', -107, R + '29', R + '14'),
        cs(0, 0, R + '21', 10.5, 0, R + '5', 0, 300, R + '5', -1000.25, -150, R + '5', R + '14'),
        cs(400, R + '14'),
    ]
    local = [cs(50, 0, R + '5', -106, R + '10', R + '11'), cs(0, 50, R + '5', R + '11')]
    gsubr = [cs(-50, 0, R + '5', -107, R + '10', R + '11')]
    seeds = {'name_keyed.cff': build(glyphs, (local,), gsubr)}
    cid_glyphs = [cs(100 + g, 100, R + '21', -107, R + '10', -30 * g, -40, R + '5', R + '14') for g in range(5)]
    cid_locals = [[cs(50 * (fd + 1), 0, R + '5', 0, 100, R + '5', R + '11')] for fd in range(3)]
    seeds['cid_fdselect3.cff'] = build(cid_glyphs, cid_locals, cid=True, fd_of=(0, 1, 1, 2, 0), fdformat=3)
    seeds['cid_fdselect0.cff'] = build(cid_glyphs, cid_locals, cid=True, fd_of=(0, 1, 1, 2, 0), fdformat=0)
    seeds['self_calling.cff'] = build([cs(0, 0, R + '21', -107, R + '10', R + '14')], ([cs(-107, R + '10', R + '11')],))
    seeds['arithmetic.cff'] = build([cs(4, 6, E + '10', 10, R + '21', 100, 0, R + '5', R + '14')])
    base = seeds['name_keyed.cff']
    seeds['truncated_half.cff'] = base[:len(base) // 2]
    seeds['version2.cff'] = b'\2' + base[1:]
    seeds['huge_index_count.cff'] = base[:4] + b'\xff\xff' + base[6:]
    b = bytearray(seeds['cid_fdselect3.cff'])
    b[len(b) - 17] = 4
    seeds['fdselect_format4.cff'] = bytes(b)
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


main()
