"""Bulk appends (Table.append_many) and iteration, which reads many records per engine call
(run by run_python_tests.sh)."""
import datetime
import unittest
from decimal import Decimal

from python_test_support import InTempFolder
from tarnwick import Table
from tarnwick.errors import FieldNotFoundError, InvalidValueError

FIELDS = [("NAME", "C", 12), ("AGE", "N", 3, 0), ("FEE", "N", 7, 2), ("BORN", "D"),
          ("PAID", "L"), ("NOTES", "M")]
# More records than one batch read answers, so that iterations cross from one call to the next.
MANY = 4500


def row(i):
    return {"NAME": "N%05d" % i, "AGE": i % 100, "FEE": Decimal(i) / 4,
            "BORN": datetime.date(1950 + i % 50, 1 + i % 12, 1 + i % 28), "PAID": i % 2 == 0,
            "NOTES": "line one\r\nline %d" % i if i % 3 == 0 else ""}


class BulkTest(InTempFolder):
    def table(self):
        table = Table.create(self.path("bulk"), FIELDS)
        self.addCleanup(table.close)
        return table

    def test_append_many_reads_back_through_iteration(self):
        table = self.table()
        self.assertEqual(table.append_many(row(i) for i in range(1, MANY + 1)), MANY)
        self.assertEqual(len(table), MANY)
        records = list(table)
        self.assertEqual([r.number for r in records], list(range(1, MANY + 1)))
        for record in (records[0], records[2], records[MANY - 1]):
            self.assertEqual(dict(record), row(record.number))
        # The same values as the record-at-a-time read gives.
        self.assertEqual(dict(table[MANY]), dict(records[MANY - 1]))
        # Fields not given are blank; an empty batch appends nothing.
        self.assertEqual(table.append_many([{"name": "only"}]), 1)
        self.assertEqual(dict(table[-1]), {"NAME": "only", "AGE": None, "FEE": None,
                                           "BORN": None, "PAID": None, "NOTES": ""})
        self.assertEqual(table.append_many([]), 0)

    def test_deleted_records_and_interleaved_reads(self):
        table = self.table()
        table.append_many(row(i) for i in range(1, MANY + 1))
        for number in (1, 2000, 2001, MANY):
            table.delete(number)
        live = [r.number for r in table]
        self.assertEqual(len(live), MANY - 4)
        self.assertNotIn(2000, live)
        self.assertEqual(len(list(table.records(deleted=True))), MANY)
        # Another read between two records moves the engine: the iteration goes on from
        # where it was, across batch calls.
        seen = []
        for record in table:
            seen.append(record.number)
            table[1]
        self.assertEqual(seen, live)

    def test_index_order_and_where_across_batches(self):
        table = self.table()
        table.append_many({"NAME": "K%05d" % (MANY - i), "AGE": i % 100} for i in range(MANY))
        index = table.create_index("bulkname", "NAME")
        names = []
        for record in index:
            names.append(record["NAME"])
            table.seek("K00001")  # moves the engine elsewhere
        self.assertEqual(names, sorted(names))
        self.assertEqual(len(names), MANY)
        self.assertEqual(len(list(table.where("AGE = 7"))), MANY // 100)
        # With an index open, iteration of the table stays in record order.
        self.assertEqual([r.number for r in table][:3], [1, 2, 3])
        index.close()
        self.assertEqual(len(list(table)), MANY)

    def test_refused_batches_write_nothing(self):
        # (rows, error kind, text the message holds)
        cases = [
            ([{"NAME": "ok"}, {"NAME": "x" * 13}], ValueError, "row 2"),
            ([{"AGE": 5}, {"AGE": 1000}], ValueError, "row 2"),
            ([{"NAME": "a\x1fb"}], ValueError, "row 1"),
            ([{"NOTES": "a\x1eb"}], ValueError, "0x1E"),
            ([{"NAME": "ok"}, {"NOPE": 1}], FieldNotFoundError, "NOPE"),
            ([{"AGE": "12"}], TypeError, "row 1"),
        ]
        table = self.table()
        table.append_many([{"NAME": "first"}])
        for rows, kind, text in cases:
            with self.subTest(rows=rows):
                with self.assertRaises(kind) as caught:
                    table.append_many(rows)
                self.assertIn(text, str(caught.exception))
                self.assertEqual(len(table), 1)

    def test_a_duplicate_key_refuses_the_batch_in_the_engine(self):
        table = self.table()
        table.create_index("unique", "NAME", unique=True)
        table.append_many([{"NAME": "A"}, {"NAME": "B"}])
        for rows, position in [([{"NAME": "C"}, {"NAME": "A"}], 2),
                               ([{"NAME": "D"}, {"NAME": "E"}, {"NAME": "D"}], 3)]:
            with self.subTest(rows=rows):
                with self.assertRaises(InvalidValueError) as caught:
                    table.append_many(rows)
                self.assertEqual(caught.exception.code, -340)
                self.assertIn("row %d" % position, str(caught.exception))
                self.assertEqual(len(table), 2)


if __name__ == "__main__":
    unittest.main()
