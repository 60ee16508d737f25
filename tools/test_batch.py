#!/usr/bin/env python3
"""Writes one source file that compiles several test files as one.

usage: test_batch.py OUT TEST_FILE...

Each test file pulls in the same large headers (GoogleTest, the standard
library, the engine's), and most of a test file's compile time goes to them.
The batch includes every header its files include first, then each file in a
namespace of its own: the headers are then read and their templates made once
for the batch, while two files' helpers of the same name stay apart (each
file's own includes find their headers already read). A file's macros are
undefined after it. OUT is written only when its text changes, so that an
unchanged batch is not compiled again.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
DEFINE = re.compile(r'^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)')


def namespace_of(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    return "velk_batch_" + re.sub(r"[^A-Za-z0-9_]", "_", stem)


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: test_batch.py OUT TEST_FILE...")
    out, files = sys.argv[1], sys.argv[2:]
    headers, seen, body = [], set(), []
    for path in files:
        path = os.path.abspath(path)
        macros = []
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = INCLUDE.match(line)
                if m:
                    kind, name = m.groups()
                    if kind == '"':
                        # A header beside the test file is named by its full
                        # path: the batch lies elsewhere.
                        beside = os.path.join(os.path.dirname(path), name)
                        if os.path.exists(beside):
                            name = os.path.normpath(beside)
                        text = '#include "%s"' % name
                    else:
                        text = "#include <%s>" % name
                    if text not in seen:
                        seen.add(text)
                        headers.append(text)
                    continue
                m = DEFINE.match(line)
                if m and m.group(1) not in macros:
                    macros.append(m.group(1))
        ns = namespace_of(path)
        body.append("namespace %s {" % ns)
        body.append('#include "%s"' % path)
        body.append("} // namespace %s" % ns)
        body.extend("#undef %s" % m for m in macros)
    text = "// Made by tools/test_batch.py from %d test files; not to be edited.\n" % len(files)
    text += "\n".join(headers + [""] + body) + "\n"
    try:
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
