"""Appends beside another program: the record number comes from the engine, and the memo goes
to the record the append made, even when a second process appends between the module's calls.
"""
import os
import subprocess
import sys
import tempfile
import unittest

from tarnwick import Table
from tarnwick._library import library

# The other program: a second process with an engine of its own appends one record.
OTHER_APPEND = """
import sys
from tarnwick import Table
with Table.open(sys.argv[1]) as table:
    table.append({"NAME": "OTHER"})
"""


class AfterFirstCall:
    """Runs `action` once, right after the first engine call (other than selecting a table)
    that the module sends while armed: a real program then acts between the module's steps."""

    def __init__(self, action):
        self._library = library()
        self._original = self._library.tw_call
        self._action = action
        self.armed = False
        self.fired = False

    def __enter__(self):
        original = self._original

        def call(host, count, args, length):
            answer = original(host, count, args, length)
            if self.armed and not self.fired and args[0] != b"5":
                self.fired = True
                self._action()
            return answer

        self._library.tw_call = call
        return self

    def __exit__(self, *exc):
        self._library.tw_call = self._original


class AppendRaceTest(unittest.TestCase):
    def test_a_second_program_appending_between_the_steps(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "shared")

            def other_program():
                subprocess.run([sys.executable, "-c", OTHER_APPEND, path], check=True,
                               timeout=60)

            with Table.create(path, [("NAME", "C", 10), ("NOTES", "M")]) as table:
                table.append({"NAME": "FIRST", "NOTES": "first memo"})
                with AfterFirstCall(other_program) as race:
                    race.armed = True
                    number = table.append({"NAME": "MINE", "NOTES": "my memo"})
                self.assertTrue(race.fired)
                self.assertEqual(number, 3)
                self.assertEqual(len(table), 3)
                self.assertEqual(table[number]["NAME"], "MINE")
                self.assertEqual(table[number]["NOTES"], "my memo")
                self.assertEqual(table[2]["NAME"], "OTHER")
                self.assertEqual(table[2]["NOTES"], "")
                self.assertEqual(table[1]["NOTES"], "first memo")


if __name__ == "__main__":
    unittest.main()
