"""The Python example of docs/embedding.md ("Use from Python") runs as it is written."""
import contextlib
import io
import os
import re
import tempfile
import unittest


class DocsExampleTest(unittest.TestCase):
    def test_the_example_runs(self):
        source = os.environ.get("TARNWICK_SOURCE_DIR")
        if not source:
            self.skipTest("TARNWICK_SOURCE_DIR is not set")
        with open(os.path.join(source, "docs", "embedding.md"), encoding="utf-8") as page:
            text = page.read()
        section = text[text.index("## Use from Python"):]
        example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
        output = io.StringIO()
        with tempfile.TemporaryDirectory() as folder:
            here = os.getcwd()
            os.chdir(folder)
            try:
                with contextlib.redirect_stdout(output):
                    exec(compile(example, "embedding.md", "exec"), {})
            finally:
                os.chdir(here)
        lines = output.getvalue().splitlines()
        self.assertIn("1 SMITH 1980-02-29", lines)
        self.assertIn("('HELLO', 0)", lines)
        self.assertTrue(any(line.startswith("-120 ") for line in lines), lines)


if __name__ == "__main__":
    unittest.main()
