"""Tables move between Tarnwick and other dBASE tools.

Run as: python3 dbfread_test.py PATH-TO-TARNWICK

A table written by the engine (through a script run by the tarnwick program) is read with
dbfread; a dBASE III table written by python3-dbf, and one written byte by byte here, are opened
and read by the engine, which then appends to the first and dbfread reads the result.
"""

import datetime
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

from interop_fixtures import write_mixed_table

TARNWICK = None
CR = "\r"


def decode_put(line):
    """The value of one `put` line of the tarnwick program (a string or a number)."""
    assert line.startswith("-- "), line
    text = line[3:]
    if re.fullmatch(r"-?\d+", text):
        return int(text)
    parts = []
    for token in re.findall(r'"[^"]*"|RETURN|QUOTE|TAB|numToChar\(\d+\)', text):
        if token.startswith('"'):
            parts.append(token[1:-1])
        elif token == "RETURN":
            parts.append("\r")
        elif token == "QUOTE":
            parts.append('"')
        elif token == "TAB":
            parts.append("\t")
        else:
            parts.append(chr(int(token[len("numToChar("):-1])))
    return "".join(parts)


class InteropTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarnwick_interop.")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_script(self, script):
        """Runs the script in the test's directory; the values it printed."""
        path = os.path.join(self.dir, "script.tws")
        with open(path, "w", encoding="latin-1") as out:
            out.write(script)
        done = subprocess.run([TARNWICK, path], cwd=self.dir, capture_output=True,
                              text=True, encoding="latin-1", timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [decode_put(line) for line in done.stdout.splitlines()]

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_engine_table_reads_in_dbfread(self):
        printed = self.run_script(
            'Tarnwick(1)\n'
            'put Tarnwick(33, "people", 5, "NAME,C,12,AGE,N,5,1,BORN,D,OK,L,CITY,C,8", 0)\n'
            'put Tarnwick(30, "", 0, "NAME,Alice" & RETURN & "AGE, 42.5" & RETURN & '
            '"BORN,19800229" & RETURN & "OK,Y" & RETURN & "CITY,Paris")\n'
            'put Tarnwick(30, "", 0, "NAME,Bob" & RETURN & "AGE,-3" & RETURN & "OK,n")\n'
            'put Tarnwick(30, "", 0, "NAME,Carol" & RETURN & "AGE,7.0" & RETURN & "BORN,20010102")\n'
            'put Tarnwick(15, 2, 2)\n'
            'put Tarnwick(2)\n')
        self.assertEqual(printed, ["1", "0", "0", "0", "0", "0"])

        path = self.path("PEOPLE.DBF")
        with open(path, "rb") as f:
            raw = f.read()
        table = dbfread.DBF(path, load=True)
        self.assertEqual(table.header.dbversion, 0x03)
        self.assertEqual(table.header.numrecords, 3)
        self.assertEqual(table.header.headerlen, 32 * 6 + 1)
        self.assertEqual(table.header.recordlen, 1 + 12 + 5 + 8 + 1 + 8)
        self.assertEqual(len(raw), 193 + 3 * 35 + 1)
        self.assertEqual(raw[-1], 0x1A)
        self.assertEqual([(f.name, f.type, f.length, f.decimal_count) for f in table.fields],
                         [("NAME", "C", 12, 0), ("AGE", "N", 5, 1), ("BORN", "D", 8, 0),
                          ("OK", "L", 1, 0), ("CITY", "C", 8, 0)])
        self.assertEqual(len(table.records), 2)
        alice, carol = table.records
        self.assertEqual(alice["NAME"], "Alice")
        self.assertAlmostEqual(alice["AGE"], 42.5)
        self.assertEqual(alice["BORN"], datetime.date(1980, 2, 29))
        self.assertIs(alice["OK"], True)
        self.assertEqual(alice["CITY"], "Paris")
        self.assertEqual(carol["NAME"], "Carol")
        self.assertAlmostEqual(carol["AGE"], 7.0)
        self.assertEqual(carol["BORN"], datetime.date(2001, 1, 2))
        self.assertIsNone(carol["OK"])
        self.assertEqual(carol["CITY"], "")
        self.assertEqual(len(table.deleted), 1)
        bob = table.deleted[0]
        self.assertEqual(bob["NAME"], "Bob")
        self.assertAlmostEqual(bob["AGE"], -3)
        self.assertIsNone(bob["BORN"])
        self.assertIs(bob["OK"], False)

        # After a pack only the live records remain, in their order.
        printed = self.run_script('Tarnwick(1)\nput Tarnwick(3, "people")\n'
                                  'put Tarnwick(18)\nput Tarnwick(2)\n')
        self.assertEqual(printed, ["1", "0", "0"])
        table = dbfread.DBF(path, load=True)
        self.assertEqual([r["NAME"] for r in table.records], ["Alice", "Carol"])
        self.assertEqual(table.deleted, [])
        self.assertEqual(table.header.numrecords, 2)

    def test_a_table_open_for_writing_elsewhere_reads_in_both(self):
        # While another program has the table open for writing (it holds the engine's open
        # lock shared), the engine's close leaves its append mark in header bytes 16-27: the
        # state a table is in while programs write it. Both readers read it as before.
        self.run_script('Tarnwick(1)\nput Tarnwick(33, "notes", 2, "NAME,C,8,QTY,N,4,0", 0)\n'
                        'put Tarnwick(2)\n')
        path = self.path("NOTES.DBF")
        with open(path, "r+b") as holder:
            fcntl.lockf(holder, fcntl.LOCK_SH | fcntl.LOCK_NB, 1, 2**31 + 2, os.SEEK_SET)
            printed = self.run_script(
                'Tarnwick(1)\nput Tarnwick(3, "notes")\n'
                'put Tarnwick(30, "", 0, "NAME,first" & RETURN & "QTY,1")\n'
                'put Tarnwick(30, "", 0, "NAME,second" & RETURN & "QTY,22")\n'
                'put Tarnwick(2)\n')
            self.assertEqual(printed, ["1", "0", "0", "0"])
            with open(path, "rb") as f:
                raw = f.read()
            self.assertEqual(raw[16:18], b"TA")
            self.assertEqual(int.from_bytes(raw[18:22], "little"), 2)
            records = list(dbfread.DBF(path, load=True))
            self.assertEqual([(r["NAME"], r["QTY"]) for r in records],
                             [("first", 1), ("second", 22)])
            table = dbf.Table(path)
            table.open(dbf.READ_ONLY)
            self.assertEqual([(r.name.strip(), r.qty) for r in table],
                             [("first", 1), ("second", 22)])
            table.close()
        # The last writer's close clears the mark: the file is the classic one again.
        self.assertEqual(self.run_script('Tarnwick(1)\nput Tarnwick(3, "notes")\n'
                                         'put Tarnwick(2)\n'), ["1", "0"])
        with open(path, "rb") as f:
            self.assertEqual(f.read()[12:29], bytes(17))

    def test_python_dbf_table_opens_in_the_engine(self):
        write_mixed_table(self.path("mixed.dbf"))

        # Opened by another spelling of its name; every record read, then one appended.
        printed = self.run_script(
            'Tarnwick(1)\n'
            'put Tarnwick(3, "MIXED")\n'
            'put Tarnwick(19)\n'
            'put Tarnwick(29)\n'
            'repeat with i = 1 to 3\n'
            '  Tarnwick(10, i)\n'
            '  put Tarnwick(28, "B")\n'
            'end repeat\n'
            'put Tarnwick(22, "QTY")\n'
            'put Tarnwick(30, "", 0, "NAME,DAVE" & RETURN & "QTY,  4.0" & RETURN & '
            '"BORN,19991231" & RETURN & "OK,T")\n'
            'put Tarnwick(19)\n'
            'put Tarnwick(2)\n')
        self.assertEqual(printed, [
            "1", "3",
            "4" + CR + "NAME,C,10,0" + CR + "QTY,N,5,1" + CR + "BORN,D,8,0" + CR + "OK,L,1,0" + CR,
            "1" + CR + "N" + CR + "NAME,C,ALICE" + CR + "QTY,N,1.5" + CR + "BORN,D,19800229" + CR
            + "OK,L,T" + CR,
            "2" + CR + "Y" + CR + "NAME,C,BOB" + CR + "QTY,N,-2.0" + CR + "BORN,D,        " + CR
            + "OK,L,F" + CR,
            "3" + CR + "N" + CR + "NAME,C,CAROL" + CR + "QTY,N,12.3" + CR + "BORN,D,20010102" + CR
            + "OK,L,?" + CR,
            "11.800000", "0", "4", "0"])

        # The other tools see the appended record, and nothing else changed.
        self.assertFalse(os.path.exists(self.path("MIXED.DBF")))
        records = list(dbfread.DBF(self.path("mixed.dbf"), load=True))
        self.assertEqual([r["NAME"] for r in records], ["ALICE", "CAROL", "DAVE"])
        self.assertEqual(records[2]["BORN"], datetime.date(1999, 12, 31))
        self.assertAlmostEqual(records[2]["QTY"], 4.0)
        table = dbf.Table(self.path("mixed.dbf"))
        table.open(dbf.READ_ONLY)
        self.assertEqual(len(table), 4)
        self.assertEqual(table[3].name.strip(), "DAVE")
        self.assertTrue(dbf.is_deleted(table[1]))
        table.close()

    def test_hand_written_table_with_a_longer_header(self):
        # Header, two descriptors, 0x0D, then eight spare bytes before the records (some
        # programs leave room there); records start at the header length all the same.
        fields = [(b"CODE", b"C", 4, 0), (b"PRICE", b"N", 7, 2)]
        header_length = 32 * (len(fields) + 1) + 1 + 8
        record_length = 1 + sum(f[2] for f in fields)
        records = [b" AB01  12.50", b" CD02 100.00"]
        header = bytearray(32)
        header[0] = 0x03
        header[1:4] = bytes([99, 12, 31])
        header[4:8] = len(records).to_bytes(4, "little")
        header[8:10] = header_length.to_bytes(2, "little")
        header[10:12] = record_length.to_bytes(2, "little")
        for name, kind, length, decimals in fields:
            descriptor = bytearray(32)
            descriptor[0:len(name)] = name
            descriptor[11] = kind[0]
            descriptor[16] = length
            descriptor[17] = decimals
            header += descriptor
        header += b"\x0d" + b"\x00" * 8
        with open(self.path("Prices.DBF"), "wb") as f:
            f.write(bytes(header) + b"".join(records) + b"\x1a")

        printed = self.run_script(
            'Tarnwick(1)\n'
            'put Tarnwick(51, "prices")\n'
            'put Tarnwick(19)\n'
            'put Tarnwick(26, "code") & "/" & Tarnwick(26, "price")\n'
            'Tarnwick(12)\n'
            'put Tarnwick(26, "code") & "/" & Tarnwick(26, "price")\n'
            'put Tarnwick(22, "price")\n'
            'put Tarnwick(2)\n')
        self.assertEqual(printed, ["1", "2", "AB01/12.50", "CD02/100.00", "112.500000", "0"])
        self.assertEqual([r["CODE"] for r in dbfread.DBF(self.path("Prices.DBF"))],
                         ["AB01", "CD02"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: dbfread_test.py PATH-TO-TARNWICK")
    TARNWICK = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
