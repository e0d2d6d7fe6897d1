#!/bin/sh
# Installs the build into a temporary prefix, then builds the C and C++ consumers against it,
# once through find_package(Tarnwick) and once through pkg-config, and runs each with no
# variable pointing at the install (no TARNWICK_PLUGIN, no LD_LIBRARY_PATH).
# Usage: run_consumer_test.sh BUILD_DIR [SANITIZER_FLAGS]
set -eu
build=$1
flags=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
unset TARNWICK_PLUGIN LD_LIBRARY_PATH PKG_CONFIG_PATH || true

pcdir=$(dirname "$(find "$prefix" -name tarnwick.pc)")
pc() { PKG_CONFIG_PATH=$pcdir pkg-config "$@" tarnwick; }
expected="JONES 0 $(pc --modversion)"
failures=0

# Runs a consumer in a folder of its own (it writes PEOPLE.DBF there) and checks its output.
check() {
  what=$1 program=$2
  mkdir -p "$work/run-$what"
  if ! output=$(cd "$work/run-$what" && "$program" 2>&1); then
    echo "FAIL $what: exit status not 0: $output"; failures=$((failures + 1)); return
  fi
  if [ "$output" != "$expected" ]; then
    echo "FAIL $what: printed '$output', expected '$expected'"; failures=$((failures + 1)); return
  fi
  echo "ok   $what"
}

for lang in c cxx; do
  cmake --no-warn-unused-cli -S "$here/$lang" -B "$work/cmake-$lang" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$work/cmake-$lang" >/dev/null
  check "find_package-$lang" "$work/cmake-$lang/consumer_$lang"
done

# pkg-config: a prefix outside the linker's search path needs its library folder as run path.
libdir=$(pc --variable=libdir)
cc $flags "$here/c/main.c" -o "$work/pkg-c" $(pc --cflags --libs) -Wl,-rpath,"$libdir"
check pkg-config-c "$work/pkg-c"
c++ -std=c++17 $flags "$here/cxx/main.cpp" -o "$work/pkg-cxx" $(pc --cflags --libs) \
  -Wl,-rpath,"$libdir"
check pkg-config-cxx "$work/pkg-cxx"

# The installed program finds the plug-in installed with it.
program_output=$(cd "$work" && "$prefix/bin/tarnwick" -e 'Tarnwick(1)' -e 'put Tarnwick(49, "x")')
if [ "$program_output" != '-- "X"' ]; then
  echo "FAIL installed program: '$program_output'"; failures=$((failures + 1))
else
  echo "ok   installed program"
fi
exit $((failures > 0))
