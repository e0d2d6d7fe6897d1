"""Threads: 4 threads append 300 records each to one table with an index, each thread through a
Table (and engine) of its own, or all through one shared Table. ctypes lets go of the
interpreter lock during every engine call, so the calls really meet in the library."""
import threading

from python_test_support import InTempFolder
from tarnwick import Table

THREADS = 4
APPENDS = 300


class ThreadsTest(InTempFolder):
    def setUp(self):
        super().setUp()
        self.table = self.path("t")
        self.index = self.path("ix")
        with Table.create(self.table, [("NAME", "C", 12)]) as table:
            table.create_index(self.index, "NAME")

    def run_threads(self, work):
        errors = []

        def run(number):
            try:
                work(number)
            except BaseException as error:  # reported below, with the thread that met it
                errors.append((number, error))

        threads = [threading.Thread(target=run, args=(n,)) for n in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(errors, [])

    @staticmethod
    def append_from(table, number):
        for i in range(APPENDS):
            table.append({"NAME": "T%d-%03d" % (number, i)})

    def assert_every_record_once(self):
        with Table.open(self.table, readonly=True) as table:
            names = [record["NAME"] for record in table]
            table.open_index(self.index, readonly=True)
            self.assertEqual(table.engine.call(34, 1), ("0", 0))
        expected = ["T%d-%03d" % (n, i) for n in range(THREADS) for i in range(APPENDS)]
        self.assertEqual(sorted(names), sorted(expected))

    def test_a_table_each(self):
        def work(number):
            with Table.open(self.table) as table:
                table.open_index(self.index)
                self.append_from(table, number)

        self.run_threads(work)
        self.assert_every_record_once()

    def test_one_shared_table(self):
        with Table.open(self.table) as table:
            table.open_index(self.index)
            self.run_threads(lambda number: self.append_from(table, number))
        self.assert_every_record_once()
