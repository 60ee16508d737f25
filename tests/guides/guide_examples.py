#!/usr/bin/env python3
"""Runs the examples of the guides and checks what the text beside them promises.

  guide_examples.py --root SRC --exe GAME --samples DIR --guide GUIDE.md [--jobs N]
  guide_examples.py --root SRC --table-only

Every example is taken from the guide itself: fenced and indented code
blocks (a block of command lines gives one example a line), the cells of a
table's "Example" column, and inline code that is a command line (it starts
with the game, `build/bin/rivombalatero`, or a tool under `tools/`), with
the options listed after a game's command line (`--pack-mod DIR` after
`rivombalatero --check-mod DIR`, ...) each a command line of that game. The
table tests/guides/examples.txt says, one line a run, what each example must
do; an example no line checks, or a line whose example a guide no longer
holds, fails the run. The file's head tells its syntax.

The game is the build under test, run on the build's sample disc in a home
of its own (the disc is extracted once a run, then remembered as a player's
last disc); `tools/run.sh` is run as that script runs the game (its arguments
through tools/run_args.sh, which adds the sample disc when they name no
disc), without its build step. A run without --headless opens a window on
the display the test command gives (Xvfb), with the boot logos and intro off
in its settings, as a player who has seen them would have them.
"""

import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

GAME_NAMES = ("rivombalatero", "build/bin/rivombalatero")
RUN_TIMEOUT = 300  # seconds a run may take under the sanitizers before it counts as hung


# ---------------------------------------------------------------------------
# The examples of a guide


class Example:
    def __init__(self, guide, line, kind, text, key):
        self.guide = guide  # the guide's path, relative to the source root
        self.line = line  # its first line in the guide
        self.kind = kind  # "command", "block" or "snippet"
        self.text = text  # the command line (no comment), the block, or the snippet
        self.key = key  # what the table names it by

    def where(self):
        return "%s:%d" % (self.guide, self.line)


def normal(text):
    return " ".join(text.split())


def command_of(line):
    """The command of a line of a code block, or None: optional VAR=value
    words, then the game or a tool under tools/; a "# ..." remark after it
    is left out."""
    text = line.strip()
    words = text.split()
    i = 0
    while i < len(words) and re.match(r"^[A-Z_][A-Z0-9_]*=", words[i]):
        i += 1
    if i >= len(words):
        return None
    if words[i] not in GAME_NAMES and not words[i].startswith("tools/"):
        return None
    hash_at = re.search(r"\s#(\s|$)", text)
    return normal(text[: hash_at.start()] if hash_at else text)


def inline_spans(line):
    """The texts of a line's inline code spans."""
    return [m.group(2) for m in re.finditer(r"(`+)(.+?)\1", line)]


def table_cells(line):
    """A table row's cells, split on the bars outside code spans."""
    cells, cell, ticks = [], "", False
    body = line.strip()
    if body.startswith("|"):
        body = body[1:]
    if body.endswith("|"):
        body = body[:-1]
    for c in body:
        if c == "`":
            ticks = not ticks
        if c == "|" and not ticks:
            cells.append(cell.strip())
            cell = ""
        else:
            cell += c
    cells.append(cell.strip())
    return cells


