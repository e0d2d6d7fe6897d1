"""tarnwick export: a table with memos, a deleted record and two indexes into SQLite, read back
with Python's own sqlite3 module, and as a script that psql loads into a PostgreSQL server the
test starts for itself. What the databases hold is compared with what `tarnwick dump` prints.

Run as: python3 export_test.py PATH-TO-TARNWICK
"""

import glob
import json
import os
import pwd
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import unittest

TARNWICK = None

# NAME C(20), CITY C(10), AGE N(3,0), PAY N(8,2), BORN D, OK L, NOTE M; record 3 deleted; the
# indexes BYNAME (NAME) and BYPLACE (CITY + NAME), and BYUPPER, whose key no SQL index can take.
SETUP = r'''Tarnwick(1)
Tarnwick(33, "people", 7, "NAME,C,20,CITY,C,10,AGE,N,3,0,PAY,N,8,2,BORN,D,OK,L,NOTE,M", 0)
Tarnwick(30, "", 0, "NAME,Jones" & RETURN & "CITY,Leeds" & RETURN & "AGE,42" & RETURN & "PAY,1234.50" & RETURN & "BORN,19830502" & RETURN & "OK,T")
Tarnwick(25, "NOTE", "tab" & TAB & "back\slash" & RETURN & numToChar(10) & "quote" & QUOTE & " \N \.")
Tarnwick(30, "", 0, "NAME,O'Neil" & QUOTE & "x" & RETURN & "AGE,7" & RETURN & "OK,F")
Tarnwick(30, "", 0, "NAME,Gone" & RETURN & "CITY,York" & RETURN & "AGE,1")
Tarnwick(30, "", 0, "NAME,Adams" & RETURN & "CITY,Leeds" & RETURN & "AGE,-3" & RETURN & "PAY,-0.25")
Tarnwick(25, "NOTE", "second memo")
Tarnwick(30, "", 0, "NAME,Brown" & RETURN & "CITY,Bath" & RETURN & "BORN,20000229")
Tarnwick(15, 3, 3)
Tarnwick(31, "byname", "NAME", 0, 0)
Tarnwick(31, "byplace", "CITY + NAME", 0, 0)
Tarnwick(31, "byupper", "UPPER(NAME)", 0, 0)
Tarnwick(2)
'''

COLUMNS = ["name", "city", "age", "pay", "born", "ok", "note"]


class ExportTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarnwick_export.")
        self.run_tool("-", input=SETUP)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_tool(self, *args, status=0, input=""):
        done = subprocess.run([TARNWICK] + list(args), cwd=self.dir, capture_output=True,
                              text=True, input=input)
        self.assertEqual(done.returncode, status, done.stderr)
        return done

    def dumped(self, *options):
        """The records as `tarnwick dump --json` gives them, as rows of the new table."""
        rows = []
        for line in self.run_tool("dump", "people", "--json", *options).stdout.splitlines():
            record = json.loads(line)
            row = [record[c.upper()] for c in COLUMNS]
            row[COLUMNS.index("ok")] = None if row[5] is None else int(row[5])
            rows.append(tuple(row))
        return rows

    def test_sqlite_database_matches_dump(self):
        # --index may be repeated, and several files may follow it.
        done = self.run_tool("export", "people", "--sqlite", "people.db",
                             "--index", "byname", "--index", "byplace", "byupper")
        self.assertEqual(done.stdout,
                         "PEOPLE.DBF: 4 records and 2 indexes exported as table people\n")
        self.assertIn("BYUPPER.NDX: its key UPPER(NAME) is not a field or a + of fields",
                      done.stderr)
        db = sqlite3.connect(self.path("people.db"))
        self.addCleanup(db.close)
        types = [(r[1], r[2]) for r in db.execute('PRAGMA table_info("people")')]
        self.assertEqual(types, [("name", "TEXT"), ("city", "TEXT"), ("age", "INTEGER"),
                                 ("pay", "REAL"), ("born", "TEXT"), ("ok", "INTEGER"),
                                 ("note", "TEXT")])
        dumped = self.dumped()
        self.assertEqual(db.execute("SELECT count(*) FROM people").fetchone()[0], len(dumped))
        self.assertEqual(db.execute("SELECT * FROM people ORDER BY rowid").fetchall(), dumped)
        self.assertEqual(db.execute("SELECT typeof(age), typeof(pay) FROM people "
                                    "WHERE name = 'Jones'").fetchone(), ("integer", "real"))
        indexes = {r[1]: r[2] for r in db.execute('PRAGMA index_list("people")')}
        self.assertEqual(indexes, {"people_byname": 0, "people_byplace": 0})
        self.assertEqual([r[2] for r in db.execute('PRAGMA index_info("people_byplace")')],
                         ["city", "name"])
        # Queries through each index give the records in the order dump gives along it.
        by_name = db.execute("SELECT * FROM people INDEXED BY people_byname "
                             "WHERE name > '' ORDER BY name").fetchall()
        self.assertEqual(by_name, self.dumped("--index", "byname"))
        by_place = db.execute("SELECT * FROM people INDEXED BY people_byplace "
                              "WHERE city >= '' ORDER BY city, name").fetchall()
        self.assertEqual(by_place, self.dumped("--index", "byplace"))
        leeds = db.execute("SELECT name FROM people INDEXED BY people_byplace "
                           "WHERE city = 'Leeds' ORDER BY name").fetchall()
        self.assertEqual(leeds, [("Adams",), ("Jones",)])

    def test_names_from_files_are_quoted_identifiers(self):
        # A table file whose name holds a double quote and SQL: the name stays one identifier.
        shutil.copy(self.path("PEOPLE.DBF"), self.path('x"; DROP TABLE t; --.dbf'))
        shutil.copy(self.path("PEOPLE.DBT"), self.path('x"; DROP TABLE t; --.dbt'))
        self.run_tool("export", 'x"; DROP TABLE t; --.dbf', "--sqlite", "odd.db",
                      "--postgres", "odd.sql")
        db = sqlite3.connect(self.path("odd.db"))
        self.addCleanup(db.close)
        self.assertEqual(db.execute("SELECT name FROM sqlite_master").fetchall(),
                         [('x"; drop table t; --',)])
        with open(self.path("odd.sql")) as f:
            self.assertIn('CREATE TABLE "x""; drop table t; --" (', f.read())

    def test_a_value_no_database_takes_leaves_nothing_behind(self):
        # Born of Brown (record 5) made 2001-02-29, a day that does not exist.
        with open(self.path("PEOPLE.DBF"), "r+b") as f:
            data = f.read()
            at = data.index(b"20000229")
            f.seek(at)
            f.write(b"20010229")
        done = self.run_tool("export", "people", "--sqlite", "bad.db", "--postgres", "bad.sql",
                             status=1)
        self.assertIn("record 5, field BORN: '20010229' is no date", done.stderr)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith("bad")), [])
        # An existing database keeps what it held.
        db = sqlite3.connect(self.path("kept.db"))
        db.execute("CREATE TABLE other (a)")
        db.commit()
        db.close()
        self.run_tool("export", "people", "--sqlite", "kept.db", status=1)
        db = sqlite3.connect(self.path("kept.db"))
        self.addCleanup(db.close)
        self.assertEqual(db.execute("SELECT name FROM sqlite_master").fetchall(), [("other",)])

    def test_command_line(self):
        self.assertIn("usage: tarnwick export FILE.DBF", self.run_tool("export", "--help").stdout)
        self.assertIn("--sqlite FILE.db or --postgres FILE.sql",
                      self.run_tool("export", "people", status=1).stderr)
        self.assertIn("nothing.ndx: no such index file",
                      self.run_tool("export", "people", "--sqlite", "x.db", "--index",
                                    "nothing.ndx", status=1).stderr)
        self.assertFalse(os.path.exists(self.path("x.db")))

    def test_postgres_script_loads_into_a_server(self):
        initdb = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        if not initdb:
            self.skipTest("PostgreSQL's server programs are not installed (Debian: postgresql)")
        bindir = os.path.dirname(initdb[-1])
        # The server refuses to run as root: there it runs as the postgres user, in a folder of
        # its own.
        server = self.path("pg")
        os.mkdir(server)
        as_server = []
        if os.geteuid() == 0:
            try:
                owner = pwd.getpwnam("postgres")
            except KeyError:
                self.skipTest("running as root, and there is no postgres user to run the server")
            os.chmod(self.dir, 0o711)
            os.chown(server, owner.pw_uid, owner.pw_gid)
            as_server = ["runuser", "-u", "postgres", "--"]
        self.run_tool("export", "people", "--postgres", "people.sql",
                      "--index", "byname", "byplace")
        data = os.path.join(server, "data")
        subprocess.run(as_server + [os.path.join(bindir, "initdb"), "-D", data, "-A", "trust",
                                    "-E", "UTF8", "--no-sync", "-U", "tester"],
                       check=True, capture_output=True)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = str(probe.getsockname()[1])
        options = f"-p {port} -k {server} -c listen_addresses=''"
        subprocess.run(as_server + [os.path.join(bindir, "pg_ctl"), "-D", data, "-o", options,
                                    "-w", "-l", os.path.join(server, "server.log"), "start"],
                       check=True, capture_output=True)
        self.addCleanup(subprocess.run, as_server + [os.path.join(bindir, "pg_ctl"), "-D", data,
                                                     "-m", "immediate", "-w", "stop"],
                        capture_output=True)

        def psql(*args):
            done = subprocess.run(["psql", "-X", "-q", "-h", server, "-p", port, "-U",
                                   "tester", "-d", "postgres", "-v", "ON_ERROR_STOP=1"]
                                  + list(args), capture_output=True, text=True, cwd=self.dir)
            self.assertEqual(done.returncode, 0, done.stderr)
            return done.stdout

        psql("-f", "people.sql")

        def rows(query):
            out = psql("-A", "-t", "-c", f"COPY ({query}) TO STDOUT WITH (FORMAT csv)")
            return out

        self.assertEqual(psql("-A", "-t", "-c", "SELECT count(*) FROM people").strip(),
                         str(len(self.dumped())))
        types = psql("-A", "-t", "-c", "SELECT column_name, data_type FROM "
                     "information_schema.columns WHERE table_name = 'people' "
                     "ORDER BY ordinal_position")
        self.assertEqual(types.split(), ["name|character", "varying", "city|character",
                                         "varying", "age|integer", "pay|numeric", "born|date",
                                         "ok|boolean", "note|text"])
        got = json.loads(psql("-A", "-t", "-c",
                              "SELECT json_agg(p ORDER BY name) FROM people p"))
        expected = sorted(self.dumped(), key=lambda row: row[0])
        self.assertEqual([tuple(r[c] if c != "ok" or r[c] is None else int(r[c])
                                for c in COLUMNS) for r in got], expected)
        indexes = psql("-A", "-t", "-c", "SELECT indexdef FROM pg_indexes WHERE "
                       "tablename = 'people' ORDER BY indexname")
        self.assertEqual(indexes.splitlines(), [
            "CREATE INDEX people_byname ON public.people USING btree (name)",
            "CREATE INDEX people_byplace ON public.people USING btree (city, name)"])
        # The exact decimals are kept.
        self.assertEqual(rows("SELECT pay FROM people WHERE name = 'Adams'"), "-0.25\n")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: export_test.py PATH-TO-TARNWICK")
    TARNWICK = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
