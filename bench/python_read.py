#!/usr/bin/env python3
"""Reading a whole table from Python: the tarnwick module against dbfread (python3-dbfread),
on the standard workload's table of N records (shared workload page, section 2), made here
byte by byte. Prints one line with the medians of the runs and fails when the module takes
more than twice dbfread's time.

    python_read.py [--n 100000] [--runs 5] [--dir /dev/shm]   (tarnwick on PYTHONPATH)
"""
import argparse
import os
import statistics
import struct
import sys
import tempfile
import time

MASK = (1 << 64) - 1
# The ratio to dbfread's time that the module must stay within.
TARGET = 2.0


class XorShift:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        x = self.state
        x ^= x >> 12
        x ^= (x << 25) & MASK
        x ^= x >> 27
        self.state = x
        return (x * 0x2545F4914F6CDD1D) & MASK

    def below(self, n):
        return self.next() % n


def days_in_month(y, m):
    if m == 2:
        return 29 if (y % 4 == 0 and y % 100 != 0) or y % 400 == 0 else 28
    return 30 if m in (4, 6, 9, 11) else 31


def records(n):
    rng = XorShift(42)
    for _ in range(n):
        length = 5 + rng.below(8)
        name = "".join(chr(ord("A") + rng.below(26)) for _ in range(length))
        city = "CITY%02d" % rng.below(50)
        age = rng.below(100)
        y = 1930 + rng.below(80)
        m = 1 + rng.below(12)
        d = 1 + rng.below(days_in_month(y, m))
        cents = rng.below(10000000)
        yield ("%-20s%-15s%3d%04d%02d%02d%7d.%02d"
               % (name, city, age, y, m, d, cents // 100, cents % 100)).encode("ascii")


FIELDS = [("NAME", b"C", 20, 0), ("CITY", b"C", 15, 0), ("AGE", b"N", 3, 0), ("BORN", b"D", 8, 0),
          ("AMOUNT", b"N", 10, 2)]


def write_table(path, n):
    header_length = 32 * (len(FIELDS) + 1) + 1
    record_length = 1 + sum(field[2] for field in FIELDS)
    with open(path, "wb") as out:
        # Version 3, updated 2027-01-01, the count, the lengths; byte 29 marks UTF-8 (0xF0).
        header = struct.pack("<BBBBIHH", 3, 127, 1, 1, n, header_length, record_length)
        out.write(header + bytes(17) + b"\xf0" + bytes(2))
        for name, kind, length, decimals in FIELDS:
            out.write(name.encode("ascii").ljust(11, b"\0") + kind + bytes(4) +
                      bytes([length, decimals]) + bytes(14))
        out.write(b"\r")
        for text in records(n):
            out.write(b" " + text)
        out.write(b"\x1a")


def read_with_module(path):
    import tarnwick
    with tarnwick.Table.open(path, readonly=True) as table:
        return sum(record["AGE"] for record in table)


def read_with_dbfread(path):
    import dbfread
    return sum(record["AGE"] for record in dbfread.DBF(path, encoding="utf-8"))


def median_time(read, path, runs):
    times = []
    total = None
    for _ in range(runs):
        start = time.perf_counter()
        total = read(path)
        times.append(time.perf_counter() - start)
    return statistics.median(times), total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=tempfile.gettempdir())
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=options.dir) as folder:
        path = os.path.join(folder, "PEOPLE.DBF")
        write_table(path, options.n)
        module, module_total = median_time(read_with_module, path, options.runs)
        reference, reference_total = median_time(read_with_dbfread, path, options.runs)
    if module_total != reference_total:
        print("python read: the module's sum of AGE %s differs from dbfread's %s"
              % (module_total, reference_total))
        return 1
    ratio = module / reference
    print("python read %d records (median of %d): tarnwick module %.2f s, dbfread %.2f s, "
          "ratio %.2f (target at most %.1f)%s"
          % (options.n, options.runs, module, reference, ratio, TARGET,
             "" if ratio <= TARGET else ": MISSED"))
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
