"""Every runnable example of the user docs runs, and prints what the page says it prints; every
status code the engine can answer has its meaning in docs/status-codes.md.

Run as: python3 doc_examples_test.py PATH-TO-TARNWICK DOCS-FOLDER

In a page, a block fenced as ```tws is a script; the plain fenced block that follows it (after
at most one line of text) is what running it prints. A block fenced as ```console holds shell
lines starting with "$ ", each followed by what it writes to standard output. The examples of
a page run one after the other in one fresh folder, so later ones use the tables earlier ones
made. CSV lines end with CR LF; they are compared as lines.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TARNWICK = None
DOCS = None
PAGES = ["common-tasks.md", "script-host.md"]

FENCE = re.compile(r"^```(\w*)\s*$")


def blocks(text):
    """(kind, body lines, line number, lines of prose since the previous block) per block."""
    lines = text.split("\n")
    found = []
    i = 0
    prose = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].strip():
                prose += 1
            i += 1
            continue
        start = i
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        found.append((m.group(1), body, start + 1, prose))
        prose = 0
        i += 1
    return found


class DocExamplesTest(unittest.TestCase):
    def run_page(self, page):
        with open(os.path.join(DOCS, page), encoding="utf-8") as f:
            found = blocks(f.read())
        folder = tempfile.mkdtemp(prefix="tarnwick_docs.")
        env = dict(os.environ)
        env["PATH"] = os.path.dirname(TARNWICK) + os.pathsep + env.get("PATH", "")
        ran = 0
        try:
            for index, (kind, body, line, _) in enumerate(found):
                where = "%s:%d" % (page, line)
                if kind == "tws":
                    following = found[index + 1] if index + 1 < len(found) else None
                    self.assertTrue(following and following[0] == "" and following[3] <= 1,
                                    where + ": a tws example needs its output block after it")
                    path = os.path.join(folder, "example.tws")
                    with open(path, "w", encoding="utf-8") as out:
                        out.write("\n".join(body) + "\n")
                    done = subprocess.run([TARNWICK, path], cwd=folder, capture_output=True,
                                          text=True, timeout=60)
                    self.assertEqual(done.stderr, "", where)
                    self.assertEqual(done.stdout, "\n".join(following[1]) + "\n", where)
                    ran += 1
                elif kind == "console":
                    command = None
                    expected = []
                    for text in body + ["$ "]:
                        if text.startswith("$ "):
                            if command:
                                done = subprocess.run(["bash", "-c", command], cwd=folder,
                                                      env=env, capture_output=True, text=True,
                                                      timeout=60)
                                got = done.stdout.replace("\r\n", "\n")
                                self.assertEqual(got, "".join(e + "\n" for e in expected),
                                                 where + ": " + command)
                                ran += 1
                            command = text[2:]
                            expected = []
                        else:
                            expected.append(text)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        self.assertGreater(ran, 0, page + " has no runnable example")

    def test_every_engine_code_has_a_meaning(self):
        # The program's meanings (errorText, --bail, the window) are generated from the table
        # of status-codes.md; a code the engine can answer must have its row there.
        with open(os.path.join(DOCS, "..", "src", "util", "error_code.h"), encoding="utf-8") as f:
            engine = {int(v) for v in re.findall(r"^\s*k\w+ = (-?\d+),", f.read(), re.M)}
        with open(os.path.join(DOCS, "status-codes.md"), encoding="utf-8") as f:
            rows = re.findall(r"^\| *(-?[0-9][-0-9, ]*) *\|", f.read(), re.M)
        documented = {int(code) for row in rows for code in row.split(",")}
        self.assertEqual(engine, documented)

    def test_table_definitions_have_no_stray_tokens(self):
        # The definitions of command 33 are read by type: a length after C, a length and
        # decimals after N, nothing after D, L and M. An example that puts a length after D
        # teaches a form that turns the length into the next field's name.
        takes = {"C": 1, "N": 2, "D": 0, "L": 0, "M": 0}
        call = re.compile(r'Tarnwick\(33, *"[^"]*", *(\d+), *"([^"]*)"')
        examples = os.path.join(DOCS, "..", "examples")
        pages = [os.path.join(DOCS, name) for name in sorted(os.listdir(DOCS))
                 if name.endswith(".md")]
        pages += [os.path.join(examples, name) for name in sorted(os.listdir(examples))]
        for page in pages:
            with open(page, encoding="utf-8") as f:
                for count, definitions in call.findall(f.read()):
                    tokens = [t for t in definitions.split(",") if t]
                    at = 0
                    for _ in range(int(count)):
                        self.assertLess(at + 1, len(tokens), page + ": " + definitions)
                        at += 2 + takes.get(tokens[at + 1].upper(), 0)
                    self.assertEqual(at, len(tokens), page + ": " + definitions)

    def test_man_page_lists_every_tool_and_option(self):
        # What each usage text offers, the man page names (in roff, "-" is written "\-").
        def usage(*args):
            done = subprocess.run([TARNWICK] + list(args), capture_output=True, text=True,
                                  timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            return done.stdout
        with open(os.path.join(DOCS, "tarnwick.1"), encoding="utf-8") as f:
            page = f.read().replace("\\-", "-")
        main = usage("--help")
        tools = re.findall(r"^  tarnwick (\w+) ", main, re.M)
        self.assertIn("export", tools)
        wanted = {("", o) for o in re.findall(r"^  (--?[a-z][a-z-]*)", main, re.M)}
        for tool in tools:
            wanted.add((tool, ".B tarnwick " + tool))
            wanted |= {(tool, o)
                       for o in re.findall(r"--[a-z][a-z-]*(?:=\w+)?", usage(tool, "--help"))}
        self.assertEqual(sorted(w for w in wanted if w[1] not in page), [])

    def test_the_tour_runs_to_its_end(self):
        # make run shows examples/tour.tws to a new user; it must run through without an error.
        folder = tempfile.mkdtemp(prefix="tarnwick_tour.")
        try:
            done = subprocess.run([TARNWICK, "--echo", os.path.join(DOCS, "..", "examples",
                                                                    "tour.tws")],
                                  cwd=folder, capture_output=True, text=True, timeout=60)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertIn("== Stop the engine", done.stdout)

    def test_common_tasks(self):
        self.run_page("common-tasks.md")

    def test_script_host(self):
        self.run_page("script-host.md")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: doc_examples_test.py PATH-TO-TARNWICK DOCS-FOLDER")
    DOCS = os.path.abspath(sys.argv.pop(2))
    TARNWICK = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
