"""Memo files move between Tarnwick and other dBASE III tools.

Run as: python3 memo_interop_test.py PATH-TO-TARNWICK

Memos written by the engine (new, rewritten in place, moved, empty) are read with dbfread,
which ends a memo at its first 0x1A as the format does. A memo table written by python3-dbf
(memos ending in two 0x1A bytes, an empty memo that still takes a block, a memo longer than
any work buffer) is opened, read, searched and written by the engine, and dbfread and
python3-dbf read the result.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

from dbfread_test import decode_put

TARNWICK = None
CR = "\r"


def text(length, first="a"):
    """A text of `length` letters cycling from `first`."""
    base = ord(first)
    return "".join(chr(base + i % 26) for i in range(length))


class MemoInteropTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarnwick_memo_interop.")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_script(self, script):
        """Runs the script in the test's directory; the values it printed."""
        path = self.path("script.tws")
        with open(path, "w", encoding="latin-1") as out:
            out.write(script)
        done = subprocess.run([TARNWICK, path], cwd=self.dir, capture_output=True,
                              text=True, encoding="latin-1", timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [decode_put(line) for line in done.stdout.splitlines()]

    def test_engine_memos_read_in_dbfread(self):
        # Texts are built in the script: T600 (600 bytes), T1024 and a short one with a CR.
        printed = self.run_script(
            'Tarnwick(1)\n'
            'put Tarnwick(33, "diary", 3, "DAY,N,3,0,NOTE,M,TAG,C,4", 0)\n'
            'set T = ""\n'
            'repeat with i = 1 to 40\n'
            '  set T = T & "0123456789abcdefghijklmnopqrstuvwxyz"\n'
            'end repeat\n'
            'set T600 = chars(T, 1, 600)\n'
            'set T1024 = chars(T, 1, 1024)\n'
            'repeat with i = 1 to 5\n'
            '  Tarnwick(30, "", 0, "DAY," & i & RETURN & "TAG,t" & i)\n'
            'end repeat\n'
            'Tarnwick(10, 1)\n'
            'put Tarnwick(25, "NOTE", "first" & RETURN & "line two")\n'
            'Tarnwick(10, 2)\n'
            'put Tarnwick(25, "NOTE", T600)\n'
            'put Tarnwick(25, "NOTE", chars(T, 1, 1000))\n'
            'Tarnwick(10, 3)\n'
            'put Tarnwick(25, "NOTE", T600)\n'
            'put Tarnwick(25, "NOTE", T1024)\n'
            'Tarnwick(10, 4)\n'
            'put Tarnwick(25, "NOTE", "")\n'
            'Tarnwick(10, 1)\n'
            'put Tarnwick(25, "NOTE", "one")\n'
            'put Tarnwick(2)\n')
        self.assertEqual(printed, ["1", "14", "600", "1000", "600", "1024", "1", "3", "0"])

        table = dbfread.DBF(self.path("DIARY.DBF"), load=True)
        self.assertEqual(table.header.dbversion, 0x83)
        notes = [r["NOTE"] for r in table.records]
        long_text = (("0123456789" + "".join(chr(97 + i) for i in range(26))) * 40)
        self.assertEqual(notes, ["one", long_text[:1000], long_text[:1024], " ", None])
        self.assertEqual([r["TAG"] for r in table.records], ["t1", "t2", "t3", "t4", "t5"])

        with open(self.path("DIARY.DBT"), "rb") as f:
            memo = f.read()
        # A rewrite always goes to new blocks, the old text left whole: 1 record 1's first
        # text, 2-3 record 2's 600 bytes, 4-5 its 1,000, 6-7 record 3's 600, 8-10 its 1,024,
        # 11 record 4's blank, 12 record 1's "one".
        self.assertEqual(int.from_bytes(memo[0:4], "little"), 13)
        self.assertEqual(memo[4], 0x1A)
        self.assertEqual(memo[512:526], b"first\rline two")
        self.assertEqual(memo[11 * 512:11 * 512 + 2], b" \x1a")
        self.assertEqual(memo[12 * 512:], b"one\x1a")

    def test_python_dbf_memos_open_in_the_engine(self):
        long_memo = text(40000)
        table = dbf.Table(self.path("notes.dbf"), "name C(8); memo M", dbf_type="db3")
        table.open(dbf.READ_WRITE)
        table.append(("ALICE", "Call Mr Smith" + CR + "\nabout the order"))
        table.append(("BOB", text(600)))
        table.append(("CAROL", ""))
        table.append(("DAVE", long_memo))
        table.append(("ERIN", "short"))
        table.close()
        with open(self.path("notes.dbt"), "rb") as f:
            written = f.read()
        # python3-dbf ends each memo with two 0x1A bytes.
        self.assertIn(b"short\x1a\x1a", written)

        printed = self.run_script(
            'Tarnwick(1)\n'
            'put Tarnwick(3, "notes")\n'
            'repeat with i = 1 to 5\n'
            '  Tarnwick(10, i)\n'
            '  put Tarnwick(24, "MEMO")\n'
            'end repeat\n'
            'Tarnwick(10, 4)\n'
            'Tarnwick(28, "G")\n'
            'put length(MEMO)\n'
            'Tarnwick(10, 1)\n'
            'put Tarnwick(40, "memo", "SHORT")\n'
            'put Tarnwick(21)\n'
            'put Tarnwick(40, "memo", "nowhere")\n'
            'put Tarnwick(21)\n'
            # A rewrite in place, a memo moved to new blocks, a memo for a new record.
            'Tarnwick(10, 1)\n'
            'put Tarnwick(25, "MEMO", "rewritten")\n'
            'Tarnwick(10, 5)\n'
            'put Tarnwick(25, "MEMO", chars(MEMO, 1, 700))\n'
            'put Tarnwick(30, "", 0, "NAME,FRANK")\n'
            'put Tarnwick(25, "MEMO", "new memo")\n'
            'put Tarnwick(2)\n')
        self.assertEqual(printed, [
            "1", "Call Mr Smith" + CR + "\nabout the order", text(600), "", long_memo,
            "short", 40000, "0", "5", "3", "5", "9", "700", "0", "8", "0"])

        records = dbfread.DBF(self.path("notes.dbf"), load=True).records
        self.assertEqual([r["NAME"] for r in records],
                         ["ALICE", "BOB", "CAROL", "DAVE", "ERIN", "FRANK"])
        self.assertEqual([r["MEMO"] for r in records],
                         ["rewritten", text(600), "", long_memo, long_memo[:700], "new memo"])

        # python3-dbf still reads every memo that it wrote itself, and the records' other
        # fields.
        table = dbf.Table(self.path("notes.dbf"))
        table.open(dbf.READ_ONLY)
        self.assertEqual(len(table), 6)
        self.assertEqual(table[1].memo, text(600))
        self.assertEqual(table[3].memo, long_memo)
        self.assertEqual(table[5].name.strip(), "FRANK")
        table.close()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: memo_interop_test.py PATH-TO-TARNWICK")
    TARNWICK = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
