#!/usr/bin/env python3
"""Prints the GPOS pair kerning that fontTools reads of a face, for the font
tests to compare with the engine's reader:
  lookups N INDEX...              (the kern feature's lookups, ascending)
  pair LEFT RIGHT VALUE           (every pair a kern lookup lists with a non-zero
                                   adjustment, and a sample of class-0 pairs)
The value of a pair follows the OpenType rule the reader implements: per
lookup the first pair-adjustment subtable that has the pair, XAdvance of the
first value record plus XPlacement of the second, summed over the lookups.
Usage: gpos_dump.py FONT [FONT_NUMBER]"""
import sys

from fontTools.ttLib import TTFont


def subtables(lookup):
    for st in lookup.SubTable:
        if lookup.LookupType == 9:
            if st.ExtensionLookupType == 2:
                yield st.ExtSubTable
        elif lookup.LookupType == 2:
            yield st


def adjust(v1, v2):
    a = getattr(v1, 'XAdvance', 0) or 0 if v1 is not None else 0
    b = getattr(v2, 'XPlacement', 0) or 0 if v2 is not None else 0
    return a + b


class Sub:
    def __init__(self, st, gid):
        self.format = st.Format
        self.cov = {gid[g]: i for i, g in enumerate(st.Coverage.glyphs)}
        if st.Format == 1:
            self.pairs = []
            for ps in st.PairSet:
                self.pairs.append({gid[r.SecondGlyph]: adjust(r.Value1, r.Value2) for r in ps.PairValueRecord})
        else:
            self.c1 = {gid[g]: c for g, c in st.ClassDef1.classDefs.items()}
            self.c2 = {gid[g]: c for g, c in st.ClassDef2.classDefs.items()}
            self.n1, self.n2 = st.Class1Count, st.Class2Count
            self.m = [[adjust(r.Value1, r.Value2) for r in row.Class2Record] for row in st.Class1Record]

    def find(self, left, right):
        """(True, value) when this subtable has the pair."""
        if left not in self.cov:
            return False, 0
        if self.format == 1:
            i = self.cov[left]
            if i >= len(self.pairs) or right not in self.pairs[i]:
                return False, 0
            return True, self.pairs[i][right]
        a, b = self.c1.get(left, 0), self.c2.get(right, 0)
        if a >= self.n1 or b >= self.n2:
            return False, 0
        return True, self.m[a][b]


def main():
    font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]) if len(sys.argv) > 2 else -1, lazy=True)
    order = font.getGlyphOrder()
    gid = {n: i for i, n in enumerate(order)}
    out = []
    g = font['GPOS'].table if 'GPOS' in font else None
    indices = set()
    if g and g.FeatureList:
        for fr in g.FeatureList.FeatureRecord:
            if fr.FeatureTag == 'kern':
                indices.update(fr.Feature.LookupListIndex)
    indices = sorted(indices)[:256]
    out.append('lookups %d %s' % (len(indices), ' '.join(map(str, indices))))
    lookups = [[Sub(st, gid) for st in subtables(g.LookupList.Lookup[i])] for i in indices]
    candidates = set()
    for subs in lookups:
        for s in subs:
            if s.format == 1:
                for left, i in s.cov.items():
                    if i < len(s.pairs):
                        candidates.update((left, r) for r, v in s.pairs[i].items())
                continue
            by_class = {}
            for glyph, c in s.c2.items():
                by_class.setdefault(c, []).append(glyph)
            # Glyphs of class 0: a few that no ClassDef2 range lists.
            zero = [x for x in range(0, len(order), 97) if x not in s.c2][:8]
            for left in s.cov:
                a = s.c1.get(left, 0)
                if a >= s.n1:
                    continue
                for b in range(s.n2):
                    if s.m[a][b] == 0 and b != 0:
                        continue
                    for right in (zero if b == 0 else by_class.get(b, [])):
                        candidates.add((left, right))
    for left, right in sorted(candidates):
        total, hit = 0, False
        for subs in lookups:
            for s in subs:
                found, v = s.find(left, right)
                if found:
                    total += v
                    hit = True
                    break
        out.append('pair %d %d %d %d' % (left, right, total, hit))
    sys.stdout.write('\n'.join(out) + '\n')


main()
