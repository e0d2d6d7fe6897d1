"""Fields of a table and their values: the engine's texts to Python values and back.

    C  str                     trailing blanks dropped
    N  int (no decimals) or float; None for a blank field
    D  datetime.date; None for a blank field
    L  bool; None for a field never set
    M  str, the memo's text ("" for a record without a memo)
"""
import collections
import datetime

Field = collections.namedtuple("Field", "name type length decimals")
Field.__new__.__defaults__ = (0, 0)
Field.__doc__ = """A field: name, type letter (C, N, D, L, M), length and decimals."""


def definition(field):
    """The field as the create command reads it: NAME,C,20 / NAME,N,7,2 / NAME,D."""
    if field.type == "C":
        return "%s,C,%d" % (field.name, field.length)
    if field.type == "N":
        return "%s,N,%d,%d" % (field.name, field.length, field.decimals)
    if field.type in ("D", "L", "M"):
        return "%s,%s" % (field.name, field.type)
    raise ValueError("field %s: no type %r (C, N, D, L or M)" % (field.name, field.type))


def parse_structure(text):
    """The fields in the structure text of command 29."""
    lines = [line for line in text.split("\r") if line]
    fields = []
    for line in lines[1:]:
        name, kind, length, decimals = line.split(",")
        fields.append(Field(name, kind, int(length), int(decimals)))
    return fields


def to_python(field, text):
    """A field's value from the text the engine gives for it."""
    kind = field.type
    if kind == "C" or kind == "M":
        return text
    stripped = text.strip()
    if kind == "N":
        if stripped == "":
            return None
        try:
            return float(stripped) if field.decimals > 0 else int(stripped)
        except ValueError:
            return float(stripped)
    if kind == "D":
        if stripped == "":
            return None
        return datetime.date(int(stripped[0:4]), int(stripped[4:6]), int(stripped[6:8]))
    if kind == "L":
        if stripped[:1] in ("T", "t", "Y", "y"):
            return True
        if stripped[:1] in ("F", "f", "N", "n"):
            return False
        return None
    return text


def to_text(field, value):
    """The text the engine stores for `value` in the field. None blanks a C, N or D field; a
    logical field has no blank to write, so None stores false there."""
    kind = field.type
    if kind in ("C", "M"):
        if value is None:
            return ""
        _expect(field, value, str)
        return value
    if kind == "N":
        if value is None:
            return ""
        if isinstance(value, bool):
            _expect(field, value, ())
        _expect(field, value, (int, float))
        return "%.*f" % (field.decimals, value) if field.decimals > 0 else "%d" % round(value)
    if kind == "D":
        if value is None:
            return ""
        _expect(field, value, datetime.date)
        return "%04d%02d%02d" % (value.year, value.month, value.day)
    if kind == "L":
        if value is None:
            return "F"
        _expect(field, value, bool)
        return "T" if value else "F"
    raise ValueError("field %s: no type %r" % (field.name, kind))


def _expect(field, value, kinds):
    if not isinstance(value, kinds):
        raise TypeError("field %s (%s): cannot store %r" % (field.name, field.type, value))
