"""The module's table API as a Python user meets it: encodings, strict values, typed reads,
records, record numbers, indexes, filters and errors (run by run_python_tests.sh)."""
import codecs
import datetime
import errno
import os
import struct
import unittest
from decimal import Decimal

import tarnwick
from python_test_support import InTempFolder
from tarnwick import Command, Engine, Table, TarnwickError

PEOPLE = [("SMITH", 42), ("JONES", 7), ("ADAMS", 63), ("BAKER", 51)]


class WithPeople(InTempFolder):
    def people(self):
        """A table of the four PEOPLE, open until the test ends."""
        table = Table.create(self.path("people"), [("NAME", "C", 10), ("AGE", "N", 3, 0)])
        self.addCleanup(table.close)
        for name, age in PEOPLE:
            table.append({"NAME": name, "AGE": age})
        return table


def header_byte(path, offset):
    with open(path, "rb") as table:
        return table.read(32)[offset]


class EncodingTest(InTempFolder):
    TEXT = "M\u00fcller \u00c9toile \u00e7a"

    def test_round_trips_in_each_code_page(self):
        # (encoding, language driver byte written, bytes stored for the text)
        for encoding, mark in [("utf-8", 0xF0), ("cp1252", 0x03), ("cp850", 0x02)]:
            with self.subTest(encoding):
                path = self.path("t_" + encoding.replace("-", ""))
                with Table.create(path, [("NAME", "C", 30), ("NOTES", "M")],
                                  encoding=encoding) as table:
                    self.assertEqual(table.encoding, encoding)
                    table.append({"NAME": self.TEXT, "NOTES": self.TEXT + " memo"})
                    self.assertEqual(table[1]["NAME"], self.TEXT)
                stored = path.upper().rsplit(os.sep, 1)[1] + ".DBF"
                file = os.path.join(self.folder, stored)
                self.assertEqual(header_byte(file, 29), mark)
                with open(file, "rb") as raw:
                    self.assertIn(self.TEXT.encode(encoding), raw.read())
                # Opened again, the mark says how to read it.
                with Table.open(path) as table:
                    self.assertEqual(table.encoding, encoding)
                    self.assertEqual(dict(table[1]), {"NAME": self.TEXT,
                                                      "NOTES": self.TEXT + " memo"})
                    # Writes keep to the table's code page too.
                    table.update(1, {"NAME": "\u00e0 la"})
                with Table.open(path, readonly=True) as table:
                    self.assertEqual(table[1]["NAME"], "\u00e0 la")

    def test_marks_and_their_encodings(self):
        # (encoding, the byte written, bytes that read as it besides)
        cases = [("utf-8", 0xF0, []), ("UTF8", 0xF0, []), ("cp437", 0x01, [0x09, 0x1B]),
                 ("cp850", 0x02, [0x0A, 0x37]), ("cp1252", 0x03, [0x57, 0x58]),
                 ("windows-1252", 0x03, []), ("cp852", 0x64, [0x1F, 0x23]),
                 ("cp866", 0x65, [0x26]), ("cp1250", 0xC8, []), ("cp1251", 0xC9, []),
                 ("latin-1", 0, []), ("ascii", 0, [])]
        for encoding, mark, others in cases:
            with self.subTest(encoding):
                self.assertEqual(tarnwick.mark_of(encoding), mark)
                for byte in [mark] + others if mark else others:
                    self.assertEqual(codecs.lookup(tarnwick.encoding_of(byte)).name,
                                     codecs.lookup(encoding).name)
        self.assertIsNone(tarnwick.encoding_of(0))
        self.assertIsNone(tarnwick.encoding_of(0xFF))

    def test_the_mark_survives_appends_and_a_pack(self):
        path = self.path("marked")
        with Table.create(path, [("NAME", "C", 5)], encoding="cp850") as table:
            for name in ("a", "b", "c"):
                table.append({"NAME": name})
            table.delete(2)
            table.pack()
        self.assertEqual(header_byte(self.path("MARKED.DBF"), 29), 0x02)

    def test_an_explicit_encoding_overrides_the_mark(self):
        path = self.path("over")
        with Table.create(path, [("NAME", "C", 10)], encoding="cp1252") as table:
            table.append({"NAME": "\u00e9t\u00e9"})
        with Table.open(path, encoding="latin-1") as table:
            self.assertEqual(table[1]["NAME"], "\u00e9t\u00e9")
        with Table.open(path, encoding="cp850") as table:
            self.assertEqual(table[1]["NAME"], b"\xe9t\xe9".decode("cp850"))

    def test_an_unmarked_table_reads_utf8_and_else_latin1(self):
        path = self.path("plain")
        with Table.create(path, [("NAME", "C", 10)], encoding="latin-1") as table:
            self.assertEqual(table.encoding, "iso8859-1")
            table.append({"NAME": "M\u00fcller"})  # FC: not UTF-8
        self.assertEqual(header_byte(self.path("PLAIN.DBF"), 29), 0)
        with Table.open(path) as table:
            self.assertEqual(table[1]["NAME"], "M\u00fcller")
            table.append({"NAME": "\u00fcber"})  # written as UTF-8
        with open(self.path("PLAIN.DBF"), "rb") as raw:
            self.assertIn("\u00fcber".encode("utf-8"), raw.read())
        with Table.open(path) as table:
            self.assertEqual([r["NAME"] for r in table], ["M\u00fcller", "\u00fcber"])

    def test_a_character_the_code_page_lacks_is_refused(self):
        with Table.create(self.path("narrow"), [("NAME", "C", 10)], encoding="cp850") as t:
            with self.assertRaisesRegex(ValueError, "NAME.*cp850"):
                t.append({"NAME": "\u20ac"})
            self.assertEqual(len(t), 0)

    def test_dbfread_reads_a_table_by_its_mark(self):
        try:
            import dbfread
        except ImportError:
            self.skipTest("python3-dbfread is not installed (make deps installs it)")
        with Table.create(self.path("dos"), [("NAME", "C", 20)], encoding="cp850") as table:
            table.append({"NAME": self.TEXT})
        read = list(dbfread.DBF(self.path("DOS.DBF"), char_decode_errors="strict"))
        self.assertEqual(read[0]["NAME"], self.TEXT)