def examples_of(guide, text):
    """Every example of a guide's text, in order."""
    lines = text.split("\n")
    found = []
    i = 0
    example_column = None  # the "Example" column of the table being read
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^(\s*)(```+|~~~+)(.*)$", line)
        if fence:
            indent, mark = len(fence.group(1)), fence.group(2)
            body, start = [], i + 1
            i += 1
            while i < len(lines) and not lines[i].strip().startswith(mark):
                body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i].lstrip())
                i += 1
            i += 1
            add_block(found, guide, start, body)
            continue
        previous_blank = i == 0 or lines[i - 1].strip() == ""
        if previous_blank and re.match(r"^ {4,}\S", line):
            start = i
            body = []
            while i < len(lines) and (lines[i].strip() == "" or re.match(r"^ {4,}", lines[i])):
                body.append(lines[i])
                i += 1
            while body and body[-1].strip() == "":
                body.pop()
            margin = min(len(l) - len(l.lstrip()) for l in body if l.strip())
            add_block(found, guide, start + 1, [l[margin:] for l in body])
            continue
        if line.lstrip().startswith("|"):
            cells = table_cells(line)
            if example_column is None and "Example" in cells:
                example_column = cells.index("Example")
            elif example_column is not None and not re.match(r"^[\s|:-]+$", line):
                cell = cells[example_column] if example_column < len(cells) else ""
                for span in inline_spans(cell):
                    found.append(Example(guide, i + 1, "snippet", span, normal(span)))
        elif line.strip():
            example_column = None
            # Prose: its paragraph (or list item) whole, so that code that
            # wraps to the next line is read as one span.
            start = i
            para = [line]
            while i + 1 < len(lines) and prose_goes_on(lines[i + 1]):
                i += 1
                para.append(lines[i])
            add_prose(found, guide, start, para)
        else:
            example_column = None
        i += 1
    name_blocks_apart(found)
    return found


def prose_goes_on(line):
    """Whether a line continues the prose paragraph or list item above it."""
    text = line.strip()
    return bool(text) and not re.match(r"^(```|~~~|\||[-*+] |\d+\. |#)", text)


def add_prose(found, guide, start, para):
    """The command lines of a paragraph's inline code: a span that is a
    command line, and the options listed after a game's command line
    (`rivombalatero --check-mod DIR`, `--pack-mod DIR`, ...), each a command
    line of that game."""
    text = "\n".join(para)
    program, last_end = None, None
    for m in re.finditer(r"(`+)(.+?)\1", text, re.S):
        span = normal(m.group(2))
        line = start + 1 + text.count("\n", 0, m.start())
        listed = program and last_end is not None and re.fullmatch(r"\s*,\s*", text[last_end : m.start()])
        command = command_of(span)
        if command:
            found.append(Example(guide, line, "command", command, command))
            words = command.split()
            game = [w for w in words if w in GAME_NAMES]
            program = game[0] if game else None
        elif listed and span.startswith("--"):
            command = program + " " + span
            found.append(Example(guide, line, "command", command, command))
        else:
            program = None
        last_end = m.end()


def name_blocks_apart(found):
    """Blocks of a guide that begin alike are named by their first lines up
    to the first that tells them apart, joined by " / "."""
    groups = {}
    for x in found:
        if x.kind == "block":
            groups.setdefault(x.key, []).append(x)
    for group in groups.values():
        texts = set(x.text for x in group)
        if len(texts) < 2:
            continue
        lines = [[normal(l) for l in x.text.split("\n") if l.strip()] for x in group]
        depth = 1
        while depth < max(len(l) for l in lines) and len(set(tuple(l[:depth]) for l in lines)) < len(texts):
            depth += 1
        for x, l in zip(group, lines):
            x.key = " / ".join(l[:depth])


def add_block(found, guide, start, body):
    """A code block: one example a line when every line is a command line
    (blank lines and "#" remarks aside), else the block whole, named by its
    first line."""
    lines = [(n, l) for n, l in enumerate(body) if l.strip() and not l.lstrip().startswith("#")]
    if not lines:
        return
    commands = [(n, command_of(l)) for n, l in lines]
    if all(c for _, c in commands):
        for n, c in commands:
            found.append(Example(guide, start + n, "command", c, c))
        return
    text = "\n".join(body).strip("\n") + "\n"
    found.append(Example(guide, start, "block", text, normal(body[lines[0][0]])))


# ---------------------------------------------------------------------------
# The table


class Entry:
    def __init__(self, guide, line, key, checks):
        self.guide = guide
        self.line = line
        self.key = key
        self.checks = checks  # (name, value) in order

    def where(self):
        return "tests/guides/examples.txt:%d" % self.line

    def values(self, name):
        return [v for n, v in self.checks if n == name]

    def value(self, name, default=None):
        found = self.values(name)
        return found[-1] if found else default


CHECKS = {
    "exit", "out~", "err~", "!out~", "!err~", "file", "!file", "png", "same", "differ", "then", "with", "as",
    "tree", "env", "set", "form", "lua", "args", "run", "shows", "tool", "window", "timeout", "holds", "before", "fresh",
}


def read_table(path):
    entries, guide = [], None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            section = re.match(r"^\[(.+)\]$", line.strip())
            if section:
                guide = section.group(1)
                continue
            if "  =>  " not in line:
                raise SystemExit("tests/guides/examples.txt:%d: no '  =>  ' between the example and its checks" % number)
            if guide is None:
                raise SystemExit("tests/guides/examples.txt:%d: a line before the first [guide] section" % number)
            key, rest = line.split("  =>  ", 1)
            checks = []
            for word in shlex.split(rest):
                m = re.match(r"^(!?[a-z]+~)(.*)$", word, re.S) or re.match(r"^(!?[a-z]+)(?:=(.*))?$", word, re.S)
                name = m.group(1) if m else None
                if name not in CHECKS:
                    raise SystemExit("tests/guides/examples.txt:%d: no check %r" % (number, word))
                checks.append((name, m.group(2) or ""))
            entries.append(Entry(guide, number, normal(key), checks))
    return entries


def match_table(examples, entries):
    """Pairs each example with its lines; the complaints about examples no
    line checks and lines that check no example."""
    problems = []
    by_key = {}
    for e in entries:
        by_key.setdefault((e.guide, e.key), []).append(e)
    keys = set()
    for x in examples:
        keys.add((x.guide, x.key))
        if (x.guide, x.key) not in by_key:
            problems.append("%s: a guide example nobody checks (give it a line in tests/guides/examples.txt "
                            "under [%s]):\n    %s" % (x.where(), x.guide, x.key))
    for (guide, key), lines in by_key.items():
        if (guide, key) not in keys:
            for e in lines:
                problems.append("%s: no example of %s reads %r (was the guide changed?)" % (e.where(), guide, key))
    # A block that is a file of the guide's (as=) is checked by the runs
    # that use it: some command of the guide, or some line's run, names it.
    for e in entries:
        for path in e.values("as"):
            name = path.split("/")[0]
            users = [x.text for x in examples if x.guide == e.guide and x.kind == "command"]
            users += [v for other in entries if other.guide == e.guide for n, v in other.checks
                      if n in ("run", "then", "before", "form")]
            if not any(re.search(r"(^|[\s/])%s($|\s)" % re.escape(name), u) for u in users):
                problems.append("%s: no command of %s uses %s, the file this block is" % (e.where(), e.guide, path))
    return by_key, problems


# ---------------------------------------------------------------------------
# Synopses: "tools/run.sh [OPTIONS] [a | b]" and the forms that run them


def is_placeholder(word):
    core = word.rstrip(".")
    return bool(re.search(r"[A-Z]{2}", core)) or bool(re.match(r"^[A-Z]$", core))


def synopsis_pattern(words):
    """A regular expression over the arguments joined by "\\x00", from a
    synopsis: [...] optional, a | b alternatives, upper-case words any
    argument (OPTIONS and words ending in "..." one or more)."""

    def parse(tokens, i, stop):
        parts, alternatives = [], []
        while i < len(tokens) and tokens[i] != stop:
            t = tokens[i]
            if t == "[":
                inner, i = parse(tokens, i + 1, "]")
                parts.append("(?:%s)?" % inner)
                i += 1
                continue
            if t == "|":
                alternatives.append("".join(parts))
                parts = []
            elif is_placeholder(t):
                many = t.endswith("...") or t == "OPTIONS"
                parts.append("(?:[^\\x00]+\\x00)+" if many else "[^\\x00]+\\x00")
            else:
                parts.append(re.escape(t + "\x00"))
            i += 1
        alternatives.append("".join(parts))
        return "(?:%s)" % "|".join(alternatives), i

    tokens = []
    for w in words:
        tokens.extend(t for t in re.split(r"(\[|\]|\|)", w) if t.strip())
    pattern, _ = parse(tokens, 0, None)
    return "^" + pattern + "$"


def form_fits(synopsis_args, form_args):
    return re.match(synopsis_pattern(synopsis_args), "".join(a + "\x00" for a in form_args)) is not None


# ---------------------------------------------------------------------------
# Running


class Context:
    def __init__(self, args):
        self.root = os.path.abspath(args.root)
        self.exe = os.path.abspath(args.exe) if args.exe else None
        self.samples = os.path.abspath(args.samples) if args.samples else None
        self.fixtures = os.path.join(self.root, "tests/guides/fixtures")
        self.scratch = tempfile.mkdtemp(prefix="velk-guides-")
        self.data = os.path.join(self.scratch, "data")
        self.display = bool(os.environ.get("DISPLAY"))

    def sample(self, name):
        return os.path.join(self.samples, name)

    def words(self):
        """The words every run may use in its checks and arguments."""
        return {
            "{cue}": self.sample("rivombalatero-sample.cue"),
            "{iso}": self.sample("rivombalatero-sample.iso"),
            "{tree}": self.sample("rivombalatero-sample"),
        }


def environment(ctx, folder, window, extra, fresh=False):
    home = os.path.join(folder, "home")
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELK_") and not k.startswith("XDG_")}
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        # One data folder for every run: the disc is extracted and its
        # content tables made once.
        "XDG_DATA_HOME": os.path.join(home, ".local/share") if fresh else ctx.data,
        "XDG_STATE_HOME": os.path.join(home, ".local/state"),
        "XDG_RUNTIME_DIR": os.path.join(folder, "runtime"),
        "SDL_AUDIODRIVER": "dummy",
    })
    if window:
        # The window's video drivers keep memory the leak checker would count.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    for pair in extra:
        name, _, value = pair.partition("=")
        env[name] = value
    return env


