"""Tables the interoperability tests have another dBASE tool write."""

import datetime

import dbf


def write_mixed_table(path):
    """MIXED: NAME C(10), QTY N(5,1), BORN D, OK L, written by python3-dbf: ALICE, BOB (marked
    deleted, no date) and CAROL (logical not known, stored '?')."""
    table = dbf.Table(path, "name C(10); qty N(5,1); born D; ok L", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    table.append(("ALICE", 1.5, datetime.date(1980, 2, 29), True))
    table.append(("BOB", -2, None, False))
    table.append(("CAROL", 12.3, datetime.date(2001, 1, 2), None))
    dbf.delete(table[1])
    table.close()
