"""Status codes of the engine, and the exceptions that carry them.

Every failure the engine answers is a TarnwickError with its code; where a built-in exception
says the same thing, the error is also one of those (a missing table is a FileNotFoundError, a
missing field a KeyError, a value the engine refuses a ValueError), so ordinary handlers catch
it."""
from __future__ import annotations

import errno
import os
from typing import Dict, Optional, Type

# What each code means, as docs/status-codes.md tells it (the tests hold the two together).
_POSITIONING = ('file positioning: the handle is not open; the position is at or past the end; '
                'the position is invalid (used inside the engine)')

MEANINGS: Dict[int, str] = {
    0: 'success',
    -1: ('failed without a more specific reason; no memory for the work buffer of a memo '
         'or line-end command; a second start of a running engine'),
    -4: 'no field of that name in the current table; field number out of range',
    -5: 'no current record; record number outside 1 to the record count',
    -6: 'the field is not numeric',
    -7: 'too few arguments; an option letter other than the one the command expects',
    -8: 'index verification found a fault',
    -36: _POSITIONING,
    -39: _POSITIONING,
    -40: _POSITIONING,
    -100: ('a file exists where a new one was to be created, or cannot be created, or cannot '
           'be opened after creating it; a table or index of that name is open and replacing '
           'it was not allowed; no current table for a new index; bad field definitions for '
           'a new table'),
    -120: ('an existing file cannot be opened; the temporary sort file of an index build '
           'cannot be created'),
    -140: 'a read failed or read too few bytes',
    -160: 'a write failed or wrote too few bytes; a read-only open together with a create',
    -180: 'the temporary sort file of an index build cannot be deleted',
    -200: 'not a table file',
    -240: 'no current table; the table number is not open; the engine is not started',
    -260: 'the field lengths add up past 32,767',
    -280: ('the size repair of a table file at open failed, or the journal of an unfinished '
           'pack or range removal could not be put back'),
    -290: ('the table file is longer than 2 GiB (2,147,483,647 bytes), the largest a dBASE '
           'table can be'),
    -300: 'no memory for the sort buffer of an index build (not even one key)',
    -310: 'bad index number when closing an index',
    -320: ('no index on the current table; the index number is not open on the current '
           'table; index header values out of range'),
    -330: ('a key part names a field the current table does not have; a skip along an index '
           "cannot find the current record's key"),
    -335: ('an index entry names a record past the end of the table (records were removed '
           'while the index was closed)'),
    -340: 'duplicate key in a unique index',
    -350: 'the key expression of an index gives a logical value',
    -360: "the key expression's type or length does not match the index file",
    -370: ('the key expression gives no key of length 1 to 100 (a logical value, or a text '
           'longer than 100 characters)'),
    -380: 'key search on a table without an index',
    -500: 'a qualified field reference names a table that is not open',
    -510: 'evaluation without a compiled expression',
    -515: 'a date that cannot be converted (date key, date search text)',
    -520: 'a function argument followed by something other than , or )',
    -530: 'operators left over after the expression was read',
    -540: 'expression too large',
    -550: 'operand or argument of the wrong type',
    -560: 'missing )',
    -570: 'unknown function name (also the fixed answer of command 23)',
    -575: 'unknown operator',
    -580: 'unrecognised operand',
    -590: 'quoted text without a closing quote',
    -610: 'the field is not a memo field',
    -620: 'a converted text would be too long; a memo text longer than 32,767 bytes',
    -630: 'a value does not fit its field (the strict commands 1000 and the tools built on them): a text longer than a character field, a number with more digits before its point than its field holds, a date that is not a day, a logical that is none of T, F, Y, N, ?; a memo text holding the byte 0x1A',
    -900: ('no memory (a block, a pool growth, a result text); too many open tables, indexes '
           'or cached index pages'),
    -950: ('internal inconsistency: bad slot number, a record count that cannot be taken '
           'from the file size, an inconsistency inside the index engine, such as a damaged '
           'index whose walk goes round'),
    -960: 'cipher: empty key',
    -961: 'cipher: empty text',
    -962: 'a folder argument of two characters or fewer',
    -963: 'a decrypt or encrypt flag without a mode letter',
}


def meaning(code: int) -> str:
    """What status code `code` means ("success" for 0, a description for the positive codes)."""
    if code > 0:
        return "a successful outcome (a table or index number, a navigation code, a count)"
    return MEANINGS.get(code, "an unknown status code")