class ValueTest(InTempFolder):
    FIELDS = [("NAME", "C", 5), ("AGE", "N", 3, 0), ("PRICE", "N", 6, 2), ("BORN", "D"),
              ("PAID", "L"), ("NOTES", "M")]

    def test_values_that_do_not_fit_are_refused_and_nothing_is_written(self):
        # (values, a text the message must hold)
        cases = [({"NAME": "X" * 6}, "NAME.*XXXXXX"),
                 ({"NAME": "\u00e9" * 3}, "NAME.*6 bytes"),  # UTF-8: two bytes each
                 ({"AGE": 12345}, "AGE.*12345"),
                 ({"AGE": 999.5}, "AGE.*999.5"),  # rounds to 1000, four characters
                 ({"AGE": -100}, "AGE.*-100"),
                 ({"PRICE": 1000.0}, "PRICE.*1000.0"),
                 ({"PRICE": float("nan")}, "PRICE.*nan"),
                 ({"PRICE": Decimal("Infinity")}, "PRICE"),
                 ({"NOTES": "a\x1ab"}, "NOTES.*0x1A"),
                 ({"NAME": "a\0"}, "NAME.*NUL"),
                 ({"NAME": "a\rb"}, "NAME.*line end")]
        with Table.create(self.path("strict"), self.FIELDS) as table:
            for values, message in cases:
                with self.subTest(values), self.assertRaisesRegex(ValueError, message):
                    table.append(values)
            table.append({"NAME": "ok"})
            for values, message in cases:
                with self.subTest(update=values), self.assertRaises(ValueError):
                    table.update(1, values)
            self.assertEqual(len(table), 1)
            self.assertEqual(dict(table[1]), {"NAME": "ok", "AGE": None, "PRICE": None,
                                              "BORN": None, "PAID": None, "NOTES": ""})

    def test_wrong_types_are_type_errors(self):
        with Table.create(self.path("types"), self.FIELDS) as table:
            for values in ({"BORN": "20240101"}, {"AGE": "7"}, {"PAID": 1}, {"NAME": 3},
                           {"AGE": True}, {"NOTES": b"x"}):
                with self.subTest(values), self.assertRaises(TypeError):
                    table.append(values)

    def test_numbers_round_half_away_from_zero(self):
        # (field, written, read back)
        cases = [("AGE", 42.5, 43), ("AGE", -42.5, -43), ("AGE", 0.4, 0), ("AGE", -0.4, 0),
                 ("PRICE", 2.345, Decimal("2.35")), ("PRICE", -2.345, Decimal("-2.35")),
                 ("PRICE", Decimal("1.005"), Decimal("1.01")), ("PRICE", 7, Decimal("7.00")),
                 ("PRICE", 999.994, Decimal("999.99")), ("AGE", 999, 999), ("AGE", -99, -99)]
        with Table.create(self.path("round"), self.FIELDS) as table:
            for field, written, expected in cases:
                with self.subTest(field=field, written=written):
                    number = table.append({field: written})
                    read = table[number][field]
                    self.assertEqual(read, expected)
                    self.assertIs(type(read), type(expected))

    def test_reads_by_type(self):
        values = {"NAME": "ab", "AGE": 7, "PRICE": Decimal("12.5"),
                  "BORN": datetime.datetime(2000, 1, 31, 12, 0), "PAID": False, "NOTES": "n"}
        with Table.create(self.path("typed"), self.FIELDS) as table:
            table.append(values)
            record = table[1]
        self.assertEqual(dict(record), dict(values, PRICE=Decimal("12.50"),
                                            BORN=datetime.date(2000, 1, 31)))
        self.assertEqual([type(record[f]) for f in record],
                         [str, int, Decimal, datetime.date, bool, str])

    def test_foreign_texts_read_as_well_as_they_can(self):
        # Fields written by another program: what an N or D field holds that is no number or
        # date is an error naming the field; blanks and zeros are None.
        path = self.path("foreign")
        with Table.create(path, [("N", "N", 4, 0), ("D", "D"), ("L", "L")]) as table:
            table.append({})
        cases = [(b"  12", b"20240229", b"Y", {"N": 12, "D": datetime.date(2024, 2, 29),
                                               "L": True}),
                 (b" 1.5", b"00000000", b"?", {"N": Decimal("1.5"), "D": None, "L": None}),
                 (b"    ", b"        ", b"n", {"N": None, "D": None, "L": False})]
        for n, d, logical, expected in cases:
            with self.subTest(expected):
                self._poke(path, n + d + logical)
                with Table.open(path, readonly=True) as table:
                    self.assertEqual(dict(table[1]), expected)
        for n, d, name in [(b"12ab", b"20240229", "N"), (b"  12", b"20240230", "D")]:
            with self.subTest(name):
                self._poke(path, n + d + b"T")
                with Table.open(path, readonly=True) as table:
                    with self.assertRaisesRegex(ValueError, "field %s" % name):
                        table[1]

    def _poke(self, path, data):
        file = self.path("FOREIGN.DBF")
        with open(file, "r+b") as raw:
            header_length = struct.unpack("<H", raw.read(12)[8:10])[0]
            raw.seek(header_length + 1)
            raw.write(data)

    def test_a_text_with_a_line_end_written_elsewhere_reads_whole(self):
        path = self.path("lines")
        with Table.create(path, [("A", "C", 6), ("B", "N", 2, 0)]) as table:
            table.append({"A": "abcdef", "B": 5})
        with open(self.path("LINES.DBF"), "r+b") as raw:
            raw.seek(32 * 3 + 1 + 1)
            raw.write(b"ab\rcd")
        with Table.open(path, readonly=True) as table:
            self.assertEqual(dict(table[1]), {"A": "ab\rcdf", "B": 5})


