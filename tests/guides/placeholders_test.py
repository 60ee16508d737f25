#!/usr/bin/env python3
# The guides' example test run from a checkout whose folders are named in
# capitals (a CI machine's "tmp.6NzTGAo8eM", a user's "~/Games/RVB"): the
# paths it fills in for an example's placeholders hold those capitals, and
# must not be taken for placeholders left without a value. A placeholder the
# table gives no value still fails.
import argparse
import importlib.util
import os
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


class CapitalsCheckout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="velk-guides-")
        # The checkout under a folder named as mktemp names them, reached by
        # that path only: the script itself is loaded from there.
        parent = os.path.join(cls.tmp.name, "CI.6NzTGAo8eM")
        os.mkdir(parent)
        cls.root = os.path.join(parent, "rivombalatero")
        os.symlink(ROOT, cls.root)
        spec = importlib.util.spec_from_file_location("guide_examples",
                                                      os.path.join(cls.root, "tests/guides/guide_examples.py"))
        cls.g = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(cls.g)
        cls.ctx = cls.g.Context(argparse.Namespace(root=cls.root, exe=os.path.join(cls.root, "build-asan/bin/x"),
                                                   samples=os.path.join(cls.root, "build-asan/sampledisc")))

    @classmethod
    def tearDownClass(cls):
        import shutil
        shutil.rmtree(cls.ctx.scratch, ignore_errors=True)
        cls.tmp.cleanup()

    def command_lines(self, example, entry):
        r = self.g.Run(self.ctx, example, entry, [])
        return r.command_lines(), r.failures

    def test_every_guide_command_gets_its_values(self):
        entries = self.g.read_table(os.path.join(self.root, "tests/guides/examples.txt"))
        examples = {}
        for guide in sorted(set(e.guide for e in entries)):
            with open(os.path.join(self.root, guide), encoding="utf-8") as f:
                for x in self.g.examples_of(guide, f.read()):
                    examples.setdefault((x.guide, x.key), x)
        filled = 0
        for e in entries:
            x = examples[(e.guide, e.key)]
            if x.kind != "command" or e.values("tool"):
                continue
            lines, failures = self.command_lines(x, e)
            self.assertEqual(failures, [], "%s: %s" % (e.where(), x.key))
            for _, _, words in lines:
                filled += any(w.startswith(self.ctx.samples) for w in words)
        # The sample disc's paths, which hold the capitals, were filled in.
        self.assertGreater(filled, 0)

    def test_a_placeholder_without_a_value_still_fails(self):
        x = self.g.Example("README.md", 1, "command", "tools/run.sh --disc PATH [OUT]", "k")
        for checks, left in (([("form", "--disc PATH")], "PATH"),
                             ([("form", "--disc PATH OUT"), ("set", "PATH={iso}")], "OUT"),
                             ([("form", "--disc PATH"), ("set", "PATH={iso}")], None)):
            _, failures = self.command_lines(x, self.g.Entry("README.md", 1, "k", checks))
            if left:
                self.assertEqual(len(failures), 1, checks)
                self.assertIn("placeholder %s has no value" % left, failures[0])
            else:
                self.assertEqual(failures, [], checks)


if __name__ == "__main__":
    sys.exit(unittest.main())
