"""The code page of a table: byte 29 of the header, the language driver byte that dBASE and
the programs after it write there, names the encoding of the table's texts.

Tables this module creates are UTF-8 unless told otherwise, marked with 0xF0 (the byte other
Python DBF writers use for UTF-8). A table without a mark (0, as the engine and most old
programs leave it) or with a byte not known here reads as UTF-8, a text that is not valid
UTF-8 as Latin-1, as `tarnwick dump` reads it; pass an encoding to Table.open to say what it
is."""
from __future__ import annotations

import codecs
from typing import Dict, Optional

# Offset of the language driver byte in the table header.
LANGUAGE_DRIVER_OFFSET = 29

# Language driver byte to Python codec; the first byte listed for a codec is the one written.
_CODECS: Dict[int, str] = {
    0x01: "cp437", 0x02: "cp850", 0x03: "cp1252", 0x04: "mac_roman", 0x08: "cp865",
    0x09: "cp437", 0x0A: "cp850", 0x0B: "cp437", 0x0D: "cp437", 0x0E: "cp850", 0x0F: "cp437",
    0x10: "cp850", 0x11: "cp437", 0x12: "cp850", 0x13: "cp932", 0x14: "cp850", 0x15: "cp437",
    0x16: "cp850", 0x17: "cp865", 0x18: "cp437", 0x19: "cp437", 0x1A: "cp850", 0x1B: "cp437",
    0x1C: "cp863", 0x1D: "cp850", 0x1F: "cp852", 0x22: "cp852", 0x23: "cp852", 0x24: "cp860",
    0x25: "cp850", 0x26: "cp866", 0x37: "cp850", 0x40: "cp852", 0x4D: "cp936", 0x4E: "cp949",
    0x4F: "cp950", 0x50: "cp874", 0x57: "cp1252", 0x58: "cp1252", 0x59: "cp1252",
    0x64: "cp852", 0x65: "cp866", 0x66: "cp865", 0x67: "cp861", 0x6A: "cp737", 0x6B: "cp857",
    0x78: "cp950", 0x79: "cp949", 0x7A: "cp936", 0x7B: "cp932", 0x7C: "cp874", 0x7D: "cp1255",
    0x7E: "cp1256", 0x96: "mac_cyrillic", 0x97: "mac_latin2", 0x98: "mac_greek",
    0xC8: "cp1250", 0xC9: "cp1251", 0xCA: "cp1254", 0xCB: "cp1253", 0xF0: "utf-8",
}
# The byte written for a codec: the first listed for it, except where a country's byte comes
# before the generic MS-DOS or Windows one.
_MARKS: Dict[str, int] = {}
for _byte, _name in _CODECS.items():
    _MARKS.setdefault(codecs.lookup(_name).name, _byte)
for _name, _byte in [("cp852", 0x64), ("cp865", 0x66), ("cp866", 0x65), ("cp874", 0x7C),
                     ("cp932", 0x7B), ("cp936", 0x7A), ("cp949", 0x79), ("cp950", 0x78)]:
    _MARKS[codecs.lookup(_name).name] = _byte


def encoding_of(mark: int) -> Optional[str]:
    """The encoding a language driver byte names, None for 0 or a byte not known here."""
    return _CODECS.get(mark)


def mark_of(encoding: str) -> int:
    """The language driver byte for `encoding` (0 when there is none, as for latin-1)."""
    return _MARKS.get(codecs.lookup(encoding).name, 0)


class TextCodec:
    """Turns a table's bytes into texts and back. With `fallback`, bytes that do not decode
    read as Latin-1 (the reading of a table whose encoding nobody marked)."""

    def __init__(self, encoding: str, fallback: bool = False) -> None:
        self.encoding = codecs.lookup(encoding).name
        self._fallback = fallback

    def decode(self, data: bytes) -> str:
        if self._fallback:
            try:
                return data.decode(self.encoding)
            except UnicodeDecodeError:
                return data.decode("latin-1")
        return data.decode(self.encoding)

    def encode(self, text: str) -> bytes:
        return text.encode(self.encoding)


def read_mark(path: str) -> int:
    """The language driver byte of the table file at `path`."""
    with open(path, "rb") as table:
        table.seek(LANGUAGE_DRIVER_OFFSET)
        data = table.read(1)
    return data[0] if data else 0


def write_mark(path: str, mark: int) -> None:
    """Sets the language driver byte of the table file at `path`."""
    with open(path, "r+b") as table:
        table.seek(LANGUAGE_DRIVER_OFFSET)
        table.write(bytes([mark]))