class RecordTest(WithPeople):
    def test_a_record_is_a_read_only_mapping(self):
        record = self.people()[1]
        self.assertEqual(record["NAME"], "SMITH")
        self.assertEqual(record["name"], "SMITH")
        self.assertEqual(record.NAME, "SMITH")
        self.assertEqual(record.age, 42)
        self.assertEqual((record.number, record.deleted), (1, False))
        self.assertEqual(list(record), ["NAME", "AGE"])
        self.assertEqual(len(record), 2)
        self.assertEqual(record, {"NAME": "SMITH", "AGE": 42})
        self.assertIn("AGE", record)
        self.assertEqual(record.get("MISSING", 0), 0)
        with self.assertRaises(KeyError):
            record["MISSING"]
        with self.assertRaises(AttributeError):
            record.MISSING
        with self.assertRaises(TypeError):
            record["NAME"] = "x"
        with self.assertRaises(AttributeError):
            record.NAME = "x"
        self.assertIn("Record(1, deleted=False", repr(record))


class NumberingTest(WithPeople):
    def test_length_iteration_and_live_count(self):
        table = self.people()
        table.delete(2)
        self.assertEqual(len(table), 4)
        self.assertEqual(table.live_count(), 3)
        self.assertEqual(len(list(table)), table.live_count())
        self.assertEqual([r.number for r in table.records(deleted=True)], [1, 2, 3, 4])
        self.assertTrue(table[2].deleted)
        table.undelete(2)
        self.assertEqual(table.live_count(), 4)

    def test_negative_numbers_and_slices(self):
        table = self.people()
        self.assertEqual(table[-1].number, 4)
        self.assertEqual(table[-4].number, 1)
        cases = [(slice(1, 3), [1, 2]), (slice(None, 3), [1, 2]), (slice(-2, None), [3, 4]),
                 (slice(None, None, 2), [2, 4]), (slice(None, None, -1), [4, 3, 2, 1]),
                 (slice(5, 9), []), (slice(None), [1, 2, 3, 4])]
        for chosen, numbers in cases:
            with self.subTest(chosen):
                self.assertEqual([r.number for r in table[chosen]], numbers)

    def test_numbers_outside_the_table_are_index_errors(self):
        table = self.people()
        for number in (0, 5, -5, 2**32 + 1, 2**32 + 2, -(2**32), 2**31):
            with self.subTest(number):
                with self.assertRaises(IndexError):
                    table[number]
                if number > 0:
                    with self.assertRaises(IndexError):
                        table.delete(number)
                    with self.assertRaises(IndexError):
                        table.undelete(number)
                    with self.assertRaises(IndexError):
                        table.update(number, {"NAME": "X"})
        self.assertEqual([(r.number, r.NAME, r.deleted) for r in table.records(deleted=True)],
                         [(1, "SMITH", False), (2, "JONES", False), (3, "ADAMS", False),
                          (4, "BAKER", False)])
        for bad in ("1", 1.0, True, None):
            with self.subTest(bad), self.assertRaises(TypeError):
                table[bad]

    def test_append_with_keywords_and_pack(self):
        table = self.people()
        self.assertEqual(table.append(NAME="EVANS", age=33), 5)
        table.delete(1)
        table.delete(3)
        table.pack()
        self.assertEqual([(r.number, r.NAME) for r in table],
                         [(1, "JONES"), (2, "BAKER"), (3, "EVANS")])


