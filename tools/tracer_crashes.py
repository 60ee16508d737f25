#!/usr/bin/env python3
"""Says whether every failed test of a ctest run failed only because of
the leak check's own limits as the process ended, after the test passed.

Two such failures are not leak reports of the program:
- the sanitizer runtime's leak check stops the process's threads with a
  ptrace-based tracer that now and then dies of a segfault ("Tracer caught
  signal 11 ... LeakSanitizer has encountered a fatal error");
- a leak whose stack the fast unwinder could not follow past the allocator,
  every frame in a library already unloaded ("(<unknown module>)"): the
  graphics drivers' own allocations, made through a module the loader has
  closed, which the suppressions cannot name until a slower unwinder walks
  the stack through the driver's frames.
Exits 0 when there were failed tests and each is one of these, else 1 (also
for an attributed leak report, a failed assertion, a timeout or an
unreadable file). The test command runs those tests again with a leak check
that takes no roots from thread-local storage and the slow unwinder."""
import re
import sys
import xml.etree.ElementTree as ET

CRASH = "LeakSanitizer has encountered a fatal error"
TRACER = "Tracer caught signal"
LEAKS = "ERROR: LeakSanitizer: detected"
FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+ (.*)$")


def passed(out):
    return "[  PASSED  ]" in out and "[  FAILED  ]" not in out


def unattributed_leaks(out):
    """Whether every leak of the report has no frame past the allocator
    but in unloaded modules."""
    blocks = re.split(r"\n(?=(?:Direct|Indirect) leak of )", out.split(LEAKS, 1)[1])[1:]
    if not blocks:
        return False
    for block in blocks:
        frames = [m.group(2) for m in map(FRAME.match, block.splitlines()) if m]
        if len(frames) < 2 or any(f.strip() != "(<unknown module>)" for f in frames[1:]):
            return False
    return True


def rerun_kind(case):
    """'tracer', 'unwind' or None."""
    out = case.findtext("system-out") or ""
    if not passed(out):
        return None
    if LEAKS in out:
        return "unwind" if unattributed_leaks(out) else None
    return "tracer" if TRACER in out and CRASH in out else None


def main(path):
    try:
        cases = ET.parse(path).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        print(f"tracer_crashes: {path}: {e}", file=sys.stderr)
        return 1
    failed = [c for c in cases if c.get("status") == "fail"]
    if not failed:
        return 1
    kinds = [(c.get("name"), rerun_kind(c)) for c in failed]
    if any(kind is None for _, kind in kinds):
        return 1
    for name, kind in kinds:
        if kind == "tracer":
            print(f"test: {name} passed, then LeakSanitizer's tracer crashed at its exit: it runs once more, its leak check taking no roots from thread-local storage")
        else:
            print(f"test: {name} passed, then its leak check could not follow a leak's stack past an unloaded library: it runs once more with the slow unwinder, which names the library for the suppressions")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]) if len(sys.argv) == 2 else 2)