def prepare_home(folder, window):
    home = os.path.join(folder, "home")
    config = os.path.join(home, ".config/rivombalatero")
    os.makedirs(config, exist_ok=True)
    os.makedirs(os.path.join(home, ".local/state"), exist_ok=True)
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, exist_ok=True)
    os.chmod(runtime, 0o700)
    if window:
        # Other windows on the display take the focus: the game plays on.
        with open(os.path.join(config, "settings.txt"), "w") as f:
            f.write("# rivombalatero settings\nshow_logos 0\nshow_intro 0\nbg_active 1\n")


def game_command(ctx, words):
    """The game's argument vector for a command's words after the program:
    the sample disc joins when they name none, as tools/run.sh does."""
    run_args = os.path.join(ctx.root, "tools/run_args.sh")
    out = subprocess.run(["bash", run_args, ctx.sample("rivombalatero-sample.cue")] + words, capture_output=True,
                         text=True, check=True, env={k: v for k, v in os.environ.items() if not k.startswith("VELK_")})
    return [ctx.exe] + [l for l in out.stdout.split("\n") if l != ""]


def run(ctx, folder, argv, env, timeout):
    """Runs argv in folder; (status, stdout, stderr). A run past its time
    is stopped and counts as hung."""
    try:
        p = subprocess.Popen(argv, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True)
    except OSError as e:
        return 127, "", "cannot run %s: %s\n" % (argv[0], e)
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        err = err + b"\n(guide test: stopped after %d s)\n" % timeout
        return -9, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
    return p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def split_command(text):
    """(environment pairs, program, arguments) of a command line."""
    words = shlex.split(text)
    pairs = []
    while words and re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]):
        pairs.append(words.pop(0))
    return pairs, words[0], words[1:]