class CompactTest(InTempFolder):
    def test_compact_gives_back_the_room_of_rewritten_memos(self):
        with Table.create(self.path("notes"), [("NAME", "C", 10), ("NOTES", "M")]) as table:
            for name in ("ONE", "TWO", "GONE"):
                table.append({"NAME": name, "NOTES": name.lower() + " v0"})
            for version in range(1, 50):
                table.update(1, {"NOTES": "one v%d " % version + "x" * 600})
            table.delete(3)
            memo = os.path.join(self.folder, "NOTES.DBT")
            before, after = table.compact()
            self.assertEqual(before, os.path.getsize(memo) + (before - after))
            self.assertEqual(os.path.getsize(memo), after)
            self.assertLess(after, 4096)
            self.assertEqual(table[1]["NOTES"], "one v49 " + "x" * 600)
            self.assertEqual(table[2]["NOTES"], "two v0")
            self.assertEqual(table[3]["NOTES"], "gone v0")  # a deleted record keeps its memo
            table.pack(compact=True)
            self.assertEqual(len(table), 2)
            self.assertEqual([r["NOTES"] for r in table], ["one v49 " + "x" * 600, "two v0"])
            self.assertEqual(table.compact()[0], os.path.getsize(memo))

    def test_a_table_without_memo_fields_has_nothing_to_compact(self):
        with Table.create(self.path("plain"), [("NAME", "C", 10)]) as table:
            with self.assertRaises(TarnwickError) as raised:
                table.compact()
            self.assertEqual(raised.exception.code, -610)
            table.pack(compact=True)  # packs, and there is no memo file to compact


