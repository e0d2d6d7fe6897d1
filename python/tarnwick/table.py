"""Tables: records as read-only mappings with typed values, over the engine's commands.

Every method first makes its table the engine's current table, so several Table objects may
share one Engine. A Table made without an engine starts one of its own and stops it when the
table is closed. Record numbers count from 1; other programs may append, rewrite or pack the
same files at the same time, and every number a method answers is the one the engine gave.
Threads may share a Table: each method holds its engine's lock for the calls it makes."""
from __future__ import annotations

import datetime
import decimal
import functools
import os
from types import TracebackType
from typing import (Any, Callable, Dict, Iterable, Iterator, List, Mapping, Optional, Sequence,
                    Set, Tuple, Type, TypeVar, Union, cast, overload)

from ._commands import Command
from ._files import disk_path
from .code_pages import TextCodec, encoding_of, mark_of, read_mark, write_mark
from .engine import Engine
from .errors import FieldNotFoundError, RecordNotFoundError, TarnwickError, error_for
from .fields import (Field, Value, WritableValue, definition, parse_structure, reader, to_python,
                     to_text)
from .record import Record

_Method = TypeVar("_Method", bound=Callable[..., Any])


def _serialised(method: _Method) -> _Method:
    """Runs the method holding its engine's lock, so that the calls it makes (its table made
    current first among them) come one after the other, whatever other threads do."""
    @functools.wraps(method)
    def run(self: "Table", *args: Any, **kwargs: Any) -> Any:
        with self._engine.lock:
            return method(self, *args, **kwargs)
    return cast(_Method, run)


# A field as Table.create takes it: a Field, or a tuple (name, type[, length[, decimals]]).
FieldDefinition = Union[Field, Tuple[str, str], Tuple[str, str, int], Tuple[str, str, int, int]]
# A key to seek: a text, a number for a numeric index, a date for a date index.
Key = Union[str, int, float, decimal.Decimal, datetime.date]


def _number(command: Command) -> bytes:
    return b"%d" % command


_GO_RECORD = _number(Command.GO_RECORD)
_GO_TOP = _number(Command.GO_TOP)
_SKIP = _number(Command.SKIP)
_GET_RECORD = _number(Command.GET_RECORD)
_READ_MEMO = _number(Command.READ_MEMO)
_SELECT_TABLE = _number(Command.SELECT_TABLE)
_SELECT_INDEX = _number(Command.SELECT_INDEX)
_SET_FILTER = _number(Command.SET_FILTER)
_CURRENT_RECORD = _number(Command.CURRENT_RECORD)
_RECORD_COUNT = _number(Command.RECORD_COUNT)
_IS_DELETED = _number(Command.IS_DELETED)
_APPEND_RECORDS = _number(Command.APPEND_RECORDS)
_READ_RECORDS = _number(Command.READ_RECORDS)

# The separators of the batch commands' record texts: US between values, RS after a record.
_US = b"\x1f"
_RS = b"\x1e"
# Records asked of the engine per batch read.
_READ_BATCH = b"2000"

# Navigation codes: on a record, and no record (past either end).
_ON_RECORD = b"0"
# Seek codes with the found record current: equal, or an entry beginning with the text.
_SEEK_FOUND = (b"0", b"2")


