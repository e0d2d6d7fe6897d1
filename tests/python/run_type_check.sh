#!/bin/sh
# mypy --strict over the module as installed (with its generated files). Without mypy
# (python3-mypy, which make deps installs) the test is skipped.
# Usage: run_type_check.sh BUILD_DIR
set -eu
if ! /usr/bin/python3 -c 'import mypy' 2>/dev/null; then
  echo "mypy is not installed (python3-mypy): the type check is skipped"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/install_build.sh"
cd "$packages"
exec /usr/bin/python3 -m mypy --strict --cache-dir "$work/cache" -p tarnwick
