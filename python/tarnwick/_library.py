"""Finding and loading libtarnwick, and the C interface's prototypes.

An installed package names the library by its place in the same prefix (_build.py), so it
uses the library it was installed with and no other; a package built apart from the library
leaves the search to the system's loader. Neither looks in the current directory."""
import ctypes
import os
import threading

from . import _build

_lock = threading.Lock()
_library = None


def _path():
    if _build.LIBRARY_FROM_PACKAGE is not None:
        here = os.path.dirname(os.path.realpath(__file__))
        candidate = os.path.normpath(os.path.join(here, _build.LIBRARY_FROM_PACKAGE))
        if os.path.isfile(candidate):
            return candidate
    return _build.LIBRARY_FILE


def _declare(library):
    host = ctypes.c_void_p
    text = ctypes.c_char_p
    library.tw_host_open_plugin.argtypes = [text]
    library.tw_host_open_plugin.restype = host
    library.tw_last_error.argtypes = []
    library.tw_last_error.restype = text
    library.tw_host_close.argtypes = [host]
    library.tw_host_close.restype = None
    library.tw_call.argtypes = [host, ctypes.c_int, ctypes.POINTER(text),
                                ctypes.POINTER(ctypes.c_size_t)]
    # The answer may hold NUL bytes: it is read with its length.
    library.tw_call.restype = ctypes.c_void_p
    library.tw_get_global.argtypes = [host, text]
    library.tw_get_global.restype = text
    library.tw_set_global.argtypes = [host, text, text]
    library.tw_set_global.restype = None
    library.tw_version.argtypes = []
    library.tw_version.restype = text


def library():
    """The loaded libtarnwick (loaded on first use)."""
    global _library
    with _lock:
        if _library is None:
            loaded = ctypes.CDLL(_path())
            _declare(loaded)
            _library = loaded
        return _library