class Table:
    """An open table. Use Table.create or Table.open; close it (or use `with`).

        len(table)            the record count, records marked deleted included
        table[n], table[-1]   record n (1 to the count), marked deleted or not
        table[2:5]            records 2, 3 and 4 (numbers as indexes, as for table[n])
        iter(table)           the records not marked deleted, in record order
    """

    fields: List[Field]
    encoding: str

    def __init__(self, engine: Engine, number: int, path: str, owns_engine: bool,
                 codec: TextCodec, readonly: bool) -> None:
        self._engine = engine
        self._number: Optional[int] = number
        self._number_text = b"%d" % number
        self._path = path
        self._owns_engine = owns_engine
        self._codec = codec
        self._readonly = readonly
        self._active: Optional[Index] = None
        self.encoding = codec.encoding
        self.fields = parse_structure(self._run(_number(Command.GET_STRUCTURE)).decode("latin-1"))
        self._by_name = {field.name: field for field in self.fields}
        # Each field's line in the record text of command 28: NAME,T,value (memos: NAME,M),
        # with what reads it: (name, line prefix, its length, value reader, memo name or None).
        self._layout: List[Tuple[str, bytes, int, Callable[[bytes], Value], Optional[bytes]]]
        self._layout = []
        for field in self.fields:
            name = field.name.encode("latin-1")
            prefix = name + b"," + field.type.encode("latin-1")
            memo = name if field.type == "M" else None
            if memo is None:
                prefix += b","
            self._layout.append((field.name, prefix, len(prefix), reader(field, codec), memo))
        # What reads the values of a batch read, in table order.
        self._names = [field.name for field in self.fields]
        self._readers = [entry[3] for entry in self._layout]
        self._field_index = {field.name: i for i, field in enumerate(self.fields)}
        # The indexes open through this object: while there are any, the engine's order is
        # an index's and record order is read record by record.
        self._open_indexes: Set[int] = set()

    # -- opening and closing ----------------------------------------------------------------

    @classmethod
    def create(cls, path: Union[str, "os.PathLike[str]"], fields: Iterable[FieldDefinition], *,
               encoding: str = "utf-8", replace: bool = True,
               engine: Optional[Engine] = None) -> "Table":
        """Creates the table (and its memo file when it has M fields) and opens it.

        `fields` are Field values or tuples (name, type[, length[, decimals]]):
        ("NAME", "C", 20), ("PRICE", "N", 7, 2), ("BORN", "D"), ("PAID", "L"),
        ("NOTES", "M"). The texts are kept in `encoding`, which is marked in the header when
        it has a language driver byte (UTF-8: 0xF0). With replace False an existing file
        raises TableExistsError (a FileExistsError)."""
        given = [field if isinstance(field, Field) else Field(*field) for field in fields]
        definitions = ",".join(definition(field) for field in given)
        name = os.fspath(path)
        codec = TextCodec(encoding)
        table = cls._opened(engine, name, codec, False, _number(Command.CREATE_TABLE),
                            b"%d" % len(given), definitions.encode("latin-1"),
                            b"0" if replace else b"1")
        try:
            mark = mark_of(encoding)
            if mark:
                write_mark(disk_path(name, ".DBF"), mark)
        except BaseException:
            table.close()
            raise
        return table

    @classmethod
    def open(cls, path: Union[str, "os.PathLike[str]"], encoding: Optional[str] = None,
             readonly: bool = False, *, engine: Optional[Engine] = None) -> "Table":
        """Opens an existing table, read-write or read-only.

        The texts are read and written in `encoding`; None takes the one the header's
        language driver byte names, and UTF-8 for a table without one (a text that is not
        UTF-8 then reads as Latin-1)."""
        name = os.fspath(path)
        if encoding is not None:
            codec = TextCodec(encoding)
        else:
            try:
                marked = encoding_of(read_mark(disk_path(name, ".DBF")))
            except OSError:
                marked = None  # the open below says what is wrong with the file
            codec = TextCodec(marked) if marked else TextCodec("utf-8", fallback=True)
        command = Command.OPEN_TABLE_READ_ONLY if readonly else Command.OPEN_TABLE
        return cls._opened(engine, name, codec, readonly, _number(command))

    @classmethod
    def _opened(cls, engine: Optional[Engine], path: str, codec: TextCodec, readonly: bool,
                command: bytes, *args: bytes) -> "Table":
        owns = engine is None
        started = Engine().start() if engine is None else engine
        try:
            with started.lock:
                answer = started._run([command, os.fsencode(path)] + list(args),
                                      disk_path(path, ".DBF"))
                # Opening a table that is already open does not make it current.
                started._current_table = None
                return cls(started, int(answer), path, owns, codec, readonly)
        except BaseException:
            if owns:
                started.stop()
            raise

    @_serialised
    def close(self) -> None:
        """Closes the table with its indexes (and stops an engine the table started)."""
        if self._number is None:
            return
        try:
            self._engine._run([_number(Command.CLOSE_TABLE), self._number_text])
        finally:
            self._number = None
            self._engine._current_table = None
            if self._owns_engine:
                self._engine.stop()

    def __enter__(self) -> "Table":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    @property
    def engine(self) -> Engine:
        """The engine the table is open in."""
        return self._engine

    @property
    def path(self) -> str:
        """The name the table was opened or created by."""
        return self._path

    @property
    def readonly(self) -> bool:
        """True for a table opened read-only."""
        return self._readonly

    @property
    def closed(self) -> bool:
        """True once the table is closed."""
        return self._number is None

    # -- reading ----------------------------------------------------------------------------

    @_serialised
    def __len__(self) -> int:
        """The record count, records marked deleted included (see live_count)."""
        return int(self._quick(_RECORD_COUNT))

    @_serialised
    def live_count(self) -> int:
        """The number of records not marked deleted: what iteration yields."""
        return sum(1 for number in range(1, len(self) + 1)
                   if self._quick(_IS_DELETED, b"%d" % number) != b"Y")

    def __iter__(self) -> Iterator[Record]:
        """The records not marked deleted, in record order."""
        return self.records()

    def records(self, deleted: bool = False) -> Iterator[Record]:
        """The records in record order; with deleted True those marked deleted too. Records
        another program appends meanwhile are not included; records it removes end the
        iteration early."""
        count = len(self)
        if self._open_indexes:
            # The engine steps in the active index's order: record order is by number.
            for number in range(1, count + 1):
                try:
                    record = self._read(number)
                except RecordNotFoundError:
                    return
                if deleted or not record.deleted:
                    yield record
            return
        if count == 0:
            return
        if self._engine._filter != b"":
            self._filter(b"")
        if self._quick(_GO_TOP) != _ON_RECORD:
            return
        for record in self._batches(_Position(self), b""):
            if record.number > count:
                return
            if deleted or not record.deleted:
                yield record

    def _batches(self, position: "_Position", text: bytes) -> Iterator[Record]:
        """The records from the current one on, in the engine's order with the filter `text`
        in force, read many per call. Whatever moves the engine's current record between two
        calls, the next one starts again from the last record read."""
        engine = self._engine
        first = b"+"
        while True:
            # Each batch is read whole under the engine's lock: no other thread moves the engine
            # between putting the position back and reading on from it.
            with engine.lock:
                if first == b"" and position.lost():
                    if engine._filter != text:
                        self._filter(text)
                    position.restore()
                answer = self._run(_READ_RECORDS, _READ_BATCH, b"", first)
                status = engine.status()
            first = b""
            records = self._parsed(answer)
            if not records:
                return
            position.hold(records[-1].number)
            yield from records
            if status != 0:
                return

    def _parsed(self, answer: bytes) -> List[Record]:
        """The records of a batch read's answer (every field, in table order)."""
        names = self._names
        readers = self._readers
        records = []
        lines = answer.split(_RS)
        lines.pop()  # after the last RS
        for line in lines:
            parts = line.split(_US)
            head = parts[0]
            if head[:1] == b"*":
                record = Record(int(head[1:]), True,
                                dict(zip(names, map(_apply, readers, parts[1:]))))
            else:
                record = Record(int(head), False,
                                dict(zip(names, map(_apply, readers, parts[1:]))))
            records.append(record)
        return records

    @overload
    def __getitem__(self, number: int) -> Record: ...

    @overload
    def __getitem__(self, number: slice) -> List[Record]: ...

    @_serialised
    def __getitem__(self, number: Union[int, slice]) -> Union[Record, List[Record]]:
        """Record `number` (1 to the count; -1 is the last), marked deleted or not; a slice
        gives a list of records, its bounds being record numbers as for a single one."""
        count = len(self)
        if isinstance(number, slice):
            return [self._read(n) for n in range(count + 1)[number] if n != 0]
        if not isinstance(number, int) or isinstance(number, bool):
            raise TypeError("a record number is an int, not %r" % (number,))
        if number < 0:
            number += count + 1
        return self._read(self._checked(number, count))

    def _checked(self, number: int, count: Optional[int] = None) -> int:
        if not isinstance(number, int) or isinstance(number, bool):
            raise TypeError("a record number is an int, not %r" % (number,))
        if count is None:
            count = len(self)
        if not 1 <= number <= count:
            # The engine's own refusal, given before a number past 2**31 could wrap.
            raise RecordNotFoundError(-5, "record %d: the table has records 1 to %d"
                                      % (number, count) if count else
                                      "record %d: the table has no records" % number,
                                      command=Command.GO_RECORD, path=self._path)
        return number

    def _read(self, number: int) -> Record:
        self._quick(_GO_RECORD, b"%d" % number)
        return self._current()

    def _current(self) -> Record:
        """The current record, read whole."""
        text = self._quick(_GET_RECORD, b"B")
        parts = text.split(b"\r")
        layout = self._layout
        if len(parts) == len(layout) + 3:
            values: Dict[str, Value] = {}
            for (name, prefix, cut, read, memo), part in zip(layout, parts[2:]):
                if not part.startswith(prefix):
                    break
                if memo is not None:
                    values[name] = read(self._run(_READ_MEMO, memo))
                else:
                    values[name] = read(part[cut:])
            else:
                return Record(int(parts[0]), parts[1] == b"Y", values)
        # A value holding a line end: one host global per field, named after it, instead.
        return self._current_from_globals()

    def _current_from_globals(self) -> Record:
        number = int(self._run(_CURRENT_RECORD))
        deleted = self._run(_IS_DELETED, b"%d" % number) == b"Y"
        self._run(_GET_RECORD, b"G")
        engine = self._engine
        values = {field.name: to_python(field, engine._global(field.name.encode("latin-1")),
                                        self._codec)
                  for field in self.fields}
        return Record(number, deleted, values)

    # -- writing ----------------------------------------------------------------------------

    @_serialised
    def append(self, values: Optional[Mapping[str, WritableValue]] = None,
               **named: WritableValue) -> int:
        """Appends a record from a mapping of field names to values (or keyword arguments);
        fields not given are blank. Answers the new record's number, as the engine gives it:
        another program may append at the same time. Every value is checked first: one that
        does not fit its field raises ValueError (TypeError for the wrong type) and nothing is
        written. Memo texts are written after the record, to that record."""
        lines, memos = self._texts(dict(values or {}, **named))
        if self._run(_RECORD_COUNT) != b"0":
            self._run(_GO_RECORD, b"1")  # a write needs a current record
        try:
            self._run(_number(Command.PUT_RECORD), b"", b"0", lines)
        except RecordNotFoundError:
            # Another program appended to the empty table meanwhile: now it has a record 1.
            self._run(_GO_RECORD, b"1")
            self._run(_number(Command.PUT_RECORD), b"", b"0", lines)
        # The record just written is the current record: after an append, the one made.
        written = int(self._run(_CURRENT_RECORD))
        self._write_memos(memos)
        return written

    @_serialised
    def append_many(self, rows: Iterable[Mapping[str, WritableValue]]) -> int:
        """Appends a record for each mapping of `rows` (field names to values, as append
        takes them) in one engine call, and answers how many were appended. Every value of
        every row is checked first, and the engine checks the whole batch again before it
        writes anything (a key a unique index holds already, in the table or earlier in the
        batch): a row that is refused raises its error, naming the row (from 1), and none of
        the rows is written. The batch becomes durable as a whole; one of more than 4 MB of
        records is written in steps of that size, each whole (see the batch append command):
        should a later step fail (a full disk), the error's message names the first row not
        appended, and the rows before it stand. Afterwards the last record appended is the
        current record."""
        count = len(self.fields)
        field_index = self._field_index
        codec = self._codec
        lines = []
        for position, row in enumerate(rows, 1):
            values = [b""] * count
            try:
                for name, value in row.items():
                    field = self.field(name)
                    text = to_text(field, value, codec)
                    if _US in text or _RS in text:
                        raise ValueError("field %s: %r holds the byte 0x1E or 0x1F, which a "
                                         "batch cannot carry" % (field.name, value))
                    values[field_index[field.name]] = text
            except (ValueError, TypeError) as error:
                if type(error) in (ValueError, TypeError):
                    raise type(error)("row %d: %s" % (position, error)) from None
                raise
            lines.append(_US.join(values))
        if not lines:
            return 0
        lines.append(b"")
        self._select()
        engine = self._engine
        engine._position_owner = None
        answer = engine._send((_APPEND_RECORDS, b"", _RS.join(lines)))
        status = engine.status()
        if status < 0:
            raise self._refusal(status, answer, engine.error_text())
        return int(answer)

    def _refusal(self, status: int, answer: bytes, cause: str) -> TarnwickError:
        """The error for a batch append's refusal, whose answer is "CODE ROW FIELD"."""
        error = error_for(status, Command.APPEND_RECORDS, self._path, self._readonly, cause)
        parts = answer.decode("latin-1").split(" ")
        if len(parts) < 2 or parts[0] != "%d" % status or isinstance(error, OSError):
            return error
        message = "row %s: %s" % (parts[1], error.meaning)
        if status not in (-4, -340, -620, -630) and parts[1] not in ("0", "1"):
            message = "stopped at row %s (the rows before it were appended): %s" % (
                parts[1], error.meaning)
        if len(parts) > 2:
            message = "row %s: field %s: %s" % (parts[1], parts[2], error.meaning)
        return type(error)(status, message, command=Command.APPEND_RECORDS, path=self._path,
                           cause=cause)

    @_serialised
    def update(self, number: int, values: Optional[Mapping[str, WritableValue]] = None,
               **named: WritableValue) -> None:
        """Rewrites the fields given of record `number` (1 to the count); the others keep
        their values. Values are checked as for append."""
        lines, memos = self._texts(dict(values or {}, **named))
        self._run(_GO_RECORD, b"%d" % self._checked(number))
        if lines:
            self._run(_number(Command.PUT_RECORD), b"", b"%d" % number, lines)
        self._write_memos(memos)

    @_serialised
    def delete(self, number: int) -> None:
        """Marks record `number` (1 to the count) deleted."""
        text = b"%d" % self._checked(number)
        self._run(_number(Command.DELETE_RANGE), text, text)

    @_serialised
    def undelete(self, number: int) -> None:
        """Takes the deleted mark off record `number` (1 to the count)."""
        text = b"%d" % self._checked(number)
        self._run(_number(Command.RECALL_RANGE), text, text)

    recall = undelete

    @_serialised
    def pack(self, compact: bool = False) -> None:
        """Removes the records marked deleted; the others move up and are renumbered, and the
        table's open indexes are rebuilt. With `compact=True` the memo file is compacted after
        (see `compact`); a table without memo fields is only packed."""
        if compact:
            self._run(_number(Command.PACK), b"M")
        else:
            self._run(_number(Command.PACK))

    @_serialised
    def compact(self) -> Tuple[int, int]:
        """Rewrites the memo file with only the memos the records point to (those of records
        marked deleted too), replacing the old file all at once. Answers the memo file's size
        in bytes before and after. A table without memo fields raises the engine's -610."""
        answer = self._run(_number(Command.COMPACT_MEMO))
        before, after = answer.split(b",")
        return int(before), int(after)

    def _texts(self, values: Dict[str, WritableValue]) -> Tuple[bytes, List[Tuple[Field, bytes]]]:
        memos = []
        lines = []
        for name, value in values.items():
            field = self.field(name)
            text = to_text(field, value, self._codec)
            if field.type == "M":
                memos.append((field, text))
            else:
                lines.append(field.name.encode("latin-1") + b"," + text)
        return b"\r".join(lines), memos

    def _write_memos(self, memos: Sequence[Tuple[Field, bytes]]) -> None:
        for field, text in memos:
            self._run(_number(Command.WRITE_MEMO), field.name.encode("latin-1"), text)

    @_serialised
    def field(self, name: str) -> Field:
        """The field of that name (any letter case); FieldNotFoundError (a KeyError) when the
        table has none."""
        field = self._by_name.get(name.upper()) if isinstance(name, str) else None
        if field is None:
            raise FieldNotFoundError(-4, "table %s has no field %s" % (self._path, name),
                                     path=self._path)
        return field

    # -- indexes and filters ----------------------------------------------------------------

    @_serialised
    def open_index(self, path: Union[str, "os.PathLike[str]"], readonly: bool = False) -> "Index":
        """Opens the existing index file `path` (.NDX added) on this table and makes it the
        active index; a name without a folder is looked for beside the table."""
        name = self._beside(path)
        command = Command.OPEN_INDEX_READ_ONLY if readonly else Command.OPEN_INDEX
        answer = self._run(_number(command), os.fsencode(name), path=disk_path(name, ".NDX"))
        return self._opened_index(int(answer), name)

    @_serialised
    def create_index(self, path: Union[str, "os.PathLike[str]"], expression: str,
                     unique: bool = False) -> "Index":
        """Creates (or rebuilds) the index file `path` (.NDX added) on the key expression,
        beside the table unless `path` has a folder, and makes it the active index."""
        name = self._beside(path)
        answer = self._run(_number(Command.CREATE_INDEX), os.fsencode(name),
                           self._codec.encode(expression), b"1" if unique else b"0", b"0",
                           path=disk_path(name, ".NDX"))
        return self._opened_index(int(answer), name)

    @_serialised
    def index(self, name: str, expression: str, unique: bool = False) -> int:
        """create_index(), answering the index number."""
        return self.create_index(name, expression, unique).number

    @property
    def active_index(self) -> Optional["Index"]:
        """The index that orders where() and answers seek(): the one opened, created or
        activated last."""
        return self._active

    @_serialised
    def seek(self, key: Key) -> Optional[Record]:
        """The first record whose key in the active index equals `key` or begins with it
        (a text, a number for a numeric index, a date for a date index); None when there is
        none."""
        if self._active is not None:
            return self._active.seek(key)
        return self._seek(key)

    def _seek(self, key: Key) -> Optional[Record]:
        if isinstance(key, datetime.date):
            text = b"%04d%02d%02d" % (key.year, key.month, key.day)
        elif isinstance(key, str):
            text = self._codec.encode(key)
        elif isinstance(key, (int, float, decimal.Decimal)) and not isinstance(key, bool):
            text = str(key).encode("ascii")
        else:
            raise TypeError("a key is a text, a number or a date, not %r" % (key,))
        answer = self._run(_number(Command.SEEK), text)
        return self._current() if answer in _SEEK_FOUND else None

    def where(self, expression: str, deleted: bool = False) -> Iterator[Record]:
        """The records for which the expression (in the engine's expression language, such as
        "AGE > 40 .AND. 'SM' $ NAME") is true, in the active index's order when there is one,
        else in record order; those marked deleted only with deleted True.

        In that language ".T." and ".F." are one-letter texts, not logical values, and an
        expression that gives no logical value selects no record; where(".T.") and
        where(".F.") on their own still mean every record and none."""
        text = self._codec.encode(expression)
        constant = text.strip().upper()
        if constant == b"" or constant in (b".F.", b".FALSE."):
            if constant == b"":
                raise ValueError("an empty expression selects nothing")
            return iter(())
        if constant in (b".T.", b".TRUE."):
            text = b""
        return self._walk(text, deleted, self._active)

    def _walk(self, text: bytes, deleted: bool, index: Optional["Index"]) -> Iterator[Record]:
        # Through the engine's navigation: in `index`'s order (record order without one), the
        # records passing the filter `text` (b"": every record).
        if index is not None:
            index.activate()
        answer = self._filter(text) if text else None
        if answer is None:
            if self._engine._filter != b"":
                self._filter(b"")
            answer = self._quick(_GO_TOP)
        try:
            if answer == _ON_RECORD:
                for record in self._batches(_Position(self, index), text):
                    if deleted or not record.deleted:
                        yield record
        finally:
            # Also when the loop was left early: the filter would go on steering the engine's
            # skips. A generator dropped after its engine stopped has nothing left to clear.
            engine = self._engine
            if text and self._number is not None and engine.started and engine._filter == text:
                self._filter(b"")

    filter = where

    def _filter(self, text: bytes) -> bytes:
        answer = self._run(_SET_FILTER, text if text else b" ")
        self._engine._filter = text
        return answer

    def _opened_index(self, number: int, name: str) -> "Index":
        self._open_indexes.add(number)
        return self._activated(Index(self, number, name))

    def _activated(self, index: "Index") -> "Index":
        self._active = index
        return index

    def _beside(self, path: Union[str, "os.PathLike[str]"]) -> str:
        name = os.fspath(path)
        if os.path.dirname(name) == "":
            name = os.path.join(os.path.dirname(self._path), name)
        return name

    # -- commands on this table -------------------------------------------------------------

    def _select(self) -> None:
        if self._number is None:
            raise ValueError("the table is closed")
        engine = self._engine
        if engine._current_table != self._number:
            engine._run([_SELECT_TABLE, self._number_text])
            engine._current_table = self._number

    @_serialised
    def _run(self, command: bytes, *args: bytes, path: Optional[str] = None) -> bytes:
        self._select()
        engine = self._engine
        engine._position_owner = None
        return engine._run((command,) + args, path or self._path, self._readonly)

    @_serialised
    def _quick(self, command: bytes, *args: bytes) -> bytes:
        # For commands whose failures answer their status as the result text.
        self._select()
        engine = self._engine
        engine._position_owner = None
        return engine._run_quick((command,) + args, self._path, self._readonly)


