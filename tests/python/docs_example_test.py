"""The Python examples of the docs run as they are written and print what their comments say:
the worked example of docs/python.md and the short one of docs/embedding.md."""
import contextlib
import io
import os
import re
import tempfile
import unittest


def run_example(page, heading):
    source = os.environ["TARNWICK_SOURCE_DIR"]
    with open(os.path.join(source, "docs", page), encoding="utf-8") as file:
        text = file.read()
    section = text[text.index(heading):]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    output = io.StringIO()
    with tempfile.TemporaryDirectory() as folder:
        here = os.getcwd()
        os.chdir(folder)
        try:
            with contextlib.redirect_stdout(output):
                exec(compile(example, page, "exec"), {})
        finally:
            os.chdir(here)
    return output.getvalue().splitlines()


@unittest.skipUnless(os.environ.get("TARNWICK_SOURCE_DIR"), "TARNWICK_SOURCE_DIR is not set")
class DocsExampleTest(unittest.TestCase):
    def test_the_worked_example_runs(self):
        lines = run_example("python.md", "## A worked example")
        self.assertEqual(lines[:8], [
            "3 M\u00fcller", "field AGE (N, 3, 0): 1000 does not fit in 3 characters",
            "['Jones', 'M\u00fcller', 'Smith']", "1", "3 M\u00fcller None", "1 Smith 12.50",
            "3 2", "[(2, 'M\u00fcller'), (1, 'Smith')]"])
        self.assertTrue(lines[8].startswith(
            "Record(1, deleted=False, {'NAME': 'Smith', 'AGE': 42, 'FEE': Decimal('12.50')"))
        self.assertTrue(lines[9].startswith("-120 MISSING.DBF: no such file (command 3: -120: "))
        self.assertIn('cannot open table file "missing.DBF": No such file or directory)', lines[9])
        self.assertEqual(lines[10:], ["('HELLO', 0)"])

    def test_the_embedding_example_runs(self):
        self.assertEqual(run_example("embedding.md", "## Use from Python"), ["1 SMITH 42"])


if __name__ == "__main__":
    unittest.main()
