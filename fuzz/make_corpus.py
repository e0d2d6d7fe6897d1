#!/usr/bin/env python3
"""Starting inputs for the fuzz targets, made from the end-to-end test scripts.

Usage: make_corpus.py TARNWICK SCRIPTS_DIR OUT_DIR

Runs every tests/scripts/*.tws with the tarnwick program in a scratch folder, and turns the
tables, memo files and indexes they leave, and the expressions they use, into inputs of the form
each target reads (see the comment at the top of each fuzz/*_fuzz.cpp): OUT_DIR/<target>/<name>.
"""

import os
import re
import subprocess
import sys
import tempfile

MAX_FILE = 0xFFFF  # the targets read a file's length from two bytes

# A short program of command bytes, each followed by argument bytes, so that a seed reaches more
# than the open: every command number the targets pick from, with small arguments.
PROGRAM = bytes(b for command in range(24) for b in (command, 1, 2, 0))


def le16(n):
    return bytes((n & 0xFF, (n >> 8) & 0xFF))


def run_scripts(tarnwick, scripts):
    """The files and expressions of every script: (name, bytes) lists and a set of texts."""
    tables, memos, indexes, expressions = [], [], [], set()
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    for script in sorted(os.listdir(scripts)):
        if not script.endswith(".tws"):
            continue
        text = open(os.path.join(scripts, script), encoding="latin-1").read()
        # Filters (command 35) and key expressions (command 31).
        for found in re.findall(r'Tarnwick\(35, "([^"]*)"', text):
            expressions.add(found)
        for found in re.findall(r'Tarnwick\(31, "[^"]*", "([^"]*)"', text):
            expressions.add(found)
        with tempfile.TemporaryDirectory() as work:
            subprocess.run([tarnwick, os.path.join(scripts, script)], cwd=work, env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120, check=False)
            for name in sorted(os.listdir(work)):
                data = open(os.path.join(work, name), "rb").read()
                if not data or len(data) > MAX_FILE:
                    continue
                stem = script[:-4] + "-" + name.lower()
                kind = name.lower().rsplit(".", 1)[-1]
                if kind == "dbf":
                    tables.append((stem, data))
                elif kind == "dbt":
                    memos.append((stem, data))
                elif kind == "ndx":
                    indexes.append((stem, data))
    return tables, memos, indexes, expressions


def write(out, target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, re.sub(r"[^A-Za-z0-9_.-]", "_", name)), "wb") as f:
        f.write(data)


def main():
    tarnwick, scripts, out = sys.argv[1:4]
    tables, memos, indexes, expressions = run_scripts(tarnwick, scripts)
    for name, data in tables:
        # Read-write and read-only, each with the second table beside it or not.
        for mode in range(4):
            write(out, "table_fuzz", "%s-%d" % (name, mode), bytes((mode,)) + le16(len(data)) +
                  data + PROGRAM)
    for name, data in memos:
        # Records whose memo fields point at blocks 1 and 2, for both field widths.
        for mode, width in ((0, 4), (2, 10), (3, 10)):
            records = b"".join(str(n).rjust(width).encode() * 2 for n in (1, 2, 3))
            write(out, "memo_fuzz", "%s-%d" % (name, mode), bytes((mode, 3)) + records +
                  le16(len(data)) + data + PROGRAM)
    for name, data in indexes:
        # The file as the input itself (base 7), read-write and read-only.
        for options in (7, 15):
            write(out, "index_fuzz", "%s-%d" % (name, options), bytes((options,)) +
                  le16(len(data)) + data + PROGRAM)
    # The built bases without patches, each with the program.
    for options in range(7):
        write(out, "index_fuzz", "base-%d" % options, bytes((options, 0)) + PROGRAM)
    for number, text in enumerate(sorted(expressions)):
        write(out, "expr_fuzz", "script-%03d" % number, text.encode("latin-1"))
    counts = {target: len(os.listdir(os.path.join(out, target)))
              for target in sorted(os.listdir(out))}
    print("fuzz corpus: " + ", ".join("%s %d" % item for item in counts.items()))


if __name__ == "__main__":
    main()
