#!/usr/bin/env python3
"""An independent reader of a .velkpak file (Python and zlib only): checks
the header, the table's CRC-32, its order, every entry's range, alignment,
padding, decompression and CRC-32, then prints one line a table row:
name, kind, method, offset, stored size, size, CRC-32 (hex), tab-separated.
Exits 1 with a reason on the first inconsistency."""
import struct
import sys
import zlib


def fail(reason):
    print("bad pack: " + reason)
    sys.exit(1)


data = open(sys.argv[1], "rb").read()
if len(data) < 32:
    fail("short header")
magic, version, zero, table_off, table_size, table_crc = struct.unpack_from("<8sIIQII", data, 0)
if magic != b"VELKPAK1" or version != 1 or zero != 0:
    fail("header")
if table_off % 8 or table_off < 32 or table_off + table_size != len(data):
    fail("table place")
table = data[table_off:table_off + table_size]
if zlib.crc32(table) != table_crc:
    fail("table crc")
(count,) = struct.unpack_from("<I", table, 0)
pos = 4
rows = []
for _ in range(count):
    (n,) = struct.unpack_from("<H", table, pos)
    name = table[pos + 2:pos + 2 + n]
    kind, method, pad, offset, stored, size, crc = struct.unpack_from("<BBHQQQI", table, pos + 2 + n)
    pos += 2 + n + 32
    if pad != 0 or method not in (0, 1):
        fail("row fields of %r" % name)
    rows.append((name, kind, method, offset, stored, size, crc))
if pos != table_size:
    fail("table length")
names = [r[0] for r in rows]
if names != sorted(names) or len(set(names)) != len(names):
    fail("order")
ranges = []
for name, kind, method, offset, stored, size, crc in rows:
    if offset % 8 or offset < 32 or offset + stored > table_off:
        fail("range of %r" % name)
    body = data[offset:offset + stored]
    ranges.append((offset, offset + stored))
    if method == 0:
        if stored != size:
            fail("stored size of %r" % name)
        plain = body
    else:
        d = zlib.decompressobj(-15)
        plain = d.decompress(body) + d.flush()
        if not d.eof or d.unused_data or len(plain) != size:
            fail("deflate stream of %r" % name)
    if zlib.crc32(plain) != crc:
        fail("crc of %r" % name)
    print("%s\t%d\t%d\t%d\t%d\t%d\t%08x" % (name.decode("utf-8", "replace"), kind, method, offset, stored, size, crc))
at = 32
for start, end in sorted(set(ranges)):
    if start < at:
        fail("entries overlap")
    if data[at:start].strip(b"\0"):
        fail("padding between entries is not zero")
    at = end
if data[at:table_off].strip(b"\0"):
    fail("padding before the table is not zero")
