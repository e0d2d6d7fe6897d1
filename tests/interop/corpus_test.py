"""Real tables written by other programs, read by the tools as python3-dbfread reads them.

Run as: python3 corpus_test.py PATH-TO-TARNWICK

The corpus is the .dbf files Debian packages of GIS, statistics and map software ship
(fetch_corpus.sh gathers them into /tmp/tarnwick-dbf-corpus, or the folder named by
TARNWICK_DBF_CORPUS). Where it is present, every table must check without a fault and dump as
JSON with the values dbfread gives, field for field and record for record; where it is not,
the test is skipped. The few small foreign tables kept in fixtures/ always run.
"""

import datetime
import decimal
import glob
import shutil
import tempfile
import json
import math
import os
import subprocess
import sys
import unittest

import dbf
import dbfread

TARNWICK = None
CORPUS = os.environ.get("TARNWICK_DBF_CORPUS", "/tmp/tarnwick-dbf-corpus")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


UNREADABLE = "dbfread cannot read it: "


def tool(*args):
    return subprocess.run([TARNWICK] + list(args), capture_output=True, timeout=120)


def dbfread_records(path):
    """The live records as lists of (name, value), decoded as the tools decode an unmarked
    table: UTF-8 where it is valid, else Latin-1."""
    with open(path, "rb") as f:
        mark = f.read(30)[29]
    options = {}
    if mark == 0:
        options["encoding"] = "latin-1"
        try:
            list(dbfread.DBF(path, encoding="utf-8", recfactory=list, raw=False))
            options["encoding"] = "utf-8"
        except UnicodeDecodeError:
            pass
    table = dbfread.DBF(path, recfactory=list, **options)
    # Visual FoxPro's _NullFlags is no field of the table's own: the tools show its nulls.
    hidden = {field.name for field in table.fields if field.type == "0"}
    return [[(name, value) for name, value in record if name not in hidden] for record in table]


def same(ours, theirs):
    if theirs is None or ours is None:
        return ours is None and theirs is None
    if isinstance(theirs, bool):
        return ours is theirs
    if isinstance(theirs, (int, float, decimal.Decimal)):
        if isinstance(ours, bool) or not isinstance(ours, (int, float)):
            return False
        return math.isclose(ours, float(theirs), rel_tol=1e-12, abs_tol=1e-300)
    if isinstance(theirs, datetime.datetime):
        return ours == theirs.isoformat()
    if isinstance(theirs, datetime.date):
        return ours == theirs.isoformat()
    if isinstance(theirs, bytes):
        return ours == theirs.decode("latin-1")
    return ours == theirs


def compare(path):
    """The differences between the tools' reading of `path` and dbfread's, as texts."""
    problems = []
    checked = tool("check", path)
    if checked.returncode != 0:
        problems.append("check: " + checked.stdout.decode("utf-8", "replace").strip())
    dumped = tool("dump", path, "--json")
    if dumped.returncode != 0:
        return problems + ["dump: " + dumped.stderr.decode("utf-8", "replace").strip()]
    lines = dumped.stdout.decode("utf-8").splitlines()
    try:
        expected = dbfread_records(path)
    except ValueError as error:
        # dbfread refuses some padding it meets in real files ("1\0" in a number field).
        return problems + [UNREADABLE + str(error)]
    if len(lines) != len(expected):
        return problems + ["%d records dumped, dbfread reads %d" % (len(lines), len(expected))]
    for number, (line, record) in enumerate(zip(lines, expected), 1):
        ours = json.loads(line, object_pairs_hook=list)
        if len(ours) != len(record):
            problems.append("record %d: %d fields, dbfread %d" % (number, len(ours), len(record)))
            continue
        for (_, mine), (name, theirs) in zip(ours, record):
            if not same(mine, theirs):
                problems.append("record %d, %s: %r, dbfread %r" % (number, name, mine, theirs))
        if len(problems) > 10:
            break
    return problems


class CorpusTest(unittest.TestCase):
    def check_tables(self, paths):
        """Answers how many tables were compared with dbfread."""
        failures = {}
        compared = 0
        for path in paths:
            problems = compare(path)
            if problems and problems[-1].startswith(UNREADABLE):
                problems.pop()
            else:
                compared += 1
            if problems:
                failures[path] = problems[:5]
        self.assertEqual(failures, {})
        return compared

    def test_fixtures_read_as_dbfread_reads_them(self):
        paths = sorted(glob.glob(os.path.join(FIXTURES, "*.dbf")))
        self.assertGreater(len(paths), 0)
        self.check_tables(paths)

    def test_foxpro_tables_of_python_dbf_read_as_dbfread_reads_them(self):
        folder = tempfile.mkdtemp(prefix="tarnwick_corpus.")
        try:
            vfp = os.path.join(folder, "vfp.dbf")
            table = dbf.Table(vfp, "name C(20); qty I; price Y; stamp T; ratio B; note M; "
                              "born D null; ok L; n N(8,2)", dbf_type="vfp")
            table.open(dbf.READ_WRITE)
            table.append(("widget", 7, 12.5, datetime.datetime(2024, 2, 29, 13, 45, 7), 0.25,
                          "a memo\r\nline 2", datetime.date(2020, 1, 2), True, 3.5))
            table.append(("gadget", -3, -0.0001, None, -1e300, "", None, False, -12.25))
            table.close()
            fox = os.path.join(folder, "fox.dbf")
            table = dbf.Table(fox, "name C(10); note M; amount F(10,3)", dbf_type="fp")
            table.open(dbf.READ_WRITE)
            table.append(("a", "fox memo", 1.5))
            table.append(("b", "x" * 700, -2.25))
            table.close()
            self.check_tables([vfp, fox])
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_the_corpus_reads_as_dbfread_reads_it(self):
        paths = sorted(glob.glob(os.path.join(CORPUS, "**", "*.[dD][bB][fF]"), recursive=True))
        if not paths:
            self.skipTest("no corpus in %s (tests/interop/fetch_corpus.sh gathers it)" % CORPUS)
        self.assertGreaterEqual(self.check_tables(paths), 50)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: corpus_test.py PATH-TO-TARNWICK")
    TARNWICK = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
