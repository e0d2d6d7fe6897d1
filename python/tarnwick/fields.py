"""Fields of a table and their values: the engine's texts to Python values and back.

    C  str                     trailing blanks dropped
    N  int (no decimals) or decimal.Decimal; None for a blank field
    D  datetime.date; None for a blank field
    L  bool; None for a field never set
    M  str, the memo's text ("" for a record without a memo)

Writing is strict: a value that does not fit its field raises ValueError naming the field and
the value, and a value of the wrong type TypeError; nothing of the record is written then."""
from __future__ import annotations

import datetime
import decimal
from typing import Callable, List, NamedTuple, Optional, Union

from .code_pages import TextCodec
from .errors import InvalidValueError

# A value read from a field.
Value = Union[str, int, decimal.Decimal, datetime.date, bool, None]
# A value that can be written to a field.
WritableValue = Union[str, int, float, decimal.Decimal, datetime.date, bool, None]

# The longest memo text the engine writes.
MAX_MEMO_BYTES = 32767
# The byte that ends a memo text in the memo file.
MEMO_END = 0x1A
# dBASE rounds the decimals it cannot keep half away from zero.
_ROUNDING = decimal.ROUND_HALF_UP


class Field(NamedTuple):
    """A field: name, type letter (C, N, D, L, M), length and decimals."""

    name: str
    type: str
    length: int = 0
    decimals: int = 0


def definition(field: Field) -> str:
    """The field as the create command reads it: NAME,C,20 / NAME,N,7,2 / NAME,D."""
    if field.type == "C":
        return "%s,C,%d" % (field.name, field.length)
    if field.type == "N":
        return "%s,N,%d,%d" % (field.name, field.length, field.decimals)
    if field.type in ("D", "L", "M"):
        return "%s,%s" % (field.name, field.type)
    raise ValueError("field %s: no type %r (C, N, D, L or M)" % (field.name, field.type))


def parse_structure(text: str) -> List[Field]:
    """The fields in the structure text of command 29."""
    lines = [line for line in text.split("\r") if line]
    fields = []
    for line in lines[1:]:
        name, kind, length, decimals = line.split(",")
        fields.append(Field(name, kind, int(length), int(decimals)))
    return fields


def to_python(field: Field, data: bytes, codec: TextCodec) -> Value:
    """A field's value from the (trimmed) text the engine gives for it."""
    kind = field.type
    if kind == "C" or kind == "M":
        return codec.decode(data)
    text = data.decode("latin-1").strip()
    if kind == "N":
        return _number(field, text)
    if kind == "D":
        return _date(field, text)
    if kind == "L":
        letter = text[:1]
        if letter in ("T", "t", "Y", "y"):
            return True
        if letter in ("F", "f", "N", "n"):
            return False
        return None
    return codec.decode(data)


def reader(field: Field, codec: TextCodec) -> Callable[[bytes], Value]:
    """to_python() for one field, made once: the function that reads its texts quickest."""
    kind = field.type
    if kind in ("C", "M"):
        return codec.decode
    if kind == "N" and field.decimals == 0:
        def integer(data: bytes) -> Value:
            try:
                return int(data)
            except ValueError:
                return to_python(field, data, codec)
        return integer
    if kind == "D":
        def date(data: bytes) -> Value:
            try:
                return datetime.date(int(data[0:4]), int(data[4:6]), int(data[6:8]))
            except ValueError:
                return to_python(field, data, codec)
        return date
    return lambda data: to_python(field, data, codec)


def _number(field: Field, text: str) -> Union[int, decimal.Decimal, None]:
    if text == "":
        return None
    if field.decimals == 0 and text.lstrip("-").isdigit():
        return int(text)
    try:
        number = decimal.Decimal(text)
    except decimal.InvalidOperation:
        raise ValueError("field %s holds %r, which is not a number" % (field.name, text)) from None
    if not number.is_finite():
        raise ValueError("field %s holds %r, which is not a number" % (field.name, text))
    return number


