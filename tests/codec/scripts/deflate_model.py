#!/usr/bin/env python3
"""A plain model of the engine's DEFLATE compressor for one part (inputs
below 2 MiB), written for clarity rather than speed: 3-byte hash chains of
at most 96 candidates, one step of lazy matching, blocks of 16384 symbols
written stored, fixed or dynamic by their cost, length-limited Huffman codes
from a tree whose nodes are joined least weight (then lowest number) first.
Takes pairs of file names: reads each input, writes its raw stream to the
output that follows it."""
import sys

LBASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163,
         195, 227, 258]
LEXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DBASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
         4097, 6145, 8193, 12289, 16385, 24577]
DEXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13]
ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def len_code(length):
    if length == 258:
        return 28
    return max(c for c in range(28) if LBASE[c] <= length)


def dist_code(d):
    return max(c for c in range(30) if DBASE[c] <= d)


def fixed_len(s):
    return 8 if s < 144 else 9 if s < 256 else 7 if s < 280 else 8


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, count):
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)


def build_lengths(freq, limit):
    lens = [0] * len(freq)
    used = [i for i, f in enumerate(freq) if f]
    if not used:
        return lens
    if len(used) == 1:
        lens[used[0]] = 1
        return lens
    weight = [freq[s] for s in used]
    parent = [None] * len(used)
    active = list(range(len(used)))
    while len(active) > 1:
        active.sort(key=lambda node: (weight[node], node))
        a, b = active[0], active[1]
        joined = len(weight)
        weight.append(weight[a] + weight[b])
        parent.append(None)
        parent[a] = parent[b] = joined
        active = active[2:] + [joined]
    for i, s in enumerate(used):
        depth, node = 0, i
        while parent[node] is not None:
            node = parent[node]
            depth += 1
        lens[s] = depth
    if max(lens) <= limit:
        return lens
    for s in used:
        lens[s] = min(lens[s], limit)
    full = 1 << limit
    kraft = sum(1 << (limit - lens[s]) for s in used)
    while kraft > full:
        best = min((s for s in used if lens[s] < limit), key=lambda s: (-lens[s], freq[s], s))
        kraft -= 1 << (limit - lens[best] - 1)
        lens[best] += 1
    while kraft < full:
        cands = [s for s in used if lens[s] > 1 and kraft + (1 << (limit - lens[s])) <= full]
        if not cands:
            break
        best = min(cands, key=lambda s: (-freq[s], -lens[s], s))
        kraft += 1 << (limit - lens[best])
        lens[best] -= 1
    return lens


def canonical(lens):
    count = [0] * 16
    for length in lens:
        count[length] += 1
    count[0] = 0
    nxt, code = [0] * 16, 0
    for bits in range(1, 16):
        code = (code + count[bits - 1]) << 1
        nxt[bits] = code
    codes = [0] * len(lens)
    for i, length in enumerate(lens):
        if length:
            c = nxt[length]
            nxt[length] += 1
            codes[i] = int(format(c, "0%db" % length)[::-1], 2)
    return codes


