#!/usr/bin/env python3
"""Writes into the folder given as the only argument the zips of one small
mod as the world's zippers make them:

windows.zip  PowerShell's Compress-Archive (and .NET's ZipFile before 4.6.1):
             '\\' between folders, no folder entries, made on FAT/NTFS.
finder.zip   macOS Finder's "Compress" (ditto -c -k --sequesterRsrc
             --keepParent): folder entries, the resource forks under
             "__MACOSX/", a .DS_Store inside the folder and one beside it.
wrapped.zip  65,537 empty files from a writer that lets the end record's
             16-bit count wrap (it says 1); the directory's size is right.
"""
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
MOD = [("mod.vdat", b"[mod]\nname = world\n"), ("data/moves.vdat", b"[moves]\nkick = 1\n" * 40)]


def info(name, system):
    i = zipfile.ZipInfo(name, (2026, 12, 18, 12, 0, 0))
    i.create_system = system
    i.compress_type = zipfile.ZIP_DEFLATED
    return i


with zipfile.ZipFile(os.path.join(out, "windows.zip"), "w") as z:
    for name, data in MOD:
        z.writestr(info("mymod\\" + name.replace("/", "\\"), 0), data)

with zipfile.ZipFile(os.path.join(out, "finder.zip"), "w") as z:
    fork = b"\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        " + b"\x00" * 32
    z.writestr(info("mymod/", 3), b"")
    z.writestr(info("mymod/data/", 3), b"")
    for name, data in MOD:
        z.writestr(info("mymod/" + name, 3), data)
    z.writestr(info("mymod/.DS_Store", 3), b"\x00\x00\x00\x01Bud1" + b"\x00" * 60)
    z.writestr(info("__MACOSX/", 3), b"")
    z.writestr(info("__MACOSX/mymod/", 3), b"")
    z.writestr(info("__MACOSX/mymod/data/", 3), b"")
    for name, _ in MOD:
        folder, _, base = name.rpartition("/")
        z.writestr(info("__MACOSX/mymod/" + (folder + "/" if folder else "") + "._" + base, 3), fork)
    z.writestr(info(".DS_Store", 3), b"\x00\x00\x00\x01Bud1" + b"\x00" * 60)

# Written by hand: zipfile itself would write a ZIP64 end record.
COUNT = 65537
local, central = bytearray(), bytearray()
crc = zlib.crc32(b"")
for i in range(COUNT):
    name = ("many/%05d" % i).encode()
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x21, crc, 0, 0, len(name),
                           0, 0, 0, 0, 0, len(local)) + name
    local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, crc, 0, 0, len(name), 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, COUNT & 0xFFFF, COUNT & 0xFFFF, len(central), len(local), 0)
with open(os.path.join(out, "wrapped.zip"), "wb") as f:
    f.write(local + central + end)