class IndexAndFilterTest(WithPeople):
    def test_where_uses_the_engines_expressions(self):
        table = self.people()
        table.delete(2)
        cases = [(".T.", ["SMITH", "ADAMS", "BAKER"]), (".F.", []),
                 (" .true. ", ["SMITH", "ADAMS", "BAKER"]), (".FALSE.", []),
                 ("AGE > 45", ["ADAMS", "BAKER"]), ("1 = 1", ["SMITH", "ADAMS", "BAKER"]),
                 ("AGE > 40 .AND. 'A' $ NAME", ["ADAMS", "BAKER"]),
                 ("UPPER(NAME) = 'SMI'", ["SMITH"]), ("DELETED()", [])]
        for expression, names in cases:
            with self.subTest(expression):
                self.assertEqual([r.NAME for r in table.where(expression)], names)
        self.assertEqual([r.NAME for r in table.where("DELETED()", deleted=True)], ["JONES"])
        with self.assertRaises(ValueError) as raised:
            list(table.where("AGE > 'x'"))
        self.assertIsInstance(raised.exception, TarnwickError)
        self.assertEqual(raised.exception.code, -550)
        # The filter is gone once the iteration ends, also one left early: navigation sees
        # every record again.
        self.assertEqual(table.engine.call(Command.SKIP, 1)[1], 0)
        first = next(iter(table.where("AGE > 45")))
        self.assertEqual(first.NAME, "ADAMS")
        self.assertEqual(table.engine.call(Command.GO_RECORD, 1)[0], "0")
        self.assertEqual(table.engine.call(Command.SKIP, 1), ("0", 0))
        self.assertEqual(table.engine.call(Command.CURRENT_RECORD), ("2", 0))

    def test_create_open_seek_and_key_order(self):
        table = self.people()
        by_name = table.create_index("byname", "NAME")
        self.assertTrue(os.path.exists(self.path("BYNAME.NDX")))
        self.assertEqual(by_name.expression, "NAME")
        self.assertEqual([r.NAME for r in by_name], ["ADAMS", "BAKER", "JONES", "SMITH"])
        self.assertEqual(table.seek("BAK").number, 4)
        self.assertIsNone(table.seek("ZZZ"))
        self.assertIsNone(table.seek("BB"))
        by_age = table.create_index(self.path("byage"), "AGE")
        self.assertEqual(table.seek(63).NAME, "ADAMS")
        self.assertEqual(by_name.seek("JONES").number, 2)
        self.assertIs(table.active_index, by_name)
        # where() follows the active index.
        by_age.activate()
        self.assertEqual([r.NAME for r in table.where("AGE > 10")], ["SMITH", "BAKER", "ADAMS"])
        by_name.close()
        by_age.close()
        table.close()
        with Table.open(self.path("people")) as again:
            with again.open_index("byname") as index:
                self.assertEqual([r.NAME for r in index], ["ADAMS", "BAKER", "JONES", "SMITH"])
                again.append({"NAME": "AARON", "AGE": 1})
                self.assertEqual(again.seek("AAR").number, 5)
            with self.assertRaises(FileNotFoundError) as raised:
                again.open_index("missing")
            self.assertEqual(raised.exception.code, -120)

    def test_iterations_interleaved(self):
        table = self.people()
        index = table.create_index("byname", "NAME")
        pairs = []
        for outer in index:
            for inner in table.where("AGE > 50"):
                pairs.append((outer.NAME, inner.NAME))
                table[1]  # moves the current record
        self.assertEqual(len(pairs), 8)
        self.assertEqual([p[0] for p in pairs[::2]], ["ADAMS", "BAKER", "JONES", "SMITH"])
        self.assertEqual(set(p[1] for p in pairs), {"ADAMS", "BAKER"})

    def test_seek_by_date(self):
        with Table.create(self.path("dates"), [("BORN", "D")]) as table:
            for day in (3, 1, 2):
                table.append({"BORN": datetime.date(2020, 5, day)})
            table.create_index("byborn", "BORN")
            self.assertEqual(table.seek(datetime.date(2020, 5, 2)).number, 3)
            self.assertIsNone(table.seek(datetime.date(2021, 1, 1)))


