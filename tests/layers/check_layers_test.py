#!/usr/bin/env python3
"""The layer check itself: on a scratch copy of the tree it passes untouched, and fails, naming
the file and line, on each kind of wrong include and on a broken table.

Usage: check_layers_test.py REPO_ROOT
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".").resolve()
CHECKER = pathlib.Path(__file__).resolve().parent / "check_layers.py"
COPIED = ("include", "src", "tools", "docs/architecture.md")

# (what, file written into the copy, its text, the finding expected at "FILE:LINE: ...")
WRONG_INCLUDES = [
    ("quoted, upward, in a new subfolder", "src/util/deep/probe.h",
     '#pragma once\n\n#include "index/page_cache.h"\n', 3,
     'src/util may not include "index/page_cache.h"'),
    ("angle brackets, upward, in a new subfolder", "src/storage/deep/probe.cpp",
     "#include <cstdio>\n#include <commands/command_table.h>\n", 2,
     "src/storage may not include <commands/command_table.h>"),
    ("a header of a folder not yet written", "src/table/deep/probe.cpp",
     '#include "host/no_such_header.h"\n', 1, 'src/table may not include "host/no_such_header.h"'),
    ("the engine from the Windows start-up", "tools/tarnwick/windows/probe.cpp",
     "// Windows only\n#include <table/field_access.h>\n", 2,
     "tools/tarnwick/windows may not include <table/field_access.h>"),
    ("the script language from the table subcommands", "tools/tarnwick/table_tools/probe.cpp",
     '#include "table_tools/csv.h"\n#include "script/parser.h"\n', 2,
     'tools/tarnwick/table_tools may not include "script/parser.h"'),
    ("the window from the script language", "tools/tarnwick/script/probe.h",
     "#pragma once\n#include <window/terminal.h>\n", 2,
     "tools/tarnwick/script may not include <window/terminal.h>"),
    ("a relative path past the folder", "src/util/deep/relative.cpp",
     '#include "../../expr/expression.h"\n', 1,
     'src/util may not include "../../expr/expression.h"'),
    ("a header no row allows by name", "src/commands/deep/probe.cpp",
     '#include "host/script_entry.h"\n', 1, 'src/commands may not include "host/script_entry.h"'),
    ("a file in no folder of the table", "tools/other/probe.cpp",
     "int x;\n", 1, "in no folder of the table"),
]

# (what, (text replaced, replacement) in docs/architecture.md, text of the failure expected)
BROKEN_TABLES = [
    ("no table", ("| folder | may include, besides itself |", "| folder | may use |"),
     "no table headed"),
    ("a loop between two folders", ("| `src/util` | nothing |", "| `src/util` | `src/storage` |"),
     "loop: src/storage -> src/platform -> src/util -> src/storage"),
    ("a name that does not exist", ("| `src/util` | nothing |", "| `src/util` | `src/utils` |"),
     "src/utils does not exist"),
    ("a second row for a folder", ("| `src/util` | nothing |",
                                   "| `src/util` | nothing |\n| `src/util` | nothing |"),
     "src/util has a second row"),
]


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="check_layers_"))
        for name in COPIED:
            source, target = ROOT / name, self.scratch / name
            if source.is_dir():
                shutil.copytree(source, target)
            else:
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(source, target)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def run_checker(self):
        done = subprocess.run([sys.executable, str(CHECKER), str(self.scratch)],
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def test_untouched_tree_passes(self):
        status, output = self.run_checker()
        self.assertEqual((status, output), (0, ""))

    def test_wrong_includes_fail_naming_file_and_line(self):
        for what, name, text, line, finding in WRONG_INCLUDES:
            with self.subTest(what):
                path = self.scratch / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
                try:
                    status, output = self.run_checker()
                finally:
                    path.unlink()
                self.assertEqual(status, 1, output)
                self.assertIn(f"{name}:{line}: {finding}", output)
                self.assertIn("1 include(s) against the layers", output)

    def test_wrong_include_added_to_an_existing_file(self):
        path = self.scratch / "tools/tarnwick/windows/standard_streams.cpp"
        lines = path.read_text().splitlines(keepends=True)
        lines.insert(5, '#include "commands/command_table.h"\n')
        path.write_text("".join(lines))
        status, output = self.run_checker()
        self.assertEqual(status, 1, output)
        self.assertIn('tools/tarnwick/windows/standard_streams.cpp:6: tools/tarnwick/windows may '
                      'not include "commands/command_table.h"', output)

    def test_system_headers_and_own_folder_pass(self):
        path = self.scratch / "src/util/deep/fine.cpp"
        path.parent.mkdir(parents=True)
        path.write_text('#include <sys/stat.h>\n#include <vector>\n#include "util/date.h"\n'
                        '#include "fine.h"\n#include <editline/readline.h>\n')
        self.assertEqual(self.run_checker(), (0, ""))

    def test_broken_tables_fail(self):
        doc = self.scratch / "docs/architecture.md"
        original = doc.read_text()
        for what, (old, new), failure in BROKEN_TABLES:
            with self.subTest(what):
                self.assertIn(old, original)
                doc.write_text(original.replace(old, new, 1))
                try:
                    status, output = self.run_checker()
                finally:
                    doc.write_text(original)
                self.assertEqual(status, 1, output)
                self.assertIn(failure, output)


if __name__ == "__main__":
    unittest.main()
