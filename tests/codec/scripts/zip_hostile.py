#!/usr/bin/env python3
"""Writes hostile zip archives into the folder given as the only argument:
one archive a name that must never leave the folder it is unpacked to, plus
archives whose sizes or structure the reader must refuse."""
import os
import struct
import sys
import warnings
import zipfile

out = sys.argv[1]


def archive(file_name, entries):
    with zipfile.ZipFile(os.path.join(out, file_name), "w") as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name), data)


NAMES = {
    "dotdot": "../escape.txt",
    "deep_dotdot": "mod/../../escape.txt",
    "absolute": "/tmp/escape.txt",
    "backslash": "..\\escape.txt",
    "drive": "c:escape.txt",
    "empty_part": "mod//escape.txt",
    "dot_part": "mod/./escape.txt",
    "control": "mod/esc\x1bape.txt",
    "newline": "mod/a\nb.txt",
    "dotdot_folder": "../",
}
for key, name in NAMES.items():
    # A good file first: nothing may be handed over before the refusal.
    archive(key + ".zip", [("mod/good.txt", b"fine"), (name, b"bad")])

# One name twice, as an archive appended to by a tool that does not replace
# (zipfile's append mode) holds it: the second would unpack over the first.
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    archive("duplicate.zip", [("mod/good.txt", b"fine"), ("mod/a.txt", b"one"), ("mod\\a.txt", b"two")])

# A NUL inside a name: zipfile cuts names at NUL, so patch it in afterwards.
archive("nul.zip", [("mod/aXb.txt", b"x")])
path = os.path.join(out, "nul.zip")
data = open(path, "rb").read().replace(b"aXb", b"a\0b")
open(path, "wb").write(data)

# A file that claims 300 MiB in the central directory.
archive("huge.zip", [("big.bin", b"y" * 10)])
path = os.path.join(out, "huge.zip")
data = bytearray(open(path, "rb").read())
cd = data.rfind(b"PK\x01\x02")
struct.pack_into("<I", data, cd + 24, 300 << 20)
open(path, "wb").write(data)

# Five files of 250 MiB each: the total passes 1 GiB.
archive("total.zip", [("f%d.bin" % i, b"z") for i in range(5)])
path = os.path.join(out, "total.zip")
data = bytearray(open(path, "rb").read())
at = 0
while True:
    at = data.find(b"PK\x01\x02", at)
    if at < 0:
        break
    struct.pack_into("<I", data, at + 24, 250 << 20)
    at += 4
open(path, "wb").write(data)

# Methods other than store and deflate: LZMA as Python writes it, and the
# method field of a deflated entry set to Deflate64 (9) and to 7, which no
# tool uses, in its local and central headers.
with zipfile.ZipFile(os.path.join(out, "lzma.zip"), "w", zipfile.ZIP_LZMA) as z:
    z.writestr("a.txt", b"hello " * 100)
for name, method in (("deflate64.zip", 9), ("method7.zip", 7)):
    path = os.path.join(out, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", b"hello " * 100)
    data = bytearray(open(path, "rb").read())
    struct.pack_into("<H", data, data.find(b"PK\x03\x04") + 8, method)
    struct.pack_into("<H", data, data.find(b"PK\x01\x02") + 10, method)
    open(path, "wb").write(data)
