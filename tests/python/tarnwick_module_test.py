"""The Python module against an installed Tarnwick (run by run_python_tests.sh)."""
import datetime
import os
from decimal import Decimal
import re
import unittest

import tarnwick
from python_test_support import InTempFolder
from tarnwick import Engine, Table, TarnwickError

EVERY_TYPE = [("NAME", "C", 12), ("COUNT", "N", 5, 0), ("PRICE", "N", 8, 2), ("BORN", "D"),
              ("PAID", "L"), ("NOTES", "M")]


class EngineTest(InTempFolder):
    def test_call_answers_text_and_status(self):
        with Engine() as engine:
            self.assertEqual(engine.call(0), ("2.0.5P-WIN/DIR5", 0))
            self.assertEqual(engine.call(42), ("TWWIN", 0))
            self.assertEqual(engine.call(49, "abc"), ("ABC", 0))
            self.assertEqual(engine.call(49), ("-7", -7))
            self.assertEqual(engine.call(202, "gText", 12), ("0", 0))
            self.assertEqual(engine.call(201, "gText"), ("12", 0))
            # Every byte value but NUL goes through and comes back.
            every = "".join(chr(code) for code in range(1, 256))
            self.assertEqual(engine.call(202, "gBytes", every)[1], 0)
            self.assertEqual(engine.globals["gBytes"], every)

    def test_globals(self):
        with Engine() as engine:
            engine.globals["myGlobal"] = "hello"
            self.assertEqual(engine.globals["MYGLOBAL"], "hello")
            self.assertEqual(engine.globals["neverSet"], "")
            self.assertIsNone(engine.globals.get("neverSet"))
            engine.globals["gNumber"] = 2.5
            self.assertEqual(engine.call(201, "gNumber")[0], "2.5")
            self.assertEqual(engine.globals["gDBErrorFlag"], "0")

    def test_the_engine_stops_with_the_block(self):
        with Engine() as engine:
            table = Table.create(self.path("t"), [("A", "C", 3)], engine=engine)
            table.append({"A": "x"})
        self.assertFalse(engine.started)
        with self.assertRaises(RuntimeError):
            engine.call(0)
        # The stop closed the table: its file is complete and opens again.
        with Table.open(self.path("t")) as reopened:
            self.assertEqual([dict(r) for r in reopened], [{"A": "x"}])

    def test_bad_arguments(self):
        with Engine() as engine:
            with self.assertRaises(ValueError):
                engine.call(49, "a\0b")
            with self.assertRaises(ValueError):
                engine.call(1, *range(16))
            with self.assertRaises(TypeError):
                engine.call(49, b"bytes")

    def test_a_missing_plugin_is_an_os_error(self):
        with self.assertRaises(OSError) as raised:
            Engine(plugin="/nonexistent/libtarnwick_xtra.so").start()
        self.assertIn("/nonexistent/libtarnwick_xtra.so", str(raised.exception))

    def test_versions(self):
        from tarnwick._library import library
        self.assertEqual(tarnwick.__version__, library().tw_version().decode())
        self.assertRegex(tarnwick.__version__, r"^\d+\.\d+\.\d+$")


class RoundTripTest(InTempFolder):
    # Each case: the values written (None: not given) and the values read back.
    CASES = [
        ("every field set",
         {"NAME": "SMITH", "COUNT": 42, "PRICE": 1234.5, "BORN": datetime.date(1980, 2, 29),
          "PAID": True, "NOTES": "first line\r\nsecond, with a comma"},
         {"NAME": "SMITH", "COUNT": 42, "PRICE": Decimal("1234.50"),
          "BORN": datetime.date(1980, 2, 29), "PAID": True,
          "NOTES": "first line\r\nsecond, with a comma"}),
        ("nothing given",
         {},
         {"NAME": "", "COUNT": None, "PRICE": None, "BORN": None, "PAID": None, "NOTES": ""}),
        ("blanks and edges",
         {"NAME": "  lead, com", "COUNT": -9999, "PRICE": 0.0, "BORN": None, "PAID": False,
          "NOTES": "x" * 32767},
         {"NAME": "  lead, com", "COUNT": -9999, "PRICE": Decimal("0.00"), "BORN": None,
          "PAID": False, "NOTES": "x" * 32767}),
        ("filling the field and rounded",
         {"NAME": "ABCDEFGHIJKL", "COUNT": 7.6, "PRICE": 2.345,
          "BORN": datetime.date(2024, 12, 31), "NOTES": "\u00e9\u00ff"},
         {"NAME": "ABCDEFGHIJKL", "COUNT": 8, "PRICE": Decimal("2.35"),
          "BORN": datetime.date(2024, 12, 31), "PAID": None, "NOTES": "\u00e9\u00ff"}),
    ]

    def test_every_type_written_and_read_back(self):
        path = self.path("every")
        with Table.create(path, EVERY_TYPE) as table:
            for what, written, _ in self.CASES:
                table.append(written)
        with Table.open(path, readonly=True) as table:
            records = list(table)
            self.assertEqual(len(records), len(self.CASES))
            for record, (what, _, expected) in zip(records, self.CASES):
                with self.subTest(what):
                    self.assertEqual(dict(record), expected)
                    self.assertEqual(type(record["COUNT"]), type(expected["COUNT"]))
                    self.assertEqual(type(record["PRICE"]), type(expected["PRICE"]))

    def test_update_keeps_the_fields_not_given(self):
        with Table.create(self.path("upd"), EVERY_TYPE) as table:
            table.append(self.CASES[0][1])
            table.update(1, {"count": 5, "NOTES": "new memo"})
            expected = dict(self.CASES[0][2], COUNT=5, NOTES="new memo")
            self.assertEqual(dict(table[1]), expected)

    def test_wrong_values_write_nothing(self):
        with Table.create(self.path("wrong"), EVERY_TYPE) as table:
            for values in ({"BORN": "20240101"}, {"COUNT": "7"}, {"PAID": 1}, {"NAME": 3},
                           {"COUNT": True}):
                with self.subTest(values), self.assertRaises(TypeError):
                    table.append(values)
            with self.assertRaises(KeyError):
                table.append({"NOSUCH": 1})
            with self.assertRaises(ValueError):
                table.append({"NAME": "two\rlines"})
            self.assertEqual(len(table), 0)

    def test_delete_pack_index_seek_filter(self):
        people = [("SMITH", 42), ("JONES", 7), ("ADAMS", 63), ("BAKER", 51)]
        with Table.create(self.path("people"), [("NAME", "C", 10), ("AGE", "N", 3, 0)]) as t:
            for name, age in people:
                t.append({"NAME": name, "AGE": age})
            t.delete(2)
            self.assertEqual([r["NAME"] for r in t], ["SMITH", "ADAMS", "BAKER"])
            self.assertEqual([r.number for r in t.records(deleted=True) if r.deleted], [2])
            self.assertEqual([r["NAME"] for r in t.filter("AGE > 40")],
                             ["SMITH", "ADAMS", "BAKER"])
            self.assertEqual(t.index("byname", "NAME"), 1)
            self.assertTrue(os.path.exists(self.path("BYNAME.NDX")))
            self.assertEqual(t.seek("BAK").number, 4)
            self.assertIsNone(t.seek("ZZZ"))
            # The filter follows the active index's order.
            self.assertEqual([r["NAME"] for r in t.filter("AGE > 40")],
                             ["ADAMS", "BAKER", "SMITH"])
            t.pack()
            self.assertEqual(len(t), 3)
            self.assertEqual([(r.number, r["NAME"]) for r in t],
                             [(1, "SMITH"), (2, "ADAMS"), (3, "BAKER")])
            self.assertEqual(t.seek("SMITH").number, 1)


