#!/usr/bin/env python3
"""The tests' costs, so that ctest starts the long tests first.

  test_costs.py seed BUILD_DIR [TABLE]      give a build folder the costs
  test_costs.py update [TABLE] RESULTS.xml...  remake the table from runs

ctest runs the tests of a parallel run longest first when its build folder
holds the times of an earlier run (Testing/Temporary/CTestCostData.txt);
without them it runs them in the order they were declared, and on two
processors the end-to-end tests of a folder declared last (a minute or more
each under the sanitizers) then run at the end, one beside the other, while
the short tests that could have filled the gaps are long done. "seed" writes
that file from the committed table (tools/test_costs.txt) when the folder has
none; a folder with times of its own keeps them, and ctest updates them after
each run. A test the table does not name counts as short and runs after those
it names.

"update" writes the table from ctest's junit files (--output-junit) or its
logs (a CI run's output, read for its "Test #N: NAME ... Passed 12.34 sec" lines) of a
whole run: every test that took at least MIN seconds (default 2), by name,
with its time. Run it after a change that makes a test much slower or faster;
a stale time only orders the tests less well, it never changes what runs.
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "test_costs.txt")
HEAD = """# The tests' wall times (seconds) in the sanitizer builds on two processors,
# for ctest to start the long ones first in a build folder with no times of its
# own (tools/test_costs.py seed, which the test command runs). Remade with
#   python3 tools/test_costs.py update build-asan/results.xml build-tsan/results.xml
# after a run of the test command; a test not named here counts as short.
"""


def read_table(path):
    costs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 2 or parts[0].startswith("#"):
                continue
            try:
                costs[parts[0]] = float(parts[1])
            except ValueError:
                continue
    return costs


def seed(build, table):
    out = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
    if os.path.exists(out):
        return 0
    costs = read_table(table)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    # ctest's own form: a test's name, its number of runs and its mean time,
    # then a line "---" and the tests that failed last time (none).
    with open(out, "w", encoding="utf-8") as f:
        for name in sorted(costs):
            f.write("%s 1 %g\n" % (name, costs[name]))
        f.write("---\n")
    return 0


LOG_LINE = re.compile(r"Test +#\d+: (\S+) \.*\s.*?(\d+\.\d+) sec")


def times_of(path):
    """(name, seconds) of every test a junit file or a ctest log holds."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if text.lstrip().startswith("<"):
        for case in ET.fromstring(text).iter("testcase"):
            try:
                yield case.get("name"), float(case.get("time") or 0)
            except ValueError:
                continue
        return
    for m in LOG_LINE.finditer(text):
        yield m.group(1), float(m.group(2))


def update(table, results, least):
    costs = {}
    for path in results:
        for name, seconds in times_of(path):
            if name and " " not in name and seconds >= least:
                costs[name] = max(seconds, costs.get(name, 0.0))
    with open(table, "w", encoding="utf-8") as f:
        f.write(HEAD)
        for name in sorted(costs):
            f.write("%s %.1f\n" % (name, costs[name]))
    print("test_costs: %d tests of at least %g s in %s" % (len(costs), least, table))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    s = sub.add_parser("seed")
    s.add_argument("build")
    s.add_argument("table", nargs="?", default=TABLE)
    u = sub.add_parser("update")
    u.add_argument("--table", default=TABLE)
    u.add_argument("--min", type=float, default=2.0)
    u.add_argument("results", nargs="+")
    args = parser.parse_args()
    if args.mode == "seed":
        return seed(args.build, args.table)
    return update(args.table, args.results, args.min)


if __name__ == "__main__":
    sys.exit(main())