class ErrorKindTest(InTempFolder):
    def test_errors_are_the_built_in_kinds_too(self):
        Table.create(self.path("t"), [("A", "C", 1)]).close()

        def missing():
            Table.open(self.path("missing"))

        def existing():
            Table.create(self.path("t"), [("A", "C", 1)], replace=False)

        def no_field():
            with Table.open(self.path("t")) as table:
                table.append({"NOSUCH": 1})

        def read_only():
            with Table.open(self.path("t"), readonly=True) as table:
                table.append({"A": "y"})

        def duplicate():
            with Table.open(self.path("t")) as table:
                table.create_index("u", "A", unique=True)
                table.append({"A": "k"})
                table.append({"A": "k"})

        # (case, built-in kind, code or None, errno or None, a text the message holds)
        cases = [(missing, FileNotFoundError, -120, errno.ENOENT, "no such file"),
                 (existing, FileExistsError, -100, errno.EEXIST, "exists"),
                 (no_field, KeyError, -4, None, "NOSUCH"),
                 (read_only, PermissionError, -160, errno.EACCES, "read-only"),
                 (duplicate, ValueError, -340, None, "duplicate")]
        for case, kind, code, number, text in cases:
            with self.subTest(case.__name__):
                with self.assertRaises(kind) as raised:
                    case()
                error = raised.exception
                self.assertIn(text, str(error))
                if code is not None:
                    self.assertIsInstance(error, TarnwickError)
                    self.assertEqual(error.code, code)
                if number is not None:
                    self.assertEqual(error.errno, number)

    def test_errors_carry_the_engines_cause(self):
        Table.create(self.path("t"), [("A", "C", 1), ("N", "N", 3, 0)]).close()

        def missing():
            Table.open(self.path("missing"))

        def existing():
            Table.create(self.path("t"), [("A", "C", 1)], replace=False)

        def duplicate():
            with Table.open(self.path("t")) as table:
                table.create_index("u", "A", unique=True)
                table.append({"A": "k"})
                table.append({"A": "k"})

        def wrong_types():
            with Table.open(self.path("t")) as table:
                table.create_index("mixed", "A + N")

        def unknown_operand():
            with Table.open(self.path("t")) as table:
                table.create_index("odd", "A + NOSUCH")

        path = self.path("")
        cases = [(missing, '-120: cannot open table file "%smissing.DBF": No such file or '
                  'directory' % path),
                 (existing, '-100: cannot create table file "%sT.DBF": the file exists' % path),
                 (duplicate, '-340: duplicate key "k" in unique index "%sU.NDX"' % path),
                 (wrong_types, '-550: operator "+" cannot take a text and a number'),
                 (unknown_operand, '-580: unrecognised operand "NOSUCH" in "A + NOSUCH"')]
        for case, cause in cases:
            with self.subTest(case.__name__):
                with self.assertRaises(TarnwickError) as raised:
                    case()
                self.assertEqual(raised.exception.cause, cause)
                self.assertIn(cause, str(raised.exception))

    def test_error_text_tells_the_last_call(self):
        with Engine() as engine:
            engine.call(3, self.path("missing"))
            line = '-120: cannot open table file "%s": No such file or directory' % (
                self.path("missing.DBF"))
            self.assertEqual(engine.error_text(), line)
            self.assertEqual(engine.error_text(), line)
            self.assertEqual(engine.status(), -120)
            engine.call(49, "a")
            self.assertEqual(engine.error_text(), "")

    def test_a_file_without_permission(self):
        if os.geteuid() == 0:
            self.skipTest("root opens any file")
        Table.create(self.path("locked"), [("A", "C", 1)]).close()
        os.chmod(self.path("LOCKED.DBF"), 0)
        with self.assertRaises(PermissionError) as raised:
            Table.open(self.path("locked"))
        self.assertEqual(raised.exception.code, -120)

    def test_the_constructor(self):
        error = TarnwickError(-5, "record 9 is gone", command=Command.GO_RECORD)
        self.assertEqual((error.code, error.command), (-5, 10))
        self.assertEqual(str(error), "record 9 is gone (command 10: -5: %s)"
                         % tarnwick.meaning(-5))
        self.assertEqual(str(TarnwickError(-4)), "-4: " + tarnwick.meaning(-4))


class LifetimeTest(InTempFolder):
    def test_context_managers_and_closed_tables(self):
        with Engine() as engine:
            with Table.create(self.path("a"), [("A", "C", 3)], engine=engine) as first, \
                    Table.create(self.path("b"), [("B", "N", 2, 0)], engine=engine) as second:
                first.append({"A": "x"})
                second.append({"B": 1})
                first.append({"A": "y"})
                self.assertEqual([r.A for r in first], ["x", "y"])
                self.assertEqual([r.B for r in second], [1])
            self.assertTrue(first.closed)
            with self.assertRaises(ValueError):
                len(first)
            self.assertTrue(engine.started)
        self.assertFalse(engine.started)

    def test_command_numbers(self):
        self.assertEqual(Command.PUT_RECORD, 30)
        self.assertEqual(Command.OPEN_TABLE_READ_ONLY, 51)
        with Engine() as engine:
            self.assertEqual(engine.call(Command.UPPER_TEXT, "abc"), ("ABC", 0))


if __name__ == "__main__":
    unittest.main()