class ReadByDbfreadTest(InTempFolder):
    def test_a_table_written_here_reads_in_dbfread(self):
        try:
            import dbfread
        except ImportError:
            self.skipTest("python3-dbfread is not installed (make deps installs it)")
        written = RoundTripTest.CASES[0][1]
        with Table.create(self.path("shared"), EVERY_TYPE) as table:
            table.append(written)
            table.append({"NAME": "SECOND", "COUNT": 2})
        read = list(dbfread.DBF(self.path("SHARED.DBF"), encoding="latin-1",
                                char_decode_errors="strict"))
        self.assertEqual(len(read), 2)
        self.assertEqual(dict(read[0]), dict(written, PRICE=1234.5))
        self.assertEqual(read[1]["NAME"], "SECOND")
        self.assertEqual(read[1]["COUNT"], 2)
        self.assertIsNone(read[1]["BORN"])


class ErrorTest(InTempFolder):
    def test_failures_carry_their_codes(self):
        def missing():
            Table.open(self.path("missing"))

        def existing():
            Table.create(self.path("t"), [("A", "C", 1)], replace=False)

        def bad_record():
            with Table.open(self.path("t")) as table:
                table.update(9, {"A": "x"})

        def duplicate():
            with Table.open(self.path("t")) as table:
                table.index("u", "A", unique=True)
                table.append({"A": "k"})
                table.append({"A": "k"})

        def bad_filter():
            with Table.open(self.path("t")) as table:
                list(table.filter("A > 5"))

        def long_memo():
            with Table.create(self.path("m"), [("A", "C", 1), ("T", "M")]) as table:
                table.append({"A": "a", "T": "x" * 32768})

        def no_index():
            with Table.open(self.path("t")) as table:
                table.seek("x")

        def read_only_write():
            with Table.open(self.path("t"), readonly=True) as table:
                table.append({"A": "y"})

        cases = [(missing, -120, 3), (existing, -100, 33), (bad_record, -5, 10),
                 (duplicate, -340, 30), (bad_filter, -550, 35), (no_index, -320, 13),
                 (read_only_write, -160, 30), (long_memo, -620, 25)]
        Table.create(self.path("t"), [("A", "C", 1)]).close()
        for case, code, command in cases:
            with self.subTest(case.__name__):
                with self.assertRaises(TarnwickError) as raised:
                    case()
                self.assertEqual(raised.exception.code, code)
                self.assertEqual(raised.exception.command, command)
                self.assertEqual(raised.exception.meaning, tarnwick.meaning(code))
                self.assertIn(str(code), str(raised.exception))

    def test_meanings_are_the_documented_ones(self):
        source = os.environ.get("TARNWICK_SOURCE_DIR")
        if not source:
            self.skipTest("TARNWICK_SOURCE_DIR is not set")
        documented = {}
        with open(os.path.join(source, "docs", "status-codes.md"), encoding="utf-8") as page:
            for line in page:
                row = re.match(r"^\| (-?\d[-\d, ]*) \| (.*) \|$", line)
                if row:
                    for code in row.group(1).split(","):
                        documented[int(code)] = row.group(2).replace("`", "")
        self.assertEqual(tarnwick.errors.MEANINGS, documented)


if __name__ == "__main__":
    unittest.main()
