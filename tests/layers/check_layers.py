#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer it may not use.

The layers and what each may include are the table of docs/architecture.md, read from that page
at every run, so the page and the check cannot differ. Every row names a folder; every name in
backticks in its second column is a folder or a single header the folder's files may include,
besides their own folder's. A file belongs to the row of the longest folder that holds it.

Every C and C++ file under include/, src/ and tools/ is read, in every subfolder, and both
include forms count: "x/y.h" and <x/y.h>. An include is looked for as the compiler would: a
quoted one next to the file first, then in the include folders of the build (INCLUDE_ROOTS); a
header that none of them holds is the system's, unless its first folder is one of ours.

Also refused: a file in no row's folder, a row naming a path that does not exist, and a loop
among the rows' folders (a single header named in a row is an exception, listed by name, and
takes no part in the loop check).

Run from anywhere: check_layers.py [REPO_ROOT]. Exit status 0 when the tree keeps the table.
"""
import pathlib
import re
import sys

DOC = "docs/architecture.md"
TABLE_HEADER = re.compile(r"^\|\s*folder\s*\|\s*may include, besides itself\s*\|\s*$")
CHECKED_TREES = ("include", "src", "tools")
# The include folders of the build (CMakeLists.txt), in the order the compiler searches them.
INCLUDE_ROOTS = ("src", "include", "tools/tarnwick")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
NAME = re.compile(r"`([^`]+)`")


class TableError(Exception):
    pass


def read_table(root):
    """The rows of the table in docs/architecture.md: folder -> the paths it may include."""
    path = root / DOC
    try:
        lines = path.read_text(encoding="utf-8").splitlines()
    except OSError as error:
        raise TableError(f"{DOC}: cannot be read ({error.strerror})")
    start = next((i for i, line in enumerate(lines) if TABLE_HEADER.match(line)), None)
    if start is None:
        raise TableError(f"{DOC}: no table headed '| folder | may include, besides itself |'")
    table = {}
    for number in range(start + 2, len(lines)):
        line = lines[number].strip()
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        where = f"{DOC}:{number + 1}"
        folder = NAME.fullmatch(cells[0]) if len(cells) == 2 else None
        if folder is None:
            raise TableError(f"{where}: a row is '| `FOLDER` | `PATH`, `PATH` ... |'")
        folder = folder.group(1).rstrip("/")
        allowed = [name.rstrip("/") for name in NAME.findall(cells[1])]
        if folder in table:
            raise TableError(f"{where}: {folder} has a second row")
        for name in [folder] + allowed:
            if not (root / name).exists():
                raise TableError(f"{where}: {name} does not exist")
        if folder in allowed:
            raise TableError(f"{where}: {folder} names itself")
        table[folder] = set(allowed)
    if not table:
        raise TableError(f"{DOC}:{start + 1}: the table has no rows")
    return table


def layer_of(relative, table):
    """The row whose folder holds the path (the longest one), or None."""
    best = None
    for folder in table:
        if relative == folder or relative.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def find_loop(table):
    """A loop among the rows' folders as a list of folders, or None."""
    edges = {folder: {layer_of(name, table) for name in allowed if name in table}
             for folder, allowed in table.items()}
    state = {}

    def visit(folder, trail):
        state[folder] = "open"
        for target in sorted(edges[folder]):
            if state.get(target) == "open":
                return trail[trail.index(target):] + [target]
            if target not in state:
                loop = visit(target, trail + [target])
                if loop:
                    return loop
        state[folder] = "done"
        return None

    for folder in sorted(table):
        if folder not in state:
            loop = visit(folder, [folder])
            if loop:
                return loop
    return None


def resolve(root, source, header, quoted):
    """The repository path an include names, or None for a header of the system's."""
    candidates = [source.parent / header] if quoted else []
    candidates += [root / folder / header for folder in INCLUDE_ROOTS]
    for candidate in candidates:
        if candidate.is_file():
            return candidate.resolve()
    # Not there (a header still to be written, or a typing slip): still ours when its first
    # folder is one of ours.
    first = header.split("/")[0]
    if "/" in header:
        for folder in INCLUDE_ROOTS:
            if (root / folder / first).is_dir():
                return (root / folder / header).resolve()
    return None


def check(root, table):
    findings = []
    sources = sorted(path for tree in CHECKED_TREES for path in (root / tree).rglob("*")
                     if path.suffix in SOURCE_SUFFIXES and path.is_file())
    for path in sources:
        relative = path.relative_to(root).as_posix()
        own = layer_of(relative, table)
        if own is None:
            findings.append(f"{relative}:1: in no folder of the table in {DOC}")
            continue
        allowed = table[own]
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if match is None:
                continue
            quoted = match.group(1) is not None
            header = match.group(1) if quoted else match.group(2)
            target = resolve(root, path, header, quoted)
            if target is None:
                continue
            written = f'"{header}"' if quoted else f"<{header}>"
            try:
                target_relative = target.relative_to(root).as_posix()
            except ValueError:
                findings.append(f"{relative}:{number}: {written} lies outside the repository")
                continue
            layer = layer_of(target_relative, table)
            if layer == own or layer in allowed or target_relative in allowed:
                continue
            findings.append(f"{relative}:{number}: {own} may not include {written} "
                            f"({target_relative}, of {layer or 'no folder of the table'})")
    return findings


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    try:
        table = read_table(root)
    except TableError as error:
        print(error)
        return 1
    loop = find_loop(table)
    if loop:
        print(f"{DOC}: the table's folders include each other in a loop: {' -> '.join(loop)}")
        return 1
    findings = check(root, table)
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} include(s) against the layers ({DOC})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
