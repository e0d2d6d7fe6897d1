#!/bin/sh
# Installs the bench build into BUILD_DIR/python-prefix and runs python_read.py against that
# install with Debian's python3 (dbfread: python3-dbfread). Extra arguments go to the script.
# Usage: python_read.sh BUILD_DIR [--n N] [--runs R] [--dir DIR]
set -eu
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
prefix="$build/python-prefix"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
packages=$(dirname "$(dirname "$(find "$prefix" -path '*-packages/tarnwick/__init__.py')")")
unset TARNWICK_PLUGIN LD_LIBRARY_PATH || true
PYTHONPATH="$packages" exec /usr/bin/python3 "$here/python_read.py" "$@"
