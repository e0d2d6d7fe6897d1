"""What this copy of the package knows of its build: the version, libtarnwick's file name and
where the library lies. A copy staged or installed by CMake, or built by pip, carries these in
a generated _build.py; a copy used straight from the source tree reads them from the project's
CMakeLists.txt."""
from __future__ import annotations

import os
import re
from typing import Optional, Tuple


def _from_source_tree() -> Tuple[str, str]:
    here = os.path.dirname(os.path.realpath(__file__))
    top = os.path.join(here, os.pardir, os.pardir, "CMakeLists.txt")
    try:
        with open(top, encoding="utf-8") as cmake:
            found = re.search(r"project\(Tarnwick VERSION (\d+)\.(\d+)\.(\d+)", cmake.read())
    except OSError:
        found = None
    if found is None:
        return "0.0.0", "libtarnwick.so"
    return ".".join(found.groups()), "libtarnwick.so.%s" % found.group(1)


try:
    from ._build import LIBRARY_FILE, LIBRARY_FROM_PACKAGE, __version__
except ImportError:
    __version__, LIBRARY_FILE = _from_source_tree()
    LIBRARY_FROM_PACKAGE: Optional[str] = None  # type: ignore[no-redef]

__all__ = ["LIBRARY_FILE", "LIBRARY_FROM_PACKAGE", "__version__"]
