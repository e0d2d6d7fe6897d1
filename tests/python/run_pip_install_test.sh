#!/bin/sh
# `pip install ./python` from the source tree into a fresh virtual environment, with no package
# index: the wheel builds offline, and the installed module finds libtarnwick through the
# loader (here LD_LIBRARY_PATH, pointing into an install of the build) and works.
# Usage: run_pip_install_test.sh BUILD_DIR [sanitize]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
. "$here/install_build.sh"
/usr/bin/python3 -m venv "$work/venv"
export PYTHONDONTWRITEBYTECODE=1
"$work/venv/bin/pip" install --quiet --no-index --disable-pip-version-check \
  "$source/python" >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
unset PYTHONPATH || true
export LD_LIBRARY_PATH="$(dirname "$(find "$prefix" -name 'libtarnwick.so.*' | head -n 1)")"
cd "$work"
use_sanitizer_runtime
"$work/venv/bin/python" - "$source" <<'PYTHON'
import os, re, sys
import tarnwick
here = os.path.dirname(tarnwick.__file__)
assert "venv" in here, here
with open(os.path.join(sys.argv[1], "CMakeLists.txt"), encoding="utf-8") as cmake:
    version = re.search(r"project\(Tarnwick VERSION ([\d.]+)", cmake.read()).group(1)
assert tarnwick.__version__ == version, (tarnwick.__version__, version)
with tarnwick.Table.create("people", [("NAME", "C", 10), ("AGE", "N", 3, 0)]) as people:
    assert people.append({"NAME": "M\u00fcller", "AGE": 42}) == 1
with tarnwick.Table.open("people", readonly=True) as people:
    assert [dict(r) for r in people] == [{"NAME": "M\u00fcller", "AGE": 42}]
print("pip-installed tarnwick %s works" % tarnwick.__version__)
PYTHON
