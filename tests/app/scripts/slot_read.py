#!/usr/bin/env python3
"""An independent reader of a slot file and its keys file for the tests.

Prints one "name=value" line a field (lists space-separated), with the
XOR word and CRC-32 recomputed from the bytes here.
"""
import struct
import sys
import zlib


def i32(b, off):
    return struct.unpack_from("<i", b, off)[0]


def main():
    path = sys.argv[1]
    data = open(path, "rb").read()
    out = {}
    out["size"] = len(data)
    rec = data[:256]
    out["magic"] = rec[:13].decode("ascii", "replace")
    words = struct.unpack_from("<31I", rec, 0)
    x = 0
    for w in words:
        x ^= w
    out["xor_ok"] = int(len(data) >= 260 and struct.unpack_from("<I", data, 256)[0] == x)
    out["crc_ok"] = int(len(data) == 264 and struct.unpack_from("<I", data, 260)[0] == zlib.crc32(rec))
    out["version"] = rec[255]
    out["flags"] = " ".join(str(v) for v in rec[16:20])
    out["cleared"] = " ".join(str(v) for v in rec[20:34])
    out["difficulty"] = rec[40]
    out["mods"] = " ".join(str(v) for v in rec[56:64])
    out["goofs"] = " ".join(str(v) for v in rec[64:68])
    out["story_wins"] = i32(rec, 68)
    out["word8"] = i32(rec, 72)
    out["stage_order"] = rec[76]
    out["best_score"] = i32(rec, 80)
    out["words"] = " ".join(str(i32(rec, o)) for o in (84, 88, 92, 96))
    out["name"] = rec[100:110].rstrip(b"\0").decode("ascii", "replace")
    out["name_bytes"] = " ".join(str(v) for v in rec[100:110])
    out["dancer_scores"] = " ".join(str(i32(rec, 112 + 8 * i)) for i in range(14))
    out["dancer_word4"] = " ".join(str(i32(rec, 116 + 8 * i)) for i in range(14))
    out["songs_played"] = i32(rec, 224)
    out["songs_cleared"] = i32(rec, 228)
    out["played"] = " ".join(str(v) for v in rec[232:246])
    zero = [13, 14, 15] + list(range(34, 40)) + list(range(41, 56)) + [77, 78, 79, 110, 111] + list(range(246, 255))
    out["spare_zero"] = int(all(rec[i] == 0 for i in zero))

    if len(sys.argv) > 2:
        keys = open(sys.argv[2], "rb").read()
        out["keys_size"] = len(keys)
        out["keys_magic"] = keys[:4].decode("ascii", "replace")
        count = struct.unpack_from("<i", keys, 4)[0]
        out["keys_count"] = count
        pairs = struct.unpack_from("<%di" % (2 * count), keys, 8)
        out["keys"] = " ".join(str(v) for v in pairs)
        out["rebind"] = " ".join(str(v) for v in struct.unpack_from("<6i", keys, 8 + 8 * count))

    for k, v in out.items():
        print("%s=%s" % (k, v))


if __name__ == "__main__":
    main()
