"""Tarnwick from Python: the engine through libtarnwick's C interface (ctypes), and a Pythonic
layer over tables, records and indexes.

    import tarnwick
    with tarnwick.Table.create("people", [("NAME", "C", 20), ("AGE", "N", 3, 0)]) as people:
        people.append({"NAME": "SMITH", "AGE": 42})
        for record in people:
            print(record.NAME, record["AGE"])
"""
from ._about import __version__
from ._commands import Command
from .code_pages import encoding_of, mark_of
from .engine import Engine, Globals
from .errors import (AccessDeniedError, FieldNotFoundError, InvalidValueError,
                     RecordNotFoundError, TableExistsError, TableNotFoundError, TarnwickError,
                     meaning)
from .fields import Field, Value, WritableValue
from .record import Record
from .table import Index, Key, Table

__all__ = ["AccessDeniedError", "Command", "Engine", "Field", "FieldNotFoundError", "Globals",
           "Index", "InvalidValueError", "Key", "Record", "RecordNotFoundError",
           "TableExistsError", "TableNotFoundError", "Table", "TarnwickError", "Value",
           "WritableValue", "encoding_of", "mark_of", "meaning", "__version__"]
