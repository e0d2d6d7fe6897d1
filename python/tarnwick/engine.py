"""The engine in a host of its own: Engine starts and stops it and sends it commands.

Threads may share an Engine (and its Tables): each engine call, and each Table method with the
calls it makes, holds the engine's lock, so one thread's calls never come between another's.
Engines on different threads run side by side as far as Python goes; the library runs their
calls one at a time."""
import ctypes
import threading

from ._library import library
from .errors import TarnwickError

# At most this many arguments, the command number included, reach the engine.
MAX_ARGUMENTS = 16


class Globals:
    """The host's global variables by name (names are case-insensitive), read and written as
    texts: an integer in decimal, a string as it is, a float in the %G form, and "" for a
    global never set."""

    def __init__(self, engine):
        self._engine = engine

    def __getitem__(self, name):
        engine = self._engine
        with engine.lock:
            text = library().tw_get_global(engine._host_handle(), engine._encode(name))
        return engine._decode(text or b"")

    def __setitem__(self, name, value):
        engine = self._engine
        with engine.lock:
            library().tw_set_global(engine._host_handle(), engine._encode(name),
                                    engine._encode(_text(value, engine)))

    def get(self, name, default=None):
        text = self[name]
        return default if text == "" else text


def _text(value, engine):
    if isinstance(value, str):
        return value
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return str(value)
    raise TypeError("a host value is a text or a number, not %r" % (value,))


class Engine:
    """One host with the engine started in it.

        with tarnwick.Engine() as engine:
            text, status = engine.call(49, "hello")      # ("HELLO", 0)
            engine.globals["gDBWorldCase"] = "1"

    `plugin` names the engine plug-in library (None: the one installed with libtarnwick, or
    the TARNWICK_PLUGIN environment variable). Texts go to the engine and come back in
    `encoding`: Latin-1 by default, so that every byte of a table reads and writes back
    unchanged."""

    def __init__(self, plugin=None, encoding="latin-1"):
        self.encoding = encoding
        self._plugin = plugin
        self._host = None
        self.globals = Globals(self)
        # Held by every call and by each Table method for the calls it makes; re-entrant, so a
        # method may call others.
        self.lock = threading.RLock()

    # -- lifetime ---------------------------------------------------------------------------

    def start(self):
        """Opens the host and starts the engine (command 1)."""
        with self.lock:
            if self._host is not None:
                return self
            plugin = None if self._plugin is None else self._encode(str(self._plugin))
            host = library().tw_host_open_plugin(plugin)
            if not host:
                raise OSError(library().tw_last_error().decode("utf-8", "replace"))
            self._host = host
            self.check(1)
            return self

    def stop(self):
        """Stops the engine (command 2: every table is closed) and closes the host. A failure
        to close a table raises TarnwickError; the host is closed all the same."""
        with self.lock:
            if self._host is None:
                return
            try:
                self.check(2)
            finally:
                library().tw_host_close(self._host)
                self._host = None

    def __enter__(self):
        return self.start()

    def __exit__(self, kind, value, traceback):
        self.stop()

    def __del__(self):
        if getattr(self, "_host", None) is not None:
            library().tw_host_close(self._host)

    @property
    def started(self):
        return self._host is not None

    # -- commands ---------------------------------------------------------------------------

    def call(self, command, *args):
        """Tarnwick(command, *args): answers (result text, status), the status being
        gDBErrorFlag after the call as a number. Arguments may be texts or numbers."""
        texts = [_text(command, self)] + [_text(arg, self) for arg in args]
        if len(texts) > MAX_ARGUMENTS:
            raise ValueError("at most %d arguments reach the engine" % MAX_ARGUMENTS)
        encoded = [self._encode(text) for text in texts]
        array = (ctypes.c_char_p * len(encoded))(*encoded)
        length = ctypes.c_size_t(0)
        with self.lock:
            answer = library().tw_call(self._host_handle(), len(encoded), array,
                                       ctypes.byref(length))
            result = ctypes.string_at(answer, length.value) if answer else b""
            status = self.status()
        return self._decode(result), status

    def check(self, command, *args):
        """call(), raising TarnwickError when the status is negative; answers the text."""
        text, status = self.call(command, *args)
        if status < 0:
            raise TarnwickError(status, command)
        return text

    def status(self):
        """gDBErrorFlag as a number (0 when it holds no number)."""
        try:
            return int(self.globals["gDBErrorFlag"])
        except ValueError:
            return 0

    # -- texts ------------------------------------------------------------------------------

    def _host_handle(self):
        if self._host is None:
            raise RuntimeError("the engine is not started (use 'with Engine() as engine')")
        return self._host

    def _encode(self, text):
        data = text.encode(self.encoding)
        if b"\0" in data:
            raise ValueError("a text passed to the engine cannot hold a NUL character")
        return data

    def _decode(self, data):
        return data.decode(self.encoding)
