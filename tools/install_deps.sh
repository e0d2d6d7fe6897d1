#!/bin/sh
# Installs, with apt-get, the Debian packages that building and testing need and that this
# machine lacks. Used by .ci/run and by `make deps` (which `make test` runs first).
set -eu
need=""
# pkg-config, dpkg-dev (dpkg-shlibdeps) and file: the consumer and Debian-package tests.
# The MinGW-w64 cross compilers (the posix thread model, which std::thread needs), wine for
# 64-bit and, through the i386 architecture, 32-bit Windows programs, and googletest's sources
# (built for Windows by `make windows`): the Windows build and its tests (docs/windows.md).
for pkg in cmake g++ make libgtest-dev googletest libedit-dev python3 python3-dbfread python3-dbf \
    pkg-config dpkg-dev file g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
    wine wine64 wine32:i386; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages:$need (run as root, or install them with apt-get)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# wine32 is an i386 package.
case " $(dpkg --print-foreign-architectures | tr '\n' ' ') " in
  *" i386 "*) ;;
  *) dpkg --add-architecture i386 ;;
esac
apt-get update -q || true
apt-get install -y -q --no-install-recommends $need
