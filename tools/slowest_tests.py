#!/usr/bin/env python3
"""Prints the slowest tests of one or more ctest runs, slowest first, with
their wall time and what share of the run's test time they took, so that the
test that costs a run its minutes is named where the run ends.

Usage: slowest_tests.py [--count N] RESULTS.xml...   (ctest --output-junit's
files; one that is missing, as when its run never began, is passed over)."""
import argparse
import os
import sys
import xml.etree.ElementTree as ET


def cases_of(path):
    """(seconds, name, status) of every test case of a junit file."""
    out = []
    for case in ET.parse(path).getroot().iter("testcase"):
        try:
            seconds = float(case.get("time") or 0)
        except ValueError:
            seconds = 0.0
        out.append((seconds, case.get("name") or "?", case.get("status") or "?"))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("results", nargs="+")
    args = parser.parse_args()
    cases = []
    for path in args.results:
        if not os.path.exists(path):
            continue
        try:
            found = cases_of(path)
        except (OSError, ET.ParseError) as e:
            print("slowest_tests: %s: %s" % (path, e), file=sys.stderr)
            continue
        where = os.path.basename(os.path.dirname(os.path.abspath(path)))
        cases.extend((s, n, st, where) for s, n, st in found)
    if not cases:
        return 0
    total = sum(c[0] for c in cases)
    cases.sort(key=lambda c: -c[0])
    print("the %d slowest of %d tests (%.0f s of test time in all):" % (min(args.count, len(cases)), len(cases), total))
    for seconds, name, status, where in cases[:args.count]:
        share = 100.0 * seconds / total if total else 0.0
        note = "" if status in ("run", "pass", "passed") else "  [%s]" % status
        print("  %7.1f s %5.1f %%  %s (%s)%s" % (seconds, share, name, where, note))
    return 0


if __name__ == "__main__":
    sys.exit(main())
