#!/usr/bin/env python3
"""Says whether every failed test of a ctest run failed only because
LeakSanitizer's own tracer crashed as the process ended.

The sanitizer runtime's leak check stops the process's threads with a
ptrace-based tracer that now and then dies of a segfault ("Tracer caught
signal 11 ... LeakSanitizer has encountered a fatal error") after the test
itself has passed; it is not a leak report. Exits 0 when there were failed
tests and each is such a crash of a test that passed, else 1 (also for a leak
report, a failed assertion, a timeout or an unreadable file)."""
import sys
import xml.etree.ElementTree as ET

CRASH = "LeakSanitizer has encountered a fatal error"
TRACER = "Tracer caught signal"


def only_tracer_crash(case):
    out = case.findtext("system-out") or ""
    return (TRACER in out and CRASH in out and "[  PASSED  ]" in out
            and "[  FAILED  ]" not in out and "ERROR: LeakSanitizer: detected" not in out)


def main(path):
    try:
        cases = ET.parse(path).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        print(f"tracer_crashes: {path}: {e}", file=sys.stderr)
        return 1
    failed = [c for c in cases if c.get("status") == "fail"]
    if not failed:
        return 1
    crashes = [c.get("name") for c in failed if only_tracer_crash(c)]
    if len(crashes) != len(failed):
        return 1
    for name in crashes:
        print(f"test: {name} passed, then LeakSanitizer's tracer crashed at its exit: it runs once more, its leak check taking no roots from thread-local storage")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]) if len(sys.argv) == 2 else 2)
