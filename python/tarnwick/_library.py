"""Finding and loading libtarnwick, and the C interface's prototypes.

A copy installed by CMake names the library by its place in the same prefix (_build.py), so it
uses the library it was installed with and no other. A copy installed by pip, or used from the
source tree, takes a library lying beside the package when there is one, else leaves the search
to the system's loader (LD_LIBRARY_PATH, /usr/local/lib ...). None looks in the current
directory."""
from __future__ import annotations

import ctypes
import os
import threading
from typing import List, Optional

from . import _about

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None


def _candidates() -> List[str]:
    here = os.path.dirname(os.path.realpath(__file__))
    names = []
    if _about.LIBRARY_FROM_PACKAGE is not None:
        names.append(os.path.normpath(os.path.join(here, _about.LIBRARY_FROM_PACKAGE)))
    names.append(os.path.join(here, _about.LIBRARY_FILE))
    return [name for name in names if os.path.isfile(name)] + [_about.LIBRARY_FILE]


def _declare(library: ctypes.CDLL) -> None:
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
    library.tw_error_text.argtypes = [host]
    library.tw_error_text.restype = text
    library.tw_set_global.argtypes = [host, text, text]
    library.tw_set_global.restype = None
    library.tw_version.argtypes = []
    library.tw_version.restype = text


def library() -> ctypes.CDLL:
    """The loaded libtarnwick (loaded on first use)."""
    global _library
    with _lock:
        if _library is None:
            loaded = ctypes.CDLL(_candidates()[0])
            _declare(loaded)
            _library = loaded
        return _library