def _date(field: Field, text: str) -> Optional[datetime.date]:
    if text.strip("0") == "":
        return None
    try:
        if len(text) != 8 or not text.isdigit():
            raise ValueError(text)
        return datetime.date(int(text[0:4]), int(text[4:6]), int(text[6:8]))
    except ValueError:
        raise ValueError("field %s holds %r, which is not a date" % (field.name, text)) from None


def to_text(field: Field, value: WritableValue, codec: TextCodec) -> bytes:
    """The text the engine stores for `value` in the field. None blanks a C, N, D or M field;
    a logical field has no blank to write, so None stores false there."""
    kind = field.type
    if value is None:
        return b"F" if kind == "L" else b""
    if kind in ("C", "M"):
        if not isinstance(value, str):
            raise _wrong_type(field, value)
        return _text(field, value, codec)
    if kind == "N":
        return _number_text(field, value)
    if kind == "D":
        if not isinstance(value, datetime.date):
            raise _wrong_type(field, value)
        return b"%04d%02d%02d" % (value.year, value.month, value.day)
    if kind == "L":
        if not isinstance(value, bool):
            raise _wrong_type(field, value)
        return b"T" if value else b"F"
    raise ValueError("field %s: no type %r" % (field.name, kind))


def _text(field: Field, value: str, codec: TextCodec) -> bytes:
    try:
        data = codec.encode(value)
    except UnicodeEncodeError:
        raise ValueError("field %s: %s cannot be written in %s"
                         % (field.name, _shown(value), codec.encoding)) from None
    if b"\0" in data:
        raise ValueError("field %s: %s holds a NUL character" % (field.name, _shown(value)))
    if field.type == "M":
        return _memo(field, value, data)
    if len(data) > field.length:
        raise ValueError("field %s (C, %d): %s is %d bytes long"
                         % (field.name, field.length, _shown(value), len(data)))
    if b"\r" in data or b"\n" in data:
        raise ValueError("field %s: a value cannot hold a line end" % field.name)
    return data


def _memo(field: Field, value: str, data: bytes) -> bytes:
    if MEMO_END in data:
        raise ValueError("field %s: %s holds the byte 0x1A, which ends a memo"
                         % (field.name, _shown(value)))
    if len(data) > MAX_MEMO_BYTES:
        # The engine's own refusal, given before anything of the record is written.
        raise InvalidValueError(-620, "field %s: a memo of %d bytes is longer than %d"
                                % (field.name, len(data), MAX_MEMO_BYTES), command=25)
    return data


def _number_text(field: Field, value: WritableValue) -> bytes:
    if isinstance(value, bool) or not isinstance(value, (int, float, decimal.Decimal)):
        raise _wrong_type(field, value)
    # A float as the shortest text that reads back as it: 2.345 is 2.345, not 2.34499...
    number = decimal.Decimal(repr(value)) if isinstance(value, float) else decimal.Decimal(value)
    if not number.is_finite():
        raise ValueError("field %s (N, %d, %d): %r is not a number"
                         % (field.name, field.length, field.decimals, value))
    with decimal.localcontext() as context:
        context.prec = 400
        rounded = number.quantize(decimal.Decimal(1).scaleb(-field.decimals), _ROUNDING)
    if rounded == 0:
        rounded = abs(rounded)
    text = "{:f}".format(rounded)
    if len(text) > field.length:
        raise ValueError("field %s (N, %d, %d): %r does not fit in %d characters"
                         % (field.name, field.length, field.decimals, value, field.length))
    return text.encode("ascii")


def _wrong_type(field: Field, value: object) -> TypeError:
    return TypeError("field %s (%s): cannot store %r" % (field.name, field.type, value))


def _shown(value: str) -> str:
    return repr(value if len(value) <= 40 else value[:37] + "...")
