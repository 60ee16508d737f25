#!/usr/bin/env python3
# Which failed tests the test command runs once more: a test that passed and
# then met the leak check's own limits (its tracer crashed; a leak it could
# not follow past an unloaded driver library). A failed assertion, a leak
# with a frame of the program, or a mix, stands.
import os
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "tracer_crashes.py")

PASSED = "[==========] 1 test from 1 test suite ran.\n[  PASSED  ] 1 test.\n"
FAILED = "[  FAILED  ] A.B\n"
TRACER = "Tracer caught signal 11: addr=0x0\nLeakSanitizer has encountered a fatal error.\n"


def leak(*frames):
    lines = ["=================================================================",
             "==1==ERROR: LeakSanitizer: detected memory leaks", "",
             "Direct leak of 128 byte(s) in 1 object(s) allocated from:",
             "    #0 0x7f92ba4b78d5 in __interceptor_realloc ../../asan_malloc_linux.cpp:85"]
    lines += [f"    #{i + 1} 0x7f92b6278455 {f}" for i, f in enumerate(frames)]
    return "\n".join(lines) + "\n\nSUMMARY: AddressSanitizer: 128 byte(s) leaked in 1 allocation(s).\n"


UNKNOWN = leak("(<unknown module>)")
OURS = leak("in velk_alloc /src/util/mem.cpp:12", "(<unknown module>)")


def run(*outputs):
    cases = "".join(f'<testcase name="t{i}" status="fail"><system-out>{escape(o)}</system-out></testcase>'
                    for i, o in enumerate(outputs))
    with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False) as f:
        f.write(f'<?xml version="1.0"?><testsuite>{cases}</testsuite>')
    try:
        return subprocess.run([sys.executable, CHECK, f.name], capture_output=True, text=True).returncode
    finally:
        os.unlink(f.name)


class Reruns(unittest.TestCase):
    def test_kinds(self):
        cases = [
            ("tracer crash after a pass", [PASSED + TRACER], 0),
            ("a driver's leak past an unloaded library", [PASSED + UNKNOWN], 0),
            ("both kinds in one run", [PASSED + TRACER, PASSED + UNKNOWN + UNKNOWN], 0),
            ("a leak with a frame of the program", [PASSED + OURS], 1),
            ("one such leak beside an unknown one", [PASSED + UNKNOWN + OURS], 1),
            ("a failed assertion with an unknown leak", [FAILED + UNKNOWN], 1),
            ("a failed assertion with a tracer crash", [FAILED + TRACER], 1),
            ("a pass with neither", [PASSED], 1),
            ("a good rerun beside a real failure", [PASSED + TRACER, FAILED], 1),
        ]
        for name, outputs, want in cases:
            with self.subTest(name):
                self.assertEqual(run(*outputs), want)

    def test_no_failures_and_unreadable_files(self):
        self.assertEqual(run(), 1)
        self.assertEqual(subprocess.run([sys.executable, CHECK, "/nonexistent.xml"], capture_output=True).returncode, 1)


if __name__ == "__main__":
    unittest.main()
