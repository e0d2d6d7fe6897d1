"""Tarnwick from Python: the engine through libtarnwick's C interface (ctypes), and a small
Pythonic layer over tables.

    import tarnwick
    with tarnwick.Table.create("people", [("NAME", "C", 20), ("AGE", "N", 3, 0)]) as people:
        people.append({"NAME": "SMITH", "AGE": 42})
        for record in people:
            print(record["NAME"], record["AGE"])
"""
from ._build import __version__
from .engine import Engine, Globals
from .errors import TarnwickError, meaning
from .table import Field, Record, Table

__all__ = ["Engine", "Field", "Globals", "Record", "Table", "TarnwickError", "meaning",
           "__version__"]