def _apply(read: Callable[[bytes], Value], data: bytes) -> Value:
    return read(data)


class _Position:
    """Where an iteration through the engine's navigation stands: the record it is on, and
    whether anything moved the engine's current record since (another method of the table,
    another iteration), in which case it goes back there before the next skip."""

    def __init__(self, table: Table, index: Optional["Index"] = None) -> None:
        self._table = table
        self._index = index
        self._number = 0

    def hold(self, number: int) -> None:
        self._number = number
        self._table._engine._position_owner = self

    def lost(self) -> bool:
        engine = self._table._engine
        return engine._position_owner is not self or engine._current_table != self._table._number

    def restore(self) -> None:
        table = self._table
        if self._index is not None:
            table._run(_SELECT_INDEX, self._index._number_text)
        table._run(_GO_RECORD, b"%d" % self._number)
        self.hold(self._number)


class Index:
    """An open index of a table (Table.open_index, Table.create_index).

        index.seek(key)       the record found, or None
        iter(index)           the records not marked deleted, in key order
    """

    def __init__(self, table: Table, number: int, path: str) -> None:
        self._table = table
        self.number = number
        self._number_text = b"%d" % number
        self.path = path
        self._open = True

    @property
    def expression(self) -> str:
        """The key expression (reading it makes the index the active one)."""
        answer = self._table._run(_number(Command.INDEX_EXPRESSION), self._live())
        self._table._activated(self)
        return self._table._codec.decode(answer)

    def activate(self) -> "Index":
        """Makes this the table's active index: the order of where() and of the table's
        seek()."""
        self._table._run(_SELECT_INDEX, self._live())
        return self._table._activated(self)

    def seek(self, key: Key) -> Optional[Record]:
        """The first record whose key equals `key` or begins with it; None when there is
        none."""
        self.activate()
        return self._table._seek(key)

    def __iter__(self) -> Iterator[Record]:
        return self.records()

    def records(self, deleted: bool = False) -> Iterator[Record]:
        """The records in key order; with deleted True those marked deleted too."""
        self._live()
        return self._table._walk(b"", deleted, self)

    def close(self) -> None:
        """Closes the index file (the table stays open)."""
        if not self._open or self._table.closed:
            self._open = False
            return
        self._table._run(_number(Command.CLOSE_INDEX), self._number_text)
        self._open = False
        self._table._open_indexes.discard(self.number)
        if self._table._active is self:
            self._table._active = None

    def __enter__(self) -> "Index":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def _live(self) -> bytes:
        if not self._open:
            raise ValueError("the index is closed")
        return self._number_text

    def __repr__(self) -> str:
        return "Index(%d, %r)" % (self.number, self.path)
