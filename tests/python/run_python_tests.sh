#!/bin/sh
# Installs the build into a temporary prefix and runs the Python module's tests with Debian's
# python3 against it. Only Python is told where the package is (PYTHONPATH); the module finds
# libtarnwick, and the library its plug-in, from the install.
# Usage: run_python_tests.sh BUILD_DIR [sanitize]
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
unset TARNWICK_PLUGIN LD_LIBRARY_PATH || true
packages=$(dirname "$(find "$work/prefix" -path '*-packages/tarnwick/__init__.py')")
export PYTHONPATH=$(dirname "$packages")
export TARNWICK_SOURCE_DIR=$(cd "$here/../.." && pwd)
if [ "${2:-}" = sanitize ]; then
  # python3 itself is not instrumented: the sanitizer runtime that the library needs must be
  # loaded first. Python keeps memory until exit by design, so leaks are not reported here.
  export LD_PRELOAD="$(cc -print-file-name=libasan.so) $(cc -print-file-name=libubsan.so)"
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
fi
cd "$work"
exec /usr/bin/python3 -m unittest discover -s "$here" -p '*_test.py' -v
