#!/bin/sh
# Installs the build into a temporary prefix and runs the Python module's tests with Debian's
# python3 against it. Only Python is told where the package is (PYTHONPATH); the module finds
# libtarnwick, and the library its plug-in, from the install.
# Usage: run_python_tests.sh BUILD_DIR [sanitize]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/install_build.sh"
export PYTHONPATH="$packages"
export TARNWICK_SOURCE_DIR=$(cd "$here/../.." && pwd)
cd "$work"
use_sanitizer_runtime
exec /usr/bin/python3 -m unittest discover -s "$here" -p '*_test.py' -v
