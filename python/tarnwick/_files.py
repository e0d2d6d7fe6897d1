"""The file on disk that a table or index name stands for, found as the engine finds it: the
default extension added when the name has another or none, then the exact name, the file name
upper-cased, or the one file of the folder whose name matches ignoring letter case."""
from __future__ import annotations

import os


def disk_path(name: str, extension: str) -> str:
    """The existing file for `name` with the default `extension` (".DBF", ".NDX"), or where a
    new one would be made."""
    folder, base = os.path.split(name)
    if not base.upper().endswith(extension):
        base += extension
    exact = os.path.join(folder, base)
    if os.path.exists(exact):
        return exact
    upper = os.path.join(folder, base.upper())
    if os.path.exists(upper):
        return upper
    try:
        matches = [entry for entry in os.listdir(folder or ".") if entry.upper() == base.upper()]
    except OSError:
        matches = []
    return os.path.join(folder, matches[0]) if len(matches) == 1 else upper
