# Sourced by the Python module's test scripts: installs the build BUILD_DIR into a temporary
# prefix, removed on exit, and sets
#   work      the temporary folder          prefix    the install in it
#   packages  the folder holding the installed package tarnwick/
# With "sanitize" as MODE, use_sanitizer_runtime makes the sanitizer runtime that the library
# needs load first (python3 itself is not instrumented); Python keeps memory until exit by
# design, so leaks are not reported.
# Usage: . install_build.sh BUILD_DIR [MODE]
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$1" --prefix "$prefix" >/dev/null
packages=$(dirname "$(dirname "$(find "$prefix" -path '*-packages/tarnwick/__init__.py')")")
unset TARNWICK_PLUGIN LD_LIBRARY_PATH || true
mode=${2:-}
# Called right before python3 runs the module.
use_sanitizer_runtime() {
  if [ "$mode" = sanitize ]; then
    export LD_PRELOAD="$(cc -print-file-name=libasan.so) $(cc -print-file-name=libubsan.so)"
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  fi
}
