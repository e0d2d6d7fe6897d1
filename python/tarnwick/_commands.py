"""The command numbers of the Tarnwick handler. Generated from include/tarnwick/commands.h by
tools/python/gen_python_commands.py: do not edit."""
import enum


class Command(enum.IntEnum):
    """Argument 1 of every engine call (Engine.call accepts these as well as plain numbers)."""

    VERSION = 0
    START_ENGINE = 1
    STOP_ENGINE = 2
    OPEN_TABLE = 3
    CLOSE_TABLE = 4
    SELECT_TABLE = 5
    CLOSE_ALL_TABLES = 6
    OPEN_INDEX = 7
    CLOSE_INDEX = 8
    SELECT_INDEX = 9
    GO_RECORD = 10
    GO_TOP = 11
    GO_BOTTOM = 12
    SEEK = 13
    SKIP = 14
    DELETE_RANGE = 15
    RECALL_RANGE = 16
    REMOVE_RANGE = 17
    PACK = 18
    RECORD_COUNT = 19
    IS_DELETED = 20
    CURRENT_RECORD = 21
    SUM_FIELD = 22
    FIXED_ANSWER = 23
    READ_MEMO = 24
    WRITE_MEMO = 25
    FIELD_BY_NAME = 26
    FIELD_BY_NUMBER = 27
    GET_RECORD = 28
    GET_STRUCTURE = 29
    PUT_RECORD = 30
    CREATE_INDEX = 31
    REINDEX = 32
    CREATE_TABLE = 33
    VERIFY_INDEX = 34
    SET_FILTER = 35
    CURRENT_TABLE = 36
    ENCRYPT_TEXT = 38
    DECRYPT_TEXT = 39
    SEARCH_MEMO = 40
    CONVERT_LINE_ENDS = 41
    PLATFORM = 42
    PROBE_TABLE = 43
    INDEX_EXPRESSION = 44
    BUILD_KEY = 45
    INDEX_FIELDS = 46
    TRANSLATE_TEXT = 48
    UPPER_TEXT = 49
    LOWER_TEXT = 50
    OPEN_TABLE_READ_ONLY = 51
    OPEN_INDEX_READ_ONLY = 52
    GET_HOST_GLOBAL = 201
    SET_HOST_GLOBAL = 202
    APPEND_RECORDS = 1000
    READ_RECORDS = 1001
    COMPACT_MEMO = 1002
    ERROR_TEXT = 1003
