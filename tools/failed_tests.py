#!/usr/bin/env python3
"""Prints, for each failed test of a ctest run, its name and the last lines
of its output, so that a run whose log is read from its end (as CI shows it)
says why each test failed, however early in the run it failed.

Usage: failed_tests.py RESULTS.xml [LINES]   (ctest --output-junit's file)."""
import sys
import xml.etree.ElementTree as ET


def main(path, lines):
    try:
        cases = list(ET.parse(path).getroot().iter("testcase"))
    except (OSError, ET.ParseError) as e:
        print(f"failed_tests: {path}: {e}", file=sys.stderr)
        return 1
    failed = [c for c in cases if c.get("status") == "fail"]
    for case in failed:
        out = (case.findtext("system-out") or "").rstrip().splitlines()
        print(f"==== failed: {case.get('name')} (last {min(lines, len(out))} of {len(out)} lines)")
        for line in out[-lines:]:
            print(line)
    print(f"==== {len(failed)} failed test(s) of {len(cases)}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(2)
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 60))
