"""Status codes of the engine, and TarnwickError, which carries one."""

# What each code means, as docs/status-codes.md tells it (the tests hold the two together).
_POSITIONING = ('file positioning: the handle is not open; the position is at or past the end; '
                'the position is invalid (used inside the engine)')

MEANINGS = {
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
    -300: 'no sort buffer large enough for an index build',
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
    -370: 'the key expression gives no key of length 1 to 100',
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


def meaning(code):
    """What status code `code` means ("success" for 0, a description for the positive codes)."""
    if code > 0:
        return "a successful outcome (a table or index number, a navigation code, a count)"
    return MEANINGS.get(code, "an unknown status code")


class TarnwickError(Exception):
    """A command answered a negative status code. `code` is the code, `meaning` what it means
    and `command` the command number that answered it."""

    def __init__(self, code, command=None):
        self.code = code
        self.command = command
        self.meaning = meaning(code)
        where = "" if command is None else "command %s: " % command
        super().__init__("%s%d: %s" % (where, code, self.meaning))
