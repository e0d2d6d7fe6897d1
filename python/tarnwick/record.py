"""A record as read: a read-only mapping of field name to value, with attribute access."""
from __future__ import annotations

from typing import Dict, Iterator, Mapping

from .fields import Value


class Record(Mapping[str, Value]):
    """One record of a table: field names (as the table stores them, upper case) to values.

        record["NAME"], record["name"], record.NAME, record.name    the same value
        record.number, record.deleted                                the record's own

    Keys are found in any letter case. `number` is the record number and `deleted` whether
    the record is marked deleted; a field named NUMBER or DELETED is reached as
    record["NUMBER"] or record.NUMBER. A record does not change when the table does."""

    __slots__ = ("number", "deleted", "_values")

    number: int
    deleted: bool
    _values: Dict[str, Value]

    def __init__(self, number: int, deleted: bool, values: Dict[str, Value]) -> None:
        object.__setattr__(self, "number", number)
        object.__setattr__(self, "deleted", deleted)
        object.__setattr__(self, "_values", values)

    def __getitem__(self, name: str) -> Value:
        values = self._values
        if name in values:
            return values[name]
        if isinstance(name, str) and name.upper() in values:
            return values[name.upper()]
        raise KeyError(name)

    def __getattr__(self, name: str) -> Value:
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            return self[name]
        except KeyError:
            raise AttributeError("record has no field %s" % name) from None

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError("a record is read-only: write it with Table.update")

    def __iter__(self) -> Iterator[str]:
        return iter(self._values)

    def __len__(self) -> int:
        return len(self._values)

    def __repr__(self) -> str:
        return "Record(%d, deleted=%s, %r)" % (self.number, self.deleted, self._values)
