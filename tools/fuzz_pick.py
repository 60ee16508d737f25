#!/usr/bin/env python3
# Picks the inputs of a fuzz run worth keeping: at most COUNT files of NEW
# (default 10) that reach edges the stored corpus does not, most new edges a
# byte first, copied into CORPUS under their SHA-1 as libFuzzer names them.
# usage: fuzz_pick.py FUZZER CORPUS NEW [COUNT]
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) not in (4, 5):
        print("usage: fuzz_pick.py FUZZER CORPUS NEW [COUNT]", file=sys.stderr)
        return 2
    fuzzer, corpus, new = sys.argv[1:4]
    count = int(sys.argv[4]) if len(sys.argv) == 5 else 10
    with tempfile.TemporaryDirectory() as work:
        control = os.path.join(work, "control")
        os.mkdir(os.path.join(work, "out"))
        # A merge into an empty folder writes every input's edges (not hit
        # counts) to the control file; its own choice is not used.
        subprocess.run([fuzzer, "-merge=1", "-use_counters=0", "-timeout=30", "-rss_limit_mb=3072",
                        "-merge_control_file=" + control, os.path.join(work, "out"), corpus, new],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lines = open(control).read().split("\n")
    n = int(lines[0])
    paths = lines[2:2 + n]
    edges = {}
    for line in lines[2 + n:]:
        words = line.split()
        if words and words[0] == "FT":
            edges[paths[int(words[1])]] = set(map(int, words[2:]))
    stored = os.path.realpath(corpus) + os.sep
    covered = set()
    for path, e in edges.items():
        if os.path.realpath(path).startswith(stored):
            covered |= e
    candidates = [p for p in edges if not os.path.realpath(p).startswith(stored)]
    picked = 0
    while picked < count:
        best, score = None, 0.0
        for p in candidates:
            gain = len(edges[p] - covered)
            s = gain / (1 + os.path.getsize(p) / 4096)
            if gain and s > score:
                best, score = p, s
        if best is None:
            break
        data = open(best, "rb").read()
        shutil.copyfile(best, os.path.join(corpus, hashlib.sha1(data).hexdigest()))
        covered |= edges[best]
        candidates.remove(best)
        picked += 1
    print(picked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
