#!/bin/sh
# Installs, with apt-get, the Debian packages that building and testing need and that this
# machine lacks. Used by .ci/run and by `make deps` (which `make test` runs first).
set -eu
missing() {
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || printf ' %s' "$pkg"
  done
}
# pkg-config, dpkg-dev (dpkg-shlibdeps) and file: the consumer and Debian-package tests;
# python3-venv and python3-mypy: the Python module's pip install and type check;
# libsqlite3-dev: tarnwick export --sqlite; postgresql: the server the export test loads a
# --postgres script into.
need=$(missing cmake g++ make libgtest-dev libedit-dev python3 python3-dbfread python3-dbf \
  python3-venv python3-mypy pkg-config dpkg-dev file libsqlite3-dev postgresql)
# The Windows builds and their tests (docs/windows.md): the MinGW-w64 cross compilers (the posix
# thread model, which std::thread needs), googletest's sources to build for Windows, and wine
# for 64-bit and, through the i386 architecture, 32-bit Windows programs. Without the
# recommended packages (fonts, sound, Mono and Gecko), which console programs do not use.
need_windows=$(missing g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest \
  wine wine64 wine32:i386)
[ -z "$need$need_windows" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages:$need$need_windows (run as root, or install them with apt-get)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
case " $(dpkg --print-foreign-architectures | tr '\n' ' ') " in
  *" i386 "*) ;;
  *) [ -z "$need_windows" ] || dpkg --add-architecture i386 ;;
esac
apt-get update -q || true
[ -z "$need" ] || apt-get install -y -q $need
[ -z "$need_windows" ] || apt-get install -y -q --no-install-recommends $need_windows