def write_block(bits, syms, raw, final):
    lf, df = [0] * 286, [0] * 30
    extra = 0
    for lit, dist in syms:
        if dist == 0:
            lf[lit] += 1
        else:
            c, d = len_code(lit), dist_code(dist)
            lf[257 + c] += 1
            df[d] += 1
            extra += LEXTRA[c] + DEXTRA[d]
    lf[256] = 1
    ll, dl = build_lengths(lf, 15), build_lengths(df, 15)
    used = [i for i in range(30) if df[i]]
    if not used:
        dl[0] = 1
    elif len(used) == 1:
        dl[1 if used[0] == 0 else 0] = 1
    hlit = max(257, max(i + 1 for i in range(286) if ll[i]))
    hdist = max(1, max(i + 1 for i in range(30) if dl[i]))
    lens = ll[:hlit] + dl[:hdist]
    rle, i = [], 0
    while i < len(lens):
        v, run = lens[i], 1
        while i + run < len(lens) and lens[i + run] == v:
            run += 1
        if v == 0 and run >= 3:
            take = min(run, 138)
            rle.append((18, take - 11) if take >= 11 else (17, take - 3))
        elif v != 0 and run >= 4:
            take = min(run, 7)
            rle.append((v, 0))
            rle.append((16, take - 4))
        else:
            take = 1
            rle.append((v, 0))
        i += take
    cf = [0] * 19
    for s, _ in rle:
        cf[s] += 1
    cl = build_lengths(cf, 7)
    hclen = 19
    while hclen > 4 and cl[ORDER[hclen - 1]] == 0:
        hclen -= 1
    xbits = {16: 2, 17: 3, 18: 7}
    dyn = 17 + 3 * hclen + extra + sum(cl[s] + xbits.get(s, 0) for s, _ in rle)
    dyn += sum(lf[i] * ll[i] for i in range(286)) + sum(df[i] * dl[i] for i in range(30))
    fix = 3 + extra + sum(lf[i] * fixed_len(i) for i in range(286)) + 5 * sum(df)
    stored = 8 * len(raw) + 42
    if len(raw) <= 65535 and dyn >= stored and fix >= stored:
        bits.put(final, 1)
        bits.put(0, 2)
        bits.align()
        bits.out += bytes([len(raw) & 255, len(raw) >> 8, ~len(raw) & 255, (~len(raw) >> 8) & 255]) + raw
        return
    if dyn < fix:
        lc, dc, cc = canonical(ll), canonical(dl), canonical(cl)
        bits.put(final, 1)
        bits.put(2, 2)
        bits.put(hlit - 257, 5)
        bits.put(hdist - 1, 5)
        bits.put(hclen - 4, 4)
        for i in range(hclen):
            bits.put(cl[ORDER[i]], 3)
        for s, x in rle:
            bits.put(cc[s], cl[s])
            if s >= 16:
                bits.put(x, xbits[s])
    else:
        ll = [fixed_len(i) for i in range(288)]
        dl = [5] * 30
        lc, dc = canonical(ll), canonical(dl)
        bits.put(final, 1)
        bits.put(1, 2)
    for lit, dist in syms:
        if dist == 0:
            bits.put(lc[lit], ll[lit])
        else:
            c, d = len_code(lit), dist_code(dist)
            bits.put(lc[257 + c], ll[257 + c])
            bits.put(lit - LBASE[c], LEXTRA[c])
            bits.put(dc[d], dl[d])
            bits.put(dist - DBASE[d], DEXTRA[d])
    bits.put(lc[256], ll[256])


def compress(data):
    n = len(data)
    bits = Bits()
    if n == 0:
        bits.put(1, 1)
        bits.put(1, 2)
        bits.put(0, 7)
        bits.align()
        return bytes(bits.out)
    head = [-1] * 32768
    chain = [-1] * 32768

    def hash3(p):
        return ((data[p] & 0x1F) << 10) ^ (data[p + 1] << 5) ^ data[p + 2]

    def insert(p):
        if n - p >= 3:
            h = hash3(p)
            chain[p % 32768] = head[h]
            head[h] = p

    def common(a, b, cap):
        lo, hi = 0, cap
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if data[a:a + mid] == data[b:b + mid]:
                lo = mid
            else:
                hi = mid - 1
        return lo

    def find(k, best):
        cap, dist = min(258, n - k), 0
        cand, tries = head[hash3(k)], 0
        while cand >= 0 and k - cand <= 32768 and tries < 96 and best < cap:
            tries += 1
            if data[cand + best] == data[k + best]:
                length = common(cand, k, cap)
                if length > best:
                    best, dist = length, k - cand
                    if best > 255 or best >= cap:
                        break
            cand = chain[cand % 32768]
        return best, dist

    syms, start = [], 0

    def add(pos, lit, dist):
        nonlocal syms, start
        if len(syms) == 16384:
            write_block(bits, syms, data[start:pos], 0)
            syms, start = [], pos
        syms.append((lit, dist))

    k = 0
    while k < n:
        if n - k < 3:
            add(k, data[k], 0)
            k += 1
            continue
        l1, d1 = find(k, 2)
        insert(k)
        if l1 < 3:
            add(k, data[k], 0)
            k += 1
            continue
        if l1 <= 31 and n - k >= 4:
            l2, d2 = find(k + 1, l1)
            if l2 > l1:
                add(k, data[k], 0)
                add(k + 1, l2, d2)
                for p in range(k + 1, k + 1 + l2):
                    insert(p)
                k += 1 + l2
                continue
        add(k, l1, d1)
        for p in range(k + 1, k + l1):
            insert(p)
        k += l1
    write_block(bits, syms, data[start:], 1)
    bits.align()
    return bytes(bits.out)


if __name__ == "__main__":
    for source, target in zip(sys.argv[1::2], sys.argv[2::2]):
        src = open(source, "rb").read()
        if len(src) >= 2 << 20:
            sys.exit("one part only: below 2 MiB")
        open(target, "wb").write(compress(src))
