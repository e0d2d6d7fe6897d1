#!/bin/sh
# The Windows tests of one build (make test-windows; docs/windows.md), run under wine:
#   0. the plug-in DLL's exports (objdump -p): exactly the five entry points;
#   1. the unit tests that need nothing of POSIX (unit_tests.exe);
#   2. the C interface tests, through tarnwick.dll (c_api_test.exe, and c_threads_test.exe: 4
#      threads appending through a host each and through one shared host);
#   3. every script of tests/scripts through tarnwick.exe, which must print its .out exactly;
#      the same script is run by the Linux program too, and every file the two leave behind
#      must be the same bytes, apart from a table's update date (header bytes 1 to 3);
#   4. two tarnwick.exe appending to one table at once (shared_appends.sh).
#
# usage: run_windows_tests.sh BUILD_DIR LINUX_TARNWICK
# Wine runs headless in a prefix of its own inside BUILD_DIR (made by the first run), with its
# debugging output off. WINE names the wine loader to use; by default the 64-bit one for a
# 64-bit build and `wine` for a 32-bit one.
set -u
build=$(cd "$1" && pwd) || exit 1
linux_tarnwick=$(realpath "$2") || exit 1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer at the prefix's first start, and no window anywhere.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# The PE header's machine field tells the build's architecture.
pe=$(od -An -tu4 -j60 -N4 "$build/tarnwick.exe" | tr -d ' ')
machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$build/tarnwick.exe" | tr -d ' ')
if [ "$machine" = 8664 ]; then
  bits=64
  default_wine=/usr/lib/wine/wine64
  [ -x "$default_wine" ] || default_wine=wine64
  # Debian's `wine` prefers the 32-bit loader; a 64-bit build names its own.
  export WINELOADER="${WINE:-$default_wine}"
else
  bits=32
  default_wine=wine
fi
wine=${WINE:-$default_wine}
wineserver=${WINESERVER:-$(dirname "$(command -v "$wine")")/wineserver}
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

echo "== win$bits: $build (wine: $wine)"
passed=0
failed=0
result() {
  if [ "$1" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $2"; fi
}

# 0. The plug-in DLL exports the five entry points, undecorated, and nothing else.
if [ $bits = 64 ]; then objdump=x86_64-w64-mingw32-objdump; else objdump=i686-w64-mingw32-objdump; fi
exports=$("$objdump" -p "$build/tarnwick_xtra.dll" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && /\]/ {print $NF}' | sort | tr '\n' ' ')
if [ "$exports" = "DllCanUnloadNow DllGetClassForm DllGetClassInfo DllGetClassObject DllGetInterface " ]; then
  echo "tarnwick_xtra.dll exports: $exports"
  result 0 exports
else
  result 1 "tarnwick_xtra.dll exports: $exports"
fi
# A 32-bit Windows program needs wine's 32-bit loader, a 32-bit Linux program; a machine whose
# kernel runs no 32-bit programs cannot run it at all.
if ! "$wine" --version >/dev/null 2>&1; then
  echo "win$bits: SKIPPED: '$wine' does not run on this machine (no 32-bit Linux programs" \
       "here?); only the build and its exports are checked"
  echo "win$bits: $passed passed, $failed failed"
  [ $failed = 0 ]
  exit
fi

# One wine server for the whole run; a first start of the prefix sets it up.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >"$build/wineboot.log" 2>&1
fi
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null' EXIT

# tarnwick.exe as a command the shell scripts can run.
runner="$build/tarnwick-wine"
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine" "$build/tarnwick.exe" >"$runner"
chmod +x "$runner"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-win$bits.XXXXXX") || exit 1
trap 'rm -rf "$scratch"; "$wineserver" -k 2>/dev/null' EXIT

# 1 and 2.
mkdir "$scratch/unit" && (cd "$scratch/unit" && TMPDIR="$scratch/unit" \
  "$wine" "$build/unit_tests.exe" --gtest_brief=1 >"$scratch/unit.txt" 2>&1)
status=$?
grep -E '^\[  (PASSED|FAILED) |^\[==========\] [0-9]+ tests' "$scratch/unit.txt"
[ $status = 0 ] || grep -E '^\[  FAILED  \]|Failure' "$scratch/unit.txt" | head -40
result $status unit_tests.exe
mkdir "$scratch/c" && (cd "$scratch/c" && "$wine" "$build/c_api_test.exe" >"$scratch/c.txt" 2>&1)
status=$?
[ $status = 0 ] || cat "$scratch/c.txt"
result $status c_api_test.exe
(cd "$scratch/c" && "$wine" "$build/c_threads_test.exe" >"$scratch/threads.txt" 2>&1)
status=$?
[ $status = 0 ] || cat "$scratch/threads.txt"
result $status c_threads_test.exe

# 3. The update date is the only byte of a table that may differ between the two runs.
same_files() {
  python3 - "$1" "$2" <<'PY'
import os, sys
a, b = sys.argv[1], sys.argv[2]
names = sorted(set(os.listdir(a)) | set(os.listdir(b)))
bad = []
for name in names:
    pa, pb = os.path.join(a, name), os.path.join(b, name)
    if name in ("actual.txt", "stderr.txt"):
        continue
    if not (os.path.isfile(pa) and os.path.isfile(pb)):
        bad.append(name + ": left by one program only")
        continue
    da, db = open(pa, "rb").read(), open(pb, "rb").read()
    if name.upper().endswith(".DBF") and len(da) > 3 and len(db) > 3:
        da, db = da[:1] + da[4:], db[:1] + db[4:]
    if da != db:
        bad.append(name + ": bytes differ")
if bad:
    print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
}
for script in "$source_dir"/tests/scripts/*.tws; do
  name=$(basename "$script" .tws)
  mkdir "$scratch/$name" "$scratch/$name.linux"
  # --echo as in tests/run_script_test.sh: the .out files name each statement.
  (cd "$scratch/$name" && "$runner" --echo "$script" >actual.txt 2>stderr.txt; echo "exit $?" >>actual.txt)
  (cd "$scratch/$name.linux" && "$linux_tarnwick" --echo "$script" >actual.txt 2>stderr.txt)
  if ! diff -u "${script%.tws}.out" "$scratch/$name/actual.txt"; then
    cat "$scratch/$name/stderr.txt"
    result 1 "script $name"
  elif ! same_files "$scratch/$name" "$scratch/$name.linux"; then
    result 1 "script $name: files differ from the Linux program's"
  else
    result 0 "script $name"
  fi
done

# 4.
mkdir "$scratch/shared" && (cd "$scratch/shared" && "$source_dir/tests/windows/shared_appends.sh" "$runner" 200)
result $? "two programs appending"

echo "win$bits: $passed passed, $failed failed"
[ $failed = 0 ]
