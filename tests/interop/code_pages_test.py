"""The tools' table of code pages (tools/tarnwick/table_tools/code_pages.cpp) and the Python
module's (python/tarnwick/code_pages.py) name the same encoding for every language driver byte,
and the tools read each as Python's codec decodes it.

Run as: python3 code_pages_test.py PATH-TO-TARNWICK
"""

import codecs
import runpy
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types
import unittest

TARNWICK = None
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# iconv names Python's codecs do not know under that name.
ICONV_TO_PYTHON = {"MACINTOSH": "mac_roman", "MAC-CENTRALEUROPE": "mac_latin2"}


def tool_table():
    with open(os.path.join(ROOT, "tools", "tarnwick", "table_tools", "code_pages.cpp")) as f:
        text = f.read()
    return {int(mark, 16): name
            for mark, name in re.findall(r'\{0x([0-9A-F]{2}), "([^"]+)"\}', text)}


def python_table():
    path = os.path.join(ROOT, "python", "tarnwick", "code_pages.py")
    return types.SimpleNamespace(**runpy.run_path(path))


class CodePagesTest(unittest.TestCase):
    def test_both_tables_name_the_same_encodings(self):
        ours = tool_table()
        module = python_table()
        self.assertGreater(len(ours), 50)
        for mark in range(1, 256):
            theirs = module.encoding_of(mark)
            mine = ours.get(mark)
            with self.subTest(mark=hex(mark)):
                if theirs is None or mine is None:
                    self.assertEqual(mine, theirs)
                    continue
                name = ICONV_TO_PYTHON.get(mine, mine)
                self.assertEqual(codecs.lookup(name).name, codecs.lookup(theirs).name)

    def test_dump_decodes_as_python_does(self):
        folder = tempfile.mkdtemp(prefix="tarnwick_code_pages.")
        try:
            module = python_table()
            text = bytes(range(0x80, 0x100, 3))
            for mark, name in [(0x01, "cp437"), (0x02, "cp850"), (0x03, "cp1252"),
                               (0x26, "cp866"), (0x64, "cp852"), (0xC9, "cp1251"),
                               (0xCA, "cp1254")]:
                self.assertEqual(module.encoding_of(mark), name)
                expected = text.decode(name, errors="replace")
                header = bytearray(65)
                header[0] = 0x03
                header[4] = 1
                header[8:10] = (65).to_bytes(2, "little")
                header[10:12] = (1 + len(text)).to_bytes(2, "little")
                header[29] = mark
                header[32:36] = b"TEXT"
                header[43] = ord("C")
                header[48] = len(text)
                header[64] = 0x0D
                path = os.path.join(folder, "T%02X.DBF" % mark)
                with open(path, "wb") as f:
                    f.write(bytes(header) + b" " + text + b"\x1a")
                done = subprocess.run([TARNWICK, "dump", path, "--csv", "--lossy"],
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                got = done.stdout.decode("utf-8").split("\r\n")[1]
                with self.subTest(code_page=name):
                    self.assertEqual(got, expected.rstrip(" "))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: code_pages_test.py PATH-TO-TARNWICK")
    TARNWICK = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
