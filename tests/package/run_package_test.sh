#!/bin/sh
# Makes the Debian package of a build with CPack, checks its control data, unpacks it into a
# scratch root with dpkg -x and runs the program and the Python module from there.
# Usage: run_package_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(find "$work/out" -maxdepth 1 -name 'tarnwick_*.deb')
[ -n "$deb" ] || { echo "FAIL no tarnwick_*.deb was made"; exit 1; }
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6; do
  case "$depends" in *"$library"*) ;; *) fail "Depends lacks $library: '$depends'" ;; esac
done
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/tarnwick ./usr/include/tarnwick/tarnwick.h tarnwick.pc \
    TarnwickConfig.cmake /tarnwick/libtarnwick_xtra.so ./usr/lib/python3/dist-packages/tarnwick/; do
  case "$contents" in *"$file"*) ;; *) fail "the package lacks $file" ;; esac
done

root=$work/root
dpkg -x "$deb" "$root"
unset TARNWICK_PLUGIN LD_LIBRARY_PATH || true
answer=$(cd "$work" && "$root/usr/bin/tarnwick" -e 'Tarnwick(1)' -e 'put Tarnwick(49, "deb")')
[ "$answer" = '-- "DEB"' ] || fail "the unpacked program answered '$answer'"
answer=$(cd "$work" && PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import tarnwick
with tarnwick.Engine() as engine:
    print(engine.call(49, "py")[0], tarnwick.__version__)')
[ "$answer" = "PY $(dpkg-deb -f "$deb" Version)" ] || fail "the unpacked module answered '$answer'"
[ $failures -eq 0 ] && echo "ok   $(basename "$deb"): Depends: $depends"
exit $((failures > 0))