def substitute(text, sets, ctx):
    for word, value in sets:
        text = text.replace(word, value)
    for word, value in ctx.words().items():
        text = text.replace(word, value)
    return text


def argv_of(ctx, program, args, folder):
    if program in GAME_NAMES or program == "tools/run.sh":
        return game_command(ctx, args), True
    path = os.path.join(ctx.root, program)
    if program.endswith(".py") or open(path, "rb").read(64).startswith(b"#!/usr/bin/env python3"):
        return [sys.executable, path] + args, False
    return ["bash", path] + args, False


def png_size(path):
    try:
        with open(path, "rb") as f:
            head = f.read(24)
    except OSError:
        return None
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


class Run:
    """One line of the table, run on its example."""

    def __init__(self, ctx, example, entry, provided):
        self.ctx = ctx
        self.example = example
        self.entry = entry
        self.provided = provided  # (path in the run folder, text or fixture path) the guide's blocks give
        self.failures = []
        self.report = []

    def fail(self, text):
        self.failures.append(text)

    def lay_out(self, folder):
        """The guide's files (its blocks named as=, and their fixtures),
        then the line's own fixtures (with=)."""
        for path, text in self.provided:
            target = os.path.join(folder, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if text.startswith("fixture:"):
                copy_fixture(self.ctx, text[len("fixture:"):], target)
            else:
                with open(target, "w", encoding="utf-8") as f:
                    f.write(text)
        for pair in self.entry.values("with"):
            path, _, fixture = pair.partition(":")
            target = os.path.join(folder, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            copy_fixture(self.ctx, fixture, target)

    def command_lines(self):
        """The command lines this line runs, with whether each is the game."""
        x, e = self.example, self.entry
        sets = [tuple(s.split("=", 1)) for s in e.values("set")]
        if x.kind == "command":
            pairs, program, args = split_command(x.text)
            forms = e.values("form")
            if forms:
                runs = []
                for form in forms:
                    words = shlex.split(form)
                    if not form_fits(args, words):
                        self.fail("form %r does not fit the example's synopsis %r" % (form, " ".join(args)))
                    runs.append((pairs, program, words))
            else:
                runs = [(pairs, program, args)]
            out = []
            for pairs, program, words in runs:
                filled = [substitute(w, sets, self.ctx) for w in words]
                # A placeholder is told by the example's own word: a value
                # this test filled in (a path under the checkout, whose
                # folders may be named in capitals) is never one.
                left = [w for w, f in zip(words, filled) if f == w and is_placeholder(w) and not w.startswith("-")]
                if left:
                    self.fail("placeholder %s has no value: give set=%s=... or form=..." % (left[0], left[0]))
                out.append((pairs, program, filled))
            return out
        command = e.value("run")
        if not command and (x.kind == "snippet" or e.values("lua")):
            command = "rivombalatero --headless %s --auto snippet.lua" % e.value("args", "")
        if not command:
            self.fail("a %s needs run=\"COMMAND\" (the command that runs it)" % x.kind)
            return []
        pairs, program, words = split_command(substitute(command, sets, self.ctx))
        return [(pairs, program, words)]

    def execute(self):
        x, e = self.example, self.entry
        if e.values("tool"):
            self.check_tool()
            return
        if x.kind == "block" and (e.values("as") or e.values("tree")) and not e.values("run"):
            # A file of the guide's: written into every run folder, checked
            # by the commands that use it.
            self.check_tree()
            return
        folder = tempfile.mkdtemp(prefix="run-", dir=self.ctx.scratch)
        commands = self.command_lines()
        if self.failures:
            return
        window = e.value("window") is not None or any(
            (p in GAME_NAMES or p == "tools/run.sh") and "--headless" not in w and not tool_only(w)
            for _, p, w in commands)
        if window and not self.ctx.display:
            if os.environ.get("VELK_TEST_DISPLAY") == "1":
                self.fail("a window is needed and there is no display")
            else:
                self.report.append("skipped: no display for a window")
            return
        prepare_home(folder, window)
        self.lay_out(folder)
        sets = [tuple(s.split("=", 1)) for s in e.values("set")]
        if x.kind == "snippet" or (x.kind == "block" and e.values("lua")):
            template = re.sub(r"\{@([^}]+)\}", lambda m: read_fixture(self.ctx, m.group(1)), e.value("lua") or "{}")
            script = template.replace("{}", substitute(x.text, sets, self.ctx))
            with open(os.path.join(folder, "snippet.lua"), "w", encoding="utf-8") as f:
                f.write(script + "\n")
        timeout = int(e.value("timeout", RUN_TIMEOUT))
        for before in e.values("before"):
            pairs, program, words = split_command(substitute(before, sets, self.ctx))
            argv, _ = argv_of(self.ctx, program, words, folder)
            status, out, err = run(self.ctx, folder, argv, environment(self.ctx, folder, window, pairs), timeout)
            if status != 0:
                self.fail("before %r: exit %d\n%s%s" % (before, status, tail(out), tail(err)))
                return
        results = []
        for pairs, program, words in commands:
            argv, game = argv_of(self.ctx, program, words, folder)
            env = environment(self.ctx, folder, window, pairs + e.values("env"), e.value("fresh") is not None)
            began = time.time()
            status, out, err = run(self.ctx, folder, argv, env, timeout)
            self.report.append("ran %s: exit %d in %.1f s" % (" ".join(shlex.quote(a) for a in [program] + words),
                                                             status, time.time() - began))
            results.append((status, out, err))
        for then in e.values("then"):
            pairs, program, words = split_command(substitute(then, sets, self.ctx))
            argv, _ = argv_of(self.ctx, program, words, folder)
            status, out, err = run(self.ctx, folder, argv, environment(self.ctx, folder, window, pairs), timeout)
            if status != 0:
                self.fail("then %r: exit %d\n%s%s" % (then, status, tail(out), tail(err)))
        for status, out, err in results:
            self.check_run(folder, status, out, err)
        if not self.failures:
            shutil.rmtree(folder, ignore_errors=True)

    def check_run(self, folder, status, out, err):
        e, x = self.entry, self.example
        want = int(e.value("exit", "0"))
        said = "\n--- stdout ---\n%s\n--- stderr ---\n%s" % (tail(out), tail(err))
        if status != want:
            self.fail("exit status %d, the guide's text wants %d%s" % (status, want, said))
        for name, value in e.checks:
            text = out if name.endswith("out~") else err if name.endswith("err~") else None
            if text is not None:
                found = re.search(value, text, re.M) is not None
                if found != (not name.startswith("!")):
                    self.fail("%s %r %s%s" % ("standard output" if "out" in name else "standard error", value,
                                              "shows" if found else "is not shown", said))
            elif name in ("file", "!file"):
                there = os.path.exists(os.path.join(folder, value))
                if there != (name == "file"):
                    self.fail("%s %s%s" % (value, "was written" if there else "was not written", said))
            elif name == "png":
                path, _, size = value.partition(":")
                got = png_size(os.path.join(folder, path))
                if not got:
                    self.fail("%s is no PNG%s" % (path, said))
                elif size and "%dx%d" % got != size:
                    self.fail("%s is %dx%d, not %s" % (path, got[0], got[1], size))
            elif name in ("same", "differ"):
                a, _, b = value.partition(":")
                pa, pb = os.path.join(folder, a), os.path.join(folder, b)
                if not (os.path.exists(pa) and os.path.exists(pb)):
                    self.fail("%s or %s is missing%s" % (a, b, said))
                    continue
                same = open(pa, "rb").read() == open(pb, "rb").read()
                if same != (name == "same"):
                    self.fail("%s and %s are %s" % (a, b, "the same" if same else "not the same"))
            elif name == "holds":
                path, _, pattern = value.partition(":")
                try:
                    data = open(os.path.join(folder, path), "rb").read().decode("latin-1")
                except OSError:
                    data = None
                if data is None or not re.search(pattern, data):
                    self.fail("%s does not hold %r%s" % (path, pattern, said))
            elif name == "shows":
                text = out if value == "out" else err
                lines = set(l.rstrip() for l in text.split("\n"))
                for line in x.text.strip("\n").split("\n"):
                    if line.strip() and line.strip() not in lines:
                        self.fail("the guide's line %r is not a line of %s%s" % (line.strip(), value, said))

    def check_tool(self):
        """A tool the guide names that this test does not run (its reason in
        the table): it is there and its text is a well-formed script."""
        _, program, _ = split_command(self.example.text)
        path = os.path.join(self.ctx.root, program)
        if not os.path.isfile(path) or not os.access(path, os.X_OK):
            self.fail("%s is not an executable file of the source tree" % program)
            return
        text = open(path, "rb").read()
        if b"python" in text.split(b"\n")[0]:
            try:
                compile(text, path, "exec")  # nothing written beside it, unlike py_compile
            except SyntaxError as e:
                self.fail("%s does not parse: %s" % (program, e))
        else:
            done = subprocess.run(["bash", "-n", path], capture_output=True, text=True)
            if done.returncode != 0:
                self.fail("%s does not parse: %s" % (program, done.stderr))
        self.report.append("not run (%s): %s is there and parses" % (self.entry.value("tool"), program))

    def check_tree(self):
        """A listing of a folder's files: each file it names is given by the
        guide's blocks (as=) or the table's fixtures (with=)."""
        root = self.entry.value("tree")
        if root is None:
            return
        given = set(p for p, _ in self.provided)
        stack, listed = [], []
        for raw in self.example.text.split("\n"):
            if not raw.strip():
                continue
            depth = (len(raw) - len(raw.lstrip())) // 2
            name = raw.strip()
            stack = stack[:depth] + [name.rstrip("/")]
            if not name.endswith("/"):
                listed.append("/".join(stack))
        for path in listed:
            if path not in given:
                self.fail("the listing names %s, which no block of the guide (as=) nor fixture (with=) gives" % path)
        for path in sorted(given):
            if path.startswith(root + "/") and path not in listed:
                self.fail("%s is given but the listing does not name it" % path)


def tool_only(words):
    """A sub-command, or --help: the game opens no window for them."""
    return "--help" in words or (bool(words) and words[0] in (
        "--version", "--dump-api", "--ui-dump", "--check-mod", "--check-model", "--pack-mod", "--install-mod"))


def fixture_path(ctx, name):
    source = os.path.normpath(os.path.join(ctx.fixtures, name))
    if not os.path.isfile(source):
        raise SystemExit("tests/guides/fixtures/%s: no such fixture" % name)
    return source


def copy_fixture(ctx, name, target):
    shutil.copyfile(fixture_path(ctx, name), target)


def read_fixture(ctx, name):
    with open(fixture_path(ctx, name), encoding="utf-8") as f:
        return f.read()


def tail(text, lines=40):
    parts = text.rstrip("\n").split("\n")
    return "\n".join(parts[-lines:])


def warm_up(ctx):
    """Extracts the sample disc and makes the content tables once, and
    remembers the disc as a player's last one."""
    folder = tempfile.mkdtemp(prefix="warm-", dir=ctx.scratch)
    prepare_home(folder, False)
    argv = [ctx.exe, "--headless", "--frames", "1", ctx.sample("rivombalatero-sample.cue")]
    status, out, err = run(ctx, folder, argv, environment(ctx, folder, False, []), RUN_TIMEOUT)
    if status != 0:
        raise SystemExit("the sample disc does not run (exit %d):\n%s%s" % (status, out, err))
    with open(os.path.join(ctx.data, "rivombalatero/last_disc"), "w") as f:
        f.write(os.path.join(ctx.data, "rivombalatero/discs/rivombalatero-sample") + "\n")


def guide_files(entries, examples):
    """What the guide's blocks give every run folder: (path, text) for the
    blocks named as= and (path, "fixture:NAME") for the fixtures their lines
    bring with them."""
    by_key = {(x.guide, x.key): x for x in examples}
    provided = []
    for e in entries:
        x = by_key.get((e.guide, e.key))
        if not x or x.kind != "block" or e.values("run"):
            continue
        for path in e.values("as"):
            provided.append((path, x.text))
        if e.values("tree"):
            for pair in e.values("with"):
                path, _, fixture = pair.partition(":")
                provided.append((path, "fixture:" + fixture))
    return provided


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True, help="the source tree")
    parser.add_argument("--exe", help="the game of the build under test")
    parser.add_argument("--samples", help="the build's sample disc folder")
    parser.add_argument("--guide", action="append", default=[], help="a guide whose examples run")
    parser.add_argument("--table-only", action="store_true", help="only match the guides' examples with the table")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("VELK_GUIDE_JOBS", "2")))
    parser.add_argument("--only", help="run only the examples whose key holds this text")
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    table = os.path.join(root, "tests/guides/examples.txt")
    entries = read_table(table)
    guides = sorted(set(e.guide for e in entries) | set(args.guide))
    examples = []
    for guide in guides:
        with open(os.path.join(root, guide), encoding="utf-8") as f:
            examples.extend(examples_of(guide, f.read()))
    _, problems = match_table(examples, entries)
    if problems:
        print("\n".join(problems))
        print("guides: %d examples, %d table lines: the table and the guides disagree" % (len(examples), len(entries)))
        return 1
    if args.table_only:
        print("guides: %d examples of %d guides, each checked by the table" % (len(examples), len(guides)))
        return 0

    ctx = Context(args)
    try:
        warm_up(ctx)
        provided = {g: guide_files([e for e in entries if e.guide == g], examples) for g in guides}
        runs = []
        by_key = {}
        for x in examples:
            by_key.setdefault((x.guide, x.key), x)
        for e in entries:
            if e.guide not in args.guide:
                continue
            x = by_key[(e.guide, e.key)]
            if args.only and args.only not in x.key:
                continue
            runs.append(Run(ctx, x, e, provided[e.guide]))
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            list(pool.map(lambda r: r.execute(), runs))
        failed = 0
        for r in runs:
            state = "FAIL" if r.failures else "ok"
            print("%s %s (%s) %s" % (state, r.example.where(), r.entry.where(), r.example.key[:100]))
            for line in r.report:
                print("    " + line)
            for f in r.failures:
                print("    " + f.replace("\n", "\n    "))
            failed += bool(r.failures)
        print("guides: %d runs of %s, %d failed" % (len(runs), ", ".join(args.guide), failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(ctx.scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
