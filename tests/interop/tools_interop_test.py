"""The tarnwick tools (info, dump, check, import, index) on tables written by other dBASE tools.

Run as: python3 tools_interop_test.py PATH-TO-TARNWICK

Tables and memo files written by python3-dbf are inspected, dumped, checked and indexed, and
what the tools say is compared with what dbfread reads from the same files; a dump imported
into a new table reads back the same through dbfread.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

from interop_fixtures import write_mixed_table

TARNWICK = None


class ToolsInteropTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarnwick_tools.")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def tool(self, *args, status=0):
        done = subprocess.run([TARNWICK] + list(args), cwd=self.dir, capture_output=True,
                              timeout=60)
        self.assertEqual(done.returncode, status, done.stderr.decode("utf-8", "replace"))
        return done.stdout.decode("utf-8")

    def make_mixed(self):
        write_mixed_table(self.path("mixed.dbf"))

    def test_info_check_and_dump_of_a_python_dbf_table(self):
        self.make_mixed()
        info = self.tool("info", "MIXED")
        self.assertIn("version        0x03 (dBASE III table without memo)\n", info)
        self.assertIn("records        3\n", info)
        self.assertIn("    2  QTY         N          5         1      11\n", info)
        self.assertEqual(self.tool("check", "mixed.dbf"), "mixed.dbf: no faults found\n")

        expected = [r for r in dbfread.DBF(self.path("mixed.dbf"), load=True)]
        lines = self.tool("dump", "mixed", "--json").splitlines()
        self.assertEqual(len(lines), 2)  # BOB is marked deleted
        for line, record in zip(lines, expected[0:1] + expected[1:]):
            got = json.loads(line)
            self.assertEqual(got["NAME"], record["NAME"])
            self.assertAlmostEqual(got["QTY"], record["QTY"])
            born = record["BORN"]
            self.assertEqual(got["BORN"], born.isoformat() if born else None)
            self.assertEqual(got["OK"], record["OK"])
        everything = self.tool("dump", "mixed", "--csv", "--deleted")
        self.assertEqual(everything.replace("\r\n", "\n"),
                         "_DELETED,NAME,QTY,BORN,OK\n"
                         ",ALICE,1.5,19800229,T\n"
                         "*,BOB,-2.0,        ,F\n"
                         ",CAROL,12.3,20010102,?\n")

    def test_a_dump_imported_reads_the_same_in_dbfread(self):
        self.make_mixed()
        with open(self.path("mixed.csv"), "w", newline="") as f:
            f.write(self.tool("dump", "mixed", "--csv", "--deleted"))
        self.assertEqual(self.tool("import", "copy", "mixed.csv", "--create",
                                   "NAME,C,10;QTY,N,5,1;BORN,D;OK,L"),
                         "copy: 3 records appended\n")
        original = list(dbfread.DBF(self.path("mixed.dbf"), load=True, ignore_missing_memofile=True))
        copied = list(dbfread.DBF(self.path("COPY.DBF"), load=True))
        self.assertEqual(copied, original)
        deleted = dbfread.DBF(self.path("COPY.DBF"), load=True).deleted
        self.assertEqual([r["NAME"] for r in deleted], ["BOB"])

    def test_memos_and_indexes_of_a_python_dbf_table(self):
        table = dbf.Table(self.path("notes.dbf"), "name C(8); memo M", dbf_type="db3")
        table.open(dbf.READ_WRITE)
        table.append(("carol", "Call Mr Smith\r\nabout the order"))
        table.append(("ALICE", "x" * 600))
        table.append(("bob", ""))
        table.close()
        info = self.tool("info", "notes")
        self.assertIn("version        0x83 (dBASE III table with memo)\n", info)
        self.assertIn("memo file      notes.dbt", info)
        self.assertEqual(self.tool("index", "notes", "names.ndx", "UPPER(NAME)"),
                         "names.ndx: 3 records indexed on UPPER(NAME)\n")
        self.assertEqual(self.tool("check", "notes", "names"), "notes.dbf: no faults found\n")
        lines = [json.loads(l) for l in self.tool("dump", "notes", "--json", "--index",
                                                   "names").splitlines()]
        self.assertEqual([l["NAME"] for l in lines], ["ALICE", "bob", "carol"])
        memos = {r["NAME"]: r["MEMO"] for r in dbfread.DBF(self.path("notes.dbf"))}
        self.assertEqual({l["NAME"]: l["MEMO"] for l in lines}, memos)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: tools_interop_test.py PATH-TO-TARNWICK")
    TARNWICK = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
