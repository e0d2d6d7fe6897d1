#!/usr/bin/env python3
"""Writes the Python module's list of command numbers from include/tarnwick/commands.h.

    gen_python_commands.py HEADER OUTPUT     writes OUTPUT
    gen_python_commands.py HEADER --check F  fails when F is not what would be written
"""
import re
import sys

HEAD = '''"""The command numbers of the Tarnwick handler. Generated from include/tarnwick/commands.h by
tools/python/gen_python_commands.py: do not edit."""
import enum


class Command(enum.IntEnum):
    """Argument 1 of every engine call (Engine.call accepts these as well as plain numbers)."""

'''


def snake(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).upper()


def generate(header_text):
    entries = re.findall(r"\bX\((\w+), (\d+)\)", header_text)
    if not entries:
        raise SystemExit("no X(Name, number) entries in the header")
    lines = ["    %s = %s\n" % (snake(name), number) for name, number in entries]
    return HEAD + "".join(lines)


def main(argv):
    with open(argv[1], encoding="utf-8") as header:
        text = generate(header.read())
    if argv[2] == "--check":
        with open(argv[3], encoding="utf-8") as existing:
            if existing.read() != text:
                sys.stderr.write("%s is not generated from %s: run %s %s %s\n"
                                 % (argv[3], argv[1], argv[0], argv[1], argv[3]))
                return 1
        return 0
    with open(argv[2], "w", encoding="utf-8") as output:
        output.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
