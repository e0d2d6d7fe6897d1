"""The engine in a host of its own: Engine starts and stops it and sends it commands."""
from __future__ import annotations

import ctypes
import os
import threading
from types import TracebackType
from typing import Any, Optional, Sequence, Tuple, Type, Union

from ._commands import Command
from ._library import library
from .errors import TarnwickError, error_for

# At most this many arguments, the command number included, reach the engine.
MAX_ARGUMENTS = 16

# Argument arrays of every length, made once.
_ARRAYS = [ctypes.c_char_p * count for count in range(MAX_ARGUMENTS + 1)]
_string_at = ctypes.string_at
_byref = ctypes.byref

# An argument of Engine.call: a text, or a number sent in decimal.
Argument = Union[str, int, float]


class Globals:
    """The host's global variables by name (names are case-insensitive), read and written as
    texts: an integer in decimal, a string as it is, a float in the %G form, and "" for a
    global never set."""

    def __init__(self, engine: "Engine") -> None:
        self._engine = engine

    def __getitem__(self, name: str) -> str:
        engine = self._engine
        return engine._decode(engine._global(engine._encode(name)))

    def __setitem__(self, name: str, value: Argument) -> None:
        engine = self._engine
        with engine.lock:
            library().tw_set_global(engine._host_handle(), engine._encode(name),
                                    engine._encode(_text(value)))

    def get(self, name: str, default: Optional[str] = None) -> Optional[str]:
        """The global's text, or `default` for a global never set (or set to "")."""
        text = self[name]
        return default if text == "" else text


def _text(value: Any) -> str:
    if isinstance(value, str):
        return value
    if isinstance(value, int) and not isinstance(value, bool):
        return "%d" % value
    if isinstance(value, float):
        return str(value)
    raise TypeError("a host value is a text or a number, not %r" % (value,))


