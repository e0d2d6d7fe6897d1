"""Tables: records as dicts with typed values, over the engine's commands.

Every method first makes its table the engine's current table, so several Table objects may
share one Engine. A Table made without an engine starts one of its own and stops it when the
table is closed."""
import datetime
import functools
import os

from .engine import Engine
from .errors import TarnwickError
from .fields import Field, definition, parse_structure, to_python, to_text

# Navigation codes.
_ON_RECORD = 0
_NO_RECORD = 3
# Seek answers with the found record current: equal, or an entry beginning with the text.
_SEEK_FOUND = (0, 2)
# The write of a table that holds records, with no record current.
_NO_CURRENT_RECORD = -5


def _serialised(method):
    """Runs the method holding its engine's lock: the calls it makes (making its table current
    first among them) come one after the other, whatever other threads do."""
    @functools.wraps(method)
    def run(self, *args, **kwargs):
        with self._engine.lock:
            return method(self, *args, **kwargs)
    return run


class Record(dict):
    """A record: field name to value, with its record number and deleted mark."""

    def __init__(self, number, deleted, values):
        super().__init__(values)
        self.number = number
        self.deleted = deleted

    def __repr__(self):
        return "Record(%d, deleted=%s, %s)" % (self.number, self.deleted, dict.__repr__(self))


class Table:
    """An open table. Use Table.create or Table.open; close it (or use `with`)."""

    def __init__(self, engine, number, path, owns_engine):
        self._engine = engine
        self._number = number
        self._path = path
        self._owns_engine = owns_engine
        self.fields = parse_structure(self._run(29))

    # -- opening and closing ----------------------------------------------------------------

    @classmethod
    def create(cls, path, fields, engine=None, replace=True):
        """Creates the table (and its memo file when it has M fields) and opens it. `fields`
        are Field values or tuples (name, type[, length[, decimals]]): ("NAME", "C", 20),
        ("PRICE", "N", 7, 2), ("BORN", "D"), ("PAID", "L"), ("NOTES", "M"). With replace
        False an existing file raises TarnwickError -100."""
        fields = [field if isinstance(field, Field) else Field(*field) for field in fields]
        definitions = ",".join(definition(field) for field in fields)
        return cls._opened(engine, path, 33, len(fields), definitions, 0 if replace else 1)

    @classmethod
    def open(cls, path, readonly=False, engine=None):
        """Opens an existing table, read-write or read-only."""
        return cls._opened(engine, path, 51 if readonly else 3)

    @classmethod
    def _opened(cls, engine, path, command, *args):
        owns = engine is None
        if owns:
            engine = Engine().start()
        try:
            with engine.lock:
                number = int(engine.check(command, os.fspath(path), *args))
                return cls(engine, number, os.fspath(path), owns)
        except BaseException:
            if owns:
                engine.stop()
            raise

    @_serialised
    def close(self):
        if self._number is None:
            return
        try:
            self._engine.check(4, self._number)
        finally:
            self._number = None
            if self._owns_engine:
                self._engine.stop()

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        self.close()

    @property
    def engine(self):
        return self._engine

    # -- reading ----------------------------------------------------------------------------

    @_serialised
    def __len__(self):
        """The record count, deleted records included."""
        return int(self._run(19))

    def __iter__(self):
        """The records not marked deleted, in record order."""
        return self.records()

    def records(self, deleted=False):
        """The records in record order; with deleted True those marked deleted too."""
        for number in range(1, len(self) + 1):
            record = self[number]
            if deleted or not record.deleted:
                yield record

    @_serialised
    def __getitem__(self, number):
        """Record `number` (counting from 1), marked deleted or not."""
        deleted = self._run(20, number) == "Y"  # reads the record
        return self._current(number, deleted)

    def _current(self, number, deleted):
        # One host global per field, named after it: memo texts come whole this way, and a
        # value holding a line end cannot be taken for the next field.
        self._engine.check(28, "G")
        values = {field.name: to_python(field, self._engine.globals[field.name])
                  for field in self.fields}
        return Record(number, deleted, values)

    @_serialised
    def _current_record(self):
        number = int(self._run(21))
        return self[number]

    # -- writing ----------------------------------------------------------------------------

    @_serialised
    def append(self, values):
        """Appends a record; fields not given are blank. Answers its record number. Memo texts
        are written after the record: one the engine refuses (over 32,767 bytes: -620) raises
        with the record already appended."""
        # A write needs a current record: the last one, or past the end of an empty table. When
        # another program (or host) appends to the empty table in between, the engine refuses
        # the write (-5, nothing written): going to the last record again settles it. The new
        # number is not the count plus one for the same reason: the appended record is the
        # current one afterwards.
        for attempt in range(3):
            self._run(12)
            try:
                return self._write(0, values)
            except TarnwickError as error:
                if error.code != _NO_CURRENT_RECORD or error.command != 30 or attempt == 2:
                    raise

    @_serialised
    def update(self, number, values):
        """Rewrites the fields given of record `number`; the others keep their values."""
        self._run(10, number)
        self._write(number, values)

    @_serialised
    def delete(self, number):
        """Marks record `number` deleted."""
        self._run(15, number, number)

    @_serialised
    def recall(self, number):
        """Takes the deleted mark off record `number`."""
        self._run(16, number, number)

    @_serialised
    def pack(self):
        """Removes the records marked deleted; the others move up and are renumbered."""
        self._run(18)

    def _write(self, number, values):
        memos = {}
        lines = []
        for name, value in values.items():
            field = self._field(name)
            text = to_text(field, value)
            if field.type == "M":
                memos[field.name] = text
                continue
            if "\r" in text or "\n" in text:
                raise ValueError("field %s: a value cannot hold a line end" % field.name)
            lines.append("%s,%s" % (field.name, text))
        if lines or number == 0:
            self._run(30, "", number, "\r".join(lines))
        written = int(self._run(21)) if number == 0 else number
        if memos:
            self._run(10, written)
            for name, text in memos.items():
                self._run(25, name, text)
        return written

    def _field(self, name):
        for field in self.fields:
            if field.name == name.upper():
                return field
        raise KeyError("table %s has no field %s" % (self._path, name))

    # -- indexes and filters ----------------------------------------------------------------

    @_serialised
    def index(self, name, expression, unique=False):
        """Creates (or rebuilds) the index file `name` (.NDX added) on the key expression,
        beside the table unless `name` has a folder, and makes it the active index. Answers
        its index number."""
        if os.path.dirname(name) == "":
            name = os.path.join(os.path.dirname(self._path), name)
        return int(self._run(31, name, expression, 1 if unique else 0, 0))

    @_serialised
    def seek(self, key):
        """The first record whose key in the active index equals `key` or begins with it
        (a text, a number for a numeric index, a date for a date index); None when there is
        none."""
        if isinstance(key, datetime.date):
            key = key.strftime("%Y%m%d")
        answer = int(self._run(13, key))
        return self._current_record() if answer in _SEEK_FOUND else None

    def filter(self, expression):
        """The records for which the expression is true (in the active index's order when
        there is one), those marked deleted left out."""
        answer = int(self._run(35, expression))
        try:
            while answer == _ON_RECORD:
                record = self._current_record()
                if not record.deleted:
                    yield record
                answer = int(self._run(14, 1))
        finally:
            if self._number is not None:
                self._run(35, "")

    # -- commands on this table -------------------------------------------------------------

    def _select(self):
        if self._number is None:
            raise ValueError("the table is closed")
        self._engine.check(5, self._number)

    def _run(self, command, *args):
        with self._engine.lock:
            self._select()
            return self._engine.check(command, *args)