class TarnwickError(Exception):
    """A command answered a negative status code.

    `code` is the code, `meaning` what the code means in general, `cause` the engine's own
    line for the failure (Engine.error_text(): the cause it recorded, with the file, operand or
    key and the system's reason; None when the module refused before calling the engine),
    `message` what happened (the module's words when it can tell more, followed by the cause),
    `command` the command number that answered it (None when the module refused before calling
    the engine) and `path` the file concerned, when there is one."""

    code: int
    message: str
    meaning: str
    cause: Optional[str]
    command: Optional[int]
    path: Optional[str]

    def __init__(self, code: int, message: Optional[str] = None, *,
                 command: Optional[int] = None, path: Optional[str] = None,
                 cause: Optional[str] = None) -> None:
        super().__init__(code, message)
        self.code = code
        self.command = None if command is None else int(command)
        self.path = path
        self.meaning = meaning(code)
        self.cause = cause or None
        where = "" if self.command is None else "command %d: " % self.command
        if self.cause is not None:
            summary = where + self.cause
        else:
            summary = "%s%d: %s" % (where, code, self.meaning)
        self.message = summary if message is None else "%s (%s)" % (message, summary)

    def __str__(self) -> str:
        return self.message


class TableNotFoundError(TarnwickError, FileNotFoundError):
    """A table, memo or index file to be opened does not exist (-120)."""


class TableExistsError(TarnwickError, FileExistsError):
    """A file to be created exists and replacing it was not allowed (-100)."""


class AccessDeniedError(TarnwickError, PermissionError):
    """A file exists but cannot be opened for want of permission (-120), or a table opened
    read-only was to be written (-160)."""


class FieldNotFoundError(TarnwickError, KeyError):
    """The table has no field of that name (-4)."""


class RecordNotFoundError(TarnwickError, IndexError):
    """The record number is outside 1 to the record count (-5)."""


class InvalidValueError(TarnwickError, ValueError):
    """The engine refused a value: a duplicate key in a unique index (-340), a memo text too
    long (-620), an expression it cannot compile or evaluate (-330, -350 to -370, -500 to
    -590)."""


_BY_CODE: Dict[int, Type[TarnwickError]] = {-4: FieldNotFoundError, -5: RecordNotFoundError,
                                            -340: InvalidValueError, -620: InvalidValueError,
                                            -630: InvalidValueError, -330: InvalidValueError}
for _code in list(MEANINGS):
    if -590 <= _code <= -500 or -370 <= _code <= -350:
        _BY_CODE[_code] = InvalidValueError


def error_for(code: int, command: Optional[int] = None, path: Optional[str] = None,
              readonly: bool = False, cause: Optional[str] = None) -> TarnwickError:
    """The exception for status `code` answered by `command`; `path` is the file the command
    was about (a table or index being opened or created), `readonly` whether the table was
    opened read-only, `cause` the engine's line for the failure (Engine.error_text())."""
    if code == -120 and path is not None:
        folder = os.path.dirname(os.path.abspath(path))
        if not os.path.exists(path) and not _any_case_exists(path):
            return _os_error(TableNotFoundError, code, command, path, errno.ENOENT,
                             "%s: no such file" % path, cause)
        if not os.access(path if os.path.exists(path) else folder, os.R_OK):
            return _os_error(AccessDeniedError, code, command, path, errno.EACCES,
                             "%s: permission denied" % path, cause)
    if code == -100 and path is not None and os.path.exists(path):
        return _os_error(TableExistsError, code, command, path, errno.EEXIST,
                         "%s: the file exists" % path, cause)
    if code == -160 and readonly:
        return _os_error(AccessDeniedError, code, command, path, errno.EACCES,
                         "%s: the table is open read-only" % (path or "table"), cause)
    kind = _BY_CODE.get(code, TarnwickError)
    return kind(code, command=command, path=path, cause=cause)


def _os_error(kind: Type[TarnwickError], code: int, command: Optional[int], path: Optional[str],
              number: int, message: str, cause: Optional[str]) -> TarnwickError:
    error = kind(code, message, command=command, path=path, cause=cause)
    if isinstance(error, OSError):
        error.errno = number
        error.strerror = os.strerror(number)
        error.filename = path
    return error


def _any_case_exists(path: str) -> bool:
    # The engine finds an existing file whatever the letter case of its name.
    folder, name = os.path.split(path)
    try:
        return any(entry.upper() == name.upper() for entry in os.listdir(folder or "."))
    except OSError:
        return False