class Engine:
    """One host with the engine started in it.

        with tarnwick.Engine() as engine:
            text, status = engine.call(Command.UPPER_TEXT, "hello")      # ("HELLO", 0)
            engine.globals["gDBWorldCase"] = "1"

    Threads may share an engine and its tables: each call, and each Table method with the calls
    it makes, holds the engine's `lock` (re-entrant: hold it around a series of calls that must
    stay together). An iteration over a table keeps its place between records, so two threads
    iterating one engine's tables at once take turns record by record, each finding its place
    again; a Table of its own per thread (opened without an engine) avoids that.

    `plugin` names the engine plug-in library (None: the one installed with libtarnwick, or
    the TARNWICK_PLUGIN environment variable). The texts of call() and globals go to the
    engine and come back in `encoding`: Latin-1 by default, so that every byte reads and
    writes back unchanged. Tables have an encoding of their own (Table.open)."""

    def __init__(self, plugin: Optional[Union[str, "os.PathLike[str]"]] = None,
                 encoding: str = "latin-1") -> None:
        self.encoding = encoding
        self._plugin = plugin
        self._host: Optional[int] = None
        self.globals = Globals(self)
        # What the engine holds between calls, as far as this object has seen it: the table
        # made current last and the filter in force (None: not known, after a call() by hand).
        self._current_table: Optional[int] = None
        self._filter: Optional[bytes] = b""
        # Whose position the current record is (an iterator's token), see Table.
        self._position_owner: object = None
        self._library: Any = None
        self.lock = threading.RLock()

    # -- lifetime ---------------------------------------------------------------------------

    def start(self) -> "Engine":
        """Opens the host and starts the engine (command 1)."""
        with self.lock:
            if self._host is not None:
                return self
            plugin = None if self._plugin is None else os.fsencode(self._plugin)
            host = library().tw_host_open_plugin(plugin)
            if not host:
                raise OSError(library().tw_last_error().decode("utf-8", "replace"))
            self._host = host
            self._library = library()
            self._current_table = None
            self._filter = b""
            self._run([b"1"])
            return self

    def stop(self) -> None:
        """Stops the engine (command 2: every table is closed) and closes the host. A failure
        to close a table raises TarnwickError; the host is closed all the same."""
        with self.lock:
            if self._host is None:
                return
            try:
                self._run([b"2"])
            finally:
                library().tw_host_close(self._host)
                self._host = None

    def __enter__(self) -> "Engine":
        return self.start()

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.stop()

    def __del__(self) -> None:
        if getattr(self, "_host", None) is not None:
            library().tw_host_close(self._host)

    @property
    def started(self) -> bool:
        """True between start() and stop()."""
        return self._host is not None

    # -- commands ---------------------------------------------------------------------------

    def call(self, command: Union[Command, int], *args: Argument) -> Tuple[str, int]:
        """Tarnwick(command, *args): answers (result text, status), the status being
        gDBErrorFlag after the call as a number. Arguments may be texts or numbers."""
        with self.lock:
            texts = [_text(int(command))] + [_text(arg) for arg in args]
            if len(texts) > MAX_ARGUMENTS:
                raise ValueError("at most %d arguments reach the engine" % MAX_ARGUMENTS)
            encoded = [self._encode(text) for text in texts]
            # A command sent by hand may change what this object knows of the engine.
            self._current_table = None
            self._filter = None
            self._position_owner = None
            answer = self._send(encoded)
            return self._decode(answer), self.status()

    def check(self, command: Union[Command, int], *args: Argument) -> str:
        """call(), raising TarnwickError when the status is negative; answers the text."""
        with self.lock:
            text, status = self.call(command, *args)
            cause = self.error_text() if status < 0 else None
        if status < 0:
            raise error_for(status, int(command), cause=cause)
        return text

    def error_text(self) -> str:
        """One line saying what the status of the last call means: for an error, the cause the
        engine recorded (the file, operand or key, and the system's reason), such as
        '-120: cannot open table file "PEOPLE.DBF": No such file or directory', else the code
        and its general meaning; "" when the status is no error (command 1003)."""
        with self.lock:
            text: Optional[bytes] = library().tw_error_text(self._host_handle())
        return self._decode(text or b"")

    def status(self) -> int:
        """gDBErrorFlag as a number (0 when it holds no number)."""
        try:
            return int(self._global(b"gDBErrorFlag"))
        except ValueError:
            return 0

    # -- for the tables: byte arguments, byte answers ---------------------------------------

    def _send(self, args: Sequence[bytes]) -> bytes:
        count = len(args)
        array = _ARRAYS[count](*args)
        length = ctypes.c_size_t(0)
        answer = self._library.tw_call(self._host_handle(), count, array, _byref(length))
        return _string_at(answer, length.value) if answer else b""

    def _run(self, args: Sequence[bytes], path: Optional[str] = None,
             readonly: bool = False) -> bytes:
        """Sends the command; its answer, or the error for a negative status (`path` and
        `readonly` say more of what a failure was about)."""
        with self.lock:
            answer = self._send(args)
            status = self.status()
            cause = self.error_text() if status < 0 else None
        if status < 0:
            raise error_for(status, int(args[0]), path, readonly, cause)
        return answer

    def _run_quick(self, args: Sequence[bytes], path: Optional[str] = None,
                   readonly: bool = False) -> bytes:
        """_run() for a command whose failures answer their status code as the result text
        (navigation, the record text, counts): the status is read only for an answer that
        could be one, empty or beginning with "-"."""
        with self.lock:
            answer = self._send(args)
            status = self.status() if answer[:1] in (b"-", b"") else 0
            cause = self.error_text() if status < 0 else None
        if status < 0:
            raise error_for(status, int(args[0]), path, readonly, cause)
        return answer

    def _global(self, name: bytes) -> bytes:
        with self.lock:
            text: Optional[bytes] = library().tw_get_global(self._host_handle(), name)
        return text or b""

    def _host_handle(self) -> int:
        if self._host is None:
            raise RuntimeError("the engine is not started (use 'with Engine() as engine')")
        return self._host

    # -- texts ------------------------------------------------------------------------------

    def _encode(self, text: str) -> bytes:
        data = text.encode(self.encoding)
        if b"\0" in data:
            raise ValueError("a text passed to the engine cannot hold a NUL character")
        return data

    def _decode(self, data: bytes) -> str:
        return data.decode(self.encoding)


__all__ = ["Argument", "Engine", "Globals", "MAX_ARGUMENTS", "TarnwickError"]
