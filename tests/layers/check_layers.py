#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer it may not use.

The layers and what each may include are listed in docs/architecture.md; the table below is
the same list, and the two change together. Run from anywhere: check_layers.py [REPO_ROOT].
"""
import pathlib
import re
import sys

# folder -> the folders (or single headers) its files may include, besides their own.
ALLOWED = {
    "src/util": set(),
    "src/platform": {"util"},
    "src/storage": {"platform", "util"},
    "src/table": {"storage", "platform", "util"},
    "src/expr": {"table", "storage", "util"},
    "src/index": {"expr", "table", "storage", "util"},
    # Commands read and write host globals through the globals interface of the host layer, and
    # the dispatcher restores and saves the engine's variables around each command.
    "src/commands": {"index", "expr", "table", "storage", "util",
                     "host/host_globals.h", "host/host_services.h", "host/read_only_marks.h",
                     "host/engine_state.h"},
    "src/host": {"commands", "index", "expr", "table", "storage", "util", "tarnwick"},
    "src/embedding": {"host", "platform", "util", "tarnwick"},
    "tools/tarnwick": {"embedding", "host/script_entry.h", "util", "tarnwick", "platform"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path, root):
    relative = path.relative_to(root).as_posix()
    for folder in ALLOWED:
        if relative.startswith(folder + "/"):
            return folder
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    findings = []
    for path in sorted(list(root.glob("src/**/*")) + list(root.glob("tools/tarnwick/*"))):
        if path.suffix not in (".h", ".cpp", ".c") or not path.is_file():
            continue
        folder = layer_of(path, root)
        if folder is None:
            continue
        own = folder.split("/")[-1]
        allowed = ALLOWED[folder]
        text = path.read_text(encoding="utf-8", errors="replace")
        for line_number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if match is None:
                continue
            header = match.group(1)
            top = header.split("/")[0]
            if "/" not in header or top == own or top in allowed or header in allowed:
                continue
            findings.append(f"{path.relative_to(root)}:{line_number}: "
                            f"{folder} may not include \"{header}\"")
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} include(s) against the layers (docs/architecture.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
